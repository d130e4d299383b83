// The LTM event poll: setups, switching with its undo, one wait and the walk over
// what one read of the DRM descriptor brought.

#include "ltm/feature/driver/ltm_event_imp.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "log_capture.h"
#include "ltm/feature/recording_probe.h"
#include "mivo_unique_fd.h"
#include "tests/ltm/feature/driver/ltm_event_rig.h"

using namespace LTMDRIVER;

namespace {

// (feature, enable) of every event registration the host was handed.
std::vector<std::pair<uint32_t, uint32_t>> Registrations(const TestHost& host) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // Set-feature calls for other features are passed over. The range test relies on the event ids
  // lying between kFeaturePowerEvent and kFeatureLtmHistOffEvent, so an event id outside that span
  // would go missing from the result.
  for (const auto& call : host.CallsOf(vdx::kOpSetFeature)) {
    vdx::MivoFeaturePayload f;
    memcpy(&f, call.bytes.data(), sizeof(f));
    if (f.feature_id < vdx::kFeaturePowerEvent || f.feature_id > vdx::kFeatureLtmHistOffEvent) {
      continue;
    }
    vdx::MivoEventPayload record;
    // The enable word sits in the block that goes with the call, not in the feature payload
    // itself, so it is copied out separately.
    memcpy(&record, call.block.data(), sizeof(record));
    out.emplace_back(f.feature_id, record.enable);
  }
  return out;
}

// Fixture for tests that drive the poll by planting bytes on the rig's descriptors, running
// ProcessNextEvent on the test's own thread and then comparing the notify target's record and the
// captured log.
class LtmEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The block size given for each event feature matches what Registrations copies out of a
    // recorded call.
    for (uint32_t f = vdx::kFeaturePowerEvent; f <= vdx::kFeatureLtmHistOffEvent; f++)
      rig_.host_.SetBlockSize(f, sizeof(vdx::MivoEventPayload));
  }
  // Initialised with every request, the listed ones switched on.
  void Start(const std::vector<MivoLtmEventRequest>& on) {
    // An ASSERT in here leaves Start but not the test that called it; the test is still marked
    // failed.
    ASSERT_EQ(rig_.Init({kLtmPowerEvent, kLtmBackLightEvent, kLtmHistogramEvent, kLtmWbPbEvent,
                         kLtmQueueEvent, kLtmHistOffEvent}),
              0);
    ASSERT_EQ(rig_.poll_->EnableNotificationsExtn(on), 0);
    // Forgets the registrations made while switching on, so that Registrations shows what the test
    // itself causes.
    rig_.host_.ClearCalls();
  }
  std::vector<MivoEventRespType> Types() const {
    std::vector<MivoEventRespType> types;
    for (const auto& s : rig_.notify_.seen_) types.push_back(s.type);
    return types;
  }

  LogCapture log_;
  LtmEventRig rig_;
};

TEST_F(LtmEventTest, PowerOnAndHistogramInOneReadAreHandledInOrder) {
  Start({kLtmPowerEvent, kLtmHistogramEvent});
  // Buffer 1 belongs to framebuffer id kFirstFb + 1 = 101. Its frame word j reads 1000 * 1 + j +
  // 1, so the first word is 1001 and the tenth is 1010, the two values checked below.
  rig_.Plant(1);
  // A positive result from the notify target does not end the walk: both events are still
  // delivered, and the 5 comes back from ProcessNextEvent.
  rig_.notify_.result = 5;
  ASSERT_EQ(rig_.Send(Concat({DrmEvent(kDrmEventPower, {1}),
                              DrmEvent(kDrmEventLtmHist, {LtmEventStack::kFirstFb + 1, 0, 1})})),
            0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 5);
  ASSERT_EQ(Types(), (std::vector<MivoEventRespType>{kEventRespResume, kEventRespHistogram}));
  EXPECT_EQ(rig_.notify_.seen_[0].value, 1u);
  const LtmBufferInfo& record = rig_.notify_.seen_[1].record;
  EXPECT_EQ(record.uva, rig_.uva_[1]);
  EXPECT_EQ(record.hist_flag, 1u);
  EXPECT_EQ(record.frame_words[kFrameWidth], 1001u);
  EXPECT_EQ(record.frame_words[kRoiHeight], 1010u);
}

TEST_F(LtmEventTest, UnknownTypesAreSkippedAndEveryKindIsDecoded) {
  Start({kLtmPowerEvent, kLtmBackLightEvent, kLtmHistogramEvent, kLtmWbPbEvent, kLtmHistOffEvent});
  // Power data 0 means suspend, where 1 means resume. The unknown type is placed second so that
  // the events behind it prove the walk steps over it by its length. The log prints the type as a
  // signed number: 0x80000005 becomes -2147483643.
  ASSERT_EQ(rig_.Send(Concat({DrmEvent(kDrmEventPower, {0}), DrmEvent(0x80000005u, {}),
                              DrmEvent(kDrmEventBacklight, {77}), DrmEvent(kDrmEventLtmWbPb, {}),
                              DrmEvent(kDrmEventLtmOff, {})})),
            0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);
  EXPECT_TRUE(log_.Contains("LtmEventImp::HandleDrmEvent():"));
  EXPECT_TRUE(log_.Contains("invalid event -2147483643"));
  ASSERT_EQ(Types(), (std::vector<MivoEventRespType>{kEventRespSuspend, kEventRespBackLight,
                                                     kEventRespWbPb, kEventRespHistOff}));
  EXPECT_EQ(rig_.notify_.seen_[1].value, 77u);
  // An event without a data word reaches the client with a null data pointer, which the notify
  // target has to accept.
  EXPECT_EQ(rig_.notify_.seen_[2].data, nullptr);
}

// Reads the display driver never writes: each ends the walk with -EINVAL at once.
TEST_F(LtmEventTest, MalformedReadsAreRefusedWithoutAHang) {
  Start({kLtmPowerEvent, kLtmHistogramEvent});
  // A header of 40 bytes and one data word of 4 make the 44 bytes that the expected log lines
  // count in.
  const std::vector<uint8_t> power = DrmEvent(kDrmEventPower, {1});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Events ahead of the malformed one have already been delivered when the walk gives up, hence
    // 1 for the cases that begin with a good event.
    size_t notified;
    const char* line;
  };
  // A zero length would keep the walk at the same offset for good, and 0x7FFFFFFF added to offset
  // 44 no longer fits a signed 32-bit sum. The 41 case fits within its 84 bytes (40 + 44) but
  // would put the next header off a word boundary. The 96 bytes of the last case are 44 plus 40 +
  // 3 * 4.
  const Case cases[] = {
      {"4 bytes", {1, 2, 3, 4}, 0, "len 4 exp 8"},
      {"zero length", DrmEvent(kDrmEventPower, {1}, 0), 0, "at offset 0 of 44 bytes read"},
      {"length past the read", DrmEvent(kDrmEventPower, {1}, 45), 0, "of 44 bytes read"},
      {"length below the header", DrmEvent(kDrmEventPower, {1}, 4), 0, "of 44 bytes read"},
      {"private event below 40", DrmEvent(kDrmEventPower, {1}, 24), 0, "is shorter than 40"},
      {"length of part of a word", Concat({DrmEvent(0x80000005u, {}, 41), power}), 0,
       "at offset 0 of 84 bytes read"},
      {"zero length after a good one", Concat({power, DrmEvent(kDrmEventPower, {1}, 0)}), 1,
       "at offset 44 of 88 bytes read"},
      {"huge length after a good one",
       Concat({power, DrmEvent(kDrmEventLtmHist, {0, 0, 0}, 0x7FFFFFFFu)}), 1,
       "at offset 44 of 96 bytes read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One poll serves all cases, so the records of the previous case are dropped first. This also
    // shows that a refused read leaves the poll usable for the next one.
    rig_.notify_.seen_.clear();
    log_.Clear();
    ASSERT_EQ(rig_.Send(c.bytes), 0);
    EXPECT_EQ(rig_.poll_->ProcessNextEvent(), -EINVAL);
    EXPECT_EQ(rig_.notify_.seen_.size(), c.notified);
    EXPECT_TRUE(log_.Contains(c.line));
  }
}

TEST_F(LtmEventTest, AnEmptyReadNotifiesNothing) {
  Start({kLtmHistogramEvent});
  ASSERT_EQ(rig_.Send({}), 0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);
  EXPECT_TRUE(log_.Contains("len is zero"));
  EXPECT_TRUE(rig_.notify_.seen_.empty());
}

// A descriptor that hung up stays readable and one whose reads fail keeps failing:
// each is reported once and leaves the wait, while the queue still wakes it. An empty
// record is only an empty read: the descriptor stays in the wait.
struct DeadFdCase {
  const char* name;
  // Makes the descriptor fail in place, under the same number, since the poll goes on using the
  // number it already holds.
  void (*kill)(int fd);
  int result;
  const char* line;
  bool dropped;
};

const DeadFdCase kDeadFdCases[] = {
    {"HungUp", [](int fd) { ASSERT_EQ(simdrm::HangUp(fd), 0); }, 0, "len is zero", true},
    {"ReadsFail",
     [](int fd) {
       // Reading a directory fails, while a wait still reports it as readable. dup2 puts it under
       // the DRM descriptor's number, so the poll meets a read that returns -1 each time it tries.
       MivoUniqueFd dir(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       ASSERT_EQ(dup2(dir.Get(), fd), fd);
     },
     -EINVAL, "len -1 exp 8", true},
    {"EmptyRecord", [](int fd) { ASSERT_EQ(simdrm::WriteEvent(fd, nullptr, 0), 0); }, 0,
     "len is zero", false},
};

// Lets GoogleTest print a case by its name instead of dumping its bytes. It is found through the
// namespace of DeadFdCase, so it must stay beside that type.
void PrintTo(const DeadFdCase& c, std::ostream* os) { *os << c.name; }

class LtmEventDeadFdTest : public LtmEventTest, public ::testing::WithParamInterface<DeadFdCase> {
 protected:
  // One wait woken by the queue; the wake byte is taken back after it.
  int QueueWait() {
    char byte = 'x';
    // EXPECT is used because ASSERT cannot return from a function with an int result.
    EXPECT_EQ(write(rig_.queue_[1], &byte, 1), 1);
    int ret = rig_.poll_->ProcessNextEvent();
    // The poll reports the queue without reading from it. A byte left behind would keep the pipe
    // readable and wake the next wait too.
    EXPECT_EQ(read(rig_.queue_[0], &byte, 1), 1);
    return ret;
  }
};

TEST_P(LtmEventDeadFdTest, IsReportedOnceAndLeavesTheWait) {
  const DeadFdCase& c = GetParam();
  Start({kLtmPowerEvent, kLtmHistogramEvent});
  c.kill(rig_.drm_fd_);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), c.result);
  EXPECT_EQ(log_.Count(c.line), 1u);
  EXPECT_EQ(log_.Count("no longer polled"), c.dropped ? 1u : 0u);
  // The second wait would report the descriptor again if it were still watched and failing; the
  // count after it staying at 1 shows that it is not.
  EXPECT_EQ(QueueWait(), 0);
  EXPECT_EQ(log_.Count(c.line), 1u);
  EXPECT_EQ(Types(), std::vector<MivoEventRespType>{kEventRespQueue});
  // The descriptor that stays must still deliver. WbPb was set up but not switched on by Start,
  // and is delivered all the same: the switches govern registration with the host, not what the
  // walk decodes.
  if (!c.dropped) {
    ASSERT_EQ(rig_.Send(DrmEvent(kDrmEventLtmWbPb, {})), 0);
    EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);
    EXPECT_EQ(Types().back(), kEventRespWbPb);
  }
}

INSTANTIATE_TEST_SUITE_P(Ltm, LtmEventDeadFdTest, ::testing::ValuesIn(kDeadFdCases),
                         [](const ::testing::TestParamInfo<DeadFdCase>& param) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits or underscores.
                           return std::string(param.param.name);
                         });

TEST_F(LtmEventTest, HistogramsThatCannotBeResolvedNotifyNothing) {
  Start({kLtmHistogramEvent});
  // Framebuffer ids run from 100 to 102 here, so 99 matches no buffer and the lookup's -22
  // (-EINVAL) becomes the result.
  ASSERT_EQ(rig_.Send(DrmEvent(kDrmEventLtmHist, {99, 0, 0})), 0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), -EINVAL);
  EXPECT_TRUE(log_.Contains("failed to get uva ret -22"));
  // Two data words where a histogram carries three. Unlike a failed lookup, short data is logged
  // and dropped without an error.
  ASSERT_EQ(rig_.Send(DrmEvent(kDrmEventLtmHist, {LtmEventStack::kFirstFb, 0})), 0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);  // the data call worked, too little data
  EXPECT_TRUE(log_.Contains("failed to get LTM Hist event ret 0"));
  ASSERT_EQ(rig_.Send(DrmEvent(kDrmEventBacklight, {})), 0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);
  EXPECT_TRUE(log_.Contains("failed to get BL event ret 0"));
  EXPECT_TRUE(rig_.notify_.seen_.empty());
}

TEST_F(LtmEventTest, SwitchingFollowsTheListAndKeepsTheQueue) {
  ASSERT_EQ(rig_.Init({kLtmPowerEvent, kLtmBackLightEvent, kLtmHistogramEvent, kLtmQueueEvent}), 0);
  ASSERT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmBackLightEvent}), 0);
  // Each list is the full wanted state: backlight is missing from this one and is therefore
  // switched off. The queue has no registration with the host, so it adds no entry to the expected
  // list.
  ASSERT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmQueueEvent}), 0);
  EXPECT_EQ(rig_.poll_->EnableNotificationsExtn({static_cast<MivoLtmEventRequest>(6)}), -EINVAL);
  EXPECT_EQ(rig_.poll_->EnableNotificationsExtn({}), -EINVAL);
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(Registrations(rig_.host_),
            (R{{vdx::kFeatureBacklightEvent, 1}, {vdx::kFeatureBacklightEvent, 0}}));
  // The queue is watched whatever the list: a wake byte reaches the client.
  ASSERT_EQ(write(rig_.queue_[1], "x", 1), 1);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), 0);
  EXPECT_EQ(Types(), std::vector<MivoEventRespType>{kEventRespQueue});

  // A request never set up has no switch.
  EXPECT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmWbPbEvent}), -EOPNOTSUPP);
  EXPECT_TRUE(log_.Contains("Event is not implemented"));
}

TEST_F(LtmEventTest, AFailedSwitchUndoesTheCallsEarlierSwitches) {
  Start({kLtmQueueEvent});
  // Fails the histogram registration and lets the others through, so power, listed first, is
  // already on when the call fails.
  rig_.host_.SetHook(vdx::kOpSetFeature, [](void* payload, uint32_t) {
    auto* f = static_cast<vdx::MivoFeaturePayload*>(payload);
    return f->feature_id == vdx::kFeatureLtmHistEvent ? -EIO : 0;
  });
  EXPECT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmPowerEvent, kLtmHistogramEvent}), -EIO);
  EXPECT_TRUE(log_.Contains("Enable histogram event failed -5"));
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  // The failed histogram call is recorded as well, but the undo covers power alone, as histogram
  // never came on.
  EXPECT_EQ(Registrations(rig_.host_), (R{{vdx::kFeaturePowerEvent, 1},
                                          {vdx::kFeatureLtmHistEvent, 1},
                                          {vdx::kFeaturePowerEvent, 0}}));
  // Nothing counts as switched on: the next list switches power on again.
  rig_.host_.ClearCalls();
  ASSERT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmPowerEvent}), 0);
  EXPECT_EQ(Registrations(rig_.host_), (R{{vdx::kFeaturePowerEvent, 1}}));
}

TEST_F(LtmEventTest, InitRefusesBadArgumentsAndSecondCalls) {
  // Construction accepts a null notify target or driver; it is Init that refuses them.
  LtmEventImp no_notify(nullptr, rig_.driver_);
  EXPECT_EQ(no_notify.Init(rig_.queue_[0], {kLtmQueueEvent}), -EINVAL);
  LtmEventImp no_driver(&rig_.notify_, nullptr);
  EXPECT_EQ(no_driver.Init(rig_.queue_[0], {kLtmQueueEvent}), -EINVAL);
  EXPECT_EQ(rig_.poll_->Init(-1, {kLtmQueueEvent}), -EINVAL);
  EXPECT_EQ(rig_.Init({}), -EINVAL);
  EXPECT_EQ(rig_.Init({kLtmQueueEvent, static_cast<MivoLtmEventRequest>(6)}), -EINVAL);
  EXPECT_EQ(rig_.poll_->EnableNotificationsExtn({kLtmQueueEvent}), -EINVAL);  // not initialised
  // Init succeeds after several refusals on the same object, so a refused call leaves no state
  // that would count as initialised.
  ASSERT_EQ(rig_.Init({kLtmQueueEvent, kLtmHistogramEvent}), 0);
  EXPECT_EQ(rig_.Init({kLtmQueueEvent}), -EALREADY);
  MivoLtmEventRequest one = kLtmPowerEvent;
  // Switching a single request is unsupported even after a successful Init; callers use the list
  // form.
  EXPECT_EQ(rig_.poll_->EnableNotifications(one), -EOPNOTSUPP);
}

TEST_F(LtmEventTest, AFailedSetupAbandonsInit) {
  auto probe = std::make_shared<RecordingProbe>();
  LtmEventImp poll(&rig_.notify_, std::make_shared<LtmDrmDriverImp>(probe));
  // The queue is listed before power, so its setup has gone through when this error stops Init.
  // The caller gets -EINVAL, and the probe's own -EIO shows up in the log as -5.
  probe->results[kProbeGetDisplayEventType] = -EIO;
  EXPECT_EQ(poll.Init(rig_.queue_[0], {kLtmQueueEvent, kLtmPowerEvent}), -EINVAL);
  EXPECT_TRUE(log_.Contains("LtmEventImp::SetupPowerEvent():"));
  EXPECT_TRUE(log_.Contains("failed to setup powerevent -5"));
  EXPECT_EQ(poll.EnableNotificationsExtn({kLtmQueueEvent}), -EINVAL);  // not initialised
  probe->results.clear();
  // The same object can be initialised once the cause is gone, so the abandoned attempt must leave
  // nothing behind that blocks it.
  EXPECT_EQ(poll.Init(rig_.queue_[0], {kLtmQueueEvent, kLtmPowerEvent}), 0);
}

TEST_F(LtmEventTest, ShutdownFromTheQueueStopsTheScanAndDescriptorsStayOpen) {
  Start({kLtmHistogramEvent});
  rig_.notify_.result = -ESHUTDOWN;
  // Both descriptors are readable before the wait. The queue is handled first, and -ESHUTDOWN from
  // its notification ends the scan before the DRM descriptor is read.
  ASSERT_EQ(write(rig_.queue_[1], "x", 1), 1);
  ASSERT_EQ(rig_.Send(DrmEvent(kDrmEventLtmWbPb, {})), 0);
  EXPECT_EQ(rig_.poll_->ProcessNextEvent(), -ESHUTDOWN);
  EXPECT_EQ(Types(), std::vector<MivoEventRespType>{kEventRespQueue});
  rig_.poll_->Deinit();
  rig_.poll_.reset();
  // Neither the client's queue nor the probe's DRM descriptor was closed.
  char byte = 0;
  EXPECT_EQ(read(rig_.queue_[0], &byte, 1), 1);
  uint8_t event[64];
  // The whole 40-byte event is still there, which proves both that the descriptor is open and that
  // the stopped scan did not consume it.
  EXPECT_EQ(read(rig_.drm_fd_, event, sizeof(event)), 40);
}

}  // namespace
