// The Ek context on its own thread: commands and their replies, the four context
// states, the subjects it registers with, events from the poll, refreshes, teardown.

#include "ek/context/stravic_display.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "log_capture.h"
#include "tests/ek/context/ek_context_rig.h"

namespace {

constexpr const char* kName = StravicDisplay::kObserverName;
const Calls kDisable = {"scale 65535", "off"};

template <uint32_t kFrameCount>
class EkContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig_.Start(), 0);
    // The start switches the hardware off, whatever the last user left.
    EXPECT_EQ(Driver(), kDisable);
  }
  int Refreshes() const { return rig_.factory->refresher->count.load(); }
  Calls Driver() { return rig_.factory->driver->Take(); }
  FakeSubject& Als() { return *rig_.factory->als; }
  FakeSubject& Pu() { return *rig_.factory->pu; }
  // In batches the ring holds (127 entries).
  void Commits(int n) {
    for (int i = 0; i < n; ++i) {
      rig_.Post(kEkCommitCmd);
      if (i % 100 == 99) rig_.Sync();
    }
    rig_.Sync();
  }
  void Vsyncs(int n) {
    for (int i = 0; i < n; ++i) rig_.Event(kEventRespVsync);
  }
  bool PollCount(uint32_t count) {
    return EkContextRig::Until([&] { return rig_.factory->poll->last_count.load() == count; });
  }
  void Light(int lux) {
    Als().Deliver(lux);
    rig_.Sync();
  }
  // Auto mode on, light above the low limit: the hardware runs.
  void RunAuto() {
    ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Success");
    Light(400);
    Driver();
  }

  EkContextRig rig_{true, kFrameCount};
};

using StravicDisplayTest = EkContextTest<kRigFrameCount>;
// A calibration set without a frame count (the parameter missing or 0).
using ZeroFrameCountTest = EkContextTest<0>;

TEST_F(StravicDisplayTest, RepliesWhileOff) {
  const struct {
    uint32_t cmd;
    uint32_t value;
    MivoPayloadData data;
    const char* reply;
  } cases[] = {
      {kEkVersionCmd, 0, nullptr, "EK4"},
      {kEkStatusCmd, 0, nullptr, "0;-1"},
      {kEkQueryConfigCmd, 0, nullptr, "NULL config"},
      {kEkGetStravicnessCmd, 0, nullptr, "128"},
      {kEkGetAlsThresholdCmd, 0, nullptr, "0"},
      {kEkAfCmd, 1, nullptr, "Failure"},
      {kEkSetAlsThresholdCmd, 5, nullptr, "Failure"},
      {kEkSetRoiCmd, 0, EkContextRig::Block({1, 2, 3, 4, 5, 6}), "Failure"},
      {kEkStrengthCmd, 0, EkContextRig::Block({7, 8}), "Failure"},
      {kEkStrengthCmd, 0, nullptr, "Failure"},
      {kEkInitCmd, 0, EkContextRig::Text("ek:init;1"), "Failure"},
      {kEkCfgCmd, 0, EkContextRig::Text("ek:config;1"), "Failure"},
      {kEkInitCmd, 0, nullptr, "Failure"},
      {kEkOnCmd, 0, nullptr, "Failure"},  // a null block is refused, not read
      {kEkCalibOffCmd, 0, nullptr, "Success"},
      {kEkOffCmd, 0, nullptr, "Success"},
      {kAlsValueCmd, 300, nullptr, "Success"},  // accepted, nothing done
      {kEkRefreshScreenCmd, 0, nullptr, "Success"},
      {kEkSupportCmd, 0, nullptr, "<none>"},  // the server answers it
      {kMivoDebugCmd, 1, nullptr, "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rig_.Ask(c.cmd, c.value, c.data), c.reply)
        << StravicDisplay::MivoConvertCommand(static_cast<MivoMsg>(c.cmd));
  EXPECT_TRUE(Driver().empty());
  EXPECT_EQ(Refreshes(), 0);
  EXPECT_FALSE(Pu().Has(kName));
  EXPECT_FALSE(Als().Has(kName));
}

TEST_F(StravicDisplayTest, AutoModeFromLightToTheEndOfTheSmoothOff) {
  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 1, 2})), "Success");
  EXPECT_EQ(rig_.Status(), "1;0");
  EXPECT_TRUE(Pu().Has(kName));
  EXPECT_TRUE(Als().Has(kName));
  EXPECT_TRUE(Driver().empty());  // waiting for light
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_TRUE(PollCount(4));

  Light(50);  // at or below the low limit: ignored, no refresh
  EXPECT_TRUE(Driver().empty());
  EXPECT_EQ(Refreshes(), 1);
  Light(400);
  EXPECT_EQ(Driver(),
            (Calls{"mode 2", "init", "cfg", "get bl", "get max", "input 400", "commit 1"}));
  EXPECT_EQ(Refreshes(), 2);
  EXPECT_EQ(rig_.Ask(kEkQueryConfigCmd), "SDR config");

  // The fourth commit after the write is the frame-count tick.
  Commits(3);
  EXPECT_TRUE(Driver().empty());
  EXPECT_EQ(Refreshes(), 2);
  Commits(1);
  EXPECT_EQ(Driver(), (Calls{"commit 0"}));
  EXPECT_EQ(Refreshes(), 3);

  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  EXPECT_EQ(rig_.Status(), "3;-1");
  EXPECT_EQ(Driver(), (Calls{"input 0", "commit 1"}));
  EXPECT_TRUE(Pu().Has(kName));
  Commits(4);
  EXPECT_EQ(Driver(), (Calls{"commit 0", "scale 65535", "off"}));
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Pu().Has(kName));
  EXPECT_FALSE(Als().Has(kName));
  EXPECT_TRUE(PollCount(1));
}

TEST_F(StravicDisplayTest, CommitsAndVsyncNeverRefreshWhileOffOrWaitingForLight) {
  Commits(200);
  Vsyncs(200);
  EXPECT_EQ(Refreshes(), 0);
  EXPECT_TRUE(Driver().empty());

  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Success");
  const int after_on = Refreshes();
  Commits(200);
  Vsyncs(200);
  EXPECT_EQ(Refreshes(), after_on);
}

TEST_F(StravicDisplayTest, ManualModeKeepsRunningThroughTicks) {
  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({2, 0, 0})), "Success");
  EXPECT_EQ(rig_.Status(), "1;2");
  EXPECT_FALSE(Als().Has(kName));
  EXPECT_TRUE(Pu().Has(kName));
  EXPECT_TRUE(PollCount(1));
  ASSERT_EQ(rig_.Ask(kEkStrengthCmd, 0, EkContextRig::Block({7, 8})), "Success");
  EXPECT_EQ(Driver(), (Calls{"mode 4", "init", "cfg", "manual 7,8"}));
  Commits(4);
  EXPECT_EQ(Driver(), (Calls{"commit 0"}));
  EXPECT_EQ(rig_.Status(), "1;2");
  ASSERT_EQ(rig_.Ask(kEkStrengthCmd, 0, EkContextRig::Block({9, 10})), "Success");
  EXPECT_EQ(Driver(), (Calls{"manual 9,10"}));

  // Auto on while manual runs fails and leaves partial update off.
  EXPECT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Failure");
  EXPECT_EQ(rig_.Status(), "1;2");
  EXPECT_TRUE(Pu().Has(kName));

  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Pu().Has(kName));
}

TEST_F(StravicDisplayTest, CalibrationMode) {
  ASSERT_EQ(rig_.Ask(kEkCalibOnCmd), "Success");
  EXPECT_EQ(Driver(), (Calls{"calib 2", "init", "cfg"}));
  EXPECT_EQ(rig_.Status(), "2;0");
  EXPECT_TRUE(Als().Has(kName));
  EXPECT_EQ(rig_.Ask(kEkCalibBlCmd, 1234), "Success");
  EXPECT_EQ(Driver(), (Calls{"bl 1234", "commit 1"}));
  EXPECT_EQ(rig_.Ask(kEkUpdateCfgCmd, 0, EkContextRig::Text("ek:updateCfg;1;2;3;4;5;6")),
            "Success");
  EXPECT_EQ(Driver(), (Calls{"cfg", "commit 1"}));
  EXPECT_EQ(rig_.Ask(kEkUpdateCfgCmd, 0, EkContextRig::Text("ek:updateCfg;1;2")), "Failure");
  Light(30);
  EXPECT_EQ(Driver(), (Calls{"input 0", "commit 1"}));

  // Auto on during calibration fails; partial update stays off.
  EXPECT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Failure");
  EXPECT_TRUE(Pu().Has(kName));
  ASSERT_EQ(rig_.Ask(kEkCalibOffCmd), "Success");
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_FALSE(Pu().Has(kName));
  EXPECT_FALSE(Als().Has(kName));
}

TEST_F(StravicDisplayTest, FailedStartsUndoTheirRegistrations) {
  rig_.factory->driver->results[{kEkDrvCfg, false}] = -EIO;
  EXPECT_EQ(rig_.Ask(kEkCalibOnCmd), "Failure");
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Als().Has(kName));
  EXPECT_FALSE(Pu().Has(kName));

  Driver();
  // No SDR calibration file: auto on fails before the hardware is touched.
  property_set("ro.vendor.display.ek.sdr_calib_data", "/nonexistent/sdr.cfg");
  EXPECT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Failure");
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Als().Has(kName));
  EXPECT_FALSE(Pu().Has(kName));
  EXPECT_EQ(Driver(), Calls{});
}

TEST_F(StravicDisplayTest, SmoothOffNeedsRefreshes) {
  RunAuto();
  rig_.Post(kMivoRefreshOffCmd);
  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(rig_.Status(), "0;-1");
}

TEST_F(StravicDisplayTest, ServiceSwitchesChooseTheCalibrationSet) {
  RunAuto();
  const int before = Refreshes();
  rig_.Post(kMivoOffCmd);
  EXPECT_EQ(rig_.Ask(kEkQueryConfigCmd), "HDR config");
  EXPECT_EQ(Driver(), (Calls{"init", "cfg"}));
  EXPECT_EQ(rig_.factory->driver->init.words[0], 2u);
  rig_.Post(kMivoOnCmd);
  EXPECT_EQ(rig_.Ask(kEkQueryConfigCmd), "SDR config");
  EXPECT_EQ(Driver(), (Calls{"init", "cfg"}));
  EXPECT_EQ(rig_.factory->driver->init.words[0], 1u);
  EXPECT_EQ(Refreshes(), before + 2);
}

TEST_F(StravicDisplayTest, TuningWhileOn) {
  RunAuto();
  const struct {
    uint32_t cmd;
    uint32_t value;
    MivoPayloadData data;
    const char* reply;
    Calls calls;
  } cases[] = {
      {kEkSetStravicnessCmd, 90, nullptr, "Success", {"strav 90", "commit 1"}},
      {kEkGetStravicnessCmd, 0, nullptr, "90", {}},
      {kEkSetStravicnessCmd, 256, nullptr, "Failure", {}},
      {kEkSetStrengthLimitCmd, 400, nullptr, "Success", {"cfg", "commit 1"}},
      {kEkGetStrengthLimitCmd, 0, nullptr, "400", {}},
      {kEkSetRoiCmd, 0, EkContextRig::Block({1, 2, 3, 4, 5, 6}), "Success", {"roi 1,2,3,4,5,6"}},
      {kEkAfCmd, 1, nullptr, "Success", {"cfg"}},
      {kEkSetAlsThresholdCmd, 200, nullptr, "Success", {}},  // 400 stays in range: -ECANCELED
      {kEkGetAlsThresholdCmd, 0, nullptr, "200", {}},
      {kEkSetAlsThresholdCmd, 5000, nullptr, "Failure", {}},
      {kEkStrengthCmd, 0, EkContextRig::Block({1, 2}), "Failure", {}},  // auto mode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rig_.Ask(c.cmd, c.value, c.data), c.reply)
        << StravicDisplay::MivoConvertCommand(static_cast<MivoMsg>(c.cmd));
    EXPECT_EQ(Driver(), c.calls);
  }
}

TEST_F(StravicDisplayTest, SuspendResumeAndBacklightEvents) {
  RunAuto();
  rig_.factory->driver->max_brightness = 1023;
  rig_.Event(kEventRespBackLight, true, 1023);
  EXPECT_EQ(Driver(), (Calls{"get max", "bl 65535", "commit 1"}));
  rig_.Event(kEventRespAttBackLight, true, 30000);
  EXPECT_EQ(Driver(), (Calls{"scale 30000"}));

  rig_.Event(kEventRespSuspend, true, 0);
  EXPECT_FALSE(Als().Has(kName));
  rig_.Event(kEventRespBackLight, true, 10);
  rig_.Event(kEventRespAttBackLight, true, 10);
  EXPECT_TRUE(Driver().empty());
  rig_.Event(kEventRespResume, true, 1);
  EXPECT_TRUE(Als().Has(kName));

  // Resume during a smooth off ends it.
  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  rig_.Event(kEventRespSuspend, true, 0);
  rig_.Event(kEventRespResume, true, 1);
  EXPECT_EQ(Driver(), (Calls{"input 0", "commit 1", "scale 65535", "off"}));
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Pu().Has(kName));
}

// Light is observed only by a mode that uses it: a resume while Ek is off or in
// manual mode leaves the sensor alone.
TEST_F(StravicDisplayTest, ResumeObservesLightOnlyForAModeThatUsesIt) {
  rig_.Event(kEventRespSuspend);
  rig_.Event(kEventRespResume);
  EXPECT_FALSE(Als().Has(kName));
  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({2, 0, 0})), "Success");
  rig_.Event(kEventRespSuspend);
  rig_.Event(kEventRespResume);
  EXPECT_FALSE(Als().Has(kName));
  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  ASSERT_EQ(rig_.Ask(kEkCalibOnCmd), "Success");
  rig_.Event(kEventRespSuspend);
  EXPECT_FALSE(Als().Has(kName));
  rig_.Event(kEventRespResume);
  EXPECT_TRUE(Als().Has(kName));
}

TEST_F(StravicDisplayTest, VsyncTickEndsTheSmoothOff) {
  RunAuto();
  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  Driver();
  rig_.Event(kEventRespVsync, true, 1);  // not the frame count
  EXPECT_EQ(rig_.Status(), "3;-1");
  rig_.Event(kEventRespVsync);  // no data: counts as the tick
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(rig_.Status(), "0;-1");
}

// Light fell to the low limit and 0 went out: the next tick switches the hardware off,
// and the display is redrawn without Ek on a vsync tick as on a commit tick.
TEST_F(StravicDisplayTest, VsyncTickThatSwitchesTheHardwareOffRedraws) {
  RunAuto();
  Light(50);
  EXPECT_EQ(Driver(), (Calls{"input 0", "commit 1"}));
  const int before = Refreshes();
  rig_.Event(kEventRespVsync);
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(Refreshes(), before + 1);
  EXPECT_EQ(rig_.Status(), "1;0");  // on, waiting for light again
}

// While Ek waits for light the hardware is off: a commit at the frame count has
// nothing to reset and nothing to report.
TEST_F(StravicDisplayTest, CommitsWhileWaitingForLightLogNoErrors) {
  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Success");
  LogCapture log;
  Commits(3 * (kRigFrameCount + 1));
  for (const auto& line : log.Lines()) EXPECT_NE(line.prio, ANDROID_LOG_ERROR) << line.text;
  EXPECT_TRUE(Driver().empty());
}

// The host commits again after each refresh. Without a frame count, those commits
// must not each be a tick whose refresh brings the next one.
TEST_F(ZeroFrameCountTest, ATicksRefreshDoesNotBringTheNextTick) {
  RunAuto();
  StravicDisplay* context = rig_.context.get();
  rig_.factory->refresher->echo = [context] { context->Post(MivoMakePayload(kEkCommitCmd)); };
  const int before = Refreshes();
  Commits(2);
  for (int i = 0; i < 8; ++i) rig_.Sync();  // each lets one more commit of a chain run
  EXPECT_EQ(Refreshes(), before + 1);
  EXPECT_EQ(rig_.Status(), "1;0");
}

// A power-off that fails on a vsync tick fails as on a commit tick: Ek stays in its
// smooth off, and the next tick tries again.
TEST_F(StravicDisplayTest, FailedPowerOffOnAVsyncTickIsNotTheEndOfTheThread) {
  RunAuto();
  ASSERT_EQ(rig_.Ask(kEkOffCmd), "Success");
  Driver();
  rig_.factory->driver->results[{kEkDrvOff, false}] = -EIO;
  rig_.Event(kEventRespVsync);
  EXPECT_EQ(rig_.Status(), "3;-1");
  EXPECT_EQ(Driver(), (Calls{"scale 65535", "off"}));
  rig_.factory->driver->results[{kEkDrvOff, false}] = 0;
  rig_.Event(kEventRespVsync);
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(rig_.Status(), "0;-1");
}

TEST_F(StravicDisplayTest, SensorErrorStopsTheServiceAndDeathPowersOff) {
  RunAuto();
  Light(-19);
  EXPECT_EQ(Driver(), kDisable);
  EXPECT_EQ(rig_.Status(), "0;-1");
  EXPECT_FALSE(Als().Has(kName));

  ASSERT_EQ(rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})), "Success");
  LogCapture log;
  Light(-5);
  EXPECT_TRUE(log.Contains("Fatal error with sensor quit mivo"));
  std::lock_guard<std::mutex> lock(rig_.server.mutex);
  EXPECT_EQ(rig_.server.got, std::vector<uint32_t>{kMivoExitCmd});
  EXPECT_FALSE(Als().Has(kName));
  EXPECT_FALSE(Pu().Has(kName));
}

TEST_F(StravicDisplayTest, InterruptedWaitIsNotTheEndOfTheThread) {
  rig_.factory->poll->interrupt_next = true;
  rig_.Post(kEkStatusCmd);  // wakes the wait that follows the interrupted one
  EXPECT_EQ(rig_.Status(), "0;-1");
}

// A malformed driver event is dropped by the poll; any other failed wait ends the thread.
TEST_F(StravicDisplayTest, MalformedDriverEventIsNotTheEndOfTheThread) {
  LogCapture log;
  rig_.factory->poll->fail_next = -EBADMSG;
  rig_.Post(kEkStatusCmd);
  EXPECT_EQ(rig_.Status(), "0;-1");
  // Both statuses may be answered in one drain, before the wait that fails.
  EXPECT_TRUE(EkContextRig::Until([&] { return log.Contains("ProcessNextEvent failed ret -74"); }));
  EXPECT_EQ(rig_.Status(), "0;-1");
  rig_.factory->poll->fail_next = -EIO;
  rig_.Post(kEkStatusCmd);
  EXPECT_TRUE(EkContextRig::Until([&] { return log.Contains("AL thread execution stopped"); }));
}

TEST_F(StravicDisplayTest, EntriesLeftAtTeardownAreReleasedAndTheirDescriptorsClosed) {
  rig_.Post(kMivoExitCmd);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  MivoQueuePayload p = MivoMakePayload(kEkStrengthCmd);
  p.reply_fd = sv[1];
  p.data = EkContextRig::Block({1, 2});
  // Refused at once when the thread has ended already; else answered "Failure".
  const int posted = rig_.context->Post(p);
  if (posted == -EPIPE) {
    MivoReleasePayload(p);
  } else {
    ASSERT_EQ(posted, 0);
  }
  rig_.context.reset();
  char reply[16] = {};
  const ssize_t n = read(sv[0], reply, sizeof(reply));
  EXPECT_EQ(std::string(reply, n > 0 ? n : 0), posted == 0 ? "Failure" : "");
  EXPECT_EQ(read(sv[0], reply, 1), 0);  // closed
  close(sv[0]);
}

TEST_F(StravicDisplayTest, StopIsNotLostWhenTheRingIsFull) {
  FakeEkPoll* poll = rig_.factory->poll;
  poll->hold = true;
  rig_.Post(kEkStatusCmd);  // ends the current wait; the next one is held
  ASSERT_TRUE(EkContextRig::Until([poll] { return poll->holding.load(); }));
  int posted = 0;
  while (rig_.context->Post(MivoMakePayload(kEkCommitCmd)) == 0) ++posted;
  EXPECT_GE(posted, 126);  // the status may still be waiting in the ring
  EXPECT_EQ(rig_.context->Post(MivoMakePayload(kMivoExitCmd)), -EINVAL);  // as the server's
  // The wait goes on once the teardown has begun.
  LogCapture log;  // the destructor's line is at information level, the default
  std::thread release([poll, &log] {
    EkContextRig::Until([&log] { return log.Contains("AL context destructor"); });
    poll->hold = false;
  });
  rig_.context.reset();  // returns once the thread took a later exit command
  release.join();
}

TEST(StravicDisplayInitTest, RefusalsAndCleanUp) {
  EkContextRig rig;
  MivoInitFeature init;
  init.display_type = kMivoDisplayPrimary;
  EXPECT_EQ(rig.context->InitContext(init), -EINVAL);  // no server
  ASSERT_EQ(rig.Start(), 0);
  EXPECT_EQ(rig.Start(), -EINVAL);  // once only
}

TEST(StravicDisplayInitTest, FailedStartLeavesTheContextStartable) {
  EkContextRig rig;
  rig.factory->als = nullptr;
  LogCapture log;
  EXPECT_EQ(rig.Start(), -EINVAL);
  EXPECT_TRUE(log.Contains("failed to get the Lux Observer Interface"));
  rig.factory->als = std::make_shared<FakeSubject>();
  EXPECT_EQ(rig.Start(), 0);
  EXPECT_EQ(rig.Status(), "0;-1");
}

}  // namespace
