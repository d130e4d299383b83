/*
 * Keeps a state per feature and steps one shared scale from those states. Init must succeed before
 * a feature can be activated, because it stores the caller's block and the hardware sizes.
 * Activate, Disable and SetLux then only change states. Process turns them into a target, and a
 * converged frame ends whatever fades are pending.
 */
#include "kiv_standin_session.h"

#include <cstring>
#include <initializer_list>

#include "kiv_standin_blocks.h"
#include "kiv_standin_model.h"

namespace kivstandin {

namespace {

constexpr uint32_t kMaxLutSize = 1024;

// A fading feature still counts as running; an inactive one does not.
bool Running(KivStateType s) {
  return s == kKivStateDeactivating || s == kKivStateActive || s == kKivStateDisabling;
}

}  // namespace

Session::Feature* Session::Find(uint32_t feature_id) {
  switch (feature_id) {
    case kKivFeatureIdRilo:
      return &rilo_;
    case kKivFeatureIdNuro:
      return &nuro_;
    case kKivFeatureIdTez:
      return &tez_;
    default:
      return nullptr;
  }
}

// Rilo is for LCD panels, Nuro for OLED; Tez for both.
KivStatusType Session::Init(KivConfigId id, void* block, uint32_t size,
                            const KivHardwareInfoType& hw) {
  Feature* f = Find(id.feature_id);
  if (f == nullptr || block == nullptr || size != BlockSize(id.feature_id))
    return kKivStatusBadParameters;
  // FillLut writes lut_size entries into the caller's table, so the size is bounded here, once,
  // before it is stored.
  if (hw.hist_bins == 0 || hw.lut_size == 0 || hw.lut_size > kMaxLutSize)
    return kKivStatusBadParameters;
  if ((id.feature_id == kKivFeatureIdRilo && id.panel != kKivPanelLcd) ||
      (id.feature_id == kKivFeatureIdNuro && id.panel != kKivPanelOled))
    return kKivStatusNotSupported;
  KivStatusType status = CheckBlock(id.feature_id, block);
  if (status != kKivStatusSuccess) return status;
  // Nothing is stored until every check has passed, so a failed call leaves the session as it was.
  // The hardware description is shared, so the latest successful Init sets it for all features.
  hw_ = hw;
  f->block = block;
  f->state = kKivStateDisabled;
  return kKivStatusSuccess;
}

KivStatusType Session::GetState(uint32_t feature_id, KivStateType* state) {
  Feature* f = Find(feature_id);
  if (f == nullptr || state == nullptr) return kKivStatusBadParameters;
  *state = f->state;
  return kKivStatusSuccess;
}

bool Session::TezLit() const {
  // ForceState can set a state without a block, so a missing block has to count as unlit.
  if (tez_.block == nullptr) return false;
  return lux_ >= static_cast<const TEZConfigType*>(tez_.block)->lux_start_point;
}

KivStatusType Session::Activate(uint32_t feature_id) {
  Feature* f = Find(feature_id);
  if (f == nullptr) return kKivStatusBadParameters;
  if (f->state == kKivStateNotInit) return kKivStatusNotSupported;
  // Activating during a fade-out cancels it. In the active, inactive and deactivating states the
  // call changes nothing and still succeeds.
  if (f->state == kKivStateDisabled || f->state == kKivStateDisabling) {
    f->state = kKivStateActive;
    // In light that is too low, Tez goes straight to inactive, with no fade.
    if (feature_id == kKivFeatureIdTez && !TezLit()) f->state = kKivStateInactive;
  }
  return kKivStatusSuccess;
}

KivStatusType Session::Disable(uint32_t feature_id) {
  Feature* f = Find(feature_id);
  if (f == nullptr) return kKivStatusBadParameters;
  if (f->state == kKivStateNotInit) return kKivStatusNotSupported;
  // Even an inactive feature passes through disabling, and it stays there until Process sees a
  // converged frame.
  if (f->state != kKivStateDisabled) f->state = kKivStateDisabling;
  return kKivStatusSuccess;
}

KivStatusType Session::SetQuality(RILOQualityLevelType level) {
  if (level > kRiloLibQualityHigh) return kKivStatusBadParameters;
  if (!Running(rilo_.state)) return kKivStatusNotSupported;
  quality_ = level;
  return kKivStatusSuccess;
}

KivStatusType Session::Validate(const void* cfg, uint32_t size, uint32_t feature_id) {
  if (cfg == nullptr) return kKivStatusBadParameters;
  if (feature_id == kKivFeatureIdTez) {
    // The state is checked before the size, so an uninitialised feature answers not supported
    // whatever the size is.
    if (tez_.state == kKivStateNotInit) return kKivStatusNotSupported;
    if (size != sizeof(TEZDynamicConfigType)) return kKivStatusBadParameters;
    const auto* c = static_cast<const TEZDynamicConfigType*>(cfg);
    return c->brightness_strength <= 255 ? kKivStatusSuccess : kKivStatusBadParameters;
  }
  if (feature_id == kKivFeatureIdNuro) {
    if (nuro_.state == kKivStateNotInit) return kKivStatusNotSupported;
    if (size != sizeof(NURODynamicConfigType)) return kKivStatusBadParameters;
    const auto* c = static_cast<const NURODynamicConfigType*>(cfg);
    if (c->op_mode != kNuroOpModeDefined || c->contrast_strength > 255 ||
        c->lut_update_delay_count < 1 || c->lut_update_delay_count > 8 ||
        c->static_scene_threshold > 255)
      return kKivStatusBadParameters;
    return CheckTable(c->power_save_ratio_input, c->power_save_ratio_output,
                      c->power_save_ratio_table_length);
  }
  return kKivStatusNotSupported;
}

KivStatusType Session::Update(const void* cfg, uint32_t size, uint32_t feature_id) {
  KivStatusType status = Validate(cfg, size, feature_id);
  if (status != kKivStatusSuccess) return status;
  // Validate accepts only Tez and Nuro, so the other branch is Nuro, and the size it checked
  // matches the struct copied here. A rejected config leaves the stored one untouched.
  if (feature_id == kKivFeatureIdTez)
    memcpy(&tez_config_, cfg, sizeof(tez_config_));
  else
    memcpy(&nuro_mode_, cfg, sizeof(nuro_mode_));
  return kKivStatusSuccess;
}

KivStatusType Session::SetBacklight(uint32_t level) {
  backlight_ = level;
  return kKivStatusSuccess;
}

KivStatusType Session::SetLux(uint32_t lux, uint32_t* out) {
  if (out == nullptr) return kKivStatusBadParameters;
  lux_ = lux;
  *out = lux;
  FollowLux();
  return kKivStatusSuccess;
}

// The block is the caller's and is read where the start point is needed: the library
// keeps it, it does not copy it.
void Session::FollowLux() {
  if (tez_.block == nullptr) return;
  const bool lit = TezLit();
  // With a start point of 100, a reading of 99 starts the fade and a reading of 100 during it
  // makes Tez active again. Disabled and disabling states are left alone, so light cannot undo a
  // Disable.
  if (tez_.state == kKivStateActive && !lit) tez_.state = kKivStateDeactivating;
  if ((tez_.state == kKivStateInactive || tez_.state == kKivStateDeactivating) && lit)
    tez_.state = kKivStateActive;
}

bool Session::Scaling() const {
  return rilo_.state == kKivStateActive || nuro_.state == kKivStateActive;
}

void Session::EndFades() {
  for (Feature* f : {&rilo_, &nuro_, &tez_}) {
    if (f->state == kKivStateDisabling) f->state = kKivStateDisabled;
    if (f->state == kKivStateDeactivating) f->state = kKivStateInactive;
  }
}

KivStatusType Session::Process(const uint32_t* histogram, uint32_t* lut, uint32_t* scale) {
  if (histogram == nullptr || lut == nullptr || scale == nullptr) return kKivStatusBadParameters;
  if (hw_.hist_bins == 0) return kKivStatusFail;  // no feature initialised yet
  target_ = ScaleTarget(Scaling(), MeanBin(histogram, hw_.hist_bins));
  // Convergence is judged on the scale before this frame's step. With Rilo active and an empty
  // histogram the target is 769: four frames give 960, 896, 832 and 769, and the fifth is the
  // first converged one.
  converged_ = scale_ == target_;
  scale_ = StepScale(scale_, target_);
  FillLut(lut, hw_.lut_size, scale_);
  *scale = scale_;
  // Fades end after the table is filled. A fading feature no longer counts in Scaling, so when no
  // other feature scales, the frame that ends its fade is at full scale.
  if (converged_) EndFades();
  return kKivStatusSuccess;
}

KivStatusType Session::IsConverged(void* out) const {
  if (out == nullptr) return kKivStatusBadParameters;
  // The flag is widened to a 64-bit word and copied bytewise, so out needs kKivConvergedSize bytes
  // but no particular alignment.
  const uint64_t word = converged_ ? 1 : 0;
  memcpy(out, &word, kKivConvergedSize);
  return kKivStatusSuccess;
}

KivStatusType Session::Suspend(uint32_t* lut, uint32_t* scale) {
  if (lut == nullptr || scale == nullptr) return kKivStatusBadParameters;
  // Jumps to full scale without the per-frame step limit. States and target stay, so later frames
  // step down again from 1024. Before any Init the table size is 0 and no entry is written.
  scale_ = kFullScale;
  converged_ = false;
  FillLut(lut, hw_.lut_size, scale_);
  *scale = scale_;
  return kKivStatusSuccess;
}

bool Session::ForceState(uint32_t feature_id, KivStateType state) {
  Feature* f = Find(feature_id);
  if (f == nullptr) return false;
  // Skips the transition rules and the block check that the other calls apply.
  f->state = state;
  return true;
}

}  // namespace kivstandin
