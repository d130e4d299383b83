#pragma once

// The state machine of the LUT generators (LTM and DRE). Each state gates every
// parameter, query and operation by its masks, forwards what it allows to the
// generator's handlers and picks the next state from the parameter or from the
// generator's convergence after a frame.
//
// The owner T provides the finders of its handlers, states_ (five entries in
// LtmStateIndex order), current_state_ and init_done_ (ltm_state_holder.h), and
// converged_, frame_rate_, user_frame_rate_ and its virtual Init(). Only
// ltm::LtmStateBase<T> touches them, so T befriends that one class.

#include <android/log.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ltm/lutgen/common/ltm_five_states.h"
#include "ltm/lutgen/common/ltm_sw_state_util.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"

// These lines are written whatever the log level is.
#define LTM_GEN_STATE_LOG_INFO(fmt, ...)                                                        \
  __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "LtmLutGenState::%s():%d " fmt, __func__, \
                      __LINE__, ##__VA_ARGS__)
#define LTM_GEN_STATE_LOG_ERR(fmt, ...) MIVO_CLOGE("LtmLutGenState", fmt, ##__VA_ARGS__)

namespace ltm {

enum LtmStateIndex : size_t {
  kLtmStateOff = 0,
  kLtmStateConverging = 1,
  kLtmStateConverged = 2,
  kLtmStateOffPending = 3,
  kLtmStateSuspend = 4,
  kLtmStateCount = 5,
};

struct LtmStateMasks {
  LtmSwParamSet get;
  LtmSwParamSet set;
  LtmSwParamSet ignore;
  uint64_t ops;
  LtmSwParamSet required;
};

template <typename T>
class LtmStateBase : public LtmSwIntf {
 public:
  LtmStateBase(T* owner, const char* name, const LtmStateMasks& masks)
      : get_mask_(masks.get),
        set_mask_(masks.set),
        ignore_mask_(masks.ignore),
        ops_mask_(masks.ops),
        owner_(owner),
        required_(masks.required),
        name_(name) {}

  int Init() override { return owner_ != nullptr ? 0 : -EINVAL; }
  int DeInit() override { return 0; }

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    if (!OwnerReady() || id >= kLtmSwParamsCount) return -EINVAL;
    if (ignore_mask_.test(id)) {
      LTM_GEN_STATE_LOG_INFO("Ignore cmd %d in state %s", id, name_.c_str());
      return 0;
    }
    if (!set_mask_.test(id)) {
      LTM_GEN_STATE_LOG_ERR("cmd %d not supported in state %s\n", id, name_.c_str());
      return -EOPNOTSUPP;
    }
    auto setter = owner_->FindSetter(id);
    if (setter == nullptr) return -EINVAL;
    return (owner_->*setter)(payload);
  }

  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    if (!OwnerReady() || id >= kLtmSwParamsCount || out == nullptr) return -EINVAL;
    if (!get_mask_.test(id)) {
      LTM_GEN_STATE_LOG_ERR("cmd %d not supported in state %s\n", id, name_.c_str());
      return -EOPNOTSUPP;
    }
    if (id == kLtmFrameRate || id == kLtmUserFrameRate) {
      return AnswerRate(id == kLtmFrameRate ? owner_->frame_rate_ : owner_->user_frame_rate_, out);
    }
    if (id == kLtmStatus) {
      LTM_GEN_STATE_LOG_INFO("state of LUT gen is %s", name_.c_str());
      return 0;
    }
    return OwnerGet(id, out);
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    if (!OwnerReady() || op > kLtmProcessNitsToBl || out == nullptr) return -EINVAL;
    if ((ops_mask_ & (uint64_t{1} << op)) == 0) {
      LTM_GEN_STATE_LOG_ERR("cmd %d not supported in state %s\n", op, name_.c_str());
      return -EOPNOTSUPP;
    }
    auto check = owner_->FindOpCheck(op);
    if (check == nullptr) return -EINVAL;
    int ret = (owner_->*check)(in, out);
    if (ret != 0) return ret;
    auto run = owner_->FindOp(op);
    if (run == nullptr) return -EINVAL;
    return (owner_->*run)(in, out);
  }

  const std::string& name() const { return name_; }

  // What the five states (ltm_five_states.h) need of this machine.
  static constexpr LtmStateIndex kOff = kLtmStateOff;
  static constexpr LtmStateIndex kConverging = kLtmStateConverging;
  static constexpr LtmStateIndex kConverged = kLtmStateConverged;
  static constexpr LtmStateIndex kOffPending = kLtmStateOffPending;
  static constexpr LtmStateIndex kSuspend = kLtmStateSuspend;
  static constexpr bool kHasManual = false;

  // A new setting of the curves reopens convergence.
  static bool Reopens(LtmSwParams id) {
    return id == kLtmSwConfig || id == kLtmHistFilter || id == kLtmLutBinAdaptivenessEnable;
  }

 protected:
  bool OwnerReady() const { return owner_ != nullptr && owner_->init_done_; }

  // A generator starts over from a fresh pipeline.
  void Restart() {
    ResetOwner();
    MoveTo(kLtmStateConverging);
  }

  // A generator keeps nothing of its inputs to forget.
  void SwitchOff(bool /*forget_input*/) { MoveTo(kLtmStateOff); }

  // Moves the owner to another state; what this state received is forgotten.
  void MoveTo(LtmStateIndex next) {
    received_.reset();
    owner_->current_state_ = owner_->states_[next].get();
  }

  // Resets the owner's pipeline; a failure there leaves the transition standing.
  void ResetOwner() { (void)owner_->Init(); }

  bool OwnerConverged() const { return owner_->converged_; }

  int OwnerGet(LtmSwParams id, LtmPayload* out) {
    auto getter = owner_->FindGetter(id);
    if (getter == nullptr) return -EINVAL;
    return (owner_->*getter)(out);
  }

  int AskConverged(bool& converged) {
    return ltm_state_util::AskConverged(owner_, owner_->FindGetter(kLtmConverged), converged);
  }

  LtmSwParamSet get_mask_;
  LtmSwParamSet set_mask_;
  LtmSwParamSet ignore_mask_;
  uint64_t ops_mask_;
  LtmSwParamSet received_;
  T* owner_;
  LtmSwParamSet required_;
  std::string name_;

 private:
  static int AnswerRate(uint32_t rate, LtmPayload* out) {
    std::string* text = nullptr;
    uint32_t count = 0;
    int ret = out->GetPayload(text, count);
    if (ret != 0 || count != 1 || text == nullptr) {
      LTM_GEN_STATE_LOG_ERR("Failed to get payload ret %d, size %u, val %p", -EINVAL, count,
                            static_cast<void*>(text));
      return -EINVAL;
    }
    *text = std::to_string(rate);
    return 0;
  }
};

template <typename T>
class LtmOffState : public ltm_state_util::LtmOffRule<LtmStateBase<T>> {
 public:
  using ltm_state_util::LtmOffRule<LtmStateBase<T>>::LtmOffRule;

  // While the generator is off every frame reports convergence; nothing is made.
  int ProcessOps(LtmSwOps op, const LtmPayload&, LtmPayload* out) override {
    if (!this->OwnerReady() || op > kLtmProcessNitsToBl || out == nullptr) return -EINVAL;
    LtmOutput* output = out->As<LtmOutput>();
    if (output == nullptr || output->vlut == nullptr) return -EINVAL;
    output->converged = 1;
    return 0;
  }
};

// The five states of a generator, in LtmStateIndex order, with the masks both
// generators share.
template <typename T>
std::vector<std::unique_ptr<LtmSwIntf>> CreateLtmStates(T* owner) {
  using Base = LtmStateBase<T>;
  const LtmSwParamSet get = MakeLtmSwParamSet(
      {kLtmSwInfo, kLtmSwConfig, kLtmHistFilter, kLtmLutBinAdaptivenessEnable, kLtmConverged,
       kLtmStatus, kLtmRuntimeResult, kLtmAlgorithmIsOn, kLtmFrameRate, kLtmUserFrameRate});
  const LtmSwParamSet common =
      MakeLtmSwParamSet({kLtmLutLogLevel, kLtmRuntimeParameter, kGammaTransfer, kLtmTmRatio,
                         kLtmAlpha, kLtmFrameRate, kLtmUserFrameRate, kLtmAlphaConverge});
  const LtmSwParamSet filters =
      MakeLtmSwParamSet({kLtmSwConfig, kLtmHistFilter, kLtmLutBinAdaptivenessEnable});
  const uint64_t hist = uint64_t{1} << kLtmProcessHist;
  const LtmSwParamSet none;

  const LtmStateMasks masks[] = {
      {get, common | filters | MakeLtmSwParamSet({kLtmOn, kLtmOff}),
       MakeLtmSwParamSet({kLtmSuspend}), hist, MakeLtmSwParamSet({kLtmOn})},
      {get, common | filters | MakeLtmSwParamSet({kLtmOn, kLtmOff, kLtmSuspend}), none, hist, none},
      {get, common | filters | MakeLtmSwParamSet({kLtmOff, kLtmSuspend}),
       MakeLtmSwParamSet({kLtmOn}), hist, none},
      {get, common | MakeLtmSwParamSet({kLtmSwConfig, kLtmOn, kLtmSuspend}),
       MakeLtmSwParamSet({kLtmOff}), hist, none},
      {get, common | MakeLtmSwParamSet({kLtmOff, kLtmResume}), none, 0, none},
  };
  std::vector<std::unique_ptr<LtmSwIntf>> states;
  ltm_state_util::AddFiveStates<LtmOffState<T>, ltm_state_util::LtmConvergingRule<Base>,
                                ltm_state_util::LtmConvergedRule<Base>,
                                ltm_state_util::LtmOffPendingRule<Base>,
                                ltm_state_util::LtmSuspendRule<Base>>(states, owner, masks);
  return states;
}

}  // namespace ltm
