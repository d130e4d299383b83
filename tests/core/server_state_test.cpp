/*
 * Checks which commands each server state lets through and what it answers to a switch. A table of
 * commands accepted while off is the expectation; the tests call the off and on states directly,
 * first as local objects around the server singleton, then around a null server, and last as the
 * states the server itself holds. The fixture fetches the singleton before each test and deletes
 * it afterwards, so a switch made in one test does not carry into the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "core/mivo_feature_state.h"
#include "core/mivo_server.h"

namespace {

// Written out from the command table, independently of the state's own table.
const std::set<uint32_t> kAllowedWhenOff = {
    kRiloOffCmd,
    kNuroOffCmd,
    kTezOffCmd,
    kEkOnCmd,
    kEkOffCmd,
    kAlsValueCmd,
    kEkCalibOffCmd,
    kEkAfCmd,
    kEkCommitCmd,
    kEkStatusCmd,
    kEkGetStravicnessCmd,
    kEkSetStravicnessCmd,
    kEkGetStrengthLimitCmd,
    kEkQueryConfigCmd,
    kEkStrengthCmd,
    kEkRefreshScreenCmd,
    kEkSetRoiCmd,
    kEkSetAlsThresholdCmd,
    kEkGetAlsThresholdCmd,
    kRiloGetStatusCmd,
    kRiloGetQualityCmd,
    kRiloGetScaleCmd,
    kRiloSupportCmd,
    kNuroGetStatusCmd,
    kNuroSupportCmd,
    kTezGetStrengthRangeCmd,
    kTezGetStrengthCmd,
    kTezGetStatusCmd,
    kTezSupportCmd,
    kEkSupportCmd,
    kMivoReserved45Cmd,
    kMivoReserved46Cmd,
    kKivDebugCmd,
    kKivDebugHistCmd,
    kKivDebugLutCmd,
    kAlDebugCmd,
    kMivoDebugCmd,
    kAlsSourceErrorEvent,
    kMivoRefreshOnCmd,
    kMivoRefreshOffCmd,
    kMivoOnCmd,
    kMivoOffCmd,
    kMivoQueryActiveDisplayCmd,
    kMivoExitCmd,
};

class ServerStateTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = MivoServer::GetInstance(); }
  void TearDown() override { MivoServer::DeleteInstance(); }
  MivoServer* server_ = nullptr;
};

TEST_F(ServerStateTest, OffStateGatesEveryCommandValue) {
  MivoOffState off(server_);
  MivoOnState on(server_);
  // The range runs two values past kMivoMsgMax, so numbers beyond the last command go through the
  // gate as well.
  for (uint32_t msg = 0; msg <= kMivoMsgMax + 2; ++msg) {
    SCOPED_TRACE(msg);
    // Starts as the opposite of the expected answer, so a GetParams that returns 0 without writing
    // its result fails the test.
    bool allowed = !kAllowedWhenOff.count(msg);
    ASSERT_EQ(off.GetParams(static_cast<MivoMsg>(msg), &allowed), 0);
    EXPECT_EQ(allowed, kAllowedWhenOff.count(msg) == 1);
    allowed = false;
    ASSERT_EQ(on.GetParams(static_cast<MivoMsg>(msg), &allowed), 0);
    EXPECT_TRUE(allowed);
  }
}

TEST_F(ServerStateTest, StateWithoutServerRefusesEverything) {
  MivoOffState off(nullptr);
  MivoOnState on(nullptr);
  MivoQueuePayload payload = MivoMakePayload(kMivoOnCmd);
  bool allowed = false;
  // Without a server even the commands that would change nothing, such as Off() on the off state,
  // must answer -EINVAL.
  for (MivoServiceState* state :
       {static_cast<MivoServiceState*>(&off), static_cast<MivoServiceState*>(&on)}) {
    EXPECT_EQ(state->GetParams(kRiloOffCmd, &allowed), -EINVAL);
    EXPECT_EQ(state->SetParams(kMivoOnCmd, &payload), -EINVAL);
    EXPECT_EQ(state->SetParams(kMivoOffCmd, &payload), -EINVAL);
    EXPECT_EQ(state->On(), -EINVAL);
    EXPECT_EQ(state->Off(), -EINVAL);
  }
}

// The switch itself is seen end to end; here: what each state accepts.
TEST_F(ServerStateTest, SetParamsTakesOnlyTheServiceCommands) {
  MivoServiceState* off = server_->State(MivoServer::kOffState);
  MivoServiceState* on = server_->State(MivoServer::kOnState);
  ASSERT_NE(off, nullptr);
  ASSERT_NE(on, nullptr);
  MivoQueuePayload payload = MivoMakePayload(kMivoOffCmd);
  // The same command in the state it names changes nothing and succeeds.
  EXPECT_EQ(off->SetParams(kMivoOffCmd, &payload), 0);
  EXPECT_EQ(on->SetParams(kMivoOnCmd, &payload), 0);
  // No client on the primary display answers as a placeholder: still a success.
  EXPECT_EQ(on->SetParams(kMivoOffCmd, &payload), 0);
  EXPECT_EQ(off->SetParams(kMivoOnCmd, &payload), 0);
  // Only the on and off commands are taken here. kMivoExitCmd is refused although the gate lets it
  // pass while off: GetParams and SetParams answer different questions.
  EXPECT_EQ(on->SetParams(kRiloOnCmd, &payload), -EINVAL);
  EXPECT_EQ(off->SetParams(kMivoExitCmd, &payload), -EINVAL);
  bool allowed = false;
  EXPECT_EQ(off->GetParams(kRiloOffCmd, nullptr), -EINVAL);
  EXPECT_EQ(on->GetParams(kRiloOffCmd, &allowed), 0);
  EXPECT_EQ(on->On(), 0);
  EXPECT_EQ(off->Off(), 0);
}

}  // namespace
