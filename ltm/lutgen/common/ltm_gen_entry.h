#pragma once

// The public entry points that both LUT generators (LTM and DRE) share: a call
// before Init, or a query or an operation without an output record, is refused
// with an error line in the generator's own name (T::kLogClass); every other call
// goes to the current state. T derives from LtmGenEntry<T> publicly, starts its
// states from its constructor with the helper below, and befriends LtmGenEntry<T>
// and ltm::LtmStateBase<T>, which reads the rest (ltm_state_base.h). T's handlers
// are found in the rows below and, where T declares its own finder, in T's own rows
// first.

#include <android/log.h>

#include <cerrno>

#include "ltm/lutgen/common/ltm_state_base.h"
#include "ltm/lutgen/common/ltm_state_holder.h"
#include "ltm_sw_interface.h"
#include "mivo_dispatch_rows.h"
#include "mivo_log.h"

// The generator's class name is a string at run time here, so the line is
// formatted as MIVO_CLOGE formats it.
#define LTM_GEN_ENTRY_LOGE(fmt, ...)                                                               \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "%s::%s():%d " fmt, T::kLogClass, __func__, \
                      __LINE__, ##__VA_ARGS__)

namespace ltm {

template <typename T>
class LtmGenEntry : public LtmSwIntf, protected ltm_state_util::StateHolder<T> {
 public:
  int SetParameter(LtmSwParams id, const LtmPayload& in) override {
    if (!this->init_done_) {
      LTM_GEN_ENTRY_LOGE("Failed for SetParameter, init_done_ %d", this->init_done_);
      return -EINVAL;
    }
    return this->current_state_->SetParameter(id, in);
  }

  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    if (!this->init_done_ || out == nullptr) {
      LTM_GEN_ENTRY_LOGE("Failed for GetParameter, init_done_ %d, output %p", this->init_done_,
                         static_cast<void*>(out));
      return -EINVAL;
    }
    return this->current_state_->GetParameter(id, out);
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    if (!this->init_done_ || out == nullptr) {
      LTM_GEN_ENTRY_LOGE("Failed for ProcessOps, init_done_ %d, output %p", this->init_done_,
                         static_cast<void*>(out));
      return -EINVAL;
    }
    return this->current_state_->ProcessOps(op, in, out);
  }

 protected:
  using typename ltm_state_util::StateHolder<T>::Getter;
  using typename ltm_state_util::StateHolder<T>::Setter;
  using typename ltm_state_util::StateHolder<T>::Operation;
  using typename ltm_state_util::StateHolder<T>::GetterRow;
  using typename ltm_state_util::StateHolder<T>::SetterRow;
  using typename ltm_state_util::StateHolder<T>::OperationRow;

  // The handlers both generators have, with the same names.
  static constexpr GetterRow kSharedGetters[] = {
      {kLtmSwInfo, &T::GetSwInfo},
      {kLtmSwConfig, &T::GetSwConfig},
      {kLtmConverged, &T::GetConverged},
      {kLtmRuntimeResult, &T::GetRuntimeResult},
      {kLtmAlgorithmIsOn, &T::GetAlgorithmIsOn},
  };
  static constexpr SetterRow kSharedSetters[] = {
      {kLtmSwConfig, &T::SetSwConfig},   {kLtmOn, &T::SetLtmOn},
      {kLtmOff, &T::SetLtmOff},          {kLtmSuspend, &T::SetLtmSuspend},
      {kLtmResume, &T::SetLtmResume},    {kLtmLutLogLevel, &T::SetLtmLutLogLevel},
      {kLtmFrameRate, &T::SetFrameRate}, {kLtmUserFrameRate, &T::SetUserFrameRate},
  };

  // The histogram operation, run on every frame the state lets through (the
  // generator checks the frame itself).
  static constexpr OperationRow kSharedChecks[] = {{kLtmProcessHist, &LtmGenEntry::AcceptFrame}};
  static constexpr OperationRow kSharedOps[] = {{kLtmProcessHist, &T::ProcessHistogram}};

  static Getter FindGetter(LtmSwParams id) { return MivoFindHandler(kSharedGetters, id); }
  static Setter FindSetter(LtmSwParams id) { return MivoFindHandler(kSharedSetters, id); }
  static Operation FindOpCheck(LtmSwOps op) { return MivoFindHandler(kSharedChecks, op); }
  static Operation FindOp(LtmSwOps op) { return MivoFindHandler(kSharedOps, op); }

  // The five states, starting in Off.
  void StartStates() {
    static_assert(
        ltm_state_util::EachDistinct(kSharedGetters, kSharedSetters, kSharedChecks, kSharedOps),
        "one row a key");
    this->states_ = CreateLtmStates(static_cast<T*>(this));
    this->current_state_ = this->states_[kLtmStateOff].get();
  }

 private:
  int AcceptFrame(const LtmPayload&, LtmPayload*) { return 0; }
};

}  // namespace ltm

#undef LTM_GEN_ENTRY_LOGE
