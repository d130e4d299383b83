// The Ek event poll: decoding of the display driver's events, the ring, which slots a
// wait covers, the switching of the driver's event delivery, and set-up failures.

#include "tests/ek/driver/ek_poll_fixture.h"
#include "tests/support/pipe_end.h"

namespace {

using Ev = RecordingNotify::Event;

// Drives the Ek event poll from a test's own thread, one ProcessNextEvent call per wait, and
// checks three outlets: the notifications recorded in notify_, the lines in log_, and the feature
// writes recorded by the simulated driver. Most tests follow one order: InitPoll, Enable with a
// slot count, queue bytes or wake the ring, then process. A count of 4 or 5 lets driver events in,
// while 1 leaves the ring alone. Input has to be queued before the call, since the same thread
// both sends and waits. SysfsEventDriver wraps the normal driver to steer set-up down its sysfs
// and failure paths.
struct DecodeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  MivoEventRespType type;
  bool has_data;
  uint32_t value;
};

// The values are picked to show that the payload is carried over whole: 0x12345 needs more than 16
// bits, so a narrowed copy would arrive as 0x2345. Power is the one event whose value also selects
// the type, 0 giving suspend and 1 resume. Vblank has no payload to pass on, hence has_data false.
TEST_F(EkPollTest, EachDriverEventReachesTheContextWithItsU32) {
  const DecodeCase cases[] = {
      {"power off", U32Event(kDrmEventPower, 0), kEventRespSuspend, true, 0},
      {"power on", U32Event(kDrmEventPower, 1), kEventRespResume, true, 1},
      {"backlight", U32Event(kDrmEventBacklight, 200), kEventRespBackLight, true, 200},
      {"attenuated", U32Event(kDrmEventEkBacklight, 0x12345), kEventRespAttBackLight, true,
       0x12345},
      {"vblank", Vblank(), kEventRespVsync, false, 0},
  };
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps the events of earlier cases, so each case measures growth from here
    // rather than an absolute size.
    size_t before = notify_.Events().size();
    Send(c.bytes);
    EXPECT_EQ(poll_->ProcessNextEvent(), 0);
    auto events = notify_.Events();
    // Has to be an ASSERT: back() below would read an empty vector, or the previous case's event,
    // if nothing had arrived.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().type, c.type);
    EXPECT_EQ(events.back().has_data, c.has_data);
    EXPECT_EQ(events.back().value, c.value);
  }
}

TEST_F(EkPollTest, EventsOfOneReadArriveInBufferOrder) {
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  std::vector<uint8_t> bytes = U32Event(kDrmEventPower, 1);
  // The unknown record sits between two good ones, so reaching the vblank proves that the walk
  // steps over it by its length instead of stopping.
  auto unknown = U32Event(0x80000005u, 7);  // not one of ours: skipped
  auto vblank = Vblank();
  bytes.insert(bytes.end(), unknown.begin(), unknown.end());
  bytes.insert(bytes.end(), vblank.begin(), vblank.end());
  Send(bytes);
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  auto events = notify_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, kEventRespResume);
  EXPECT_EQ(events[1].type, kEventRespVsync);
  EXPECT_FALSE(events[1].has_data);
  // The type is logged as a signed int: 0x80000005 is 2147483653, and less 2^32 that is
  // -2147483643.
  EXPECT_TRUE(log_.Contains("invalid event -2147483643"));
}

// Every case runs over real buffers: under AddressSanitizer a read past the bytes
// that arrived fails the test.
TEST_F(EkPollTest, BadLengthsStopTheWalkWithAnError) {
  // Each bad buffer starts as a well-formed event and has the length field at byte 4 overwritten,
  // so the length is the one thing wrong with it.
  auto power = U32Event(kDrmEventPower, 1);
  auto below_header = power;
  uint32_t four = 4;
  memcpy(below_header.data() + 4, &four, 4);
  auto past_read = power;
  uint32_t long_length = 200;
  memcpy(past_read.data() + 4, &long_length, 4);
  // A length of 8 covers exactly the header and matches the bytes sent, so the general length
  // check passes. The refusal has to come from the backlight decoding, which finds nothing after
  // the header and reports -22, that is -EINVAL.
  auto header_only = Event(kDrmEventBacklight, nullptr, 0);
  uint32_t eight = 8;
  memcpy(header_only.data() + 4, &eight, 4);
  header_only.resize(8);
  std::vector<uint8_t> good_then_bad = Vblank();
  // The vblank record takes 32 bytes, which is why the bad length is reported at offset 32. The
  // good event ahead of it is still notified, so an error return does not mean that nothing was
  // delivered.
  good_then_bad.insert(good_then_bad.end(), below_header.begin(), below_header.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t notified;
    const char* line;
  } cases[] = {
      {"four bytes", {1, 0, 0, 0}, 0, "len 4 exp 8"},
      {"length below the header", below_header, 0, "invalid event length at offset 0"},
      {"length past the bytes read", past_read, 0, "invalid event length at offset 0"},
      {"no room for the request copy", header_only, 0, "failed to get BL event ret -22"},
      {"a good event, then a bad one", good_then_bad, 1, "invalid event length at offset 32"},
  };
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = notify_.Events().size();
    // Two cases expect the same text at offset 0, so without clearing the log the second could
    // pass on the first one's line.
    log_.Clear();
    Send(c.bytes);
    EXPECT_EQ(poll_->ProcessNextEvent(), -EBADMSG);
    EXPECT_EQ(notify_.Events().size(), before + c.notified);
    EXPECT_TRUE(log_.Contains(c.line));
  }
}

TEST_F(EkPollTest, RingWakeNotifiesTheContextAndShutdownStopsTheWait) {
  ASSERT_EQ(InitPoll(), 0);
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  ASSERT_EQ(notify_.Events().size(), 1u);
  EXPECT_EQ(notify_.Events()[0].type, kEventRespQueue);

  // The context ends its thread: the DRM slot of the same wait is not handled.
  ASSERT_EQ(Enable(4), 0);
  // The recorder returns this from the queue notification, standing in for a context that wants
  // its thread to end; the poll must hand the same code back to its caller.
  notify_.queue_result = -ESHUTDOWN;
  Send(U32Event(kDrmEventPower, 0));
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), -ESHUTDOWN);
  // Two events in total, both from the ring: the power event was readable in the same wait, but
  // the ring is handled first and its result ends the pass.
  EXPECT_EQ(notify_.Events().size(), 2u);
  EXPECT_TRUE(log_.Contains("Shutdown notification quit processing"));
}

// poll() writes revents just for the slots it is given, so after narrowing to the ring the DRM
// slot still holds POLLIN from the earlier wait. Acting on that stale value would read the
// backlight event here and record a third notification.
TEST_F(EkPollTest, RingOnlyWaitNeverLooksAtTheDriversSlots) {
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  SendVblank();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);  // the DRM slot returned POLLIN in this wait
  ASSERT_EQ(Enable(1), 0);
  Send(U32Event(kDrmEventBacklight, 5));
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  auto events = notify_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, kEventRespQueue);
  // Widening the wait again finds the event that waited in the descriptor.
  ASSERT_EQ(Enable(4), 0);
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(notify_.Events().back().type, kEventRespBackLight);
}

// A descriptor that hung up stays readable and one whose reads fail keeps failing:
// each is reported once and leaves the wait, while the ring, and so the stop, still
// works. An empty record is only an empty read: the descriptor stays in the wait.
struct DeadFdCase {
  const char* name;
  // Breaks the descriptor under its existing number, so the poll goes on holding a number that is
  // open but behaves differently.
  void (*kill)(int fd);
  const char* line;
  // True when the descriptor must leave the wait, which the test recognises by a single "no longer
  // polled" line.
  bool dropped;
};

const DeadFdCase kDeadFdCases[] = {
    {"HungUp", [](int fd) { ASSERT_EQ(simdrm::HangUp(fd), 0); }, "len is zero", true},
    {"ReadsFail",
     [](int fd) {
       // read() on a directory fails with EISDIR although poll() calls it readable, so this gives
       // a lasting read error. dup2 puts the directory at the same descriptor number, and dir then
       // closes its own copy.
       MivoUniqueFd dir(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       ASSERT_EQ(dup2(dir.Get(), fd), fd);
     },
     "len -1 exp 8", true},
    {"EmptyRecord", [](int fd) { ASSERT_EQ(simdrm::WriteEvent(fd, nullptr, 0), 0); }, "len is zero",
     false},
    // Nothing to read at all: before, the wait's positive count ended "AL_THREAD".
    {"HangUpOnly", [](int fd) { ReplaceWithPipeEnd(fd, 0); }, "Unhandled event events 10", true},
    {"Error", [](int fd) { ReplaceWithPipeEnd(fd, 1); }, "Unhandled event events 8", true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DeadFdCase; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const DeadFdCase& c, std::ostream* os) { *os << c.name; }

class EkPollDeadFdTest : public EkPollTest, public ::testing::WithParamInterface<DeadFdCase> {};

TEST_P(EkPollDeadFdTest, IsReportedOnceAndLeavesTheWait) {
  const DeadFdCase& c = GetParam();
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  // Done after Enable, so the descriptor was healthy when it joined the wait and dies while in
  // use.
  c.kill(DrmFd());
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(log_.Count(c.line), 1u);
  EXPECT_EQ(log_.Count("no longer polled"), c.dropped ? 1u : 0u);
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  // Still one line after a second wait: a dropped descriptor that stayed in the set would be ready
  // again at once and log a second time.
  EXPECT_EQ(log_.Count(c.line), 1u);
  ASSERT_FALSE(notify_.Events().empty());
  EXPECT_EQ(notify_.Events().back().type, kEventRespQueue);
  // EmptyRecord has to show the opposite as well: the descriptor still delivers, so a vblank sent
  // now comes through.
  if (!c.dropped) {
    SendVblank();
    EXPECT_EQ(poll_->ProcessNextEvent(), 0);
    EXPECT_EQ(notify_.Events().back().type, kEventRespVsync);
  }
  notify_.queue_result = -ESHUTDOWN;
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), -ESHUTDOWN);
}

INSTANTIATE_TEST_SUITE_P(Ek, EkPollDeadFdTest, ::testing::ValuesIn(kDeadFdCases),
                         [](const ::testing::TestParamInfo<DeadFdCase>& param) {
                           // Becomes part of the test name, where GoogleTest allows letters,
                           // digits and underscores but no spaces. That is why these names are
                           // written like HungUp, unlike the SCOPED_TRACE names elsewhere.
                           return std::string(param.param.name);
                         });

// The context's ring dies under the wait: its write end closed (with or without a
// wake byte left in it) or its read end failing. Nothing could reach AL_THREAD again,
// so the poll ends it with one line; before, it went on waiting on the driver and the
// context's destructor never got its thread back.
class EkPollDeadRingTest : public EkPollTest, public ::testing::WithParamInterface<DeadRingCase> {};

TEST_P(EkPollDeadRingTest, EndsTheThreadWithOneLine) {
  const DeadRingCase& c = GetParam();
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(4), 0);
  ExpectTheRingsEnd(c, ring_, *poll_, log_);
}

INSTANTIATE_TEST_SUITE_P(Ek, EkPollDeadRingTest, ::testing::ValuesIn(kDeadRingCases), DeadRingName);

const uint32_t kPower = vdx::kFeaturePowerEvent;
const uint32_t kBacklight = vdx::kFeatureBacklightEvent;
const uint32_t kAtt = vdx::kFeatureEkAttBlEvent;

// Registrations are compared as an ordered list, so the switching order is part of the contract:
// power, backlight, then attenuated backlight, for on and off alike. Events change on a step
// between off and on; going from 4 to 5 while on writes nothing, whereas 4, 1, 5 registers all
// three. A count of 7 acts like 1 and switches off what was on.
TEST_F(EkPollTest, EnableSwitchesTheDriversEventsByCount) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
    std::vector<Registration> registrations;
  } cases[] = {
      {"four twice", {4, 4}, {{kPower, 1}, {kBacklight, 1}}},
      {"five after four adds nothing", {4, 5}, {{kPower, 1}, {kBacklight, 1}}},
      {"five", {5}, {{kPower, 1}, {kBacklight, 1}, {kAtt, 1}}},
      {"four, off, five",
       {4, 1, 5},
       {{kPower, 1},
        {kBacklight, 1},
        {kPower, 0},
        {kBacklight, 0},
        {kPower, 1},
        {kBacklight, 1},
        {kAtt, 1}}},
      {"seven is ring only", {4, 7}, {{kPower, 1}, {kBacklight, 1}, {kPower, 0}, {kBacklight, 0}}},
      {"one while off", {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh poll starts with its events off, whatever the last case left. The old one is
    // destroyed by this assignment, before ClearCalls, so anything it writes on the way out is not
    // counted.
    poll_ = std::make_unique<MivoEk4DrmPoll>(&notify_, driver_);
    host_.ClearCalls();
    ASSERT_EQ(InitPoll(), 0);
    for (uint32_t count : c.counts) EXPECT_EQ(Enable(count), 0);
    EXPECT_EQ(Registrations(), c.registrations);
    // Comes after the comparison, so the switch-off it causes stays out of the expected list.
    Enable(1);
  }
}

TEST_F(EkPollTest, FailedEnableRollsBackAndKeepsTheRingOnlyWait) {
  // Fails every backlight write and lets the others pass, which places the failure after power has
  // already been registered.
  host_.SetHook(vdx::kOpSetFeature, [](void* payload, uint32_t) {
    vdx::MivoFeaturePayload f;
    memcpy(&f, payload, sizeof(f));
    return f.feature_id == vdx::kFeatureBacklightEvent ? -EIO : 0;
  });
  ASSERT_EQ(InitPoll(), 0);
  // Enable reports success even so; the failure shows in the log, with -EIO as -5, and in the wait
  // staying ring-only.
  EXPECT_EQ(Enable(4), 0);
  EXPECT_TRUE(log_.Contains("failed to set events 4 ret -5"));
  // The refused backlight write is recorded too, but the rollback undoes power alone, since
  // backlight never took effect.
  EXPECT_EQ(Registrations(),
            (std::vector<Registration>{{kPower, 1}, {kBacklight, 1}, {kPower, 0}}));
  // Still waiting on the ring alone.
  SendVblank();
  // Both descriptors are ready now, and a single queue event proves that the vblank was left
  // unread.
  WakeRing();
  EXPECT_EQ(poll_->ProcessNextEvent(), 0);
  ASSERT_EQ(notify_.Events().size(), 1u);
  EXPECT_EQ(notify_.Events()[0].type, kEventRespQueue);
}

TEST_F(EkPollTest, DeinitSwitchesTheEventsOffAndLeavesTheProbesDescriptorOpen) {
  ASSERT_EQ(InitPoll(), 0);
  ASSERT_EQ(Enable(5), 0);
  host_.ClearCalls();
  // Taken while the poll is running, so an equal count after Deinit shows that the poll merely
  // borrows the DRM descriptor from the probe.
  const size_t open = simdrm::OpenDescriptors();
  EXPECT_EQ(poll_->Deinit(), 0);
  EXPECT_EQ(Registrations(), (std::vector<Registration>{{kPower, 0}, {kBacklight, 0}, {kAtt, 0}}));
  EXPECT_EQ(simdrm::OpenDescriptors(), open);
  EXPECT_EQ(poll_->ProcessNextEvent(), -EINVAL);
  EXPECT_EQ(Enable(4), -EINVAL);
  // Initialised again after Deinit, the poll works as new.
  ASSERT_EQ(InitPoll(), 0);
  // The poll goes before the probe closes, so its teardown still finds the borrowed descriptor
  // open. The count then falls to 0 through the probe's Close.
  poll_.reset();
  EXPECT_EQ(probe_->Close(), 0);
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

TEST_F(EkPollTest, InitRefusesBadArguments) {
  std::vector<MivoEkEventRequest> six(6, kEkPowerStateEvent);
  EXPECT_EQ(poll_->Init(-1, {}), -EINVAL);
  EXPECT_EQ(poll_->Init(ring_[0], six), -EINVAL);
  // The ring comes in as the first argument, so asking for the queue event in the list is refused,
  // as is the enum's end marker below.
  EXPECT_EQ(poll_->Init(ring_[0], {kEkQueueEvent}), -EINVAL);
  EXPECT_EQ(poll_->Init(ring_[0], {kEkEventMax}), -EINVAL);
  MivoEk4DrmPoll no_notify(nullptr, driver_);
  EXPECT_EQ(no_notify.Init(ring_[0], {}), -EINVAL);
  MivoEk4DrmPoll no_driver(&notify_, nullptr);
  EXPECT_EQ(no_driver.Init(ring_[0], {}), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid params notify_"));
  // The refused calls above must leave the poll uninitialised, or this would fail as the repeated
  // Init after it does.
  ASSERT_EQ(InitPoll(), 0);
  EXPECT_EQ(InitPoll(), -EINVAL);
}

// Answers the event-type query for one event from a sysfs node, or fails it.
class SysfsEventDriver : public MivoDriverInterface<MivoEkDriverParamType> {
 public:
  SysfsEventDriver(std::shared_ptr<MivoDriverInterface<MivoEkDriverParamType>> inner,
                   MivoDriverEvent event, std::string node)
      : inner_(std::move(inner)), event_(event), node_(std::move(node)) {}
  int Open(MivoDisplayType d) override { return inner_->Open(d); }
  int Close() override { return inner_->Close(); }
  int SetParams(MivoEkDriverParamType p, void* payload) override {
    return inner_->SetParams(p, payload);
  }
  int GetParams(MivoEkDriverParamType p, void* payload) override {
    // The inner driver answers first, so other queries pass through unchanged and two wrappers can
    // be nested, each altering one event.
    int ret = inner_->GetParams(p, payload);
    auto* info = static_cast<MivoDriverEventInfo*>(static_cast<MivoProbePayload*>(payload)->data);
    // The parameter is tested before info->event is read, because other queries need not carry a
    // MivoDriverEventInfo.
    if (p != kEkDrvEventType || info->event != event_) return ret;
    if (node_.empty()) return -EIO;
    info->event_type = 0;
    info->sysfs_node = node_;
    return ret;
  }

 private:
  std::shared_ptr<MivoDriverInterface<MivoEkDriverParamType>> inner_;
  MivoDriverEvent event_;
  std::string node_;
};

TEST_F(EkPollTest, FailedSetupClosesWhatItOpened) {
  char path[] = "/tmp/mivo_ek_sysfs_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "1\n", 2), 2);
  close(fd);
  // Counted after the temporary file is closed, so any later difference comes from the poll.
  const size_t fds = OpenFdCount();
  {
    auto driver = std::make_shared<SysfsEventDriver>(driver_, kDrvEventPower, path);
    MivoEk4DrmPoll poll(&notify_, driver);
    ASSERT_EQ(poll.Init(ring_[0], {kEkPowerStateEvent, kEkVSyncEvent}), 0);
    // Two events but one more descriptor: power opens the sysfs node, while vsync uses the DRM
    // descriptor that is already open.
    EXPECT_EQ(OpenFdCount(), fds + 1);
    EXPECT_TRUE(log_.Contains("opening the sysfs node"));
    poll.Deinit();
    EXPECT_EQ(OpenFdCount(), fds);
  }
  {
    // The last set-up fails: the sysfs node opened first is closed again.
    auto power = std::make_shared<SysfsEventDriver>(driver_, kDrvEventPower, path);
    // Vsync is failed by the outer wrapper and power is answered by the inner one. Vsync is
    // requested last, so the power node is already open when set-up fails.
    auto driver = std::make_shared<SysfsEventDriver>(power, kDrvEventVsync, "");
    MivoEk4DrmPoll poll(&notify_, driver);
    EXPECT_EQ(poll.Init(ring_[0], {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent,
                                   kEkVSyncEvent}),
              -EINVAL);
    // The query's own -EIO appears in the log as -5, while Init returns -EINVAL to its caller.
    EXPECT_TRUE(log_.Contains("failed to get the driver event type: ret -5 event 3"));
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(poll.ProcessNextEvent(), -EINVAL);
  }
  {
    auto driver = std::make_shared<SysfsEventDriver>(driver_, kDrvEventBacklight,
                                                     std::string(path) + ".missing");
    MivoEk4DrmPoll poll(&notify_, driver);
    // A node that cannot be opened is reported differently from a failed query: the open error
    // itself comes back, here -ENOENT.
    EXPECT_EQ(poll.Init(ring_[0], {kEkBackLightEvent}), -ENOENT);
    EXPECT_EQ(OpenFdCount(), fds);
  }
  unlink(path);
}

}  // namespace
