// The software-control state machine, driven through a small control whose
// handlers count what reaches them, over a generator that records what it is asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/lutgen/common/ltm_sw_states.h"
#include "tests/ltm/lutgen/common/ltm_state_test_rig.h"

namespace {

// Stands in for the generator under the control. Setters and frames succeed without effect; a
// query is logged in asked and, if the payload holds a string, answered with a fixed text even
// when get_ret is an error.
class RecordingGen : public LtmSwIntf {
 public:
  int Init() override { return 0; }
  int DeInit() override { return 0; }
  int SetParameter(LtmSwParams, const LtmPayload&) override { return 0; }
  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    asked.push_back(id);
    if (std::string* s = out->As<std::string>()) *s = "from generator";
    return get_ret;
  }
  int ProcessOps(LtmSwOps, const LtmPayload&, LtmPayload*) override { return 0; }

  std::vector<LtmSwParams> asked;
  int get_ret = 0;
};

// Declared ahead because the base class alias takes the control itself as a template argument.
class FakeControl;
using FakeControlBase = FakeStateOwner<FakeControl, LtmStateBase<FakeControl>>;

// Supplies the handler maps, the states and the convergence flag that the state machine works on.
// The handlers do no real work: they count calls and return preset codes, so a test can tell a
// request that was applied from one that was dropped or refused.
class FakeControl : public FakeControlBase {
 public:
  // One handler serves all the listed setters. Ids left out, such as kLtmMaxPanelBackLight, reach
  // no handler and answer -EINVAL where the state allows them. The states are created before
  // current_state_ is set, since it only borrows a pointer that states_ owns.
  FakeControl() : ltm_lut_gen_(new RecordingGen) {
    for (LtmSwParams id :
         {kLtmSwConfig, kLtmHistFilter, kLtmBackLight, kLtmAlsControl, kLtmUserControl, kLtmOn,
          kLtmOff, kLtmSuspend, kLtmResume, kLtmManualOn, kLtmLutLogLevel})
      set_param_map_[id] = &FakeControl::Set;
    get_param_map_ = {{kLtmConverged, &FakeControl::GetConverged}};
    ops_validator_map_ = {{kLtmProcessHist, &FakeControl::Validate}};
    ops_map_ = {{kLtmProcessHist, &FakeControl::Process}};
    states_ = CreateLtmSwStates(this);
    current_state_ = states_[kLtmSwStateOff].get();
  }

  int Init() override { return 0; }
  // The cast holds because the constructor puts a RecordingGen there and nothing replaces it.
  RecordingGen& gen() { return *static_cast<RecordingGen*>(ltm_lut_gen_.get()); }

  int sets = 0;
  int resets = 0;
  int user_controls = 0;
  int set_ret = 0;
  int process_ret = 0;
  bool target_moves = false;  // an input sample reopens convergence
  uint64_t last_als_ = 0;
  // Both strengths start away from 0, so that a turn-off which fades them to 0 is visible.
  uint32_t user_in_str_ = 256;
  uint32_t user_out_str_ = 256;

 private:
  // Opens the private handlers and the generator to the state base. Friendship is not inherited,
  // so concrete states derived from it have to go through the base.
  friend class LtmStateBase<FakeControl>;

  // Counts the call before returning set_ret, so a refused request still shows up in sets.
  int Set(const LtmPayload&) {
    ++sets;
    if (target_moves) converged_ = false;
    return set_ret;
  }
  int GetConverged(LtmPayload* out) {
    bool* converged = out->As<bool>();
    if (converged == nullptr) return -EINVAL;
    *converged = converged_;
    return 0;
  }
  int Validate(const LtmPayload&, LtmPayload*) { return 0; }
  // Stores the frame's convergence even when process_ret is an error, which lets a test check that
  // the state does not act on a failed frame.
  int Process(const LtmPayload&, LtmPayload*) {
    converged_ = next_converged;
    return process_ret;
  }
  void ResetSwControl() { ++resets; }
  int SetUserControlValue(const LtmPayload&) {
    ++user_controls;
    return set_ret;
  }

  std::unique_ptr<LtmSwIntf> ltm_lut_gen_;
};

using Rig = LtmStateRig<FakeControl>;

// Being a rig itself, the fixture lets tests call Set, Frame and Reach directly; a further Rig
// gives a fresh control within the same test.
class LtmSwStateTest : public ::testing::Test, public Rig {};

// Where one request leads from each state, what it answers and whether the
// control is reset on the way.
TEST(LtmSwStateTableTest, Transitions) {
  struct Row {
    const char* from;
    LtmSwParams id;
    int ret;
    const char* to;
    int resets;
    int sets;  // handler calls
  };
  // A ret of 0 with 0 sets is a request dropped quietly, while -EOPNOTSUPP is one refused by the
  // state. A lone kLtmOn or kLtmSwConfig is applied but stays in Off, because leaving Off takes
  // both.
  const Row rows[] = {
      {"LtmOffState", kLtmOn, 0, "LtmOffState", 0, 1},
      {"LtmOffState", kLtmSwConfig, 0, "LtmOffState", 0, 1},
      {"LtmOffState", kLtmManualOn, 0, "LtmManualState", 0, 1},
      {"LtmOffState", kLtmAlsControl, 0, "LtmOffState", 0, 0},
      {"LtmOffState", kLtmResume, 0, "LtmOffState", 0, 0},
      {"LtmOffState", kLtmConverged, -EOPNOTSUPP, "LtmOffState", 0, 0},
      {"LtmConvergingState", kLtmOff, 0, "LtmOffPendingState", 0, 1},
      {"LtmConvergingState", kLtmSuspend, 0, "LtmSuspendState", 0, 1},
      {"LtmConvergingState", kLtmResume, 0, "LtmConvergingState", 0, 0},
      {"LtmConvergingState", kLtmManualOn, -EOPNOTSUPP, "LtmConvergingState", 0, 0},
      {"LtmConvergingState", kLtmHistFilter, -EOPNOTSUPP, "LtmConvergingState", 0, 0},
      {"LtmConvergedState", kLtmOff, 0, "LtmOffPendingState", 0, 1},
      {"LtmConvergedState", kLtmSuspend, 0, "LtmSuspendState", 0, 1},
      {"LtmConvergedState", kLtmResume, 0, "LtmConvergedState", 0, 0},
      {"LtmConvergedState", kLtmBackLight, 0, "LtmConvergedState", 0, 1},
      {"LtmOffPendingState", kLtmOn, 0, "LtmConvergingState", 0, 1},
      {"LtmOffPendingState", kLtmSuspend, 0, "LtmOffState", 1, 1},
      {"LtmOffPendingState", kLtmBackLight, 0, "LtmOffPendingState", 0, 0},
      {"LtmOffPendingState", kLtmUserControl, -EOPNOTSUPP, "LtmOffPendingState", 0, 0},
      {"LtmSuspendState", kLtmResume, 0, "LtmConvergingState", 0, 1},
      {"LtmSuspendState", kLtmOff, 0, "LtmOffState", 1, 1},
      {"LtmSuspendState", kLtmHistFilter, 0, "LtmSuspendState", 0, 1},
      {"LtmSuspendState", kLtmOn, -EOPNOTSUPP, "LtmSuspendState", 0, 0},
      {"LtmManualState", kLtmOff, 0, "LtmOffState", 1, 1},
      {"LtmManualState", kLtmOn, -EOPNOTSUPP, "LtmManualState", 0, 0},
      {"LtmManualState", kLtmSuspend, 0, "LtmManualState", 0, 1},
      // Allowed by the mask, absent from this control's map.
      {"LtmOffState", kLtmMaxPanelBackLight, -EINVAL, "LtmOffState", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " id " + std::to_string(row.id));
    Rig rig;
    rig.Reach(row.from);
    // An ASSERT that fails inside Reach returns only from Reach, so the starting state is checked
    // again here.
    ASSERT_EQ(rig.owner.State(), row.from);
    // Reach has already used the setter, twice on the way to LtmConvergingState, and only the
    // probed request should count.
    rig.owner.sets = 0;
    EXPECT_EQ(rig.Set(row.id), row.ret);
    EXPECT_EQ(rig.owner.State(), row.to);
    EXPECT_EQ(rig.owner.resets, row.resets);
    EXPECT_EQ(rig.owner.sets, row.sets);
  }
}

// What each state answers, applies, drops and runs, id by id, each probe on a
// control of its own.
TEST(LtmSwStateTableTest, Masks) {
  // Ids that every state answers or applies, on top of the lists in its own row.
  const std::vector<uint32_t> get_common = {7, 17, 31, 33, 38, 41, 42};
  const std::vector<uint32_t> set_common = {22, 28, 32, 34, 38, 42};
  struct Row {
    const char* state;
    std::vector<uint32_t> get, set, ignore;
    bool runs_frames;
  };
  const Row rows[] = {
      {"LtmOffState", {0, 1}, {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 23}, {7, 15}, false},
      {"LtmConvergingState", {0, 1, 16}, {1, 7, 8, 9, 10, 12, 13, 14}, {15}, true},
      {"LtmConvergedState", {0, 1, 16}, {1, 7, 8, 9, 10, 12, 13, 14}, {15}, true},
      {"LtmOffPendingState", {0, 1, 16}, {1, 12, 13, 14}, {7, 8, 15}, true},
      {"LtmSuspendState", {0, 1}, {1, 2, 3, 4, 5, 6, 13, 15}, {7, 8}, false},
      {"LtmManualState", {0, 1, 16}, {1, 10, 13, 14, 15, 23}, {}, true},
  };
  auto has = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t id) {
    return std::find(a.begin(), a.end(), id) != a.end() ||
           std::find(b.begin(), b.end(), id) != b.end();
  };
  for (const Row& row : rows) {
    for (uint32_t id = 0; id < kLtmSwParamsCount; ++id) {
      SCOPED_TRACE(std::string(row.state) + " id " + std::to_string(id));
      Rig rig;
      rig.Reach(row.state);
      rig.owner.sets = 0;
      rig.owner.user_controls = 0;
      const int set = rig.Set(static_cast<LtmSwParams>(id));
      // -EINVAL also counts as applied: set_ret is 0 here, so that code means the state let the id
      // through and the control had no handler for it. The user control has a counter of its own,
      // hence the sum.
      const bool applied = rig.owner.sets + rig.owner.user_controls > 0 || set == -EINVAL;
      if (has(row.ignore, {}, id)) {
        EXPECT_EQ(set, 0);
        EXPECT_FALSE(applied);
      } else if (has(row.set, set_common, id)) {
        EXPECT_TRUE(applied);
      } else {
        EXPECT_EQ(set, -EOPNOTSUPP);
      }
      // The set above may have moved the first control to another state, so the query starts from
      // a new one.
      Rig query;
      query.Reach(row.state);
      LtmPayload out;
      std::string* text = nullptr;
      out.CreatePayload(text);
      const int get = query.owner.GetParameter(static_cast<LtmSwParams>(id), &out);
      // Only -EOPNOTSUPP means refused. Other errors count as answered, such as the -EINVAL that
      // GetConverged gives for this string payload.
      EXPECT_EQ(get == -EOPNOTSUPP, !has(row.get, get_common, id));
    }
    Rig frame;
    frame.Reach(row.state);
    EXPECT_EQ(frame.Frame(false) != -EOPNOTSUPP, row.runs_frames) << row.state;
  }
}

TEST_F(LtmSwStateTest, OffNeedsConfigAndTurnOnInEitherOrderAndOffForgetsThem) {
  // The turn-on is accepted but waits in Off for a configuration. The turn-off then erases it, so
  // the configuration that follows finds nothing to complete.
  ASSERT_EQ(Set(kLtmOn), 0);
  ASSERT_EQ(Set(kLtmOff), 0);
  ASSERT_EQ(Set(kLtmSwConfig), 0);
  EXPECT_EQ(owner.State(), "LtmOffState");  // the earlier turn-on was forgotten
  ASSERT_EQ(Set(kLtmOn), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");

  Rig other;
  ASSERT_EQ(other.Set(kLtmSwConfig), 0);
  ASSERT_EQ(other.Set(kLtmOn), 0);
  EXPECT_EQ(other.owner.State(), "LtmConvergingState");

  // A refused setter is not recorded.
  Rig refused;
  refused.owner.set_ret = -EINVAL;
  EXPECT_EQ(refused.Set(kLtmSwConfig), -EINVAL);
  // With the handler accepting again the turn-on is recorded, so only the refused configuration
  // can be what keeps the control in Off.
  refused.owner.set_ret = 0;
  ASSERT_EQ(refused.Set(kLtmOn), 0);
  EXPECT_EQ(refused.owner.State(), "LtmOffState");
}

TEST_F(LtmSwStateTest, FramesRunOnlyWhereTheStateAllowsThem) {
  EXPECT_EQ(Frame(true), -EOPNOTSUPP);
  Reach("LtmConvergingState");
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");
  EXPECT_EQ(Frame(true), 0);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  // Convergence is not final: a later frame that reports false takes the control back to
  // converging.
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");

  LogCapture log;
  // Process still sets converged_ to true on this frame, so staying in LtmConvergingState shows
  // that a failed frame does not advance the machine. EOVERFLOW is 75 on Linux, which gives the
  // -75 in the log.
  owner.process_ret = -EOVERFLOW;
  EXPECT_EQ(Frame(true), -EOVERFLOW);
  EXPECT_TRUE(log.Contains("LtmSwState::ProcessOps():"));
  EXPECT_TRUE(log.Contains("Ignore invalid histogram data, ret -75"));
  EXPECT_EQ(owner.State(), "LtmConvergingState");
  owner.process_ret = 0;

  // A payload holding a bool is not an output record. next_converged is still true from the frame
  // before, so a frame that got through would have moved the state on.
  LtmPayload wrong;
  bool* b = nullptr;
  wrong.CreatePayload(b);
  EXPECT_EQ(owner.ProcessOps(kLtmProcessHist, empty, &wrong), -EINVAL);
  EXPECT_EQ(owner.State(), "LtmConvergingState");

  ASSERT_EQ(Set(kLtmSuspend), 0);
  EXPECT_EQ(Frame(true), -EOPNOTSUPP);
}

TEST_F(LtmSwStateTest, OffPendingEndsInOffOnTheFirstConvergedFrame) {
  Reach("LtmOffPendingState");
  owner.last_als_ = 500;
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmOffPendingState");
  EXPECT_EQ(Frame(true), 0);
  EXPECT_EQ(owner.State(), "LtmOffState");
  EXPECT_EQ(owner.resets, 1);
  // ResetSwControl only counts in this control, so the zero comes from the state's own transition
  // and not from the reset.
  EXPECT_EQ(owner.last_als_, 0u);

  // From Suspend the way to Off forgets the light too; from OffPending on
  // suspend it does not.
  Rig s;
  s.Reach("LtmSuspendState");
  s.owner.last_als_ = 7;
  ASSERT_EQ(s.Set(kLtmOff), 0);
  EXPECT_EQ(s.owner.last_als_, 0u);
  Rig p;
  p.Reach("LtmOffPendingState");
  p.owner.last_als_ = 7;
  ASSERT_EQ(p.Set(kLtmSuspend), 0);
  EXPECT_EQ(p.owner.last_als_, 7u);
}

// The state looks at converged_ after the setter has run. The first request leaves the flag alone
// and nothing moves; the second clears it through target_moves, and the control reopens without a
// frame.
TEST_F(LtmSwStateTest, ConvergedReopensWhenAnInputMovesATarget) {
  Reach("LtmConvergedState");
  ASSERT_EQ(Set(kLtmAlsControl), 0);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  owner.target_moves = true;
  ASSERT_EQ(Set(kLtmAlsControl), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");
}

TEST_F(LtmSwStateTest, ManualTurnOffWaitsForTheUserStrengthsToFade) {
  Reach("LtmManualState");
  owner.set_ret = -EINVAL;  // a refused user control still counts as received
  EXPECT_EQ(Set(kLtmUserControl), -EINVAL);
  // Must go back to 0 first, or the handler would refuse the turn-off as well.
  owner.set_ret = 0;
  EXPECT_EQ(owner.user_controls, 1);
  // Without a user control received, Manual turns off at once, as the transition table shows. Here
  // the strengths go from 256 to 0 and the control stays in Manual until a frame reports
  // convergence, so the fade can finish.
  ASSERT_EQ(Set(kLtmOff), 0);
  EXPECT_EQ(owner.State(), "LtmManualState");
  EXPECT_EQ(owner.user_in_str_, 0u);
  EXPECT_EQ(owner.user_out_str_, 0u);
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmManualState");
  EXPECT_EQ(Frame(true), 0);
  EXPECT_EQ(owner.State(), "LtmOffState");
  EXPECT_EQ(owner.resets, 1);

  // Turning manual on again cancels a pending turn-off.
  Rig again;
  again.Reach("LtmManualState");
  ASSERT_EQ(again.Set(kLtmUserControl), 0);
  ASSERT_EQ(again.Set(kLtmOff), 0);
  ASSERT_EQ(again.Set(kLtmManualOn), 0);
  // This converged frame would have completed the turn-off had it still been pending.
  EXPECT_EQ(again.Frame(true), 0);
  EXPECT_EQ(again.owner.State(), "LtmManualState");

  // Suspended first, the turn-off is immediate; a resume forgets the suspend.
  Rig suspended;
  suspended.Reach("LtmManualState");
  ASSERT_EQ(suspended.Set(kLtmUserControl), 0);
  ASSERT_EQ(suspended.Set(kLtmSuspend), 0);
  ASSERT_EQ(suspended.Set(kLtmResume), 0);
  ASSERT_EQ(suspended.Set(kLtmOff), 0);
  EXPECT_EQ(suspended.owner.State(), "LtmManualState");
  // A turn-off is already pending from the step before. Suspending and turning off again ends it
  // without waiting for a converged frame.
  ASSERT_EQ(suspended.Set(kLtmSuspend), 0);
  ASSERT_EQ(suspended.Set(kLtmOff), 0);
  EXPECT_EQ(suspended.owner.State(), "LtmOffState");
}

// A status query goes to the generator and also logs the control's own state; frame rate queries
// hand back the generator's text and return code.
TEST_F(LtmSwStateTest, GeneratorAnswersStatusAndFrameRates) {
  LogCapture log;
  LtmPayload text;
  std::string* s = nullptr;
  text.CreatePayload(s);
  EXPECT_EQ(owner.GetParameter(kLtmStatus, &text), 0);
  EXPECT_TRUE(log.Contains("LtmSwState::GetParameter():"));
  EXPECT_TRUE(log.Contains("state of sw control is LtmOffState"));
  EXPECT_EQ(owner.GetParameter(kLtmFrameRate, &text), 0);
  EXPECT_EQ(*s, "from generator");
  EXPECT_EQ(owner.gen().asked, (std::vector<LtmSwParams>{kLtmStatus, kLtmFrameRate}));

  // The same error is hidden for the status but passed on for the user frame rate, whose id is the
  // 42 in the log line; -22 is -EINVAL.
  owner.gen().get_ret = -EINVAL;
  EXPECT_EQ(owner.GetParameter(kLtmStatus, &text), 0);  // the generator's answer is not used
  EXPECT_EQ(owner.GetParameter(kLtmUserFrameRate, &text), -EINVAL);
  EXPECT_TRUE(log.Contains("failed to run get cmd 42 ret -22"));
  // The null has to be caught before the generator is asked, since RecordingGen uses the payload
  // without a check.
  EXPECT_EQ(owner.GetParameter(kLtmStatus, nullptr), -EINVAL);
}

}  // namespace
