// The one wait under every service thread: what it reports, what it drops, and that
// it never takes a signal from the host.

#include "core/mivo_event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "mivo_signal_block.h"
#include "tests/support/wait_until.h"

namespace {

constexpr short kReadable = POLLIN | POLLPRI;

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_end.Reset(fds[0]);
      write_end.Reset(fds[1]);
    }
  }
  MivoUniqueFd read_end;
  MivoUniqueFd write_end;
};

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(loop_.Init(), 0); }
  // One wait on a service thread of its own; result_ is 1 until it returns.
  void StartWaiter() {
    waiter_ = MivoStartThread([this] {
      waiting_ = true;
      result_ = loop_.Wait(-1);
    });
    ASSERT_TRUE(mivo_test::WaitUntil([this] { return waiting_.load(); }));
  }
  MivoEventLoop loop_;
  std::thread waiter_;
  std::atomic<bool> waiting_{false};
  std::atomic<int> result_{1};
};

// A descriptor that has nothing left but its end (or its failure, or no longer being
// open) is reported once and then left out, so the next wait blocks instead of
// returning at once; the loop never closes it.
TEST_F(EventLoopTest, AnEndedDescriptorIsReportedOnceThenDropped) {
  struct Case {
    const char* name;
    short expect;  // a bit the report carries
  };
  for (const Case& c :
       {Case{"hang-up", POLLHUP}, Case{"error", POLLERR}, Case{"invalid", POLLNVAL}}) {
    SCOPED_TRACE(c.name);
    Pipe quiet;  // first: the number closed below must stay unused
    Pipe dead;
    int fd = dead.read_end.Get();
    if (c.expect == POLLERR) {
      // The read end of a pipe reports POLLERR on its write end.
      fd = dead.write_end.Get();
      dead.read_end.Reset();
    } else if (c.expect == POLLHUP) {
      dead.write_end.Reset();
    } else {
      fd = dead.read_end.Release();
      close(fd);  // its owner closed it, the poll was not told
    }
    ASSERT_EQ(loop_.Add(3, quiet.read_end.Get(), kReadable), 0);
    ASSERT_EQ(loop_.Add(5, fd, kReadable), 0);
    ASSERT_EQ(loop_.Wait(1000), 1);
    EXPECT_EQ(loop_.events()[0].id, 5);
    EXPECT_EQ(loop_.events()[0].fd, fd);
    EXPECT_TRUE(loop_.events()[0].revents & c.expect) << loop_.events()[0].revents;
    EXPECT_TRUE(loop_.events()[0].dropped);
    EXPECT_FALSE(loop_.events()[0].Readable());
    EXPECT_EQ(loop_.Wait(0), 0);  // not again
    if (c.expect != POLLNVAL) {
      EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the loop closed a descriptor it does not own";
    }
    // The id given a descriptor again is waited on again.
    ASSERT_EQ(write(quiet.write_end.Get(), "x", 1), 1);
    ASSERT_EQ(loop_.Add(5, quiet.read_end.Get(), kReadable), 0);
    EXPECT_EQ(loop_.Wait(1000), 2);
    loop_.Remove(3);
    loop_.Remove(5);
  }
}

// Data still waiting beside a hang-up is read first: only the end without data drops.
TEST_F(EventLoopTest, AHangUpWithDataLeftIsReadableAndStays) {
  Pipe pipe;
  ASSERT_EQ(write(pipe.write_end.Get(), "x", 1), 1);
  pipe.write_end.Reset();
  ASSERT_EQ(loop_.Add(0, pipe.read_end.Get(), kReadable), 0);
  ASSERT_EQ(loop_.Wait(1000), 1);
  EXPECT_TRUE(loop_.events()[0].Readable());
  EXPECT_FALSE(loop_.events()[0].dropped);
  char byte;
  ASSERT_EQ(read(pipe.read_end.Get(), &byte, 1), 1);
  ASSERT_EQ(loop_.Wait(1000), 1);
  EXPECT_TRUE(loop_.events()[0].dropped);
}

// A wake with no source ready returns no event, once; the wait after it blocks again.
TEST_F(EventLoopTest, AWakeWithNoReadableEventReturnsNoEvent) {
  Pipe pipe;
  ASSERT_EQ(loop_.Add(0, pipe.read_end.Get(), kReadable), 0);
  loop_.Wake();
  loop_.Wake();
  EXPECT_EQ(loop_.Wait(1000), 0);
  EXPECT_EQ(loop_.Wait(0), 0);
  loop_.Enable(0, false);
  ASSERT_EQ(write(pipe.write_end.Get(), "x", 1), 1);
  EXPECT_EQ(loop_.Wait(0), 0);  // left out while disabled
  loop_.Enable(0, true);
  EXPECT_EQ(loop_.Wait(0), 1);
}

// A stop from another thread ends a wait in progress, and every later one.
TEST_F(EventLoopTest, AStopDuringTheWaitEndsItAndEveryLaterOne) {
  Pipe pipe;
  ASSERT_EQ(loop_.Add(0, pipe.read_end.Get(), kReadable), 0);
  StartWaiter();
  loop_.Stop();
  waiter_.join();
  EXPECT_EQ(result_.load(), -ESHUTDOWN);
  ASSERT_EQ(write(pipe.write_end.Get(), "x", 1), 1);
  EXPECT_EQ(loop_.Wait(-1), -ESHUTDOWN);
}

// SIGINT and SIGTERM sent to the process while a service thread waits are the host's:
// the wait goes on, and both are still pending for the host to take.
TEST_F(EventLoopTest, AProcessSignalDuringTheWaitStaysPendingForTheHost) {
  MivoSignalBlock host_blocks;  // as a host that takes its signals with sigwait
  Pipe pipe;
  ASSERT_EQ(loop_.Add(0, pipe.read_end.Get(), kReadable), 0);
  StartWaiter();
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  sigset_t pending;
  ASSERT_TRUE(mivo_test::WaitUntil([&] {
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 && sigismember(&pending, SIGTERM) == 1;
  }));
  EXPECT_EQ(result_.load(), 1);  // still waiting
  ASSERT_EQ(write(pipe.write_end.Get(), "x", 1), 1);
  waiter_.join();
  EXPECT_EQ(result_.load(), 1);
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  const timespec now{0, 0};
  EXPECT_EQ(sigtimedwait(&both, nullptr, &now), SIGINT);
  EXPECT_EQ(sigtimedwait(&both, nullptr, &now), SIGTERM);
}

// Only the sources in use are polled, so a wait works under a descriptor limit below
// the number of ids; ids beyond the last are refused.
TEST_F(EventLoopTest, TheDescriptorLimitCountsOnlyTheSourcesInUse) {
  EXPECT_EQ(loop_.Add(MivoEventLoop::kMaxSources, 0, kReadable), -EINVAL);
  EXPECT_EQ(loop_.Add(-1, 0, kReadable), -EINVAL);
  EXPECT_EQ(loop_.Add(0, -1, kReadable), -EINVAL);
  Pipe pipe;
  ASSERT_EQ(write(pipe.write_end.Get(), "x", 1), 1);
  ASSERT_EQ(loop_.Add(MivoEventLoop::kMaxSources - 1, pipe.read_end.Get(), kReadable), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(MivoEventLoop::kMaxSources / 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const int ready = loop_.Wait(1000);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(ready, 1);
  EXPECT_EQ(loop_.events()[0].id, MivoEventLoop::kMaxSources - 1);
}

// Events come back in id order, whatever order the descriptors were added in.
TEST_F(EventLoopTest, EventsComeInIdOrder) {
  Pipe a, b, c;
  ASSERT_EQ(loop_.Add(7, c.read_end.Get(), kReadable), 0);
  ASSERT_EQ(loop_.Add(1, a.read_end.Get(), kReadable), 0);
  ASSERT_EQ(loop_.Add(4, b.read_end.Get(), kReadable), 0);
  for (Pipe* p : {&c, &a, &b}) ASSERT_EQ(write(p->write_end.Get(), "x", 1), 1);
  ASSERT_EQ(loop_.Wait(1000), 3);
  EXPECT_EQ(loop_.events()[0].id, 1);
  EXPECT_EQ(loop_.events()[1].id, 4);
  EXPECT_EQ(loop_.events()[2].id, 7);
  loop_.Forget(b.read_end.Get());
  EXPECT_EQ(loop_.Fd(4), -1);
  EXPECT_EQ(loop_.Wait(0), 2);
}

}  // namespace
