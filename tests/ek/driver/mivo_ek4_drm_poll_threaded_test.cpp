// The Ek event poll on a thread of its own that lets signals in (a host's thread, not
// one of the service's): a signal that cuts the wait short is waited through, and a
// stop posted meanwhile still arrives.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "tests/ek/driver/ek_poll_fixture.h"

namespace {

std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals.fetch_add(1); }

class EkPollThreadTest : public EkPollTest {
 protected:
  void SetUp() override {
    EkPollTest::SetUp();
    struct sigaction sa {};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &previous_int_);
    sigaction(SIGTERM, &sa, &previous_term_);
  }
  void TearDown() override {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
    EkPollTest::TearDown();
  }

  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

TEST_F(EkPollThreadTest, SignalsEndOnlyTheWaitAndTheStopStillArrives) {
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  notify_.queue_result = -ESHUTDOWN;
  std::atomic<bool> done{false};
  std::atomic<int> waits{0};
  std::atomic<bool> blocked_after{true};
  std::thread al([&] {
    int ret = 0;
    while ((ret = poll_->ProcessNextEvent()) == 0) waits.fetch_add(1);
    EXPECT_EQ(ret, -ESHUTDOWN);
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    blocked_after = sigismember(&now, SIGINT) == 1 || sigismember(&now, SIGTERM) == 1;
    done = true;
  });
  // Signals while the thread waits, or while it is between waits: neither may end it.
  const int start = g_signals.load();
  while (g_signals.load() - start < 20) {
    pthread_kill(al.native_handle(), g_signals.load() % 2 ? SIGINT : SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(done.load());
  SendVblank();
  WakeRing();
  al.join();
  EXPECT_FALSE(blocked_after.load());
  auto events = notify_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, kEventRespQueue);
}

}  // namespace
