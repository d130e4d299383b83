// The Kiv event poll over the Kiv driver and a recording probe: a pipe as the
// context's ring, one end of a socket pair as the display driver's descriptor.

#include "kiv/driver/mivo_kiv_event_drm_imp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kiv/driver/kiv_drm_driver.h"
#include "log_capture.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_unique_fd.h"
#include "recording_probe.h"
#include "tests/support/pipe_end.h"
#include "tests/support/wait_until.h"

namespace {

struct Seen {
  MivoEventRespType type;
  uint32_t value;  // the u32 the data pointed at (0 for none)
  bool operator==(const Seen& o) const { return type == o.type && value == o.value; }
};

class RecordingNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& event) override {
    uint32_t value = 0;
    if (event.data != nullptr) memcpy(&value, event.data, sizeof(value));
    seen.push_back({event.type, value});
    if (event.type == kEventRespQueue && ring_fd >= 0) {
      char byte;
      while (read(ring_fd, &byte, 1) == 1) {
      }
    }
    return event.type == kEventRespQueue ? queue_result : 0;
  }
  std::vector<Seen> seen;
  int ring_fd = -1;
  int queue_result = 0;
};

// One private event as the display driver sends it; length states another length in
// its header, sent cuts or pads the bytes.
std::vector<uint8_t> Event(uint32_t type, std::vector<uint32_t> data, int length = -1,
                           int sent = -1) {
  std::vector<uint8_t> bytes(kDrmEventDataOffset + data.size() * 4, 0);
  uint32_t len = length < 0 ? static_cast<uint32_t>(bytes.size()) : static_cast<uint32_t>(length);
  memcpy(bytes.data(), &type, 4);
  memcpy(bytes.data() + 4, &len, 4);
  if (!data.empty()) memcpy(bytes.data() + kDrmEventDataOffset, data.data(), data.size() * 4);
  if (sent >= 0) bytes.resize(static_cast<size_t>(sent), 0);
  return bytes;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool FdOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

class KivEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(ring_, O_NONBLOCK), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, drm_), 0);
    probe_->drm_fd = drm_[0];
    notify_.ring_fd = ring_[0];
  }
  void TearDown() override {
    poll_.reset();
    for (int fd : {ring_[0], ring_[1], drm_[0], drm_[1]}) close(fd);
  }

  int Init() {
    return poll_->Init(ring_[0], {kKivPowerEvent, kKivBackLightEvent, kKivHistogramEvent});
  }
  int Enable(uint32_t count) {
    auto request = static_cast<MivoKivEventRequest>(count);
    return poll_->EnableNotifications(request);
  }
  void Wake() { ASSERT_EQ(write(ring_[1], "x", 1), 1); }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(drm_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  size_t Switches(bool value) const {
    size_t n = 0;
    for (auto param :
         {kProbeSetDisplayPowerEvents, kProbeSetDisplayBackLightEvent, kProbeSetDisplayHistEvent})
      for (const auto& c : probe_->CallsOf(param))
        if (c.data == std::vector<uint8_t>{static_cast<uint8_t>(value)}) ++n;
    return n;
  }
  bool DrmPending() const {
    struct pollfd p {
      drm_[0], POLLIN, 0
    };
    return ::poll(&p, 1, 0) == 1;
  }

  int ring_[2] = {-1, -1};
  int drm_[2] = {-1, -1};
  std::shared_ptr<RecordingProbe> probe_ = std::make_shared<RecordingProbe>();
  std::shared_ptr<KivDrmDriver> driver_ = std::make_shared<KivDrmDriver>(probe_);
  RecordingNotify notify_;
  std::unique_ptr<MivoKivEventDrmImp> poll_ =
      std::make_unique<MivoKivEventDrmImp>(&notify_, driver_);
};

TEST_F(KivEventTest, InitRefusals) {
  EXPECT_EQ(poll_->Init(-1, {}), -EINVAL);
  EXPECT_EQ(poll_->Init(ring_[0], {kKivPowerEvent, kKivPowerEvent, kKivPowerEvent, kKivPowerEvent,
                                   kKivPowerEvent}),
            -EINVAL);
  EXPECT_EQ(poll_->Init(ring_[0], {kKivQueueEvent}), -EINVAL);
  EXPECT_EQ(poll_->Init(ring_[0], {kKivEventSlots}), -EINVAL);
  MivoKivEventDrmImp no_notify(nullptr, driver_);
  EXPECT_EQ(no_notify.Init(ring_[0], {}), -EINVAL);
  MivoKivEventDrmImp no_driver(&notify_, nullptr);
  EXPECT_EQ(no_driver.Init(ring_[0], {}), -EINVAL);

  probe_->event_type = 0;  // not a DRM descriptor
  EXPECT_EQ(Init(), -EINVAL);
  probe_->event_type = kDrvEventTypeDrmFd;
  probe_->Fail(kProbeGetDisplayEventType, -EIO);
  EXPECT_EQ(Init(), -EINVAL);
  EXPECT_EQ(Enable(4), -EINVAL);  // still not initialised
  EXPECT_EQ(poll_->ProcessNextEvent(), -EINVAL);

  probe_->Heal(kProbeGetDisplayEventType);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(Init(), -EINVAL);
  EXPECT_TRUE(FdOpen(drm_[0]));  // a failed Init forgot the descriptors, closed none
}

// Each slot asks the driver for its own event.
TEST_F(KivEventTest, SlotsAskForPowerBacklightAndHistogram) {
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(probe_->Count(kProbeGetDisplayEventType), 3u);
  EXPECT_EQ(probe_->CallsOf(kProbeGetDisplayEventType)[0].size, sizeof(MivoDriverEventInfo));
}

TEST_F(KivEventTest, FirstWaitCoversTheRingOnly) {
  ASSERT_EQ(Init(), 0);
  Send(Event(kDrmEventHistogram, {5}));
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(notify_.seen, (std::vector<Seen>{{kEventRespQueue, 0}}));
  EXPECT_TRUE(DrmPending());
}

TEST_F(KivEventTest, EnableCountsChooseTheState) {
  struct Row {
    uint32_t count;
    size_t on_switches, off_switches;
  };
  // From Off: 2 to 4 switch the driver's events on; 0, 1 and 5 keep them off.
  const Row rows[] = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {2, 3, 0}, {3, 3, 0}, {4, 3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    MivoKivEventDrmImp poll(&notify_, driver_);
    ASSERT_EQ(poll.Init(ring_[0], {kKivHistogramEvent}), 0);
    probe_->Clear();
    auto request = static_cast<MivoKivEventRequest>(row.count);
    EXPECT_EQ(poll.EnableNotifications(request), 0);
    EXPECT_EQ(Switches(true), row.on_switches);
    EXPECT_EQ(Switches(false), row.off_switches);
  }
}

TEST_F(KivEventTest, EnableTwiceSwitchesOnceAndOneSwitchesOff) {
  ASSERT_EQ(Init(), 0);
  probe_->Clear();
  EXPECT_EQ(Enable(4), 0);
  EXPECT_EQ(Enable(4), 0);
  EXPECT_EQ(Switches(true), 3u);
  EXPECT_EQ(Enable(1), 0);
  EXPECT_EQ(Enable(1), 0);
  EXPECT_EQ(Switches(false), 3u);
}

// A failed switch puts back what it changed and keeps the old slot set.
TEST_F(KivEventTest, FailedEnableRollsBackAndKeepsTheRingOnly) {
  ASSERT_EQ(Init(), 0);
  probe_->Clear();
  probe_->Fail(kProbeSetDisplayHistEvent, -EIO);
  EXPECT_EQ(Enable(4), 0);
  EXPECT_EQ(probe_->CallsOf(kProbeSetDisplayPowerEvents).size(), 2u);
  EXPECT_EQ(probe_->CallsOf(kProbeSetDisplayPowerEvents)[1].data, std::vector<uint8_t>{0});
  EXPECT_EQ(probe_->CallsOf(kProbeSetDisplayBackLightEvent)[1].data, std::vector<uint8_t>{0});
  EXPECT_EQ(probe_->Count(kProbeSetDisplayHistEvent), 1u);  // the failed one is not undone
  Send(Event(kDrmEventHistogram, {5}));
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_TRUE(DrmPending());

  probe_->Heal(kProbeSetDisplayHistEvent);
  EXPECT_EQ(Enable(4), 0);  // still Off, so it switches on now
  probe_->Clear();
  probe_->Fail(kProbeSetDisplayPowerEvents, -EIO);
  EXPECT_EQ(Enable(1), 0);
  EXPECT_EQ(probe_->CallsOf(kProbeSetDisplayHistEvent).size(), 2u);
  EXPECT_EQ(probe_->CallsOf(kProbeSetDisplayHistEvent)[1].data, std::vector<uint8_t>{1});
}

TEST_F(KivEventTest, TwoEventsInOneReadArriveInOrder) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  Send(Join({Event(kDrmEventHistogram, {41}), Event(kDrmEventBacklight, {200})}));
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(notify_.seen,
            (std::vector<Seen>{{kEventRespHistogram, 41}, {kEventRespBackLight, 200}}));
}

TEST_F(KivEventTest, PowerDataChoosesSuspendOrResume) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  Send(Join({Event(kDrmEventPower, {0}), Event(kDrmEventPower, {1})}));
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(notify_.seen, (std::vector<Seen>{{kEventRespSuspend, 0}, {kEventRespResume, 1}}));
}

TEST_F(KivEventTest, AReadShorterThanAHeaderIsRefused) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  Send({1, 2, 3, 4});
  EXPECT_EQ(poll_->ProcessNextEvent(), -EINVAL);
  EXPECT_TRUE(notify_.seen.empty());
}

// What one read holds, and what reaches the context: the walk stops at an event it
// cannot frame, and an event whose data cannot hold its u32 is dropped.
TEST_F(KivEventTest, EventWalkChecksEveryLength) {
  const auto hist = Event(kDrmEventHistogram, {7});
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    std::vector<Seen> seen;
  };
  const std::vector<Row> rows = {
      {"length 0", Join({Event(kDrmEventBacklight, {9}, 0), hist}), -EINVAL, {}},
      {"length below the header",
       Join({hist, Event(kDrmEventBacklight, {9}, 4), hist}),
       -EINVAL,
       {{kEventRespHistogram, 7}}},
      {"length past the read",
       Join({hist, Event(kDrmEventBacklight, {9}, 200)}),
       -EINVAL,
       {{kEventRespHistogram, 7}}},
      {"backlight without data",
       Join({Event(kDrmEventBacklight, {}), hist}),
       0,
       {{kEventRespHistogram, 7}}},
      {"power with two bytes",
       Join({Event(kDrmEventPower, {0}, 42, 42), hist}),
       0,
       {{kEventRespHistogram, 7}}},
      {"histogram with no data", Event(kDrmEventHistogram, {}), -EINVAL, {}},
      {"unknown event skipped",
       Join({Event(0x80000005u, {1}), hist}),
       0,
       {{kEventRespHistogram, 7}}},
      {"vblank skipped", Join({Event(1, {1, 2, 3, 4}), hist}), 0, {{kEventRespHistogram, 7}}},
      {"header only, below the request copy",
       Join({Event(kDrmEventPower, {}, 8, 8), hist}),
       0,
       {{kEventRespHistogram, 7}}},
  };
  ASSERT_EQ(Init(), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    notify_.seen.clear();
    EXPECT_EQ(poll_->HandleDrmEvents(row.bytes.data(), row.bytes.size()), row.result);
    EXPECT_EQ(notify_.seen, row.seen);
  }
}

// A descriptor that hung up stays readable and one whose reads fail keeps failing:
// each is reported once and leaves the wait, while the ring, and so the stop, still
// works. An empty record is only an empty read: the descriptor stays in the wait.
struct DeadFdCase {
  const char* name;
  void (*kill)(int fd, int peer);
  int result;
  const char* line;
  bool dropped;
};

const DeadFdCase kDeadFdCases[] = {
    {"HungUp", [](int, int peer) { ASSERT_EQ(shutdown(peer, SHUT_RDWR), 0); }, 0, "len is zero",
     true},
    {"ReadsFail",
     [](int fd, int) {
       MivoUniqueFd dir(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       ASSERT_EQ(dup2(dir.Get(), fd), fd);
     },
     -EISDIR, "read failed errno 21", true},
    {"EmptyRecord", [](int, int peer) { ASSERT_EQ(write(peer, "", 0), 0); }, 0, "len is zero",
     false},
    // Nothing to read at all: reported once, and nothing runs; before, every later wait
    // came back at once.
    {"HangUpOnly", [](int fd, int) { ReplaceWithPipeEnd(fd, 0); }, 1, "Unhandled event events 10",
     true},
    {"Error", [](int fd, int) { ReplaceWithPipeEnd(fd, 1); }, 1, "Unhandled event events 8", true},
    {"Invalid", [](int fd, int) { ASSERT_EQ(close(fd), 0); }, 1, "Unhandled event events 20", true},
};

void PrintTo(const DeadFdCase& c, std::ostream* os) { *os << c.name; }

class KivEventDeadFdTest : public KivEventTest, public ::testing::WithParamInterface<DeadFdCase> {
 protected:
  LogCapture log_;
};

TEST_P(KivEventDeadFdTest, IsReportedOnceAndLeavesTheWait) {
  const DeadFdCase& c = GetParam();
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  c.kill(drm_[0], drm_[1]);
  EXPECT_EQ(poll_->ProcessNextEvent(), c.result);
  EXPECT_EQ(log_.Count(c.line), 1u);
  EXPECT_EQ(log_.Count("no longer polled"), c.dropped ? 1u : 0u);
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(log_.Count(c.line), 1u);
  EXPECT_EQ(notify_.seen, (std::vector<Seen>{{kEventRespQueue, 0}}));
  if (!c.dropped) {
    Send(Event(kDrmEventBacklight, {9}));
    EXPECT_EQ(poll_->ProcessNextEvent(), 0);
    EXPECT_EQ(notify_.seen.back(), (Seen{kEventRespBackLight, 9}));
  }
  notify_.queue_result = -ESHUTDOWN;
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), -ESHUTDOWN);
}

INSTANTIATE_TEST_SUITE_P(Kiv, KivEventDeadFdTest, ::testing::ValuesIn(kDeadFdCases),
                         [](const ::testing::TestParamInfo<DeadFdCase>& param) {
                           return std::string(param.param.name);
                         });

// The context's ring dies under the wait: its write end closed (with or without a
// wake byte left in it) or its read end failing. Nothing could reach the thread
// again, so the poll ends it with one line; before, it went on waiting on the driver
// and the context's stop hung.
class KivEventDeadRingTest : public KivEventTest,
                             public ::testing::WithParamInterface<DeadRingCase> {
 protected:
  LogCapture log_;
};

TEST_P(KivEventDeadRingTest, EndsTheThreadWithOneLine) {
  const DeadRingCase& c = GetParam();
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  ExpectTheRingsEnd(c, ring_, *poll_, log_);
}

INSTANTIATE_TEST_SUITE_P(Kiv, KivEventDeadRingTest, ::testing::ValuesIn(kDeadRingCases),
                         DeadRingName);

TEST_F(KivEventTest, ShutdownFromTheRingSkipsTheDriverSlot) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  notify_.queue_result = -ESHUTDOWN;
  Send(Event(kDrmEventHistogram, {5}));
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), -ESHUTDOWN);
  EXPECT_EQ(notify_.seen, (std::vector<Seen>{{kEventRespQueue, 0}}));
  EXPECT_TRUE(DrmPending());
}

TEST_F(KivEventTest, QueueFailureIsReturned) {
  ASSERT_EQ(Init(), 0);
  notify_.queue_result = -EIO;
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), -EIO);
}

// The driver descriptor is the probe's: the poll forgets it and never closes it.
TEST_F(KivEventTest, DeinitAndDestructionCloseNoDescriptor) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Enable(4), 0);
  EXPECT_EQ(poll_->Deinit(), 0);
  EXPECT_EQ(poll_->ProcessNextEvent(), -EINVAL);
  EXPECT_EQ(Enable(4), -EINVAL);
  EXPECT_TRUE(FdOpen(drm_[0]));
  EXPECT_TRUE(FdOpen(ring_[0]));
  ASSERT_EQ(Init(), 0);  // a second life over the same descriptors
  Wake();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  poll_.reset();
  EXPECT_TRUE(FdOpen(drm_[0]));
  EXPECT_TRUE(FdOpen(ring_[0]));
}

// ---- Signals: the wait lets none in ---------------------------------------------------

std::atomic<int> g_sigint_count{0};
void CountSigint(int) { g_sigint_count.fetch_add(1); }

class KivEventSignalTest : public KivEventTest {
 protected:
  void SetUp() override {
    KivEventTest::SetUp();
    g_sigint_count = 0;
    struct sigaction action {};
    action.sa_handler = CountSigint;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &action, &previous_), 0);
  }
  void TearDown() override {
    sigaction(SIGINT, &previous_, nullptr);
    KivEventTest::TearDown();
  }
  struct sigaction previous_ {};
};

TEST_F(KivEventSignalTest, AThreadThatBlocksTheSignalIsNotInterrupted) {
  ASSERT_EQ(Init(), 0);
  std::atomic<int> result{1};
  std::atomic<bool> still_blocked{false}, pending{false};
  std::atomic<bool> sent{false};
  std::thread waiter([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_kill(pthread_self(), SIGINT);
    sent = true;
    result = poll_->ProcessNextEvent();
    sigset_t now, waiting;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    sigpending(&waiting);
    still_blocked = sigismember(&now, SIGINT) == 1;
    pending = sigismember(&waiting, SIGINT) == 1;
    int sig = 0;
    sigwait(&block, &sig);  // take it, so it never reaches another thread
  });
  EXPECT_TRUE(mivo_test::WaitUntil([&] { return sent.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Wake();
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(still_blocked.load());
  EXPECT_TRUE(pending.load());
  EXPECT_EQ(g_sigint_count.load(), 0);
}

}  // namespace
