/*
 * Runs the public calls under the mutex and, apart from Init, hands them to the current state
 * object, so handlers run with the lock already held. Init has to succeed first; until then the
 * other calls answer -EINVAL. Parameter ids are matched to setters by a table searched together
 * with the shared one, and two helpers turn floats into integers by saturating.
 */
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

#include <cerrno>
#include <cmath>
#include <limits>

#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

LtmSwInterfaceImp::LtmSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator)
    : LtmSwControl(std::move(generator)) {}

LtmSwInterfaceImp::~LtmSwInterfaceImp() = default;

int LtmSwInterfaceImp::Init() {
  MivoLockGuard lock(mutex_);
  // A second Init answers -EALREADY and leaves the running control untouched; a missing generator
  // answers -EINVAL.
  if (init_done_ || !ltm_lut_gen_) {
    MIVO_LOGE("invalid ltm_lut_gen_ for init_done_ %d", init_done_);
    return ltm_lut_gen_ ? -EALREADY : -EINVAL;
  }
  int ret = ltm_lut_gen_->Init();
  if (ret != 0) {
    MIVO_LOGE("ltm_lut_gen_ init failed");
    return ret;
  }
  StartStates();
  DefaultSetParams();
  ResetSwControl();
  // Set last, so a generator that fails to start leaves the object uninitialised and Init can be
  // tried again.
  init_done_ = true;
  return 0;
}

int LtmSwInterfaceImp::SetParameter(LtmSwParams id, const LtmPayload& in) {
  MivoLockGuard lock(mutex_);
  if (!init_done_) return -EINVAL;
  return current_state_->SetParameter(id, in);
}

int LtmSwInterfaceImp::GetParameter(LtmSwParams id, LtmPayload* out) {
  MivoLockGuard lock(mutex_);
  if (out == nullptr || !init_done_) return -EINVAL;
  return current_state_->GetParameter(id, out);
}

int LtmSwInterfaceImp::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  MivoLockGuard lock(mutex_);
  if (out == nullptr || !init_done_) {
    MIVO_LOGE("invalid params");
    return -EINVAL;
  }
  return current_state_->ProcessOps(op, in, out);
}

LtmSwInterfaceImp::Setter LtmSwInterfaceImp::FindSetter(LtmSwParams id) {
  static constexpr SetterRow kOwnSetters[] = {
      {kLtmHistFilter, &LtmSwInterfaceImp::SetHistFilter},
      {kLtmLutBinAdaptivenessEnable, &LtmSwInterfaceImp::SetLutBinAdaptivenessEnable},
      {kLtmBacklightReductionEnable, &LtmSwInterfaceImp::SetBacklightReductionEnable},
      {kLtmBacklightToContStrEnable, &LtmSwInterfaceImp::SetBacklightToContStrEnable},
      {kLtmAmbLightToContStrEnable, &LtmSwInterfaceImp::SetAmbLightToContStrEnable},
      {kLtmUserControl, &LtmSwInterfaceImp::SetUserControlValue},
      // Manual mode reaches the generator as a plain turn-on: it knows no manual mode.
      {kLtmManualOn, &LtmSwInterfaceImp::SetLtmOn},
      {kLtmRuntimeParameter, &LtmSwInterfaceImp::SetRuntimeParameter},
  };
  static_assert(ltm_state_util::RowsApart(kOwnSetters, kSharedSetters), "one row a param");
  return ltm_state_util::FindOwnOrShared(kOwnSetters, kSharedSetters, id);
}

int32_t LtmSwInterfaceImp::TruncToI32(float v) {
  if (std::isnan(v)) return 0;
  // 2^31 is exact as a float while INT32_MAX is not, so the test is >= against 2^31; from there on
  // the plain cast would be undefined.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Negative values and NaN give 0: -3.5 becomes 0, 7.9 becomes 7 and 5e9 becomes 4294967295.
uint32_t LtmSwInterfaceImp::TruncToU32(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}
