// Start, host notifications and stop of the service as the host drives them.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mivo_server.h"
#include "log_capture.h"
#include "mivo_log.h"
#include "service_fixture.h"

namespace {

using LifecycleTest = ServiceFixture;

// A display whose information request waits until the test opens the gate, so the
// test controls when the display's start finishes.
class GatedDisplay : public HostDisplay {
 public:
  explicit GatedDisplay(const std::string& panel) : HostDisplay(Config(panel), nullptr) {}
  int MivoProcessOps(uint32_t op, void* payload, uint32_t size) override {
    if (op == vdx::kOpGetDisplayInfo) {
      std::unique_lock<std::mutex> lock(mutex_);
      asked_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    }
    return HostDisplay::MivoProcessOps(op, payload, size);
  }
  void WaitUntilAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return asked_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  static HostDisplayConfig Config(const std::string& panel) {
    HostDisplayConfig c;
    c.panel = panel;
    return c;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool asked_ = false;
  bool open_ = false;
};

int ConnectNow(const std::string& path) {
  ControlClient client;
  return client.Connect(path, 0);
}

TEST_F(LifecycleTest, DeinitStopsEveryThread) {
  const size_t baseline = ThreadBaseline();
  StartService({Primary("one"), Secondary("two")});
  EXPECT_GT(ThreadCount(), baseline);
  EXPECT_EQ(ThreadsNamed("MIVO_THREAD").size(), 1u);
  LogCapture log;
  ASSERT_EQ(host_->Stop(), 0);
  // The exit command ends the loop without a failed iteration.
  EXPECT_TRUE(log.Contains("ProcessMivoThread: MivoServer exited successfully"));
  EXPECT_FALSE(log.Contains("Poll iteration failed"));
  EXPECT_TRUE(ThreadsBackTo(baseline));
  EXPECT_EQ(host_->Interface(), nullptr);
  EXPECT_EQ(ConnectNow(socket_), -ECONNREFUSED);
}

// Signals are the host's: one aimed at the server thread stays pending there, the
// loop serves on, and the host stops the service the usual way.
TEST_F(LifecycleTest, SigintAtTheServerThreadLeavesTheLoopRunning) {
  StartService({Primary("signal")});
  LogCapture log;
  std::vector<int> ids = ThreadsNamed("MIVO_THREAD");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(syscall(SYS_tgkill, getpid(), ids[0], SIGINT), 0);
  ASSERT_EQ(syscall(SYS_tgkill, getpid(), ids[0], SIGTERM), 0);
  EXPECT_EQ(Ask("debug:query_panel_name"), "signal");
  EXPECT_EQ(ThreadsNamed("MIVO_THREAD"), ids);
  EXPECT_FALSE(log.Contains("Poll iteration failed"));
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_EQ(host_->Interface(), nullptr);
}

TEST_F(LifecycleTest, EarlyColorSpaceIsDeliveredOnce) {
  MivoLog::common_debug_level = kMivoLogVerbose;
  LogCapture log;
  ASSERT_EQ(StartHost({}), 0);
  GatedDisplay display("gated");
  ASSERT_EQ(host_->Interface()->Init(&display, "gated"), 0);
  display.WaitUntilAsked();
  // Before the display is ready: cached, the newest replaces the older one.
  EXPECT_EQ(host_->NotifyColorSpace(1, 4, true), 0);
  EXPECT_EQ(host_->NotifyColorSpace(2, 1, false), 0);
  EXPECT_TRUE(log.Contains("Cache color space gamut 2 gamma 1, is_primary 0"));
  display.Open();
  WaitForDisplays(1);
  EXPECT_TRUE(Eventually([&] { return log.Contains("event received: 67, display_id 3"); }));
  EXPECT_EQ(log.Count("event received: 67, display_id 3, value 0"), 1u);
  EXPECT_EQ(log.Count("event received: 67, display_id 0"), 0u);
  // Once running, a colour space goes straight to the server.
  EXPECT_EQ(host_->NotifyColorSpace(1, 4, true), 0);
  EXPECT_TRUE(
      Eventually([&] { return log.Contains("event received: 67, display_id 0, value 1"); }));
  EXPECT_EQ(host_->NotifyColorSpace(1, 2, true), -EINVAL);
  EXPECT_EQ(log.Count("event received: 67, display_id 0"), 1u);
}

TEST_F(LifecycleTest, NotificationsBeforeAndAfterTheServerRuns) {
  ASSERT_EQ(StartHost({}), 0);
  // Nothing runs yet: accepted and dropped.
  EXPECT_EQ(host_->NotifyCommit(0), 0);
  EXPECT_EQ(host_->NotifyFrameRate(60, true), 0);
  EXPECT_EQ(host_->NotifyHdrPresent(true, false), 0);
  EXPECT_EQ(host_->NotifyColorSpace(1, 2, true), 0);  // cached, dropped at delivery
  EXPECT_EQ(host_->Notify(static_cast<vdx::MivoNotifyOps>(4), nullptr, 0), -EINVAL);
  ASSERT_EQ(host_->AddDisplay(Primary("notified")), 0);
  WaitForDisplays(1);
  LogCapture log;
  EXPECT_EQ(host_->NotifyCommit(0), 0);
  EXPECT_EQ(host_->NotifyCommit(2), 0);
  EXPECT_EQ(host_->NotifyCommit(5), -EINVAL);
  EXPECT_EQ(host_->NotifyFrameRate(90, false), 0);
  EXPECT_EQ(host_->NotifyHdrPresent(false, true), 0);
  uint16_t rate = 60;
  vdx::MivoNotifyValueInfo wrong_size{1, &rate, sizeof(rate)};
  EXPECT_EQ(host_->Notify(vdx::kNotifyUpdateFpsEvent, &wrong_size, sizeof(wrong_size)), -EINVAL);
  vdx::MivoNotifyValueInfo no_value{1, nullptr, 1};
  EXPECT_EQ(host_->Notify(vdx::kNotifyHdrPresentEvent, &no_value, sizeof(no_value)), -EINVAL);
  vdx::MivoBlendSpaceInfo space{1, 1, 1};
  EXPECT_EQ(host_->Notify(vdx::kNotifyColorSpaceEvent, &space, 11), -EINVAL);
  EXPECT_EQ(host_->Notify(vdx::kNotifyColorSpaceEvent, nullptr, 12), -EINVAL);
  EXPECT_EQ(host_->Notify(vdx::kNotifyCommitEvent, nullptr, 4), -EINVAL);
  // The placeholders refuse what reached them; the loop logs it and goes on.
  EXPECT_TRUE(Eventually([&] { return log.Count("Poll iteration failed with ret -95") >= 4; }));
  EXPECT_EQ(Ask("debug:query_panel_name"), "notified");
}

// Records other threads hand the server through its wake pipe: a refused one fails
// its iteration, which is logged, and the loop goes on.
TEST_F(LifecycleTest, WakePipeRecordsAreRoutedByCommand) {
  StartService({Primary("routed")});
  MivoServer* server = MivoServer::GetInstance();
  struct Case {
    MivoQueuePayload record;
    const char* line;
    int ret;
  } cases[] = {
      {MivoMakePayload(kEkCommitCmd, 0, 4), "Invalid display_type from feature context 4", -EINVAL},
      {MivoMakePayload(kRiloOnCmd), "Unknown command 2", -EINVAL},
      {MivoMakePayload(kEkCommitCmd, 0, 1), nullptr, -EOPNOTSUPP},
      {MivoMakePayload(kMivoUpdateFpsCmd, 60, 3), nullptr, -EOPNOTSUPP},
      {MivoMakePayload(kMivoHdrPresentCmd, 1, 2), nullptr, -EOPNOTSUPP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.cmd);
    LogCapture log;
    const std::string failed = "Poll iteration failed, ret " + std::to_string(c.ret);
    ASSERT_EQ(server->Notify(c.record), 0);
    EXPECT_TRUE(Eventually([&] { return log.Contains(failed); }));
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line));
    }
    EXPECT_EQ(Ask("debug:query_panel_name"), "routed");
  }
  MivoServer::DeleteInstance();
}

TEST_F(LifecycleTest, InitRefusesBadArguments) {
  ASSERT_EQ(StartHost({}), 0);
  vdx::MivoIntf* intf = host_->Interface();
  ASSERT_NE(intf, nullptr);
  HostDisplay display(Primary("x"), nullptr);
  EXPECT_EQ(intf->Init(nullptr, "panel"), -EINVAL);
  EXPECT_EQ(intf->Init(&display, ""), -EINVAL);
  EXPECT_EQ(intf->Init(&display, "../panel"), -EINVAL);
  EXPECT_EQ(intf->Init(&display, "vendor/panel"), -EINVAL);
  EXPECT_TRUE(ThreadsNamed("MIVO_THREAD").empty());
}

TEST_F(LifecycleTest, EachDisplayStartHoldsOneServerReference) {
  LogCapture log;
  StartService({Primary("first")});
  ASSERT_EQ(host_->AddDisplay(Primary("first again")), 0);
  ASSERT_TRUE(Eventually([&] { return log.Contains("Display 0 already registered"); }));
  ASSERT_EQ(host_->AddDisplay(Secondary("second")), 0);
  WaitForDisplays(2);
  EXPECT_EQ(log.Count("Ready to register display"), 2u);
  // Ek clients come only with the first display; the later one gets its own Kiv client.
  EXPECT_EQ(log.Count("EK not supported"), 1u);
  EXPECT_EQ(log.Count("Kiv not supported"), 2u);
  EXPECT_EQ(log.Count("GetInstance: MivoServer ref count increased to 3"), 1u);
  // The repeated display counts too. The count lines carry no class prefix and are
  // logged whatever the level.
  MivoLog::common_debug_level = kMivoLogError;
  log.Clear();
  ASSERT_EQ(host_->Stop(), 0);
  std::vector<std::string> counts;
  for (const auto& line : log.Lines()) {
    if (line.text.find("MivoServer ref count") == std::string::npos &&
        line.text.find("MivoServer instance") == std::string::npos)
      continue;
    EXPECT_EQ(line.prio, ANDROID_LOG_INFO) << line.text;
    counts.push_back(line.text);
  }
  EXPECT_EQ(counts, (std::vector<std::string>{
                        "DeleteInstance: MivoServer ref count decreased to 2",
                        "DeleteInstance: MivoServer ref count decreased to 1",
                        "DeleteInstance: MivoServer ref count decreased to 0",
                        "DeleteInstance: Deleting MivoServer instance",
                    }));
}

TEST_F(LifecycleTest, DeinitWithoutInit) {
  const size_t baseline = ThreadBaseline();
  ASSERT_EQ(StartHost({}), 0);
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_EQ(host_->Interface(), nullptr);
  EXPECT_TRUE(ThreadsBackTo(baseline));
}

TEST_F(LifecycleTest, DeinitReleasesAServerThreadThatWaitsForADisplay) {
  const size_t baseline = ThreadBaseline();
  // Host display types the server refuses: no display becomes ready.
  HostDisplayConfig too_high = Primary("too high");
  too_high.display_type = 3;
  HostDisplayConfig negative = Primary("negative");
  negative.display_type = -1;
  LogCapture log;
  ASSERT_EQ(StartHost({too_high, negative}), 0);
  EXPECT_TRUE(Eventually([&] { return log.Count("Failed to initialize MIVO, ret = -22") == 2; }));
  EXPECT_TRUE(log.Contains("Invalid display type 3"));
  EXPECT_TRUE(log.Contains("Not support display type -1"));
  EXPECT_EQ(ThreadsNamed("MIVO_THREAD").size(), 1u);
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_TRUE(ThreadsBackTo(baseline));
  EXPECT_TRUE(log.Contains("Invalid server_ is null"));
}

TEST_F(LifecycleTest, DisplayStartFinishingDuringDeinit) {
  const size_t baseline = ThreadBaseline();
  ASSERT_EQ(StartHost({}), 0);
  GatedDisplay display("slow");
  ASSERT_EQ(host_->Interface()->Init(&display, "slow"), 0);
  display.WaitUntilAsked();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    display.Open();
  });
  EXPECT_EQ(host_->Stop(), 0);  // waits for the display's start, then stops its server
  opener.join();
  EXPECT_TRUE(ThreadsBackTo(baseline));
  EXPECT_EQ(ConnectNow(socket_), -ECONNREFUSED);
}

}  // namespace
