#pragma once

// The five states that the generators and the software controls both run: Off,
// Converging, Converged, OffPending (turned off, the output fading back) and
// Suspend (display powered off). The rules are written once here over the state
// base of a machine, which gives what differs between the machines:
//   kOff, kConverging, kConverged, kOffPending, kSuspend  its state indices
//   kHasManual, kManual     whether a kLtmManualOn in Off moves to its Manual state
//   Reopens(id)             a parameter after which Converged asks for convergence
//   Restart()               the way from Off or Suspend into Converging
//   SwitchOff(forget_input) the way back to Off from OffPending or Suspend
//   MoveTo(), OwnerConverged(), AskConverged(), received_, required_

#include <memory>
#include <vector>

#include "ltm/lutgen/common/ltm_sw_state_util.h"
#include "ltm_sw_interface.h"

namespace ltm_state_util {

// A state whose rules run after its base accepted a parameter or ran a frame:
// a refused parameter or a failed frame changes nothing, and a frame whose output
// record is not an LtmOutput counts as failed after it ran.
template <typename Base>
class LtmRuleState : public Base {
 public:
  using Base::Base;

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    int ret = Base::SetParameter(id, payload);
    if (ret != 0) return ret;
    this->received_.set(id);
    return OnAccepted(id);
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    int ret = Base::ProcessOps(op, in, out);
    if (ret != 0) return ret;
    if (!IsOutput(out)) return -EINVAL;
    OnFrame();
    return 0;
  }

 protected:
  virtual int OnAccepted(LtmSwParams id) = 0;
  virtual void OnFrame() {}
};

// Off starts once every required parameter arrived; a turn-off forgets them.
template <typename Base>
class LtmOffRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams) override {
    auto& received = this->received_;
    if (received.test(kLtmOff)) {
      received.reset();
      return 0;
    }
    if constexpr (Base::kHasManual) {
      if (received.test(kLtmManualOn)) {
        this->MoveTo(Base::kManual);
        return 0;
      }
    }
    if ((received & this->required_) == this->required_) this->Restart();
    return 0;
  }
};

// Converging leaves at a suspend or a turn-off and moves on at a converged frame.
template <typename Base>
class LtmConvergingRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmSuspend) this->MoveTo(Base::kSuspend);
    if (id == kLtmOff) this->MoveTo(Base::kOffPending);
    return 0;
  }
  void OnFrame() override {
    if (this->OwnerConverged()) this->MoveTo(Base::kConverged);
  }
};

// Converged leaves likewise, goes back to Converging at an unconverged frame, and
// before the next frame when a parameter that Reopens names leaves the owner
// unconverged.
template <typename Base>
class LtmConvergedRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmOff) this->MoveTo(Base::kOffPending);
    if (id == kLtmSuspend) this->MoveTo(Base::kSuspend);
    if (Base::Reopens(id)) {
      bool converged = true;
      int ret = this->AskConverged(converged);
      if (ret != 0) return ret;
      if (!converged) this->MoveTo(Base::kConverging);
    }
    return 0;
  }
  void OnFrame() override {
    if (!this->OwnerConverged()) this->MoveTo(Base::kConverging);
  }
};

// A turn-on brings OffPending back, a suspend switches it off at once, and a
// converged frame means the effect has faded out.
template <typename Base>
class LtmOffPendingRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmOn) this->MoveTo(Base::kConverging);
    if (id == kLtmSuspend) this->SwitchOff(false);
    return 0;
  }
  void OnFrame() override {
    if (this->OwnerConverged()) this->SwitchOff(true);
  }
};

// Runs no frames: its operation mask is empty.
template <typename Base>
class LtmSuspendRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmResume) this->Restart();
    if (id == kLtmOff) this->SwitchOff(true);
    return 0;
  }
};

// The five states under the names both machines report, in index order, each with
// its masks.
template <typename Off, typename Converging, typename Converged, typename OffPending,
          typename Suspend, typename T, typename Masks>
void AddFiveStates(std::vector<std::unique_ptr<LtmSwIntf>>& states, T* owner,
                   const Masks (&masks)[5]) {
  states.emplace_back(new Off(owner, "LtmOffState", masks[0]));
  states.emplace_back(new Converging(owner, "LtmConvergingState", masks[1]));
  states.emplace_back(new Converged(owner, "LtmConvergedState", masks[2]));
  states.emplace_back(new OffPending(owner, "LtmOffPendingState", masks[3]));
  states.emplace_back(new Suspend(owner, "LtmSuspendState", masks[4]));
}

}  // namespace ltm_state_util
