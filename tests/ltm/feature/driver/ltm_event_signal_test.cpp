// A stop signal and the LTM event poll's wait: it ends the wait with -EINTR, the
// caller's mask is in force again afterwards, and a signal that arrived while the
// thread held it blocked outside the wait is not lost.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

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

TEST_F(LtmEventSignalTest, SigintDuringTheWaitGivesEintrWithTheMaskRestored) {
  std::atomic<bool> done{false};
  int result = 0;
  bool blocked_after = true;
  std::thread waiter([&] {
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    result = rig_.poll_->ProcessNextEvent();
    blocked_after = Blocked(SIGINT);
    done = true;
  });
  // The wait may not have begun yet: signal until it ends.
  for (int i = 0; i < 500 && !done; i++) {
    pthread_kill(waiter.native_handle(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiter.join();
  EXPECT_EQ(result, -EINTR);
  EXPECT_FALSE(blocked_after);
  EXPECT_TRUE(rig_.notify_.seen_.empty());
}

// A thread that keeps SIGINT blocked outside the wait: the signal sent while it was
// busy stays pending and ends the next wait at once.
TEST_F(LtmEventSignalTest, ASignalPendingBeforeTheWaitIsNotLost) {
  int result = 0;
  bool blocked_after = false;
  int pending_after = 1;
  std::thread waiter([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_kill(pthread_self(), SIGINT);  // arrives while "handling events"
    result = rig_.poll_->ProcessNextEvent();
    blocked_after = Blocked(SIGINT);
    sigset_t pending;
    sigpending(&pending);
    pending_after = sigismember(&pending, SIGINT);
  });
  waiter.join();
  EXPECT_EQ(result, -EINTR);
  EXPECT_TRUE(blocked_after);
  EXPECT_EQ(pending_after, 0);
  EXPECT_GE(g_signals.load(), 1);
}

// SIGTERM at its default action, blocked by the caller as a host that takes it with
// sigwait does: the wait does not let it in (it would end the process), it stays
// pending for the host, and the wait ends on the queue as usual.
TEST_F(LtmEventSignalTest, ASignalWithoutHandlerStaysWithTheCallersMask) {
  struct sigaction term {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &term), 0);
  ASSERT_EQ(term.sa_handler, SIG_DFL);
  int result = 1;
  int pending_after = 0;
  std::thread waiter([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_kill(pthread_self(), SIGTERM);
    result = rig_.poll_->ProcessNextEvent();
    sigset_t pending;
    sigpending(&pending);
    pending_after = sigismember(&pending, SIGTERM);
    int taken = 0;
    sigwait(&block, &taken);  // the host's part
  });
  // A ready queue ends the wait without looking at signals: wake it once it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(write(rig_.queue_[1], "x", 1), 1);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pending_after, 1);
}

}  // namespace
