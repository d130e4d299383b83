#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"

#include <dlfcn.h>

#include <cerrno>
#include <utility>

#define MIVO_LOG_CLASS "DreSwInterfaceImp"

using dre::sw::kBlScaleUnity;
using dre::sw::kTmRatioMax;
using dre::sw::kTmRatioUnity;

void DreSwInterfaceImp::LibraryCloser::operator()(void* handle) const { dlclose(handle); }

DreSwInterfaceImp::DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator)
    : LtmSwControl(std::move(generator)) {}

DreSwInterfaceImp::DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator,
                                     const std::string& panel_name)
    : DreSwInterfaceImp(std::move(generator)) {
  panel_name_ = panel_name;
}

// The calibration object's code lives in the plug-in: it goes before the library
// is closed.
DreSwInterfaceImp::~DreSwInterfaceImp() {
  bl_nits_intf_.reset();
  lib_handle_.reset();
  states_.clear();
  ltm_lut_gen_.reset();
}

int DreSwInterfaceImp::Init() {
  MivoLockGuard lock(mutex_);
  if (init_done_ || !ltm_lut_gen_) {
    MIVO_LOGE("invalid init_done_ %d, ltm_lut_gen_ %p,", init_done_,
              static_cast<void*>(ltm_lut_gen_.get()));
    return ltm_lut_gen_ ? -EALREADY : -EINVAL;
  }
  int ret = ltm_lut_gen_->Init();
  if (ret != 0) {
    MIVO_LOGE("ltm_lut_gen_ init failed, ret %d", ret);
    return ret;
  }
  StartStates();
  DefaultSetParams();
  ResetSwControl();
  LoadBlNitsPlugin();
  init_done_ = true;
  return 0;
}

// The calibration object goes with the generator.
void DreSwInterfaceImp::OnDeInit() {
  if (bl_nits_intf_) {
    (void)bl_nits_intf_->DeInit();
    bl_nits_intf_.reset();
  }
}

int DreSwInterfaceImp::SetParameter(LtmSwParams id, const LtmPayload& in) {
  MivoLockGuard lock(mutex_);
  if (!init_done_) {
    MIVO_LOGE("Invalid init_done_ %d", init_done_);
    return -EINVAL;
  }
  return current_state_->SetParameter(id, in);
}

int DreSwInterfaceImp::GetParameter(LtmSwParams id, LtmPayload* out) {
  MivoLockGuard lock(mutex_);
  if (out == nullptr || !init_done_) {
    MIVO_LOGE("Invalid init_done_ %d, payload %p", init_done_, static_cast<void*>(out));
    return -EINVAL;
  }
  return current_state_->GetParameter(id, out);
}

int DreSwInterfaceImp::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  MivoLockGuard lock(mutex_);
  if (out == nullptr || !init_done_) {
    MIVO_LOGE("invalid init_done_ %d, output %p", init_done_, static_cast<void*>(out));
    return -EINVAL;
  }
  Operation run = FindDirectOp(op);
  if (run == nullptr) {
    MIVO_LOGE("processops not supported %d\n", op);
    return -EOPNOTSUPP;
  }
  return (this->*run)(in, out);
}

// The conversions are served here at once; a frame goes on to the current state.
DreSwInterfaceImp::Operation DreSwInterfaceImp::FindDirectOp(LtmSwOps op) {
  static constexpr OperationRow kDirectOps[] = {
      {kLtmProcessHist, &DreSwInterfaceImp::ProcessHist},
      {kLtmProcessBlToNits, &DreSwInterfaceImp::ProcessBlToNits},
      {kLtmProcessNitsToBl, &DreSwInterfaceImp::ProcessNitsToBl},
  };
  static_assert(MivoRowsCover<kLtmProcessHist, kLtmProcessNitsToBl>(kDirectOps), "one row an op");
  return MivoFindHandler(kDirectOps, op);
}

// The boost table is given in float boosts and truncated row by row, so its
// default raises the ratio by 1 below 1000 lux. The tables are replaced, not
// extended: a second Init must not leave every default row twice.
void DreSwInterfaceImp::DefaultSetParams() {
  static const std::pair<uint32_t, float> kAlsToBoost[] = {
      {0, 1.0f}, {500, 1.0f}, {1000, 0.0f}, {30000, 0.0f}};
  als_to_boost_table_.clear();
  for (const auto& row : kAlsToBoost) {
    als_to_boost_table_.emplace_back(row.first, static_cast<uint32_t>(row.second));
  }
  bl_to_nits_table_.assign({{0, 0}, {128, 128}, {255, 255}});
  InvertLut(bl_to_nits_table_, &nits_to_bl_table_);
  ctl_.als_ratio_thres = 1.2f;
  ctl_.als_offset = 50;
  ctl_.tm_ratio_step_size = 5;
  ctl_.tm_ratio_max_frame_conv = 60;
  ctl_.tm_ratio_step_n_phase = 1;
}

void DreSwInterfaceImp::ResetSwControl() { ctl_ = ControlState(); }

// A suspend brings the whole control back, the ratio and its tracking included.
void DreSwInterfaceImp::SuspendReset() { ResetSwControl(); }

void DreSwInterfaceImp::InvertLut(const LtmTable& source, LtmTable* destination) {
  if (!dre::sw::InvertTable(source, destination)) {
    MIVO_LOGE("invalid size sz %zd", source.size());
  }
}

uint32_t DreSwInterfaceImp::LinearLutIntp(const LtmTable& table, uint64_t x) {
  const dre::sw::LookupResult result = dre::sw::LinearLookup(table, x);
  if (result.kind == dre::sw::LookupKind::kTooShort) {
    MIVO_LOGE("invalid size sz %zd", table.size());
  } else if (result.kind == dre::sw::LookupKind::kBoundary) {
    MIVO_LOGV(&log_level_, "boundary condition return %d", static_cast<int>(result.value));
  }
  return result.value;
}

// Manual mode is the LTM control's; this control has no user strengths to take.
int DreSwInterfaceImp::SetUserControlValue(const LtmPayload&) { return -EINVAL; }

// A frame goes through the current state, which lets it through or refuses it.
int DreSwInterfaceImp::ProcessHist(const LtmPayload& in, LtmPayload* out) {
  return current_state_->ProcessOps(kLtmProcessHist, in, out);
}
