#pragma once

// The six states of a software control: Off (nothing processed), Converging,
// Converged, OffPending (turned off, outputs fading back to neutral), Suspend
// (display powered off) and Manual (strengths set directly by the user).

#include <memory>
#include <vector>

#include "ltm/lutgen/common/ltm_sw_state_base.h"

template <typename T>
using LtmSwRuleState = ltm_state_util::LtmRuleState<LtmStateBase<T>>;

template <typename T>
class LtmOffState : public LtmSwRuleState<T> {
 public:
  using LtmSwRuleState<T>::LtmSwRuleState;

 protected:
  int OnAccepted(LtmSwParams) override {
    auto& received = this->received_;
    if (received.test(kLtmOff)) {
      received.reset();
    } else if (received.test(kLtmManualOn)) {
      this->MoveTo(kLtmSwStateManual);
    } else if ((received & this->required_) == this->required_) {
      this->MoveTo(kLtmSwStateConverging);
    }
    return 0;
  }
};

// A new input that moves a target reopens convergence.
inline bool InputReopens(LtmSwParams id) {
  return id == kLtmAlsControl || id == kLtmBackLight || id == kLtmUserControl;
}

template <typename T>
using LtmConvergingState =
    ltm_state_util::LtmConvergingRule<LtmStateBase<T>, kLtmSwStateSuspend, kLtmSwStateOffPending,
                                      kLtmSwStateConverged>;

template <typename T>
using LtmConvergedState =
    ltm_state_util::LtmConvergedRule<LtmStateBase<T>, kLtmSwStateSuspend, kLtmSwStateOffPending,
                                     kLtmSwStateConverging, InputReopens>;

template <typename T>
class LtmOffPendingState : public LtmSwRuleState<T> {
 public:
  using LtmSwRuleState<T>::LtmSwRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmOn) this->MoveTo(kLtmSwStateConverging);
    if (id == kLtmSuspend) this->ResetAndMoveOff(false);
    return 0;
  }
  // A converged frame here means the effect has faded out.
  void OnFrame() override {
    if (this->OwnerConverged()) this->ResetAndMoveOff(true);
  }
};

// Runs no frames: its operation mask is empty.
template <typename T>
class LtmSuspendState : public LtmSwRuleState<T> {
 public:
  using LtmSwRuleState<T>::LtmSwRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmResume) this->MoveTo(kLtmSwStateConverging);
    if (id == kLtmOff) this->ResetAndMoveOff(true);
    return 0;
  }
};

template <typename T>
class LtmManualState : public LtmStateBase<T> {
 public:
  using LtmStateBase<T>::LtmStateBase;

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    auto& received = this->received_;
    if (id == kLtmUserControl) {
      int ret = this->OwnerSetUserControl(payload);
      received.set(kLtmUserControl);
      return ret;
    }
    int ret = LtmStateBase<T>::SetParameter(id, payload);
    if (ret != 0) {
      LTM_SW_STATE_LOG_ERR("LtmStateBase<T>::SetParameter failed for cmd %d, ret %d, state %s",
                           id, ret, this->name_.c_str());
      return ret;
    }
    received.set(id);
    if (id == kLtmOff) {
      if (received.test(kLtmUserControl) && !received.test(kLtmSuspend)) {
        this->ClearUserStrengths();  // the first converged frame ends Manual
      } else {
        this->ResetAndMoveOff(false);
      }
    } else if (id == kLtmManualOn) {
      received.reset(kLtmOff);
    } else if (id == kLtmResume && received.test(kLtmSuspend)) {
      received.reset(kLtmSuspend);
      received.reset(kLtmResume);
    }
    return 0;
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    int ret = LtmStateBase<T>::ProcessOps(op, in, out);
    if (ret != 0) {
      if (ret != -EOVERFLOW) LTM_SW_STATE_LOG_ERR("failed to ProcessOps cmd %d", op);
      return ret;
    }
    if (!ltm_state_util::IsOutput(out)) return -EINVAL;
    if (this->OwnerConverged() && this->received_.test(kLtmOff)) this->ResetAndMoveOff(false);
    return 0;
  }
};

// The six states of a software control, in LtmSwStateIndex order, with the masks
// both controls share.
template <typename T>
std::vector<std::unique_ptr<LtmSwIntf>> CreateLtmSwStates(T* owner) {
  const LtmSwParamSet get = MakeLtmSwParamSet({kLtmAlsControl, kLtmStatus, kLtmRuntimeResult,
                                               kLtmAlgorithmIsOn, kLtmFrameRate,
                                               kLtmAlsRatioValid, kLtmUserFrameRate});
  const LtmSwParamSet set = MakeLtmSwParamSet({kLtmLutLogLevel, kLtmUserMode,
                                               kLtmRuntimeParameter, kGammaTransfer,
                                               kLtmFrameRate, kLtmUserFrameRate});
  const LtmSwParamSet info = MakeLtmSwParamSet({kLtmSwInfo, kLtmSwConfig});
  const LtmSwParamSet info_conv = info | MakeLtmSwParamSet({kLtmConverged});
  const LtmSwParamSet hist = MakeLtmSwParamSet({kLtmProcessHist});
  const LtmSwParamSet none;
  const LtmSwParamSet running =
      MakeLtmSwParamSet({kLtmSwConfig, kLtmAlsControl, kLtmBackLight, kLtmMaxPanelBackLight,
                         kLtmUserControl, kLtmOn, kLtmOff, kLtmSuspend});
  const LtmSwParamSet resume = MakeLtmSwParamSet({kLtmResume});
  const LtmSwParamSet tables =
      MakeLtmSwParamSet({kLtmSwConfig, kLtmHistFilter, kLtmLutBinAdaptivenessEnable,
                         kLtmBacklightReductionEnable, kLtmBacklightToContStrEnable,
                         kLtmAmbLightToContStrEnable});

  std::vector<std::unique_ptr<LtmSwIntf>> states;
  states.emplace_back(new LtmOffState<T>(
      owner, "LtmOffState",
      {get | info,
       set | tables |
           MakeLtmSwParamSet({kLtmBackLight, kLtmMaxPanelBackLight, kLtmUserControl, kLtmOn,
                              kLtmOff, kLtmSuspend, kLtmManualOn}),
       none, MakeLtmSwParamSet({kLtmSwConfig, kLtmOn}),
       MakeLtmSwParamSet({kLtmAlsControl, kLtmResume})}));
  states.emplace_back(new LtmConvergingState<T>(
      owner, "LtmConvergingState", {get | info_conv, set | running, hist, none, resume}));
  states.emplace_back(new LtmConvergedState<T>(
      owner, "LtmConvergedState",
      {get | info_conv, set | running | resume, hist, none, resume}));
  states.emplace_back(new LtmOffPendingState<T>(
      owner, "LtmOffPendingState",
      {get | info_conv, set | MakeLtmSwParamSet({kLtmSwConfig, kLtmOn, kLtmOff, kLtmSuspend}),
       hist, none, MakeLtmSwParamSet({kLtmAlsControl, kLtmBackLight, kLtmResume})}));
  states.emplace_back(new LtmSuspendState<T>(
      owner, "LtmSuspendState",
      {get | info, set | tables | MakeLtmSwParamSet({kLtmOff, kLtmResume}), none, none,
       MakeLtmSwParamSet({kLtmAlsControl, kLtmBackLight})}));
  states.emplace_back(new LtmManualState<T>(
      owner, "LtmManualState",
      {get | info_conv,
       set | MakeLtmSwParamSet({kLtmSwConfig, kLtmUserControl, kLtmOff, kLtmSuspend,
                                kLtmResume, kLtmManualOn}),
       hist, none, none}));
  return states;
}
