#pragma once

// Drives an owner of either state machine (a generator or a software control)
// into a chosen state, with an empty input and one output record. The owner's
// frames report next_converged.

#include <gtest/gtest.h>

#include <string>

#include "ltm_sw_interface.h"
#include "tests/ltm/lutgen/common/ltm_state_owner.h"

// What both state machines need of their owner, public for the tests, and the
// calls that pass every request to the current state.
template <typename Derived, typename StateBase>
class FakeStateOwner : public LtmSwIntf, public ltm_state_util::StateOwner<Derived> {
 public:
  using ltm_state_util::StateOwner<Derived>::current_state_;

  int DeInit() override { return 0; }
  int SetParameter(LtmSwParams id, const LtmPayload& in) override {
    return current_state_->SetParameter(id, in);
  }
  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    return current_state_->GetParameter(id, out);
  }
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    return current_state_->ProcessOps(op, in, out);
  }
  std::string State() const { return static_cast<StateBase*>(current_state_)->name(); }

  bool next_converged = false;  // what the next frame reports
  bool converged_ = false;
};

template <typename Owner>
struct LtmStateRig {
  LtmStateRig() {
    out.CreatePayload(output);
    output->vlut = vlut;
  }
  int Set(LtmSwParams id) { return owner.SetParameter(id, empty); }
  int Frame(bool converged) {
    owner.next_converged = converged;
    return owner.ProcessOps(kLtmProcessHist, empty, &out);
  }
  // Both machines start on a configuration and a turn-on; only the software
  // controls know Manual.
  void Reach(const std::string& state) {
    if (state == "LtmOffState") return;
    if (state == "LtmManualState") {
      ASSERT_EQ(Set(kLtmManualOn), 0);
      return;
    }
    ASSERT_EQ(Set(kLtmSwConfig), 0);
    ASSERT_EQ(Set(kLtmOn), 0);
    if (state == "LtmConvergingState") return;
    if (state == "LtmSuspendState") {
      ASSERT_EQ(Set(kLtmSuspend), 0);
      return;
    }
    ASSERT_EQ(Frame(true), 0);
    if (state == "LtmConvergedState") return;
    ASSERT_EQ(Set(kLtmOff), 0);
  }

  Owner owner;
  LtmPayload empty;
  LtmPayload out;
  LtmOutput* output = nullptr;
  uint8_t vlut[32 * 129] = {};
};
