// The generator state machine, driven through a small generator that counts what
// reaches its handlers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/lutgen/common/ltm_state_base.h"
#include "tests/ltm/lutgen/common/ltm_state_test_rig.h"

namespace {

// Puts requests, queries and frames through the state machine and checks three things: the
// errno-style answer, the name of the state reached, and the counters kept by the fake generator.
// A call goes from the fixture to the owner, through its current state, and to a handler found in
// the owner's maps when the state lets it through. The handlers and the states share converged_,
// which Process and SetConfig write and which decides between converging and converged. Init has
// to run before any request is accepted, so the fixtures start the generator first.
class FakeGen;
using FakeGenBase = FakeStateOwner<FakeGen, ltm::LtmStateBase<FakeGen>>;

class FakeGen : public FakeGenBase {
 public:
  FakeGen() {
    // Most ids share SetNothing, which touches no state, so a transition after kLtmOn or kLtmOff
    // is the state machine's own doing. kLtmTmRatio has to stay out of this map, or the last row
    // of TransitionTable would no longer get -EINVAL.
    set_param_map_ = {
        {kLtmSwConfig, &FakeGen::SetConfig},    {kLtmHistFilter, &FakeGen::SetNothing},
        {kLtmOn, &FakeGen::SetNothing},         {kLtmOff, &FakeGen::SetNothing},
        {kLtmSuspend, &FakeGen::SetNothing},    {kLtmResume, &FakeGen::SetNothing},
        {kLtmLutLogLevel, &FakeGen::SetNothing}};
    get_param_map_ = {{kLtmConverged, &FakeGen::GetConverged}, {kLtmSwInfo, &FakeGen::GetNothing}};
    ops_validator_map_ = {{kLtmProcessHist, &FakeGen::Validate}};
    ops_map_ = {{kLtmProcessHist, &FakeGen::Process}};
    states_ = ltm::CreateLtmStates(this);
    // states_ owns the state objects and current_state_ only points at one, so the table is filled
    // first. A new generator thus sits in LtmOffState even before Init.
    current_state_ = states_[ltm::kLtmStateOff].get();
  }

  // Also called by the state machine itself when it resets the pipeline, which is what inits
  // counts: once for on from off, once for resume from suspend.
  int Init() override {
    ++inits;
    init_done_ = true;
    return 0;
  }
  int inits = 0;
  int sets = 0;
  int frames = 0;
  bool config_resets = false;  // a configuration clears convergence
  int validate_ret = 0;
  int process_ret = 0;

 private:
  friend class ltm::LtmStateBase<FakeGen>;

  int SetNothing(const LtmPayload&) {
    ++sets;
    return 0;
  }
  int SetConfig(const LtmPayload&) {
    ++sets;
    if (config_resets) converged_ = false;
    return 0;
  }
  int GetNothing(LtmPayload*) { return 0; }
  int GetConverged(LtmPayload* out) {
    bool* v = out->As<bool>();
    // A payload that holds something other than a bool is refused before anything is written.
    if (v == nullptr) return -EINVAL;
    *v = converged_;
    return 0;
  }
  int Validate(const LtmPayload&, LtmPayload*) { return validate_ret; }
  int Process(const LtmPayload&, LtmPayload*) {
    ++frames;
    // Written even when process_ret is an error, so a failed frame can leave converged_ at odds
    // with the current state.
    converged_ = next_converged;
    return process_ret;
  }

  // The two rates differ so that a query answering with the wrong one shows up.
  uint32_t frame_rate_ = 60;
  uint32_t user_frame_rate_ = 30;
};

// A started generator.
struct Rig : LtmStateRig<FakeGen> {
  Rig() {
    owner.Init();
    // The start above counted as one Init; cleared so that tests see only the resets their
    // requests cause.
    owner.inits = 0;
  }
};

class LtmStateTest : public ::testing::Test, public Rig {};

TEST_F(LtmStateTest, OffReportsConvergedFramesWithoutGenerating) {
  // Cleared beforehand so the check below shows that a frame in the off state doesn't raise it.
  output->needs_apply = 0;
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(output->converged, 1);
  EXPECT_EQ(output->needs_apply, 0);
  EXPECT_EQ(owner.frames, 0);

  output->vlut = nullptr;
  EXPECT_EQ(Frame(false), -EINVAL);
  LtmPayload wrong;
  bool* b = nullptr;
  wrong.CreatePayload(b);
  EXPECT_EQ(owner.ProcessOps(kLtmProcessHist, empty, &wrong), -EINVAL);
  EXPECT_EQ(owner.ProcessOps(static_cast<LtmSwOps>(3), empty, &out), -EINVAL);
}

// Where each request leads from each state, and what it answers.
TEST_F(LtmStateTest, TransitionTable) {
  struct Row {
    const char* from;
    LtmSwParams id;
    int ret;
    const char* to;
    int inits;  // pipeline resets on the way
  };
  // Turning on from off resets the pipeline (inits 1), while turning on from off-pending resumes
  // converging without a reset (inits 0). kLtmHistFilter has a setter here, so its -EOPNOTSUPP
  // comes from the state; an id the state allows but the map lacks gives -EINVAL instead.
  const Row rows[] = {
      {"LtmOffState", kLtmOn, 0, "LtmConvergingState", 1},
      {"LtmOffState", kLtmSuspend, 0, "LtmOffState", 0},
      {"LtmOffState", kLtmOff, 0, "LtmOffState", 0},
      {"LtmOffState", kLtmResume, -EOPNOTSUPP, "LtmOffState", 0},
      {"LtmConvergingState", kLtmOn, 0, "LtmConvergingState", 0},
      {"LtmConvergingState", kLtmOff, 0, "LtmOffPendingState", 0},
      {"LtmConvergingState", kLtmSuspend, 0, "LtmSuspendState", 0},
      {"LtmConvergingState", kLtmResume, -EOPNOTSUPP, "LtmConvergingState", 0},
      {"LtmConvergedState", kLtmOn, 0, "LtmConvergedState", 0},
      {"LtmConvergedState", kLtmOff, 0, "LtmOffPendingState", 0},
      {"LtmConvergedState", kLtmSuspend, 0, "LtmSuspendState", 0},
      {"LtmConvergedState", kLtmResume, -EOPNOTSUPP, "LtmConvergedState", 0},
      {"LtmOffPendingState", kLtmOn, 0, "LtmConvergingState", 0},
      {"LtmOffPendingState", kLtmOff, 0, "LtmOffPendingState", 0},
      {"LtmOffPendingState", kLtmSuspend, 0, "LtmOffState", 0},
      {"LtmOffPendingState", kLtmHistFilter, -EOPNOTSUPP, "LtmOffPendingState", 0},
      {"LtmSuspendState", kLtmResume, 0, "LtmConvergingState", 1},
      {"LtmSuspendState", kLtmOff, 0, "LtmOffState", 0},
      {"LtmSuspendState", kLtmOn, -EOPNOTSUPP, "LtmSuspendState", 0},
      {"LtmSuspendState", kLtmSwConfig, -EOPNOTSUPP, "LtmSuspendState", 0},
      // Allowed by every mask, absent from this generator's map.
      {"LtmOffState", kLtmTmRatio, -EINVAL, "LtmOffState", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " id " + std::to_string(row.id));
    // Hides the fixture's own rig: each row gets a new generator, so no state or count carries
    // over from the row before.
    Rig rig;
    rig.Reach(row.from);
    ASSERT_EQ(rig.owner.State(), row.from);
    // Getting to the starting state may itself reset the pipeline, for example by turning on from
    // off; only the request under test is to be counted.
    rig.owner.inits = 0;
    EXPECT_EQ(rig.Set(row.id), row.ret);
    EXPECT_EQ(rig.owner.State(), row.to);
    EXPECT_EQ(rig.owner.inits, row.inits);
  }
}

TEST_F(LtmStateTest, FramesDriveConvergence) {
  ASSERT_EQ(Set(kLtmOn), 0);
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");
  EXPECT_EQ(Frame(true), 0);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");
  EXPECT_EQ(Frame(true), 0);

  // A frame that fails changes nothing.
  owner.process_ret = -EOVERFLOW;
  // Starts from converged and asks for an unconverged frame, which would move the state to
  // converging had it succeeded.
  EXPECT_EQ(Frame(false), -EOVERFLOW);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  owner.process_ret = 0;
  owner.validate_ret = -EINVAL;
  EXPECT_EQ(Frame(false), -EINVAL);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  owner.validate_ret = 0;

  // Turned off, frames go on until the curves settle.
  ASSERT_EQ(Set(kLtmOff), 0);
  EXPECT_EQ(Frame(false), 0);
  EXPECT_EQ(owner.State(), "LtmOffPendingState");
  const int before = owner.frames;
  EXPECT_EQ(Frame(true), 0);
  // The frame that settles the curves is still generated; only after it does the state become off,
  // where frames no longer reach Process.
  EXPECT_EQ(owner.frames, before + 1);
  EXPECT_EQ(owner.State(), "LtmOffState");

  // Suspended: no frames.
  ASSERT_EQ(Set(kLtmOn), 0);
  ASSERT_EQ(Set(kLtmSuspend), 0);
  EXPECT_EQ(Frame(true), -EOPNOTSUPP);
}

TEST_F(LtmStateTest, SuspendInOffIsDroppedWithALine) {
  LogCapture log;
  EXPECT_EQ(Set(kLtmSuspend), 0);
  EXPECT_TRUE(log.Contains("LtmLutGenState::SetParameter():"));
  // The log prints the id as a number, 14 for kLtmSuspend and 15 for kLtmResume, so renumbering
  // the enum breaks these strings.
  EXPECT_TRUE(log.Contains("Ignore cmd 14 in state LtmOffState"));
  EXPECT_EQ(owner.sets, 0);  // the setter is not called for a dropped id
  EXPECT_EQ(owner.State(), "LtmOffState");
  EXPECT_EQ(Set(kLtmResume), -EOPNOTSUPP);
  EXPECT_TRUE(log.Contains("cmd 15 not supported in state LtmOffState"));
}

TEST_F(LtmStateTest, ConfigInConvergedReturnsToConvergingOnlyWhenItResetsConvergence) {
  Reach("LtmConvergedState");
  ASSERT_EQ(Set(kLtmSwConfig), 0);
  EXPECT_EQ(owner.State(), "LtmConvergedState");
  // Both configurations succeed; the difference is that the second clears converged_, which the
  // state looks at after the setter has run.
  owner.config_resets = true;
  ASSERT_EQ(Set(kLtmSwConfig), 0);
  EXPECT_EQ(owner.State(), "LtmConvergingState");
}

TEST_F(LtmStateTest, QueriesAnswerRatesAndStatus) {
  LogCapture log;
  LtmPayload text;
  std::string* s = nullptr;
  text.CreatePayload(s);
  // Neither rate is in get_param_map_, so the answer comes from the state machine, as decimal text
  // in a std::string payload.
  EXPECT_EQ(owner.GetParameter(kLtmFrameRate, &text), 0);
  EXPECT_EQ(*s, "60");
  EXPECT_EQ(owner.GetParameter(kLtmUserFrameRate, &text), 0);
  EXPECT_EQ(*s, "30");

  LtmPayload number;
  uint32_t* n = nullptr;
  number.CreatePayload(n);
  // The same query with a uint32_t payload fails on the type; the -22 in the log is -EINVAL.
  EXPECT_EQ(owner.GetParameter(kLtmFrameRate, &number), -EINVAL);
  EXPECT_TRUE(log.Contains("Failed to get payload ret -22, size 0"));

  EXPECT_EQ(owner.GetParameter(kLtmStatus, &number), 0);
  EXPECT_TRUE(log.Contains("state of LUT gen is LtmOffState"));
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(owner.GetParameter(kLtmEventType, &number), -EOPNOTSUPP);
  EXPECT_EQ(owner.GetParameter(kLtmStatus, nullptr), -EINVAL);
}

TEST(LtmStateUninitTest, EveryRequestNeedsAnInitialisedOwner) {
  FakeGen owner;
  LtmPayload p;
  // An initialised generator accepts kLtmOn in the off state, so this -EINVAL is due to the
  // missing Init alone.
  EXPECT_EQ(owner.SetParameter(kLtmOn, p), -EINVAL);
  EXPECT_EQ(owner.GetParameter(kLtmConverged, &p), -EINVAL);
  EXPECT_EQ(owner.ProcessOps(kLtmProcessHist, p, &p), -EINVAL);
  EXPECT_EQ(owner.SetParameter(static_cast<LtmSwParams>(47), p), -EINVAL);
}

}  // namespace
