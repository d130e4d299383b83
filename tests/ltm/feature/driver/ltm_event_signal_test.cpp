// Signals and the LTM event poll's wait: they are the host's, and the wait never lets
// one in; the thread is stopped through its queue.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "mivo_signal_block.h"
#include "tests/ltm/feature/driver/ltm_event_rig.h"

namespace {

std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals++; }

class LtmEventSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
    ASSERT_EQ(rig_.Init({kLtmQueueEvent, kLtmHistogramEvent}), 0);
    ASSERT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmQueueEvent}), 0);
  }
  void TearDown() override { sigaction(SIGINT, &previous_, nullptr); }

  struct sigaction previous_ {};
  LtmEventRig rig_;
};

bool Blocked(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

// SIGINT (with a handler) and SIGTERM (at its default action) pending at a service
// thread, which keeps every signal blocked: the wait lets neither in, both stay pending
// for the host, and the wait ends on the queue as usual.
TEST_F(LtmEventSignalTest, TheWaitLetsNoSignalIn) {
  int result = -1;
  bool pending_int = false, pending_term = false, still_blocked = false;
  std::thread waiter = MivoStartThread([&] {
    pthread_kill(pthread_self(), SIGINT);
    pthread_kill(pthread_self(), SIGTERM);
    result = rig_.poll_->ProcessNextEvent();
    sigset_t pending;
    sigpending(&pending);
    pending_int = sigismember(&pending, SIGINT) == 1;
    pending_term = sigismember(&pending, SIGTERM) == 1;
    still_blocked = Blocked(SIGINT) && Blocked(SIGTERM);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    for (int taken = 0, n = 0; n < 2; ++n) sigwait(&both, &taken);  // the host's part
  });
  ASSERT_EQ(write(rig_.queue_[1], "x", 1), 1);
  waiter.join();
  EXPECT_GE(result, 0);
  EXPECT_TRUE(pending_int);
  EXPECT_TRUE(pending_term);
  EXPECT_TRUE(still_blocked);
  EXPECT_EQ(g_signals.load(), 0);
}

}  // namespace
