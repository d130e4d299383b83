#pragma once

// The state machine of the software controls (LTM and DRE): the base of its six
// states. Each state gates every parameter, query and operation by its masks and
// forwards what it allows to the control's handlers; the states themselves are in
// ltm_five_states.h and ltm_sw_states.h.
//
// The owner T provides the finders of its handlers, states_ (six entries in
// LtmSwStateIndex order) and current_state_ (ltm_state_holder.h), and converged_,
// ltm_lut_gen_ (its generator, a pointer-like LtmSwIntf holder), last_als_,
// user_in_str_, user_out_str_, ResetSwControl() and
// SetUserControlValue(const LtmPayload&); the two controls keep most of them in
// their shared base (ltm_sw_control.h). Only LtmStateBase<T> touches them, so T
// befriends that one class. It is separate from the generators' ltm::LtmStateBase.
//
// A state runs only inside its owner's calls, under the owner's mutex, which reach
// it through LtmSwIntf. The analysis cannot follow that, nor name the mutex of a
// template's owner (a test's owner has none), so the members that touch what the
// mutex guards are left out of it (MIVO_NO_THREAD_SAFETY_ANALYSIS below).

#include <android/log.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "ltm/lutgen/common/ltm_five_states.h"
#include "ltm/lutgen/common/ltm_sw_state_util.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"

// These lines are written whatever the log level is.
#define LTM_SW_STATE_LOG_INFO(fmt, ...)                                                     \
  __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "LtmSwState::%s():%d " fmt, __func__, \
                      __LINE__, ##__VA_ARGS__)
#define LTM_SW_STATE_LOG_ERR(fmt, ...) MIVO_CLOGE("LtmSwState", fmt, ##__VA_ARGS__)

enum LtmSwStateIndex : size_t {
  kLtmSwStateOff = 0,
  kLtmSwStateConverging = 1,
  kLtmSwStateConverged = 2,
  kLtmSwStateOffPending = 3,
  kLtmSwStateSuspend = 4,
  kLtmSwStateManual = 5,
  kLtmSwStateCount = 6,
};

struct LtmSwStateMasks {
  LtmSwParamSet get;
  LtmSwParamSet set;
  LtmSwParamSet ops;  // bits are LtmSwOps values
  LtmSwParamSet required;
  LtmSwParamSet ignore;
};

template <typename T>
class LtmStateBase : public LtmSwIntf {
 public:
  LtmStateBase(T* owner, const char* name, const LtmSwStateMasks& masks)
      : get_mask_(masks.get),
        set_mask_(masks.set),
        ops_mask_(masks.ops),
        owner_(owner),
        required_(masks.required),
        name_(name),
        ignore_mask_(masks.ignore) {}

  int Init() override { return owner_ != nullptr ? 0 : -EINVAL; }
  int DeInit() override { return 0; }

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    if (owner_ == nullptr || id >= kLtmSwParamsCount) {
      LTM_SW_STATE_LOG_ERR("invalid params %p cmd %d state %s", static_cast<void*>(owner_), id,
                           name_.c_str());
      return -EINVAL;
    }
    if (ignore_mask_.test(id)) {
      LTM_SW_STATE_LOG_INFO("ignore cmd %d in state %s", id, name_.c_str());
      return 0;
    }
    if (!set_mask_.test(id)) {
      LTM_SW_STATE_LOG_ERR("cmd %d not supported in state %s\n", id, name_.c_str());
      return -EOPNOTSUPP;
    }
    auto setter = owner_->FindSetter(id);
    if (setter == nullptr) return -EINVAL;
    return (owner_->*setter)(payload);
  }

  int GetParameter(LtmSwParams id, LtmPayload* out) override MIVO_NO_THREAD_SAFETY_ANALYSIS {
    if (owner_ == nullptr || id >= kLtmSwParamsCount || out == nullptr) return -EINVAL;
    if (!get_mask_.test(id)) {
      LTM_SW_STATE_LOG_ERR("cmd %d not supported in state %s\n", id, name_.c_str());
      return -EOPNOTSUPP;
    }
    if (id == kLtmFrameRate || id == kLtmUserFrameRate) {
      if (!owner_->ltm_lut_gen_) return -EINVAL;
      int ret = owner_->ltm_lut_gen_->GetParameter(id, out);
      if (ret != 0) LTM_SW_STATE_LOG_ERR("failed to run get cmd %d ret %d", id, ret);
      return ret;
    }
    if (id == kLtmStatus) {
      LTM_SW_STATE_LOG_INFO("state of sw control is %s", name_.c_str());
      if (owner_->ltm_lut_gen_) (void)owner_->ltm_lut_gen_->GetParameter(kLtmStatus, out);
      return 0;
    }
    auto getter = owner_->FindGetter(id);
    if (getter == nullptr) return -EINVAL;
    return (owner_->*getter)(out);
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    if (owner_ == nullptr || op >= kLtmSwParamsCount || out == nullptr) {
      LTM_SW_STATE_LOG_ERR("invalid params %p cmd %d output %p state %s",
                           static_cast<void*>(owner_), op, static_cast<void*>(out), name_.c_str());
      return -EINVAL;
    }
    if (!ops_mask_.test(op)) {
      LTM_SW_STATE_LOG_ERR("cmd %d not supported in state %s\n", op, name_.c_str());
      return -EOPNOTSUPP;
    }
    auto check = owner_->FindOpCheck(op);
    if (check == nullptr) {
      LTM_SW_STATE_LOG_ERR("cmd not implemented %d state %s", op, name_.c_str());
      return -EINVAL;
    }
    int ret = (owner_->*check)(in, out);
    if (ret != 0) {
      LTM_SW_STATE_LOG_ERR("valid params failed state %s", name_.c_str());
      return ret;
    }
    auto run = owner_->FindOp(op);
    if (run == nullptr) {
      LTM_SW_STATE_LOG_ERR("cmd process not supported %d state %s", op, name_.c_str());
      return -EINVAL;
    }
    ret = (owner_->*run)(in, out);
    if (ret == -EOVERFLOW) {
      LTM_SW_STATE_LOG_INFO("Ignore invalid histogram data, ret %d", ret);
    } else if (ret != 0) {
      LTM_SW_STATE_LOG_ERR("failed to process cmd %d state %s", op, name_.c_str());
    }
    return ret;
  }

  const std::string& name() const { return name_; }

  // What the five states (ltm_five_states.h) need of this machine.
  static constexpr LtmSwStateIndex kOff = kLtmSwStateOff;
  static constexpr LtmSwStateIndex kConverging = kLtmSwStateConverging;
  static constexpr LtmSwStateIndex kConverged = kLtmSwStateConverged;
  static constexpr LtmSwStateIndex kOffPending = kLtmSwStateOffPending;
  static constexpr LtmSwStateIndex kSuspend = kLtmSwStateSuspend;
  static constexpr bool kHasManual = true;
  static constexpr LtmSwStateIndex kManual = kLtmSwStateManual;

  // A new input that moves a target reopens convergence.
  static bool Reopens(LtmSwParams id) {
    return id == kLtmAlsControl || id == kLtmBackLight || id == kLtmUserControl;
  }

 protected:
  // Moves the owner to another state; what this state received is forgotten.
  void MoveTo(LtmSwStateIndex next) {
    received_.reset();
    owner_->current_state_ = owner_->states_[next].get();
  }

  // A control goes on from where its filters stand.
  void Restart() { MoveTo(kLtmSwStateConverging); }

  // The ways back to Off: every one resets the control; some also forget the
  // last ambient light.
  void SwitchOff(bool forget_als) MIVO_NO_THREAD_SAFETY_ANALYSIS {
    if (forget_als) owner_->last_als_ = 0;
    owner_->ResetSwControl();
    MoveTo(kLtmSwStateOff);
  }

  bool OwnerConverged() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return owner_->converged_; }

  int OwnerSetUserControl(const LtmPayload& payload) MIVO_NO_THREAD_SAFETY_ANALYSIS {
    return owner_->SetUserControlValue(payload);
  }

  // Manual mode's turn-off: the user strengths fade back to neutral first.
  void ClearUserStrengths() MIVO_NO_THREAD_SAFETY_ANALYSIS {
    owner_->user_in_str_ = 0;
    owner_->user_out_str_ = 0;
  }

  int AskConverged(bool& converged) {
    return ltm_state_util::AskConverged(owner_, owner_->FindGetter(kLtmConverged), converged);
  }

  LtmSwParamSet get_mask_;
  LtmSwParamSet set_mask_;
  LtmSwParamSet ops_mask_;
  LtmSwParamSet received_;
  T* owner_;
  LtmSwParamSet required_;
  std::string name_;
  LtmSwParamSet ignore_mask_;
};
