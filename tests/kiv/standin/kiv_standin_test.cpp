// The libdisp-kiv.so stand-in: its model by formula, its feature states, its calling
// contract and statuses, and its test control.

#include "kiv_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disp_kiv.h"
#include "kiv_standin_model.h"

namespace {

using namespace kivstandin;

// Checks the scale model as plain functions first, then the library calls, whose frames must give
// the same numbers. A frame goes from histogram to mean bin, from mean bin to target scale, one
// bounded step toward that target, and into a LUT filled for the scale reached. KivStandInTest
// opens a session for each test and keeps the parameter blocks as members, because the library
// goes on reading them after KivInit. A feature needs its defaults and KivInit before it can be
// activated, and a disabled feature needs frames to finish its fade.
KivHardwareInfoType Hw(uint32_t panel) {
  return {256, 1, 8, 256, 8, 1023, 10, 0, 0, 0, panel, 0, 255};
}

// With everything in one bin the mean bin is that bin whatever the count, which lets a test pick
// the target scale directly. The bin must be below 256.
std::vector<uint32_t> OneBin(uint32_t bin, uint32_t count = 1000) {
  std::vector<uint32_t> h(256, 0);
  h[bin] = count;
  return h;
}

TEST(KivStandInModel, MeanBin) {
  EXPECT_EQ(MeanBin(OneBin(128).data(), 256), 128u);
  EXPECT_EQ(MeanBin(OneBin(0).data(), 256), 0u);
  EXPECT_EQ(MeanBin(OneBin(255).data(), 256), 255u);
  // An empty histogram has no weight to divide by and is defined to answer 0.
  EXPECT_EQ(MeanBin(std::vector<uint32_t>(256, 0).data(), 256), 0u);
  // (0 + 1 + ... + 255) / 256 = 127.5, floored; full u32 bins do not overflow.
  EXPECT_EQ(MeanBin(std::vector<uint32_t>(256, 7).data(), 256), 127u);
  EXPECT_EQ(MeanBin(std::vector<uint32_t>(256, 0xFFFFFFFFu).data(), 256), 127u);
  std::vector<uint32_t> two(256, 0);
  two[10] = 3;
  two[20] = 1;  // (30 + 20) / 4 = 12.5
  EXPECT_EQ(MeanBin(two.data(), 256), 12u);
}

TEST(KivStandInModel, TargetStepAndLut) {
  // Without an active feature the target is the full scale, 1024, whatever the picture. With one
  // it is 769 plus the mean bin, so it runs from 769 for bin 0 to 769 + 255 = 1024 for bin 255.
  EXPECT_EQ(ScaleTarget(false, 10), 1024u);
  EXPECT_EQ(ScaleTarget(true, 0), 769u);
  EXPECT_EQ(ScaleTarget(true, 255), 1024u);
  struct Step {
    uint32_t from, target, to;
  };
  // A step moves at most 64 in either direction and lands on the target when it is nearer than
  // that: 1024 toward 897 stops at 960, 960 is 63 away and arrives, and 1000 toward 1020 moves
  // just 20.
  for (const Step& s : {Step{1024, 897, 960}, Step{960, 897, 897}, Step{897, 897, 897},
                        Step{800, 1024, 864}, Step{1000, 1020, 1020}, Step{769, 1024, 833}}) {
    EXPECT_EQ(StepScale(s.from, s.target), s.to) << s.from << " -> " << s.target;
  }
  uint32_t lut[256];
  FillLut(lut, 256, 1024);
  // Full scale is the identity ramp, from 3 at entry 0 to 1023 at entry 255. A lower scale
  // brightens it: each entry is (4 * i + 3) * 1024 / scale, floored and held at 1023.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(lut[i], 4 * i + 3) << i;
  FillLut(lut, 256, 960);
  EXPECT_EQ(lut[0], 3u);       // 3072 / 960 = 3.2
  EXPECT_EQ(lut[128], 549u);   // 515 * 1024 / 960 = 549.33
  EXPECT_EQ(lut[239], 1022u);  // 959 * 1024 / 960 = 1022.9
  EXPECT_EQ(lut[240], 1023u);  // 963 * 1024 / 960 = 1027.2, held at 1023
  FillLut(lut, 256, 769);
  EXPECT_EQ(lut[100], 536u);  // 403 * 1024 / 769 = 536.6
  // 803 * 1024 / 769 = 1069.3, so this entry is held at the top as well.
  EXPECT_EQ(lut[200], 1023u);
}

class KivStandInTest : public ::testing::Test {
 protected:
  // The reset drops forced statuses before the session is made; one left over for KivCreateSession
  // would otherwise fail the setup.
  void SetUp() override {
    KivStandInReset();
    ASSERT_EQ(KivCreateSession(&session_), kKivStatusSuccess);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    if (session_ != nullptr) KivDeinit(session_);
    KivStandInReset();
  }
  // Leaves Rilo initialised but disabled; the tests activate it themselves. The block is a member
  // because the library keeps a pointer to the caller's block, so a local one would dangle once
  // this helper returned.
  void InitRilo() {
    ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, &rilo_, sizeof(rilo_)),
              kKivStatusSuccess);
    ASSERT_EQ(KivInit({kKivFeatureIdRilo, kKivPanelLcd}, &rilo_, sizeof(rilo_), &hw_, session_),
              kKivStatusSuccess);
  }
  void InitTez() {
    ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdTez, kKivPanelLcd}, &tez_, sizeof(tez_)),
              kKivStatusSuccess);
    ASSERT_EQ(KivInit({kKivFeatureIdTez, kKivPanelLcd}, &tez_, sizeof(tez_), &hw_, session_),
              kKivStatusSuccess);
  }
  // The query itself goes into the call log, so a test that counts log entries has to count its
  // State() calls too.
  KivStateType State(uint32_t id) {
    KivStateType state = kKivStateUnknown;
    EXPECT_EQ(KivGetState(session_, &state, id), kKivStatusSuccess);
    return state;
  }
  // One frame: the scale written and the converged word.
  uint32_t Frame(const std::vector<uint32_t>& histogram, bool* converged) {
    // A copy, because the histogram comes in as const while KivProcess is handed a writable
    // pointer.
    std::vector<uint32_t> h = histogram;
    uint32_t scale = 0;
    EXPECT_EQ(KivProcess(session_, h.data(), lut_.data(), &scale), kKivStatusSuccess);
    // All bits start set, so a library that wrote only part of the eight bytes would leave a value
    // other than 0 or 1 and be noticed.
    uint64_t word = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(KivIsConverged(session_, &word), kKivStatusSuccess);
    EXPECT_TRUE(word == 0 || word == 1) << word;
    *converged = word == 1;
    return scale;
  }

  void* session_ = nullptr;
  KivHardwareInfoType hw_ = Hw(kKivPanelLcd);
  RILOConfigType rilo_{};
  TEZConfigType tez_{};
  std::vector<uint32_t> lut_ = std::vector<uint32_t>(256 * 4, 0);
};

TEST_F(KivStandInTest, FeatureStatesFollowInitActivateAndDisable) {
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateNotInit);
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusNotSupported);
  InitRilo();
  // Initialising does not switch a feature on: it goes to disabled and waits for KivActivate.
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateDisabled);
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateActive);
  EXPECT_EQ(KivDisable(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  // Disabling only starts the fade. No frame has run here, so the state cannot have reached
  // disabled yet.
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateDisabling);
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);  // back from the fade
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateActive);
  // States are kept for each feature, so Rilo's changes leave Nuro uninitialised.
  EXPECT_EQ(State(kKivFeatureIdNuro), kKivStateNotInit);
}

// All of a frame's histogram in bin 128: target 769 + 128 = 897; 1024 -> 960 -> 897,
// then a frame that finds the scale at its target and reports convergence.
TEST_F(KivStandInTest, ScaleConvergesByAtMost64AFrame) {
  InitRilo();
  ASSERT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  // Starts true so that the first frame has to clear it.
  bool converged = true;
  EXPECT_EQ(Frame(OneBin(128), &converged), 960u);
  EXPECT_FALSE(converged);
  // The same value the model gives for scale 960, so the LUT is built from the scale after the
  // step, not the one before it.
  EXPECT_EQ(lut_[128], 549u);
  // The target is reached in this frame, but convergence is reported only by the next one, which
  // finds nothing left to move.
  EXPECT_EQ(Frame(OneBin(128), &converged), 897u);
  EXPECT_FALSE(converged);
  EXPECT_EQ(Frame(OneBin(128), &converged), 897u);
  EXPECT_TRUE(converged);
  uint32_t scale = 0, target = 0;
  // Reads the session's scale and target directly, without running another frame that could move
  // them.
  ASSERT_TRUE(KivStandInScale(session_, &scale, &target));
  EXPECT_EQ(scale, 897u);
  EXPECT_EQ(target, 897u);

  // Disabled: back toward 1024 through DISABLING, DISABLED once a frame holds still.
  ASSERT_EQ(KivDisable(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  // With Rilo disabled the target is 1024 again: 897 + 64 = 961, and the remaining 63 fit into the
  // next step.
  EXPECT_EQ(Frame(OneBin(128), &converged), 961u);
  EXPECT_EQ(Frame(OneBin(128), &converged), 1024u);
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateDisabling);
  EXPECT_EQ(Frame(OneBin(128), &converged), 1024u);
  EXPECT_TRUE(converged);
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateDisabled);
  // After the fade the LUT must be the identity ramp again, or the picture would stay altered with
  // no feature active.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(lut_[i], 4 * i + 3);
}

TEST_F(KivStandInTest, ConvergedWordIsEightBytes) {
  InitRilo();
  bool converged = true;
  Frame(OneBin(255), &converged);  // no feature active: 1024 already, converged
  uint8_t word[8];
  // The filler differs from both possible answers in every byte, so each byte the call failed to
  // write would break the comparison.
  memset(word, 0xAB, sizeof(word));
  ASSERT_EQ(KivIsConverged(session_, word), kKivStatusSuccess);
  // The byte layout of the 64-bit value 1 on a little-endian machine.
  const uint8_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(word, one, 8), 0);
  ASSERT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  // Bin 0 puts the target at 769, and one step only gets to 960, so this frame cannot have
  // converged.
  Frame(OneBin(0), &converged);
  memset(word, 0xAB, sizeof(word));
  ASSERT_EQ(KivIsConverged(session_, word), kKivStatusSuccess);
  EXPECT_EQ(memcmp(word, std::vector<uint8_t>(8, 0).data(), 8), 0);
}

// Default start point 500 lux; Tez never moves the scale.
TEST_F(KivStandInTest, TezFollowsItsLuxStartPoint) {
  InitTez();
  uint32_t out = 0;
  // The light level is set before activation: 100 is under the start point of 500, so activating
  // Tez leaves it inactive.
  ASSERT_EQ(KivSetAmbientLightLevel(session_, 100, &out), kKivStatusSuccess);
  EXPECT_EQ(out, 100u);
  ASSERT_EQ(KivActivate(session_, kKivFeatureIdTez), kKivStatusSuccess);
  EXPECT_EQ(State(kKivFeatureIdTez), kKivStateInactive);
  // The start point itself is enough, and one lux less begins the way back.
  ASSERT_EQ(KivSetAmbientLightLevel(session_, 500, &out), kKivStatusSuccess);
  EXPECT_EQ(State(kKivFeatureIdTez), kKivStateActive);
  ASSERT_EQ(KivSetAmbientLightLevel(session_, 499, &out), kKivStatusSuccess);
  EXPECT_EQ(State(kKivFeatureIdTez), kKivStateDeactivating);
  bool converged = false;
  // Tez is the only feature here and leaves the scale at 1024, so a single frame counts as
  // converged and ends the deactivation, even with a black picture.
  EXPECT_EQ(Frame(OneBin(0), &converged), 1024u);
  EXPECT_TRUE(converged);
  EXPECT_EQ(State(kKivFeatureIdTez), kKivStateInactive);

  // The library keeps the caller's block: a start point changed in it counts.
  tez_.lux_start_point = 50;
  ASSERT_EQ(KivSetAmbientLightLevel(session_, 60, &out), kKivStatusSuccess);
  EXPECT_EQ(State(kKivFeatureIdTez), kKivStateActive);
}

TEST_F(KivStandInTest, SuspendAnswersTheFullScaleAndAFreshStart) {
  InitRilo();
  ASSERT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  bool converged = false;
  // One step down, to 960, so that there is a lowered scale for the suspend to throw away.
  Frame(OneBin(0), &converged);
  uint32_t scale = 0;
  std::vector<uint32_t> lut(256 * 4, 0);
  ASSERT_EQ(KivSuspend(session_, lut.data(), &scale), kKivStatusSuccess);
  EXPECT_EQ(scale, 1024u);
  // Both entries are from the identity ramp, 4 * 255 + 3 and 4 * 1 + 3, so the LUT handed out at
  // suspend changes nothing.
  EXPECT_EQ(lut[255], 1023u);
  EXPECT_EQ(lut[1], 7u);
  // The step starts from 1024 again; had the old 960 been kept, this frame would give 896. Rilo
  // itself is still active.
  EXPECT_EQ(Frame(OneBin(0), &converged), 960u);
  EXPECT_FALSE(converged);
}

TEST_F(KivStandInTest, StatusesOfTheCallingContract) {
  uint32_t word = 0;
  KivStateType state;
  std::vector<uint32_t> h(256, 1);
  // A valid address that is no session, to show that handles are checked against the known
  // sessions and not just for null.
  void* stranger = &word;
  EXPECT_EQ(KivCreateSession(nullptr), kKivStatusBadParameters);
  EXPECT_EQ(KivGetState(stranger, &state, kKivFeatureIdRilo), kKivStatusBadParameters);
  EXPECT_EQ(KivGetState(nullptr, &state, kKivFeatureIdRilo), kKivStatusBadParameters);
  EXPECT_EQ(KivGetState(session_, nullptr, kKivFeatureIdRilo), kKivStatusBadParameters);
  EXPECT_EQ(KivGetState(session_, &state, 3), kKivStatusBadParameters);
  // The arguments are good, so the answer is a plain failure and not bad parameters: the session
  // has no feature initialised.
  EXPECT_EQ(KivProcess(session_, h.data(), lut_.data(), &word), kKivStatusFail);  // no feature

  // The block's size is checked as well, so a caller built with another layout is refused before
  // anything is written.
  EXPECT_EQ(KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, &rilo_, 136),
            kKivStatusBadParameters);
  EXPECT_EQ(KivGetDefaultParams({3, kKivPanelLcd}, &rilo_, sizeof(rilo_)), kKivStatusBadParameters);
  EXPECT_EQ(KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, nullptr, sizeof(rilo_)),
            kKivStatusBadParameters);
  ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, &rilo_, sizeof(rilo_)),
            kKivStatusSuccess);
  // Each feature is tied to a panel type: Rilo is refused for OLED here, and Nuro for LCD below.
  EXPECT_EQ(KivInit({kKivFeatureIdRilo, kKivPanelOled}, &rilo_, sizeof(rilo_), &hw_, session_),
            kKivStatusNotSupported);
  NUROConfigType nuro{};
  ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdNuro, kKivPanelOled}, &nuro, sizeof(nuro)),
            kKivStatusSuccess);
  EXPECT_EQ(KivInit({kKivFeatureIdNuro, kKivPanelLcd}, &nuro, sizeof(nuro), &hw_, session_),
            kKivStatusNotSupported);
  EXPECT_EQ(KivInit({kKivFeatureIdRilo, kKivPanelLcd}, &rilo_, sizeof(rilo_), nullptr, session_),
            kKivStatusBadParameters);
  // A shallow copy: clearing the pointer in it leaves rilo_ whole for the successful KivInit later
  // on.
  RILOConfigType holes = rilo_;
  holes.gamma_response_grayscale = nullptr;
  EXPECT_EQ(KivInit({kKivFeatureIdRilo, kKivPanelLcd}, &holes, sizeof(holes), &hw_, session_),
            kKivStatusBadParameters);
  // None of the refused KivInit calls left a trace in the feature's state.
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateNotInit);

  InitRilo();
  // InitRilo() leaves the feature disabled, and a quality level needs it active; the same call
  // succeeds after KivActivate.
  EXPECT_EQ(KivSetQualityLevel(session_, kRiloLibQualityLow), kKivStatusNotSupported);  // disabled
  ASSERT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  EXPECT_EQ(KivSetQualityLevel(session_, kRiloLibQualityLow), kKivStatusSuccess);
  EXPECT_EQ(KivSetQualityLevel(session_, static_cast<RILOQualityLevelType>(3)),
            kKivStatusBadParameters);
  EXPECT_EQ(KivSetAmbientLightLevel(session_, 5, nullptr), kKivStatusBadParameters);
  EXPECT_EQ(KivIsConverged(session_, nullptr), kKivStatusBadParameters);
  EXPECT_EQ(KivProcess(session_, nullptr, lut_.data(), &word), kKivStatusBadParameters);
  EXPECT_EQ(KivSuspend(session_, lut_.data(), nullptr), kKivStatusBadParameters);
  EXPECT_EQ(KivSetOriginalBacklightLevel(session_, 100), kKivStatusSuccess);
}

TEST_F(KivStandInTest, DynamicConfigurations) {
  // A good block, so the first refusal can only come from Tez not being initialised.
  TEZDynamicConfigType tez{128, 255, 4, 2, 400, 30000, 600};
  EXPECT_EQ(KivDynamicConfigUpdate(session_, &tez, sizeof(tez), kKivFeatureIdTez),
            kKivStatusNotSupported);  // Tez not initialised
  InitTez();
  EXPECT_EQ(KivDynamicConfigUpdate(session_, &tez, sizeof(tez), kKivFeatureIdTez),
            kKivStatusSuccess);
  // One above the highest strength of 255.
  tez.brightness_strength = 256;
  EXPECT_EQ(KivDynamicConfigUpdate(session_, &tez, sizeof(tez), kKivFeatureIdTez),
            kKivStatusBadParameters);
  EXPECT_EQ(KivDynamicConfigUpdate(session_, &tez, 56, kKivFeatureIdTez), kKivStatusBadParameters);
  EXPECT_EQ(KivDynamicConfigUpdate(session_, nullptr, 28, kKivFeatureIdTez),
            kKivStatusBadParameters);

  // Nuro needs an OLED panel and the fixture's session is set up for LCD, so this part runs on a
  // session of its own.
  void* oled = nullptr;
  ASSERT_EQ(KivCreateSession(&oled), kKivStatusSuccess);
  KivHardwareInfoType hw = Hw(kKivPanelOled);
  NUROConfigType nuro{};
  ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdNuro, kKivPanelOled}, &nuro, sizeof(nuro)),
            kKivStatusSuccess);
  ASSERT_EQ(KivInit({kKivFeatureIdNuro, kKivPanelOled}, &nuro, sizeof(nuro), &hw, oled),
            kKivStatusSuccess);
  NURODynamicConfigType mode{};  // eOpMode 0: a record nobody filled
  EXPECT_EQ(KivDynamicConfigValidate(oled, &mode, sizeof(mode), kKivFeatureIdNuro),
            kKivStatusBadParameters);
  // The record only points at these tables, so they have to live as long as the calls that use it.
  uint32_t in[2] = {1, 2}, out[2] = {3, 4};
  mode = {kNuroOpModeDefined, 100, 3, 10, 2, 0, in, out, 1, 50, 0};
  EXPECT_EQ(KivDynamicConfigValidate(oled, &mode, sizeof(mode), kKivFeatureIdNuro),
            kKivStatusSuccess);
  EXPECT_EQ(KivDynamicConfigUpdate(oled, &mode, sizeof(mode), kKivFeatureIdNuro),
            kKivStatusSuccess);
  mode.lut_update_delay_count = 9;
  EXPECT_EQ(KivDynamicConfigValidate(oled, &mode, sizeof(mode), kKivFeatureIdNuro),
            kKivStatusBadParameters);
  // Back to the accepted delay, so that the missing output table is the only thing wrong in the
  // next check.
  mode.lut_update_delay_count = 3;
  mode.power_save_ratio_output = nullptr;
  EXPECT_EQ(KivDynamicConfigValidate(oled, &mode, sizeof(mode), kKivFeatureIdNuro),
            kKivStatusBadParameters);
  // TearDown() ends only the fixture's session, so this one has to be ended here.
  EXPECT_EQ(KivDeinit(oled), kKivStatusSuccess);
}

TEST_F(KivStandInTest, TestControlForcesStatusesAndStatesAndKeepsTheLog) {
  InitRilo();
  // Drops the calls InitRilo() made, so the log starts at the first KivActivate below; the session
  // and Rilo's state stay.
  KivStandInReset();
  // The next two activations fail without touching the feature, and the third goes through to the
  // library again.
  KivStandInForceStatus(KivStandInCall::kActivate, kKivStatusFail, 2);
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusFail);
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusFail);
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateDisabled);  // forced calls do nothing
  EXPECT_EQ(KivActivate(session_, kKivFeatureIdRilo), kKivStatusSuccess);
  EXPECT_TRUE(KivStandInForceState(session_, kKivFeatureIdRilo, kKivStateInactive));
  EXPECT_EQ(State(kKivFeatureIdRilo), kKivStateInactive);
  EXPECT_FALSE(KivStandInForceState(session_, 3, kKivStateActive));
  int stranger = 0;
  EXPECT_FALSE(KivStandInForceState(&stranger, kKivFeatureIdRilo, kKivStateActive));

  std::vector<KivStandInRecord> log(16);
  // Two forced activations, a state query, the successful activation and another query make five.
  // Forcing a status or a state is not logged.
  ASSERT_EQ(KivStandInCallLog(log.data(), log.size()), 5u);
  EXPECT_EQ(log[0].call, KivStandInCall::kActivate);
  EXPECT_EQ(log[0].session, session_);
  EXPECT_EQ(log[0].arg, kKivFeatureIdRilo);
  EXPECT_EQ(log[0].status, kKivStatusFail);
  EXPECT_EQ(log[2].call, KivStandInCall::kGetState);
  EXPECT_EQ(log[3].call, KivStandInCall::kActivate);
  EXPECT_EQ(log[3].status, kKivStatusSuccess);
  // Calls answered with a forced status are counted like the others: two failed and one succeeded.
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), 3u);

  KivStandInForceStatus(KivStandInCall::kCreateSession, kKivStatusFail, 1);
  void* none = nullptr;
  EXPECT_EQ(KivCreateSession(&none), kKivStatusFail);
  // A failed creation gives out no handle, so the caller's pointer is still null.
  EXPECT_EQ(none, nullptr);
}

TEST_F(KivStandInTest, SessionsEndAndTheirHandlesAreRefusedAfterwards) {
  // The fixture's session is already open, so the test compares with this starting count and not
  // with zero.
  const size_t live = KivStandInLiveSessions();
  void* other = nullptr;
  ASSERT_EQ(KivCreateSession(&other), kKivStatusSuccess);
  EXPECT_EQ(KivStandInLiveSessions(), live + 1);
  EXPECT_EQ(KivDeinit(other), kKivStatusSuccess);
  EXPECT_EQ(KivStandInLiveSessions(), live);
  // Ending a session twice is refused like any unknown handle, not treated as a second success.
  EXPECT_EQ(KivDeinit(other), kKivStatusBadParameters);
  EXPECT_EQ(KivActivate(other, kKivFeatureIdRilo), kKivStatusBadParameters);
}

TEST_F(KivStandInTest, DefaultTablesAreTheLibrarysOwn) {
  InitRilo();
  EXPECT_TRUE(KivStandInIsDefaultTable(rilo_.gamma_response_luminance));
  // An address inside a table counts too, not only its first element.
  EXPECT_TRUE(KivStandInIsDefaultTable(rilo_.backlight_response_luma + 3));
  EXPECT_FALSE(KivStandInIsDefaultTable(&rilo_));
  // A heap table like the ones a holder allocates for itself, which must not be mistaken for the
  // library's.
  auto* file_table = new uint32_t[4]{1, 2, 3, 4};
  EXPECT_FALSE(KivStandInIsDefaultTable(file_table));
  delete[] file_table;
  EXPECT_EQ(rilo_.lux_end_point, 0u);  // Rilo on defaults takes no ambient light
  // Still the zero the member was created with, so the 500 seen after InitTez() must come from the
  // library's defaults.
  EXPECT_EQ(tez_.lux_start_point, 0u);
  InitTez();
  EXPECT_EQ(tez_.lux_start_point, 500u);
}

#if defined(__SANITIZE_ADDRESS__)
// What a holder that took a library table for one of its own would do.
TEST(KivStandInAsan, FreeingALibraryTableIsCaught) {
  RILOConfigType rilo{};
  ASSERT_EQ(KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, &rilo, sizeof(rilo)),
            kKivStatusSuccess);
  // The delete runs in a child process, so the abort does not end the test run. The text matched
  // is part of AddressSanitizer's report for freeing memory that did not come from the heap.
  EXPECT_DEATH(
      {
        uint32_t* table = rilo.gamma_response_luminance;
        delete[] table;
      },
      "not malloc");
}
#endif

}  // namespace
