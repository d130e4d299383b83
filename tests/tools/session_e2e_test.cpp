// Commands through the control socket of a service started by the reference host.
// No feature property is set, so every display has placeholder Kiv, Ek and LTM clients.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "mivo_log.h"
#include "service_fixture.h"

namespace {

using SessionTest = ServiceFixture;

TEST_F(SessionTest, ActiveDisplayWithOneDisplay) {
  // Display ids appear in replies as the service numbers them: 0 for the primary display here, 3
  // for the secondary one in the next test.
  StartService({Primary("panel one")});
  EXPECT_EQ(Ask("mivo:query;active_display"), "ActivedDisplay: 0 ");
}

TEST_F(SessionTest, ActiveDisplayWithTwoDisplays) {
  StartService({Primary("panel one"), Secondary("panel two")});
  // The two displays start on threads of their own, in either order.
  std::string reply = Ask("mivo:query;active_display");
  EXPECT_TRUE(reply == "ActivedDisplay: 0 3 " || reply == "ActivedDisplay: 3 0 ") << reply;
}

TEST_F(SessionTest, PanelNamesKeepUnderscoresForBlanks) {
  StartService({Primary("main panel 6 7"), Secondary("ext panel")});
  // Without a display name the command means the primary display, so this and the next line give
  // the same answer.
  EXPECT_EQ(Ask("debug:query_panel_name"), "main_panel_6_7");
  EXPECT_EQ(Ask("debug:query_panel_name;primary"), "main_panel_6_7");
  EXPECT_EQ(Ask("debug:query_panel_name;secondary"), "ext_panel");
}

TEST_F(SessionTest, PanelNameOfAnAbsentDisplayFails) {
  StartService({Primary("solo")});
  LogCapture log;
  // The display may follow a colon as well as a semicolon. The log line is what shows that the
  // lookup failed, since "Failure" alone names no cause.
  EXPECT_EQ(Ask("debug:query_panel_name:secondary"), "Failure");
  EXPECT_TRUE(log.Contains("failed to find display type 3"));
}

TEST_F(SessionTest, OffStateGatesCommands) {
  StartService({Primary("gate")});
  LogCapture log;
  ASSERT_EQ(Ask("mivo:off"), "Success");
  ASSERT_EQ(Ask("mivo:off"), "Success");  // already off: nothing changes
  // A command stopped by the gate and one that fails behind it both answer "Failure", so the log
  // decides which happened. Two different texts are logged as cmd 0, so that number does not
  // identify a command.
  struct Case {
    const char* command;
    const char* reply;
    bool refused;
    const char* line;  // a log line the command leaves, or null
  } cases[] = {
      {"rilo:on", "Failure", true, "cmd 2 not allowed"},
      {"nuro:on", "Failure", true, "cmd 4 not allowed"},
      {"tez:on", "Failure", true, "cmd 7 not allowed"},
      {"tez:set:strength:5", "Failure", true, "cmd 41 not allowed"},
      {"rilo:set High", "Failure", true, "cmd 31 not allowed"},
      {"ek:init;x", "Failure", true, "cmd 15 not allowed"},
      {"ek:strlim;3", "Failure", true, "cmd 24 not allowed"},
      {"bl:set;5", "Failure", true, "cmd 19 not allowed"},
      {"debug:ltm;info", "Failure", true, "cmd 55 not allowed"},
      {"debug:query_panel_name", "Failure", true, "cmd 66 not allowed"},
      {"Ltm:On:Primary", "Failure", true, "cmd 0 not allowed"},
      {"debug:kiv;bogus", "Failure", true, "cmd 0 not allowed"},
      // Passed by the gate: answered by the server, or by a placeholder's refusal.
      {"rilo:off", "Failure", false, "Kiv not supported on display 0"},
      {"ek:on;1;2;3", "Failure", false, "EkContext Post failed ret -95"},
      {"ek:strength;100", "Failure", false, "EkContext Post failed ret -95"},
      {"als:input;40", "Success", false, nullptr},
      {"debug:mivo;info", "Success", false, nullptr},
      {"mivo:query;active_display", "ActivedDisplay: 0 ", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Without this, a "not allowed" left by an earlier case would make the passed commands look
    // refused.
    log.Clear();
    EXPECT_EQ(Ask(c.command), c.reply);
    EXPECT_EQ(log.Contains("not allowed"), c.refused);
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line));
    }
  }
  ASSERT_EQ(Ask("mivo:on"), "Success");
  log.Clear();
  // The reply is the same as in the off state, but the reason has moved from the gate to the
  // placeholder, which the two log checks tell apart.
  EXPECT_EQ(Ask("rilo:on"), "Failure");
  EXPECT_FALSE(log.Contains("not allowed"));
  EXPECT_TRUE(log.Contains("Kiv not supported on display 0"));
  EXPECT_EQ(Ask("debug:query_panel_name"), "gate");
}

TEST_F(SessionTest, AmbientLightPerDisplay) {
  StartService({Primary("als")});
  LogCapture log;
  EXPECT_EQ(Ask("als:input;100"), "Success");
  EXPECT_EQ(Ask("als:input:primary;0"), "Success");
  // Succeeds although the display has only a placeholder Ek client, unlike the other ek commands
  // sent to placeholders in this suite.
  EXPECT_EQ(Ask("ek:input;50"), "Success");
  EXPECT_EQ(Ask("als:input:secondary;100"), "Failure");
  EXPECT_TRUE(log.Contains("failed to find als client for 11"));
  // The primary display exists, so this failure comes from the value, which is not a number.
  EXPECT_EQ(Ask("als:input;lots"), "Failure");
  host_->AddDisplay(Secondary("als two"));
  // The added display registers on its own time; asking at once could still get the failure seen
  // above for the same command.
  WaitForDisplays(2);
  EXPECT_EQ(Ask("als:input:secondary;100"), "Success");
}

TEST_F(SessionTest, ScreenRefreshControl) {
  StartService({Primary("refresh")});
  EXPECT_EQ(Ask("refresh:off"), "Success");
  EXPECT_EQ(Ask("refresh:on"), "Success");
  EXPECT_EQ(Ask("refresh:on:primary"), "Success");
  // Display 3 is not registered: it has no refresher.
  LogCapture log;
  EXPECT_EQ(Ask("refresh:on:secondary"), "Failure");
  EXPECT_TRUE(log.Contains("failed to get screen_refresh_intf"));
}

TEST_F(SessionTest, FeatureCommandsFailWhileOnlyPlaceholdersExist) {
  // The second display is there so that the commands naming the secondary reach a placeholder
  // instead of failing for want of a display.
  StartService({Primary("placeholders"), Secondary("second")});
  const char* commands[] = {
      "rilo:on",
      "rilo:off",
      "rilo:set Low",
      "rilo:status",
      "rilo:get",
      "rilo:scale",
      "rilo:support",
      "rilo:on:secondary",
      "nuro:on",
      "nuro:off",
      "nuro:status",
      "nuro:support",
      "nuro:set:mode;3",
      "nuro:set:mode;default",
      "tez:on",
      "tez:off",
      "tez:range",
      "tez:get:strength",
      "tez:set:strength:10",
      "tez:status",
      "tez:support",
      "ek:on;1;2;3",
      "ek:off",
      "ek:calib:on",
      "ek:calib:off",
      "ek:af;1",
      "ek:init;a",
      "ek:config;b",
      "ek:stravicness;2",
      "ek:query;stravicness",
      "ek:strlim;4",
      "ek:query;strlim",
      "ek:status",
      "ek:support",
      "ek:version",
      "ek:updateCfg;c",
      "ek:query;config",
      "ek:strength;100;200",
      "ek:refreshscreen",
      "ek:setroi;0;100;0;50;1;1",
      "ek:althreshold;3",
      "ek:query;althreshold",
      "bl:set;7",
      "Ltm:On:Primary",
      "Ltm:Off:Secondary",
      "Ltm:Status:Primary",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    // Also shows that each command is answered at all: a time-out or a closed connection would
    // read "<no reply>" or "<closed>".
    EXPECT_EQ(Ask(command), "Failure");
  }
  // The server answers these itself, whatever the placeholders say.
  EXPECT_EQ(Ask("debug:kiv;hist;on"), "Success");
  EXPECT_EQ(Ask("debug:kiv;lut;off"), "Success");
}

TEST_F(SessionTest, DebugLevelsChangeAtOnce) {
  StartService({Primary("levels")});
  EXPECT_EQ(Ask("debug:kiv;verbose"), "Success");
  // The service runs in this process, so its levels can be read directly. No wait is needed, as
  // the level is already set when the reply arrives.
  EXPECT_EQ(MivoLog::kiv_debug_level.load(), 2u);
  EXPECT_EQ(MivoLog::common_debug_level.load(), 2u);
  // The word "loud" is still answered with Success and leaves level 0. The common level follows
  // the latest command, so it drops from 2 to 0 with the Ek level.
  EXPECT_EQ(Ask("debug:al;loud"), "Success");
  EXPECT_EQ(MivoLog::ek_debug_level.load(), 0u);
  EXPECT_EQ(MivoLog::common_debug_level.load(), 0u);
  EXPECT_EQ(Ask("debug:mivo;info"), "Success");
  // debug:mivo sets all four levels, whatever the commands before it left in them.
  for (const auto* level : {&MivoLog::kiv_debug_level, &MivoLog::ek_debug_level,
                            &MivoLog::ltm_debug_level, &MivoLog::common_debug_level})
    EXPECT_EQ(level->load(), 1u);
}

TEST_F(SessionTest, UnknownTextIsAnsweredFailure) {
  StartService({Primary("unknown")});
  LogCapture log;
  EXPECT_EQ(Ask("hello there"), "Failure");
  // The log repeats the text as it was sent, which ties the line to this command.
  EXPECT_TRUE(log.Contains("unsupported MIVO command hello there"));
  EXPECT_EQ(Ask("ek:dance"), "Failure");
  EXPECT_EQ(Ask("mivo:reboot"), "Failure");
}

TEST_F(SessionTest, OverlongMessageGetsNoReply) {
  StartService({Primary("long")});
  LogCapture log;
  // A connection of its own, so that the client Ask uses is not involved.
  auto client = Connect();
  ASSERT_EQ(client->Send(std::string(4096, 'x')), 0);
  std::string reply;
  // Silence can only be shown by waiting it out, hence the short 200 ms limit instead of the 2000
  // ms given to replies.
  EXPECT_EQ(client->Receive(reply, kNoReplyMs), -ETIMEDOUT) << reply;
  EXPECT_TRUE(log.Contains("Input command length greater than supported length"));
  // The same connection must still work: only the message is dropped. A late answer to the long
  // message would be read here and fail the comparison below.
  ASSERT_EQ(client->Request("mivo:query;active_display", reply, kReplyMs), 0);
  EXPECT_EQ(reply, "ActivedDisplay: 0 ");
}

}  // namespace
