/*
 * Drives the command ring and its wake pipe through a minimal derived context, from one thread and
 * from several. Post puts a record in the ring and, for a command, one byte in the pipe; Read
 * takes the record and its byte back, so the tests check the byte count beside the order of
 * records. SetUpQueue has to come first, which the fixture does before each of its tests. The rest
 * covers what surrounds the ring: reply texts, screen refresh, command names and who frees blocks
 * and descriptors.
 */
#include "core/mivo_feature_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

// The ring's indices, for tests that start at its edges.
struct MivoFeatureBaseTestPeer {
  // Moves both indices without touching the slots or the pipe, so it fits a ring that holds
  // nothing; equal indices mean empty.
  static void SetIndices(MivoFeatureBase& base, uint32_t read, uint32_t write) {
    MivoLockGuard lock(base.ring_mutex_);
    base.cmdread_ptr_ = read;
    base.cmdwrite_ptr_ = write;
  }
  static uint32_t WriteIndex(MivoFeatureBase& base) {
    MivoLockGuard lock(base.ring_mutex_);
    return base.cmdwrite_ptr_;
  }
};

namespace {

class TestContext : public MivoFeatureBase {
 public:
  int InitContext(const MivoInitFeature&) override { return SetUpQueue(); }
  void SetRefresher(std::shared_ptr<MivoScreenRefreshInft> r) { refresher_ = std::move(r); }
  void AllowRefresh(bool allow) { refresh_allowed_ = allow; }
  void SetIndices(uint32_t read, uint32_t write) {
    MivoFeatureBaseTestPeer::SetIndices(*this, read, write);
  }
  uint32_t WriteIndex() { return MivoFeatureBaseTestPeer::WriteIndex(*this); }
};

int PipeBytes(int fd) {
  // FIONREAD counts unread bytes without taking them; -1 keeps a failed ioctl from passing for an
  // empty pipe.
  int n = -1;
  EXPECT_EQ(ioctl(fd, FIONREAD, &n), 0);
  return n;
}

class FeatureBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ctx_.InitContext({}), 0); }
  TestContext ctx_;
};

TEST_F(FeatureBaseTest, RingHoldsOneHundredTwentySevenRecords) {
  LogCapture log;
  // Records 0 to 126 fill slots 0 to 126 and leave the write index at 127. One more would move it
  // to (127 + 1) % 128 = 0, equal to the read index, and a full ring would look empty, so one slot
  // stays free.
  for (uint32_t i = 0; i < 127; ++i) ASSERT_EQ(ctx_.Post(MivoMakePayload(kRiloOnCmd, i)), 0) << i;
  EXPECT_EQ(ctx_.Post(MivoMakePayload(kRiloOnCmd)), -EINVAL);
  EXPECT_TRUE(log.Contains("queue is full cmdwrite_ptr_ 127 cmdread_ptr_ 0"));
  EXPECT_EQ(PipeBytes(ctx_.GetReadHandle()), 127);

  MivoQueuePayload out{};
  bool empty = true;
  ASSERT_EQ(ctx_.Read(out, empty), 0);
  EXPECT_FALSE(empty);
  EXPECT_EQ(out.value, 0u);
  EXPECT_EQ(ctx_.Post(MivoMakePayload(kRiloOnCmd, 127)), 0);
}

TEST_F(FeatureBaseTest, WakeBytesCountCommandsOnly) {
  // Commands announce themselves; internal events are queued silently.
  const uint32_t posts[] = {kRiloOnCmd, kSuspendEvent, kEkOffCmd, kHistogramEvent, kMivoExitCmd};
  for (uint32_t cmd : posts) ASSERT_EQ(ctx_.Post(MivoMakePayload(cmd)), 0);
  EXPECT_EQ(PipeBytes(ctx_.GetReadHandle()), 3);

  std::vector<uint32_t> order;
  int bytes_after[5];
  for (int i = 0; i < 5; ++i) {
    MivoQueuePayload out{};
    bool empty = true;
    ASSERT_EQ(ctx_.Read(out, empty), 0);
    ASSERT_FALSE(empty);
    order.push_back(out.cmd);
    bytes_after[i] = PipeBytes(ctx_.GetReadHandle());
  }
  EXPECT_EQ(order, std::vector<uint32_t>(std::begin(posts), std::end(posts)));
  // Three bytes wait at first. Reading kRiloOnCmd leaves 2, kSuspendEvent takes none, kEkOffCmd
  // leaves 1, kHistogramEvent takes none and kMivoExitCmd leaves 0. A byte taken for an event
  // would be missing for a later command.
  EXPECT_EQ(std::vector<int>(bytes_after, bytes_after + 5), (std::vector<int>{2, 2, 1, 1, 0}));

  MivoQueuePayload out{};
  bool empty = false;
  EXPECT_EQ(ctx_.Read(out, empty), 0);
  EXPECT_TRUE(empty);
}

TEST_F(FeatureBaseTest, RefusesValuesNoRingAccepts) {
  // These lie at or beyond the edges of the named values: 1 is kMivoMsgPipe, 70 sits just below
  // kBackLightEvent at 71, and 78 is kMivoMsgMax.
  for (uint32_t cmd : {0u, 1u, 70u, 78u, 79u, 1000u}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(ctx_.Post(MivoMakePayload(cmd)), -EINVAL);
  }
  EXPECT_EQ(PipeBytes(ctx_.GetReadHandle()), 0);
}

TEST_F(FeatureBaseTest, WriteIndexWrapsAtTheEnd) {
  ctx_.SetIndices(127, 127);
  ASSERT_EQ(ctx_.Post(MivoMakePayload(kTezOnCmd, 5)), 0);
  EXPECT_EQ(ctx_.WriteIndex(), 0u);
  MivoQueuePayload out{};
  bool empty = true;
  ASSERT_EQ(ctx_.Read(out, empty), 0);
  EXPECT_EQ(out.cmd, static_cast<uint32_t>(kTezOnCmd));
  EXPECT_EQ(out.value, 5u);
}

TEST(FeatureBaseSetupTest, QueueMustBeSetUpOnce) {
  TestContext ctx;
  MivoQueuePayload out{};
  bool empty = false;
  EXPECT_EQ(ctx.Post(MivoMakePayload(kRiloOnCmd)), -EOPNOTSUPP);
  EXPECT_EQ(ctx.Read(out, empty), -EINVAL);
  EXPECT_EQ(ctx.GetReadHandle(), -1);
  ASSERT_EQ(ctx.SetUpQueue(), 0);
  // A second set-up is refused, so a poller that holds the first read handle does not lose its
  // pipe.
  EXPECT_EQ(ctx.SetUpQueue(), -EINVAL);
}

TEST(FeatureBaseSetupTest, PendingBlocksAreReleasedWithTheRing) {
  // Run under AddressSanitizer: a leak here would be a lost data block.
  TestContext ctx;
  ASSERT_EQ(ctx.SetUpQueue(), 0);
  MivoQueuePayload p = MivoMakePayload(kEkSetRoiCmd);
  // A successful Post hands the block to the ring. Neither record is read, so destroying the
  // context has to free both, an array and a std::string, each with its own form of delete.
  p.data = new uint32_t[6]();
  ASSERT_EQ(ctx.Post(p), 0);
  MivoQueuePayload text = MivoMakePayload(kEkInitCmd);
  text.data = new std::string(kMivoEkTextBlockSize, '\0');
  ASSERT_EQ(ctx.Post(text), 0);
}

TEST_F(FeatureBaseTest, RepliesAreBareTexts) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Reply leaves the descriptor open, so one can take several replies. They carry no terminator or
  // separator: 7 + 7 + 4 bytes arrive as one run of 18.
  ctx_.Reply(true, fds[0]);
  ctx_.Reply(false, fds[0]);
  ctx_.Reply("1024", fds[0]);
  char buf[64] = {};
  ssize_t n = read(fds[1], buf, sizeof(buf));
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "SuccessFailure1024");
  close(fds[1]);
  LogCapture log;
  ctx_.Reply(true, fds[0]);  // the client has gone: logged, no SIGPIPE
  EXPECT_TRUE(log.Contains("write failed fd"));
  close(fds[0]);
}

class CountingRefresher : public MivoScreenRefreshInft {
 public:
  int TriggerUpdate() override { return ++updates, result; }
  int ScreenRefreshControl(bool) override { return 0; }
  int updates = 0;
  int result = 0;
};

TEST_F(FeatureBaseTest, RefreshGoesToTheRefresherWhileAllowed) {
  LogCapture log;
  ctx_.RefreshScreen();
  EXPECT_TRUE(log.Contains("refresher not set"));
  auto refresher = std::make_shared<CountingRefresher>();
  ctx_.SetRefresher(refresher);
  ctx_.RefreshScreen();
  ctx_.AllowRefresh(false);
  ctx_.RefreshScreen();
  // Of the three calls so far one counts: the first had no refresher and the last was not allowed.
  EXPECT_EQ(refresher->updates, 1);
  ctx_.AllowRefresh(true);
  refresher->result = -1;
  ctx_.RefreshScreen();
  EXPECT_TRUE(log.Contains("screen refresher failed"));
}

TEST(MivoConvertCommandTest, NamesByValue) {
  // Values are picked at the sides of the gaps in the enum, such as 43 and 44 or 65 and 66; one in
  // a gap gets "InvalidMessage" and not a neighbour's name.
  struct Case {
    uint32_t value;
    const char* name;
  } cases[] = {
      {0, "InvalidMessage"},       {1, "kMivoMsgPipe"},    {2, "kRiloOnCmd"},
      {43, "kTezSupportCmd"},      {44, "InvalidMessage"}, {50, "InvalidMessage"},
      {51, "kKivDebugCmd"},        {57, "InvalidMessage"}, {61, "kMivoOffCmd"},
      {62, "InvalidMessage"},      {63, "InvalidMessage"}, {64, "kMivoExitCmd"},
      {65, "kAlsSourceDeadEvent"}, {66, "InvalidMessage"}, {70, "InvalidMessage"},
      {71, "kBackLightEvent"},     {77, "kEkAttBlEvent"},  {78, "kMivoMsgMax"},
      {79, "InvalidMessage"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(MivoFeatureBase::MivoConvertCommand(static_cast<MivoMsg>(c.value)), c.name)
        << c.value;
}

TEST(FeatureBaseThreadsTest, ManyProducersOneReader) {
  TestContext ctx;
  ASSERT_EQ(ctx.SetUpQueue(), 0);
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 500;
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        uint32_t cmd = (i % 2) ? kRiloOnCmd : kBackLightEvent;
        // The value is unique across producers, for example 2 * 500 + 3 = 1003, and serves as the
        // index into seen.
        while (ctx.Post(MivoMakePayload(cmd, p * kPerProducer + i)) != 0) {
          refused.fetch_add(1);
          usleep(100);  // ring full: let the reader drain it
        }
      }
    });
  }
  int received = 0;
  std::vector<bool> seen(kProducers * kPerProducer, false);
  while (received < kProducers * kPerProducer) {
    MivoQueuePayload out{};
    bool empty = true;
    ASSERT_EQ(ctx.Read(out, empty), 0);
    if (empty) {
      // As a context does: sleep on the wake pipe (internal events bring no byte,
      // hence the short time-out).
      pollfd pfd{ctx.GetReadHandle(), POLLIN, 0};
      poll(&pfd, 1, 1);
      continue;
    }
    ASSERT_FALSE(seen[out.value]);
    seen[out.value] = true;
    ++received;
  }
  for (auto& t : producers) t.join();
  // Half of the 2000 records were commands, so 1000 bytes went in; a rest here would mean that
  // bytes and records had come apart.
  EXPECT_EQ(PipeBytes(ctx.GetReadHandle()), 0);
}

}  // namespace

namespace {

// A record whose wake byte cannot be read is out of the ring all the same: it is
// answered "Failure" and its reply descriptor closed, not left behind.
TEST_F(FeatureBaseTest, ARecordTakenWhenThePipeReadFailsIsAnsweredAndReleased) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  MivoQueuePayload record = MivoMakePayload(kRiloOnCmd);
  record.reply_fd = sv[0];
  ASSERT_EQ(ctx_.Post(record), 0);
  const int pipe_fd = ctx_.GetReadHandle();
  char byte = 0;
  ASSERT_EQ(read(pipe_fd, &byte, 1), 1);  // the byte is gone: the next read fails
  // A blocking read of the empty pipe would hang the test; with O_NONBLOCK it fails with EAGAIN.
  ASSERT_EQ(fcntl(pipe_fd, F_SETFL, O_NONBLOCK), 0);
  MivoQueuePayload out{};
  bool empty = true;
  EXPECT_EQ(ctx_.Read(out, empty), -EAGAIN);
  char reply[16] = {};
  EXPECT_EQ(recv(sv[1], reply, sizeof(reply), MSG_DONTWAIT), 7);
  EXPECT_STREQ(reply, "Failure");
  // 0 is end of stream, which shows that sv[0] was closed; an open one would give -1 with EAGAIN.
  EXPECT_EQ(recv(sv[1], reply, sizeof(reply), MSG_DONTWAIT), 0) << "reply descriptor left open";
  close(sv[1]);
}

}  // namespace
