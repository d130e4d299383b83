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

template <typename Pred>
bool Eventually(Pred pred, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int ConnectNow(const std::string& path) {
  ControlClient client;
  return client.Connect(path, 0);
}

TEST_F(LifecycleTest, DeinitStopsEveryThread) {
  const size_t baseline = ThreadBaseline();
  StartService({Primary("one"), Secondary("two")});
  EXPECT_GT(ThreadCount(), baseline);
  EXPECT_EQ(ThreadsNamed("MIVO_THREAD").size(), 1u);
  ASSERT_EQ(host_->Stop(), 0);
  EXPECT_EQ(ThreadCount(), baseline);
  EXPECT_EQ(host_->Interface(), nullptr);
  EXPECT_EQ(ConnectNow(socket_), -ECONNREFUSED);
}

TEST_F(LifecycleTest, SigintAtTheServerThreadEndsTheLoop) {
  StartService({Primary("signal")});
  LogCapture log;
  std::vector<int> ids = ThreadsNamed("MIVO_THREAD");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(syscall(SYS_tgkill, getpid(), ids[0], SIGINT), 0);
  EXPECT_TRUE(Eventually([] { return ThreadsNamed("MIVO_THREAD").empty(); }));
  EXPECT_TRUE(log.Contains("MivoServer exited with ret -4"));
  EXPECT_EQ(ConnectNow(socket_), -ECONNREFUSED);
  // The host still stops the service the usual way.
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
  EXPECT_TRUE(Eventually([&] { return log.Contains("event received: 67, display_id 0, value 1"); }));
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

TEST_F(LifecycleTest, DeinitWithoutInit) {
  const size_t baseline = ThreadBaseline();
  ASSERT_EQ(StartHost({}), 0);
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_EQ(host_->Interface(), nullptr);
  EXPECT_EQ(ThreadCount(), baseline);
}

TEST_F(LifecycleTest, DeinitReleasesAServerThreadThatWaitsForADisplay) {
  const size_t baseline = ThreadBaseline();
  HostDisplayConfig broken = Primary("broken");
  broken.display_type = 3;  // refused by the server: no display becomes ready
  LogCapture log;
  ASSERT_EQ(StartHost({broken}), 0);
  EXPECT_TRUE(Eventually([&] { return log.Contains("Failed to initialize MIVO, ret = -22"); }));
  EXPECT_EQ(ThreadsNamed("MIVO_THREAD").size(), 1u);
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_EQ(ThreadCount(), baseline);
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
  EXPECT_EQ(ThreadCount(), baseline);
  EXPECT_EQ(ConnectNow(socket_), -ECONNREFUSED);
}

}  // namespace
