// The service in a process that runs out of descriptors: the loop pauses instead of
// retrying at full speed, serves again once descriptors are free, and still stops.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "service_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class DescriptorLimitTest : public ServiceFixture {
 protected:
  static constexpr auto kWatch = std::chrono::seconds(1);
  // A spinning loop uses the whole second and logs thousands of lines.
  static constexpr double kMaxCpuSeconds = 0.3;
  static constexpr size_t kMaxLines = 10;

  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
  }
  void TearDown() override {
    Release();
    ServiceFixture::TearDown();
  }
  void SetSoftLimit(rlim_t soft) {
    rlimit limit = saved_;
    limit.rlim_cur = soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  // Takes every descriptor the limit leaves but one, which the next socket gets. A
  // display's start ends on a thread of its own, and the sanitizers check the state of
  // an ending thread through a descriptor: that thread is gone first.
  void Exhaust() {
    ASSERT_TRUE(Eventually([] { return ThreadsNamed("DISPLAY_THREAD").empty(); }));
    SetSoftLimit(256);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
    close(held_.back());
    held_.pop_back();
  }
  void Release() {
    for (int fd : held_) close(fd);
    held_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // The process's CPU time over the watch, while the service is left alone.
  double WatchCpu() {
    const double before = CpuSeconds();
    std::this_thread::sleep_for(kWatch);
    return CpuSeconds() - before;
  }
  // Deinit on a thread made beforehand (the sanitizers' checks of a new object want
  // free descriptors), started while none are free. False when it did not end within
  // a second; the limit is then lifted, so that a loop stuck on it can end after all.
  class Stopper {
   public:
    explicit Stopper(ReferenceHost* host)
        : thread_([this, host] {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return go_; });
            lock.unlock();
            int ret = host->Stop();
            lock.lock();
            result_ = ret;
            done_ = true;
            cv_.notify_all();
          }) {}
    ~Stopper() { thread_.join(); }
    void Go() {
      std::lock_guard<std::mutex> lock(mutex_);
      go_ = true;
      cv_.notify_all();
    }
    bool DoneWithin(std::chrono::milliseconds ms) {
      std::unique_lock<std::mutex> lock(mutex_);
      return cv_.wait_for(lock, ms, [this] { return done_; });
    }
    int result() {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return done_; });
      return result_;
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool go_ = false;
    bool done_ = false;
    int result_ = -1;
    std::thread thread_;
  };
  bool StopsWithinASecond(Stopper& stopper) {
    stopper.Go();
    const bool in_time = stopper.DoneWithin(std::chrono::seconds(1));
    Release();
    EXPECT_EQ(stopper.result(), 0);
    return in_time;
  }

  // With every client slot taken, a limit of 19 is below the 20 poll slots. The limit
  // is checked when ppoll is called: the call already waiting answers one more
  // command, the next one fails.
  void FillTheSlots() {
    for (int i = 1; i < kClientSlots; ++i) {
      others_.push_back(Connect());
      std::string reply;
      ASSERT_EQ(others_.back()->Request("mivo:on", reply, kReplyMs), 0);
    }
  }
  void LowerBelowTheSlots() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // back in its wait
    SetSoftLimit(kPollSlots - 1);
    EXPECT_EQ(Ask("mivo:on"), "Success");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  static constexpr int kClientSlots = 18;
  static constexpr rlim_t kPollSlots = 20;
  rlimit saved_{};
  std::vector<int> held_;
  std::vector<std::unique_ptr<ControlClient>> others_;
};

TEST_F(DescriptorLimitTest, AcceptWithoutDescriptorsPausesTheListener) {
  StartService({Primary("limits")});
  LogCapture log;
  Exhaust();
  auto waiting = Connect();  // queued: the server has no descriptor to accept it with
  const double cpu = WatchCpu();
  EXPECT_GE(log.Count("Failed to accept new client"), 1u);
  EXPECT_LE(log.Count("Failed to accept new client"), kMaxLines);
  EXPECT_LT(cpu, kMaxCpuSeconds);
  // Connected clients are served meanwhile.
  EXPECT_EQ(Ask("debug:query_panel_name"), "limits");
  Release();
  std::string reply;
  ASSERT_EQ(waiting->Request("debug:query_panel_name", reply, 3 * kReplyMs), 0);
  EXPECT_EQ(reply, "limits");
  // And a stop request ends the paused loop.
  Stopper stopper(host_.get());
  Exhaust();
  auto another = Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(StopsWithinASecond(stopper));
}

// ppoll refuses more entries than the descriptor limit.
TEST_F(DescriptorLimitTest, FailingPollWaitsAndStillStops) {
  StartService({Primary("polls")});
  FillTheSlots();
  LogCapture log;
  LowerBelowTheSlots();
  EXPECT_EQ(client_->Send("debug:query_panel_name"), 0);
  const double cpu = WatchCpu();
  EXPECT_GE(log.Count("poll returned with no revents, ret Invalid argument"), 1u);
  EXPECT_LE(log.Count("poll returned with no revents"), kMaxLines);
  EXPECT_LT(cpu, kMaxCpuSeconds);
  std::string reply;
  EXPECT_EQ(client_->Receive(reply, 0), -ETIMEDOUT);
  Release();
  EXPECT_EQ(client_->Receive(reply, 3 * kReplyMs), 0);
  EXPECT_EQ(reply, "polls");
  Stopper stopper(host_.get());
  LowerBelowTheSlots();
  EXPECT_TRUE(StopsWithinASecond(stopper));
}

// Only the slots up to the last one in use count against the limit.
TEST_F(DescriptorLimitTest, ServesBelowTheNumberOfPollSlots) {
  StartService({Primary("few")});
  SetSoftLimit(8);
  EXPECT_EQ(Ask("mivo:on"), "Success");  // the ppoll already waiting
  EXPECT_EQ(Ask("debug:query_panel_name"), "few");
}

}  // namespace
