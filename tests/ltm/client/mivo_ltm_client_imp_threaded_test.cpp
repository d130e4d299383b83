// Stopping "LTM_THREAD" while its feature is busy inside a handler, while the
// feature's light observer keeps posting, and with SIGINT aimed at it at any moment
// (it keeps every signal blocked, so they stay pending and change nothing).

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ltm/client/ltm_client_test_support.h"

namespace {

std::vector<int> LtmThreads() {
  std::vector<int> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "LTM_THREAD") ids.push_back(atoi(entry->d_name));
  }
  closedir(dir);
  return ids;
}

// Sends SIGINT to every "LTM_THREAD" at random moments until stopped.
class Interrupter {
 public:
  Interrupter()
      : thread_([this] {
          std::mt19937 random(7);
          while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            for (int id : LtmThreads()) syscall(SYS_tgkill, getpid(), id, SIGINT);
          }
        }) {}
  ~Interrupter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using LtmClientThreadTest = LtmClientFixture;

TEST_F(LtmClientThreadTest, HundredBusyClientsStopWithinASecondEach) {
  std::mt19937 random(11);
  std::unique_ptr<Interrupter> interrupter;
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE(cycle);
    factory_ = std::make_shared<FakeLtmFactory>();
    const int busy_us = static_cast<int>(random() % 5000);
    feature().on_set = [busy_us](uint32_t id) {
      if (id == kLtmRuntimeParameter)
        std::this_thread::sleep_for(std::chrono::microseconds(busy_us));
    };
    feature().post_while_alive = cycle % 2 == 0;
    ASSERT_EQ(Start(), 0);
    if (!interrupter) interrupter = std::make_unique<Interrupter>();
    for (int i = 0; i < 3; ++i) {
      LtmRecord r = LtmStr(LTM::kLtmCmdRuntimeParameter, "busy");
      r.resp_fd = reply_.Dup();
      if (client_->Post(r) != 0) close(r.resp_fd);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    const auto start = std::chrono::steady_clock::now();
    client_.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(feature().deinit_calls, 1);
  }
  interrupter.reset();
  EXPECT_TRUE(LtmThreads().empty());
}

// Under a host that takes its signals with sigwait the stop goes through the queue.
TEST_F(LtmClientThreadTest, StopsUnderAHostThatBlocksSigint) {
  sigset_t sigint, previous;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  // Threads started from here inherit a blocked SIGINT, as under a host that takes
  // its signals with sigwait.
  pthread_sigmask(SIG_BLOCK, &sigint, &previous);
  ASSERT_EQ(Start(), 0);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 1)), "Success");
  const auto start = std::chrono::steady_clock::now();
  client_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
