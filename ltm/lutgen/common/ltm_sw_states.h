/*
 * Builds the list of states that a control's StartStates keeps in states_, and defines how Manual
 * is left. The masks built here decide what the shared base lets through, silently ignores or
 * refuses in each state. Manual passes calls through that base and records in received_ which
 * commands arrived, so a turn-off can either act at once or wait for a converged frame.
 */
#pragma once

// The six states of a software control: the five it shares with the generators
// (ltm_five_states.h) and Manual (strengths set directly by the user).

#include <memory>
#include <vector>

#include "ltm/lutgen/common/ltm_sw_state_base.h"

template <typename T>
class LtmManualState : public LtmStateBase<T> {
 public:
  using LtmStateBase<T>::LtmStateBase;

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    auto& received = this->received_;
    // User strengths go straight to the owner, past the masks and FindSetter.
    if (id == kLtmUserControl) {
      int ret = this->OwnerSetUserControl(payload);
      received.set(kLtmUserControl);
      return ret;
    }
    int ret = LtmStateBase<T>::SetParameter(id, payload);
    if (ret != 0) {
      LTM_SW_STATE_LOG_ERR("LtmStateBase<T>::SetParameter failed for cmd %d, ret %d, state %s", id,
                           ret, this->name_.c_str());
      return ret;
    }
    received.set(id);
    if (id == kLtmOff) {
      // With user control set and no suspend recorded, Off only zeroes the strengths and stays in
      // received_; Manual remains current until ProcessOps sees convergence. Otherwise the control
      // is reset and moved to Off at once.
      if (received.test(kLtmUserControl) && !received.test(kLtmSuspend)) {
        this->ClearUserStrengths();  // the first converged frame ends Manual
      } else {
        this->SwitchOff(false);
      }
    } else if (id == kLtmManualOn) {
      // Cancels a pending turn-off: without the kLtmOff bit, a converged frame no longer leaves
      // Manual.
      received.reset(kLtmOff);
    } else if (id == kLtmResume && received.test(kLtmSuspend)) {
      // The suspend is over, so a later Off can fade out again instead of switching off at once.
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
    // The base has already refused a null out, which IsOutput dereferences. A payload of another
    // size fails here, after the operation has run, and leaves a pending turn-off pending.
    if (!ltm_state_util::IsOutput(out)) return -EINVAL;
    if (this->OwnerConverged() && this->received_.test(kLtmOff)) this->SwitchOff(false);
    return 0;
  }
};

// The six states of a software control, in LtmSwStateIndex order, with the masks
// both controls share.
template <typename T>
std::vector<std::unique_ptr<LtmSwIntf>> CreateLtmSwStates(T* owner) {
  using Base = LtmStateBase<T>;
  const LtmSwParamSet get =
      MakeLtmSwParamSet({kLtmAlsControl, kLtmStatus, kLtmRuntimeResult, kLtmAlgorithmIsOn,
                         kLtmFrameRate, kLtmAlsRatioValid, kLtmUserFrameRate});
  const LtmSwParamSet set = MakeLtmSwParamSet({kLtmLutLogLevel, kLtmUserMode, kLtmRuntimeParameter,
                                               kGammaTransfer, kLtmFrameRate, kLtmUserFrameRate});
  const LtmSwParamSet info = MakeLtmSwParamSet({kLtmSwInfo, kLtmSwConfig});
  const LtmSwParamSet info_conv = info | MakeLtmSwParamSet({kLtmConverged});
  const LtmSwParamSet hist = MakeLtmSwParamSet({kLtmProcessHist});
  const LtmSwParamSet none;
  const LtmSwParamSet running =
      MakeLtmSwParamSet({kLtmSwConfig, kLtmAlsControl, kLtmBackLight, kLtmMaxPanelBackLight,
                         kLtmUserControl, kLtmOn, kLtmOff, kLtmSuspend});
  const LtmSwParamSet resume = MakeLtmSwParamSet({kLtmResume});
  const LtmSwParamSet tables = MakeLtmSwParamSet(
      {kLtmSwConfig, kLtmHistFilter, kLtmLutBinAdaptivenessEnable, kLtmBacklightReductionEnable,
       kLtmBacklightToContStrEnable, kLtmAmbLightToContStrEnable});

  // Rows run Off, Converging, Converged, OffPending, Suspend; fields run get, set, ops, required,
  // ignore. The base tests ignore before set, so an ignored id returns 0 there without reaching a
  // handler, even if set also holds it.
  const LtmSwStateMasks masks[] = {
      {get | info,
       set | tables |
           MakeLtmSwParamSet({kLtmBackLight, kLtmMaxPanelBackLight, kLtmUserControl, kLtmOn,
                              kLtmOff, kLtmSuspend, kLtmManualOn}),
       none, MakeLtmSwParamSet({kLtmSwConfig, kLtmOn}),
       MakeLtmSwParamSet({kLtmAlsControl, kLtmResume})},
      {get | info_conv, set | running, hist, none, resume},
      {get | info_conv, set | running | resume, hist, none, resume},
      {get | info_conv, set | MakeLtmSwParamSet({kLtmSwConfig, kLtmOn, kLtmOff, kLtmSuspend}), hist,
       none, MakeLtmSwParamSet({kLtmAlsControl, kLtmBackLight, kLtmResume})},
      {get | info, set | tables | MakeLtmSwParamSet({kLtmOff, kLtmResume}), none, none,
       MakeLtmSwParamSet({kLtmAlsControl, kLtmBackLight})},
  };
  std::vector<std::unique_ptr<LtmSwIntf>> states;
  ltm_state_util::AddFiveStates<
      ltm_state_util::LtmOffRule<Base>, ltm_state_util::LtmConvergingRule<Base>,
      ltm_state_util::LtmConvergedRule<Base>, ltm_state_util::LtmOffPendingRule<Base>,
      ltm_state_util::LtmSuspendRule<Base>>(states, owner, masks);
  // Must come last: MoveTo indexes states_ by LtmSwStateIndex, and Manual is 5. With an empty
  // ignore mask, ambient light gets -EOPNOTSUPP here, whereas Off ignores it.
  states.emplace_back(
      new LtmManualState<T>(owner, "LtmManualState",
                            {get | info_conv,
                             set | MakeLtmSwParamSet({kLtmSwConfig, kLtmUserControl, kLtmOff,
                                                      kLtmSuspend, kLtmResume, kLtmManualOn}),
                             hist, none, none}));
  return states;
}
