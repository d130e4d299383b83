#pragma once

// What both software controls (LTM and DRE) are made of besides their own
// arithmetic: the mutex that serialises every call, the generator they own, the
// state machine's tables, the inputs and rates every control keeps, and the
// handlers that read or forward them the same way in both. T derives from
// LtmSwControl<T> publicly, befriends LtmSwControl<T> and LtmStateBase<T>, and
// provides:
//   kLogClass, kGenLogClass   its own and its generator's name in log lines
//   UpdateNPhase(frame, user) its step phases after a rate changed
//   SuspendReset()            what a suspend resets
//   OwnRuntimeResult(text)    the runtime keys the generator does not know
//   OnDeInit()                optional: what it releases beside the generator
// and the handlers the shared rows name that are not defined here. The hooks are
// called through static_cast<T*>(this), in which the thread-safety analysis still
// sees this object's mutex_.

#include <android/log.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ltm/lutgen/common/ltm_state_holder.h"
#include "ltm/lutgen/common/ltm_sw_states.h"
#include "ltm_sw_interface.h"
#include "mivo_dispatch_rows.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"

// The control's class name is a string at run time here, so the lines are
// formatted as MIVO_CLOGE and MIVO_CLOGV format them.
#define LTM_SW_CONTROL_LOGE(fmt, ...)                                                              \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "%s::%s():%d " fmt, T::kLogClass, __func__, \
                      __LINE__, ##__VA_ARGS__)
#define LTM_SW_CONTROL_LOGV(fmt, ...)                                                       \
  do {                                                                                      \
    if (MivoLogEnabled(&this->log_level_, kMivoLogVerbose))                                 \
      __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s::%s():%d " fmt, T::kLogClass, \
                          __func__, __LINE__, ##__VA_ARGS__);                               \
  } while (0)

template <typename T>
class LtmSwControl : public LtmSwIntf, protected ltm_state_util::StateHolder<T> {
 public:
  LtmSwControl(const LtmSwControl&) = delete;
  LtmSwControl& operator=(const LtmSwControl&) = delete;

  // Takes the mutex: neither a state nor a handler may call it.
  int DeInit() override MIVO_EXCLUDES(mutex_) {
    MivoLockGuard lock(mutex_);
    this->current_state_ = nullptr;
    this->states_.clear();
    if (ltm_lut_gen_) (void)ltm_lut_gen_->DeInit();
    static_cast<T*>(this)->OnDeInit();
    this->init_done_ = false;
    return 0;
  }

 protected:
  explicit LtmSwControl(std::unique_ptr<LtmSwIntf> generator)
      : ltm_lut_gen_(std::move(generator)) {}
  ~LtmSwControl() override = default;

  using typename ltm_state_util::StateHolder<T>::Getter;
  using typename ltm_state_util::StateHolder<T>::Setter;
  using typename ltm_state_util::StateHolder<T>::Operation;
  using typename ltm_state_util::StateHolder<T>::GetterRow;
  using typename ltm_state_util::StateHolder<T>::SetterRow;
  using typename ltm_state_util::StateHolder<T>::OperationRow;

  // A payload's record as the handlers see it: usable when ret is 0, the count 1
  // and the data set. ret is -EINVAL for a record of another size.
  template <typename V>
  struct PayloadView {
    V* data = nullptr;
    uint32_t count = 0;
    int ret = 0;
    bool ok() const { return ret == 0 && count == 1 && data != nullptr; }
  };
  template <typename V>
  static PayloadView<V> ViewOf(const LtmPayload& payload) {
    PayloadView<V> view;
    view.ret = payload.GetPayload(view.data, view.count);
    return view;
  }

  // The held value when the payload is exactly one V, else null; ret and count
  // take what the log lines print (-EINVAL for another size, and the count).
  template <typename V>
  static V* Usable(const LtmPayload& payload, int* ret = nullptr, uint32_t* count = nullptr) {
    const PayloadView<V> view = ViewOf<V>(payload);
    if (ret != nullptr) *ret = view.ret;
    if (count != nullptr) *count = view.count;
    return view.ok() ? view.data : nullptr;
  }

  // The handlers both controls have, with the same names; a control that has its
  // own declares a finder that searches them first.
  static constexpr SetterRow kSharedSetters[] = {
      {kLtmSwConfig, &T::SetSwConfig},
      {kLtmAlsControl, &T::SetAls},
      {kLtmBackLight, &T::SetBl},
      {kLtmMaxPanelBackLight, &T::SetMaxPanelBackLight},
      {kLtmOn, &T::SetLtmOn},
      {kLtmOff, &T::SetLtmOff},
      {kLtmSuspend, &T::SetLtmSuspend},
      {kLtmResume, &T::SetLtmResume},
      {kLtmLutLogLevel, &T::SetLogLevel},
      {kLtmUserMode, &T::SetUserMode},
      {kGammaTransfer, &T::SetGammaTransfer},
      {kLtmFrameRate, &T::SetFrameRate},
      {kLtmUserFrameRate, &T::SetUserFrameRate},
  };
  static constexpr GetterRow kSharedGetters[] = {
      {kLtmSwInfo, &T::GetSwInfo},
      {kLtmSwConfig, &T::GetSwConfig},
      {kLtmAlsControl, &T::GetAls},
      {kLtmConverged, &T::GetConverged},
      {kLtmRuntimeResult, &T::GetRuntimeResult},
      {kLtmAlgorithmIsOn, &T::GetAlgorithmIsOn},
      {kLtmAlsRatioValid, &T::GetAlsRatioValid},
  };

  static constexpr OperationRow kSharedChecks[] = {{kLtmProcessHist, &T::ProcessOpsValidator}};
  static constexpr OperationRow kSharedOps[] = {{kLtmProcessHist, &T::ProcessLutGen}};

  static Getter FindGetter(LtmSwParams id) { return MivoFindHandler(kSharedGetters, id); }
  static Setter FindSetter(LtmSwParams id) { return MivoFindHandler(kSharedSetters, id); }
  static Operation FindOpCheck(LtmSwOps op) { return MivoFindHandler(kSharedChecks, op); }
  static Operation FindOp(LtmSwOps op) { return MivoFindHandler(kSharedOps, op); }

  // The six states, starting in Off.
  void StartStates() MIVO_REQUIRES(mutex_) {
    static_assert(
        ltm_state_util::EachDistinct(kSharedGetters, kSharedSetters, kSharedChecks, kSharedOps),
        "one row a key");
    this->states_ = CreateLtmSwStates(static_cast<T*>(this));
    this->current_state_ = this->states_[kLtmSwStateOff].get();
  }

  bool InState(LtmSwStateIndex state) const MIVO_REQUIRES(mutex_) {
    return this->current_state_ != nullptr && state < this->states_.size() &&
           this->current_state_ == this->states_[state].get();
  }

  int Forward(LtmSwParams id, const LtmPayload& in) MIVO_REQUIRES(mutex_) {
    return ltm_lut_gen_->SetParameter(id, in);
  }

  int SetLtmOn(const LtmPayload& in) MIVO_REQUIRES(mutex_) { return Forward(kLtmOn, in); }
  int SetLtmOff(const LtmPayload& in) MIVO_REQUIRES(mutex_) { return Forward(kLtmOff, in); }
  int SetLtmResume(const LtmPayload& in) MIVO_REQUIRES(mutex_) { return Forward(kLtmResume, in); }
  int SetLogLevel(const LtmPayload& in) MIVO_REQUIRES(mutex_) {
    return Forward(kLtmLutLogLevel, in);
  }

  int SetLtmSuspend(const LtmPayload& in) MIVO_REQUIRES(mutex_) {
    if (Forward(kLtmSuspend, in) != 0) return -EINVAL;
    static_cast<T*>(this)->SuspendReset();
    return 0;
  }

  int SetFrameRate(const LtmPayload& in) MIVO_REQUIRES(mutex_) {
    int ret = Forward(kLtmFrameRate, in);
    if (ret != 0) {
      LTM_SW_CONTROL_LOGE("Failed to set kLtmFrameRate ret %d", ret);
      return ret;
    }
    auto rate = ViewOf<uint32_t>(in);
    if (!rate.ok()) {
      LTM_SW_CONTROL_LOGE("Failed to GetPayload array_size %u ret %d", rate.count, rate.ret);
      return -EINVAL;
    }
    if (*rate.data == frame_rate_) return 0;
    static_cast<T*>(this)->UpdateNPhase(*rate.data, user_frame_rate_);
    LTM_SW_CONTROL_LOGV("Update frame rate from %u to %u, n-phase %u, user frame rate %u",
                        frame_rate_, *rate.data, n_phase_, user_frame_rate_);
    frame_rate_ = *rate.data;
    return 0;
  }

  int SetUserFrameRate(const LtmPayload& in) MIVO_REQUIRES(mutex_) {
    int ret = Forward(kLtmUserFrameRate, in);
    if (ret != 0) {
      LTM_SW_CONTROL_LOGE("Failed to set kLtmUserFrameRate ret %d", ret);
      return ret;
    }
    auto rate = ViewOf<uint32_t>(in);
    if (!rate.ok()) {
      LTM_SW_CONTROL_LOGE("Failed to GetPayload ret %d", rate.ret);
      return -EINVAL;
    }
    if (*rate.data == user_frame_rate_) return 0;
    static_cast<T*>(this)->UpdateNPhase(frame_rate_, *rate.data);
    LTM_SW_CONTROL_LOGV("Update user frame rate from %u to %u, n-phase %u, frame rate %u\n",
                        user_frame_rate_, *rate.data, n_phase_, frame_rate_);
    user_frame_rate_ = *rate.data;
    return 0;
  }

  // The generator answers first; the keys it does not know are the control's.
  int AskRuntimeResult(LtmPayload* out, std::string* text) MIVO_REQUIRES(mutex_) {
    int ret = ltm_lut_gen_->GetParameter(kLtmRuntimeResult, out);
    if (ret == 0) return 0;
    if (ret != -ENOENT) {
      LTM_SW_CONTROL_LOGE("failed to GetParameter of runtime result ret %d", ret);
      return ret;
    }
    return static_cast<T*>(this)->OwnRuntimeResult(text);
  }

  // A control that is not off reports its algorithm on; an off one asks its
  // generator.
  int GetAlgorithmIsOn(LtmPayload* out) MIVO_REQUIRES(mutex_) {
    if (out == nullptr) {
      LTM_SW_CONTROL_LOGE("Invalid payload nullptr");
      return -EINVAL;
    }
    auto is_on = ViewOf<bool>(*out);
    if (!is_on.ok()) {
      LTM_SW_CONTROL_LOGE("Failed to get payload, ret %d, sz %u, is_on %p", is_on.ret, is_on.count,
                          out->data);
      return -EINVAL;
    }
    if (!InState(kLtmSwStateOff)) {
      *is_on.data = true;
      return 0;
    }
    int ret = ltm_lut_gen_->GetParameter(kLtmAlgorithmIsOn, out);
    if (ret != 0) {
      LTM_SW_CONTROL_LOGE("Failed to get kLtmAlgorithmIsOn from %s, ret %d", T::kGenLogClass, ret);
    }
    return ret;
  }

  int GetAlsRatioValid(LtmPayload* out) MIVO_REQUIRES(mutex_) {
    if (out == nullptr) {
      LTM_SW_CONTROL_LOGE("Invalid payload is nullptr");
      return -EINVAL;
    }
    auto valid = ViewOf<bool>(*out);
    if (!valid.ok()) {
      LTM_SW_CONTROL_LOGE("Failed to GetPayload array_size %u ret %d", valid.count, valid.ret);
      return -EINVAL;
    }
    *valid.data = als_ratio_valid_;
    LTM_SW_CONTROL_LOGV("als_ratio_valid_ is %d", als_ratio_valid_);
    return 0;
  }

  int ProcessOpsValidator(const LtmPayload&, LtmPayload*) MIVO_REQUIRES(mutex_) { return 0; }

  void OnDeInit() MIVO_REQUIRES(mutex_) {}

  MivoLogLevel& log_level_ = MivoLog::ltm_debug_level;

  // Guards everything below and what T keeps. The states and their holder
  // (ltm_state_holder.h) are shared with the generators, which have no lock, so they
  // carry no annotation; here they too are only reached under mutex_.
  MivoMutex mutex_;
  bool converged_ MIVO_GUARDED_BY(mutex_) = false;
  bool als_ratio_valid_ MIVO_GUARDED_BY(mutex_) = false;
  std::unique_ptr<LtmSwIntf> ltm_lut_gen_ MIVO_GUARDED_BY(mutex_);
  uint64_t last_als_ MIVO_GUARDED_BY(mutex_) = 0;
  uint32_t max_panel_bl_ MIVO_GUARDED_BY(mutex_) = 255;
  uint32_t n_phase_ MIVO_GUARDED_BY(mutex_) = 1;
  uint32_t frame_rate_ MIVO_GUARDED_BY(mutex_) = 60;
  uint32_t user_frame_rate_ MIVO_GUARDED_BY(mutex_) = 60;

 private:
  friend class LtmStateBase<T>;
};

#undef LTM_SW_CONTROL_LOGE
#undef LTM_SW_CONTROL_LOGV
