// The driver writes of the LTM feature: the hardware switch, tone curves, region
// and alphas, backlight scale and colour correction.

#include "ltm/feature/ltm_hw_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "mivo_driver_probe.h"

// Turns the feature's records and frame output into driver calls, and remembers what was sent so
// that an unchanged backlight scale or colour correction is not sent again. Its driver calls pass
// through DriverSet and DriverGet, so Attach has to come first and Detach last. HwInit takes the
// hardware up and down; WriteFrame serves a frame in between, sending region and alphas, then a
// changed backlight scale, then colour correction. pcc_applied_, last_pcc_ and last_bl_scale_ are
// the memory these decisions rest on.
#define MIVO_LOG_CLASS "LtmHwWriter"

namespace ltmfeature {

void LtmHwWriter::Attach(std::shared_ptr<LtmDriverIntf> driver) { driver_ = std::move(driver); }

// Gives up the writer's share of the driver without switching the hardware off, so HwInit(false)
// has to come before it.
void LtmHwWriter::Detach() { driver_.reset(); }

// Every driver call carries its record as the in part of a probe payload; a null
// record clears the setting.
int LtmHwWriter::DriverSet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data) {
  MivoProbePayload payload;
  payload.size = size;
  payload.data = data;
  return driver_->SetParams(id, &payload);
}

// The driver answers into the caller's record, so data must have room for size bytes.
int LtmHwWriter::DriverGet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data) {
  MivoProbePayload payload;
  payload.size = size;
  payload.data = data;
  return driver_->GetParams(id, &payload);
}

// Switching off, a refused curve clear is only the first error: the clears after it
// are still made. A switch-on refused half-way is switched off again, so that no
// half-set hardware is left behind the error.
int LtmHwWriter::HwInit(bool enable, const LTMDRIVER::LtmInitRecord& init, uint32_t unity_alpha) {
  // The old curve is cleared in both directions. On a refusal a switch-on stops before anything
  // else is written, while a switch-off carries on.
  int ret = DriverSet(LTMDRIVER::kLtmDrvVlut, 1, nullptr);
  if (ret != 0) {
    MIVO_LOGE("failed to enable vlut %d ret %d", 0, ret);
    MIVO_LOGE("resetting vlut failed ret %d", ret);
    if (enable) return ret;
  }
  if (!enable) {
    int off = HwOff();
    // The curve's error wins over a later one. hw_on_ is left as it was after a failure, so
    // ReleaseHeld can try the switch-off again.
    ret = ret != 0 ? ret : off;
    if (ret == 0) hw_on_ = false;
    return ret;
  }
  ret = HwOn(init, unity_alpha);
  if (ret == 0) {
    hw_on_ = true;
    return 0;
  }
  // If this switch-off fails as well, the hardware still counts as on and a later release tries to
  // clear it. The caller gets the error of the switch-on.
  hw_on_ = HwOff() != 0;
  return ret;
}

int LtmHwWriter::HwOn(const LTMDRIVER::LtmInitRecord& record, uint32_t unity_alpha) {
  // Copied because the record is const and DriverSet takes a mutable pointer.
  LTMDRIVER::LtmInitRecord init = record;
  int ret = DriverSet(LTMDRIVER::kInit, sizeof(init), &init);
  if (ret != 0) {
    MIVO_LOGE("LTMDRIVER::kInit failed ret %d", ret);
    return ret;
  }
  // Starts with the full region and unity for both alphas; a user's region or strengths reach the
  // driver through later writes.
  LTMDRIVER::LtmCfgRecord cfg{0, 0, kFullRegion, kFullRegion, unity_alpha, unity_alpha};
  ret = DriverSet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
  if (ret != 0) {
    MIVO_LOGE("LTMDRIVER::kCfg failed ret %d", ret);
    return ret;
  }
  uint32_t thresh = kHwNoiseThresh;
  ret = DriverSet(LTMDRIVER::kNoiseThresh, sizeof(thresh), &thresh);
  if (ret != 0) MIVO_LOGE("LTMDRIVER::kNoiseThresh failed ret %d", ret);
  return ret;
}

// Every clear is attempted: one refusal must not leave the others set on hardware
// that is being switched off. The first error is returned.
int LtmHwWriter::HwOff() {
  int first = 0;
  auto keep = [&first](int ret) {
    if (first == 0) first = ret;
  };
  // Puts the scale back to full when reduction may have lowered it; with reduction off, WriteFrame
  // sends no other scale than full.
  if (bl_reduction_enable_) {
    uint64_t scale = kFullBlScale;
    int ret = DriverSet(LTMDRIVER::kBacklightScale, sizeof(scale), &scale);
    if (ret != 0) MIVO_LOGE("set kBacklightScale failed ret %d", ret);
    keep(ret);
  }
  int ret = DriverSet(LTMDRIVER::kInit, sizeof(LTMDRIVER::LtmInitRecord), nullptr);
  if (ret != 0) MIVO_LOGE("set kInit failed ret %d", ret);
  keep(ret);
  ret = DriverSet(LTMDRIVER::kLtmDrePcc, sizeof(LTMDRIVER::MivoPccCoeff), nullptr);
  if (ret != 0) {
    MIVO_LOGE("Clear kLtmDrePcc failed ret %d", ret);
  } else {
    // Reset after the driver has accepted the clear, so after a refusal SetPccConfig still knows
    // that a block is applied and has to be cleared.
    pcc_applied_ = false;
    MIVO_LOGV(log_level_, "Clear Ltm PCC config");
  }
  keep(ret);
  ret = DriverSet(LTMDRIVER::kCfg, sizeof(LTMDRIVER::LtmCfgRecord), nullptr);
  if (ret != 0) MIVO_LOGE("set kCfg failed ret %d", ret);
  keep(ret);
  // The threshold is cleared by writing 0, not by a null record as for the settings above.
  uint32_t thresh = 0;
  ret = DriverSet(LTMDRIVER::kNoiseThresh, sizeof(thresh), &thresh);
  if (ret != 0) MIVO_LOGE("set kNoiseThresh failed ret %d", ret);
  keep(ret);
  return first;
}

// enable decides just the null check and the log text; the driver sees lut alone. To clear the
// curve, lut has to be null.
int LtmHwWriter::VlutControl(bool enable, unsigned char* lut) {
  if (enable && lut == nullptr) {
    MIVO_LOGE("invalid param %p", static_cast<void*>(lut));
    return -EINVAL;
  }
  int ret = DriverSet(LTMDRIVER::kLtmDrvVlut, 1, lut);
  if (ret != 0) MIVO_LOGE("failed to enable vlut %d ret %d", enable ? 1 : 0, ret);
  return ret;
}

// kInit takes the whole record, not just words[2] and words[3], so init must hold the other words
// of the setup too.
int LtmHwWriter::ConfigureUnsharpGain(LtmFeatureType type, const LTMDRIVER::LtmInitRecord& init) {
  LTMDRIVER::LtmInitRecord record = init;
  if (type == FeatureVisibility)
    MIVO_LOGV(log_level_, "Setting unsharp gain for LTM [%d, %d]", record.words[2],
              record.words[3]);
  else
    MIVO_LOGV(log_level_, "Setting unsharp gain for DRE [%d, %d]", record.words[2],
              record.words[3]);
  int ret = DriverSet(LTMDRIVER::kInit, sizeof(record), &record);
  if (ret != 0) MIVO_LOGE("LTMDRIVER::kInit failed ret %d", ret);
  return ret;
}

// The frame's result is that of its last driver write.
int LtmHwWriter::WriteFrame(const LtmOutput& output, const std::array<bool, 2>& on,
                            const LtmUserCtrlInfo& user, uint32_t unity_alpha) {
  LTMDRIVER::LtmCfgRecord cfg{0, 0, kFullRegion, kFullRegion, unity_alpha, unity_alpha};
  // Without visibility the frame covers the full region, whatever region the user has set.
  if (on[FeatureVisibility]) {
    cfg.x = user.pos_x;
    cfg.y = user.pos_y;
    cfg.width = user.width;
    cfg.height = user.height;
  }
  // The two alphas are independent: one that the output does not mark valid stays at unity.
  if (output.in_alpha_valid) cfg.in_alpha = static_cast<uint32_t>(output.in_alpha);
  if (output.out_alpha_valid) cfg.out_alpha = static_cast<uint32_t>(output.out_alpha);
  MIVO_LOGV(log_level_, "ROI %d %d %d %d", cfg.x, cfg.y, cfg.width, cfg.height);
  MIVO_LOGV(log_level_,
            "converged %d in_alpha_valid %d, in_alpha %lu, out_alpha_valid %d, out_alpha %lu, "
            "needs_apply %d",
            output.converged, output.in_alpha_valid, static_cast<unsigned long>(output.in_alpha),
            output.out_alpha_valid, static_cast<unsigned long>(output.out_alpha),
            output.needs_apply);
  int ret = DriverSet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
  if (ret != 0) MIVO_LOGE("LTMDRIVER::kCfg failed ret %d", ret);
  MIVO_LOGV(log_level_, "backlight_scale_valid %d, backlight_scale %lu, last_bl_scale %lu",
            output.backlight_scale_valid, static_cast<unsigned long>(output.backlight_scale),
            static_cast<unsigned long>(last_bl_scale_));
  uint64_t scale = kFullBlScale;
  // An output scale of 1024 stands for full: it gives 65535, and 512 gives (512 * 65535) >> 10 =
  // 32767. With reduction off or no valid scale the value stays 65535, which also undoes an
  // earlier reduction.
  if (bl_reduction_enable_ && output.backlight_scale_valid)
    scale = (output.backlight_scale * kFullBlScale) >> 10;
  if (scale != last_bl_scale_) {
    MIVO_LOGV(log_level_, "setting backlight_scale %lu to driver",
              static_cast<unsigned long>(scale));
    ret = DriverSet(LTMDRIVER::kBacklightScale, sizeof(scale), &scale);
    if (ret != 0) MIVO_LOGE("set kBacklightScale failed ret %d", ret);
    last_bl_scale_ = scale;
  }
  if (output.needs_apply) {
    MIVO_LOGV(log_level_, "pcc_valid %d", output.pcc_valid);
    // A step that writes nothing must not turn an earlier refusal into success.
    const bool writes = PccWrites(output);
    // PccWrites has to be asked before SetPccConfig, which changes the state it reads. The copy is
    // needed because output is const and SetPccConfig takes a mutable pointer.
    LtmOutput copy = output;
    int pcc_ret = SetPccConfig(&copy);
    if (pcc_ret != 0) MIVO_LOGE("Failed to set PCC config, ret %d", pcc_ret);
    // If kCfg was refused with -5, the scale is unchanged and the same block is in force, writes
    // is false and pcc_ret is 0, so -5 is returned. A real write replaces it with its own result.
    if (writes || pcc_ret != 0) ret = pcc_ret;
  }
  return ret;
}

// Whether SetPccConfig would reach the driver with this output.
bool LtmHwWriter::PccWrites(const LtmOutput& output) const {
  // These tests follow the branches of SetPccConfig and have to change with them. An output
  // without a valid block asks for a clear, which is sent only if a block is applied.
  if (!output.pcc_valid) return pcc_applied_;
  return !skip_saturation_ && !PccInForce(output.pcc);
}

// Blocks are compared as bytes: a coefficient that is NaN, or -0 against 0, still
// counts as a change.
bool LtmHwWriter::PccInForce(const LTMDRIVER::MivoPccCoeff& pcc) const {
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bytes on purpose, as above
  return pcc_applied_ && std::memcmp(&pcc, &last_pcc_, sizeof(last_pcc_)) == 0;
}

int LtmHwWriter::SetPccConfig(LtmOutput* out) {
  if (out->pcc_valid) {
    if (PccInForce(out->pcc)) {
      MIVO_LOGV(log_level_, "skip applying the same PCC config");
      return 0;
    }
    MIVO_LOGV(log_level_, "setting pcc config, saturation skip %s",
              skip_saturation_ ? "On" : "Off");
    // While saturation is skipped the block is not sent but is still remembered below, so
    // SkipSaturation can send it once skipping ends.
    if (!skip_saturation_) {
      int ret = DriverSet(LTMDRIVER::kLtmDrePcc, sizeof(out->pcc), &out->pcc);
      if (ret != 0) {
        MIVO_LOGE("set kLtmDrePcc failed ret %d", ret);
        return ret;
      }
      pcc_applied_ = true;
    }
    // Not reached after a refused write: the old block stays remembered, so the next frame that
    // brings this block tries again.
    std::memcpy(&last_pcc_, &out->pcc, sizeof(last_pcc_));
    return 0;
  }
  if (!pcc_applied_) return 0;
  MIVO_LOGV(log_level_, "clearing pcc config");
  int ret = DriverSet(LTMDRIVER::kLtmDrePcc, sizeof(LTMDRIVER::MivoPccCoeff), nullptr);
  if (ret != 0) {
    MIVO_LOGE("set kLtmDrePcc NULL failed ret %d", ret);
    return ret;
  }
  pcc_applied_ = false;
  return 0;
}

// Accepts exactly "On" and "Off"; other text returns -EINVAL and changes nothing. With dre_on
// false just the flag changes and the driver is not called.
int LtmHwWriter::SkipSaturation(const std::string& value, bool dre_on) {
  int ret = 0;
  LtmOutput local{};
  if (value == "On") {
    // local stays without a valid block here, so the SetPccConfig call below clears a block that
    // is applied.
    skip_saturation_ = true;
  } else if (value == "Off") {
    if (skip_saturation_ && dre_on) {
      local.pcc_valid = 1;
      local.pcc = last_pcc_;
      // Blanked after the copy, so that PccInForce does not match a nonzero block against itself
      // and skip the write while pcc_applied_ is still set.
      last_pcc_ = LTMDRIVER::MivoPccCoeff{};
    }
    skip_saturation_ = false;
  } else {
    MIVO_LOGE("Invalid skip saturation control string: %s", value.c_str());
    return -EINVAL;
  }
  // Has to come after skip_saturation_ got its new value, because SetPccConfig reads it; with the
  // old one, switching to "Off" would hold the remembered block back.
  if (dre_on) ret = SetPccConfig(&local);
  if (ret != 0) {
    MIVO_LOGE("Failed to SetPccConfig, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Set skip saturation to %s", value.c_str());
  return 0;
}

}  // namespace ltmfeature
