// The service under the reference host carrying the simulated display driver: the
// driver probes of a started display open on it, the host keeps the event
// registrations they send, and plays the driver sending histograms to them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host_sim_drm.h"
#include "log_capture.h"
#include "ltm_buffer_info.h"
#include "ltm_event_request.h"
#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"
#include "service/mivo_factory_vdx.h"
#include "sim_drm.h"
#include "sim_drm_fixture.h"

namespace {

using ::testing::HasSubstr;
using Probe = MivoFactoryImp::ProbeIntf;

// The descriptor a probe polls for histogram events.
int DrmFdOf(Probe& probe) {
  // The event to look up goes in through this struct and the descriptor comes back in its fd
  // field, not through the payload's out pointer. A refusal gives -1.
  MivoDriverEventInfo info;
  info.event = kDrvEventHistogram;
  MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
  return probe.GetParams(kProbeGetDisplayEventType, &payload) == 0 ? info.fd : -1;
}

int SetHistogramEvent(Probe& probe, uint8_t enable) {
  // The payload holds the input size, the output size, the input pointer and the output pointer,
  // in that order; here the input is the single enable byte.
  MivoProbePayload payload{1, 0, &enable, nullptr};
  return probe.SetParams(kProbeSetDisplayHistEvent, &payload);
}

// Reads one event from the probe's descriptor as the Kiv event poll does and fetches
// the histogram blob it names; the blob's bytes, empty on any failure.
std::vector<uint8_t> ReceiveHistogram(Probe& probe, int fd) {
  pollfd p{fd, POLLIN, 0};
  // The limit turns an event that was never sent into an empty result, where a bare read would
  // block the test.
  if (poll(&p, 1, 2000) != 1) return {};
  uint8_t event[256];
  ssize_t n = read(fd, event, sizeof(event));
  if (n <= 0) return {};
  MivoProbePayload info{static_cast<uint32_t>(n), 0, event, nullptr};
  // The answer must be exactly one 32-bit blob id; checking the size first keeps the memcpy below
  // within what the probe returned.
  if (probe.GetParams(kProbeGetDisplayDrmEventInfo, &info) != 0 || info.out_size != 4) return {};
  uint32_t blob_id;
  memcpy(&blob_id, info.out, sizeof(blob_id));
  MivoProbePayload hist{sizeof(blob_id), 0, &blob_id, nullptr};
  if (probe.GetParams(kProbeGetHistogramData, &hist) != 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(hist.out);
  // Copied, so the result does not depend on how long the probe keeps its own buffer.
  return std::vector<uint8_t>(bytes, bytes + hist.out_size);
}

// Bins are 32-bit values after an 8-byte header: bin 255 starts at 8 + 255 * 4 = 1028 and ends at
// 1032, the blob's full size. There is no bounds check, so callers assert the blob size first.
// memcpy avoids any alignment demand on the byte vector.
uint32_t Bin(const std::vector<uint8_t>& blob, size_t i) {
  uint32_t bin;
  memcpy(&bin, blob.data() + 8 + i * sizeof(bin), sizeof(bin));
  return bin;
}

TEST_F(SimDrmTest, ProbesOfAStartedDisplayOpenOnTheSimulatedDriver) {
  StartWithSim({Primary("sim panel")});
  EXPECT_THAT(HostOutput(), HasSubstr("mivo_host: simulated display driver kvr_drm: crtc 1, "
                                      "encoder 2, connector 3\n"));
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  auto ltm = factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureLtm);
  auto kiv = factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureKiv);
  ASSERT_NE(ltm, nullptr);
  ASSERT_NE(kiv, nullptr);
  EXPECT_NE(ltm, kiv);
  // The factory hands out one probe per display and feature, so asking again opens nothing, and
  // the open count below stays at 2.
  EXPECT_EQ(factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureLtm), ltm);

  // Each probe opened "kvr_drm" (the only name the driver answers) once.
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 2u);
  // The order is the order of opening: the display's LTM client opened its probe during the start,
  // while the Kiv probe was first opened by the request above.
  const std::vector<int> fds = simdrm::PrimaryDescriptors();
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(DrmFdOf(*ltm), fds[0]);
  EXPECT_EQ(DrmFdOf(*kiv), fds[1]);
  EXPECT_EQ(simdrm::Misuses(), std::vector<std::string>{});

  const std::string report = host_->RunCommand("drm");
  EXPECT_THAT(report, HasSubstr("mivo_host: drm: calls drmOpen 2\n"));
  EXPECT_THAT(report,
              HasSubstr("mivo_host: drm: descriptors open 2 (primary " + std::to_string(fds[0]) +
                        " " + std::to_string(fds[1]) + ", control 0), objects not freed 0"));

  // The service closes what its probes opened when it stops.
  ltm.reset();
  // The test's own references go before Stop; a probe still held here could keep its descriptor
  // open past it.
  kiv.reset();
  factory.reset();
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  EXPECT_THAT(host_->RunCommand("drm"), HasSubstr("descriptors open 0 (primary none, control 0)"));
}

TEST_F(SimDrmTest, HistogramReachesTheDescriptorRegisteredWithTheHost) {
  StartWithSim({Primary("hist panel")});
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  auto kiv = factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureKiv);
  ASSERT_NE(kiv, nullptr);
  const int fd = DrmFdOf(*kiv);
  // Fetching the probe registers nothing with the host, so there is no descriptor to send to yet;
  // -2 is -ENOENT.
  EXPECT_EQ(host_->RunCommand("hist primary ramp"),
            "mivo_host: hist primary -> no histogram event registered: -2");

  // The probe passes this on to the host as a set-feature call, and the output and the event list
  // below show the host holding the probe's own descriptor.
  ASSERT_EQ(SetHistogramEvent(*kiv, 1), 0);
  const std::string fd_text = std::to_string(fd);
  EXPECT_THAT(HostOutput(), HasSubstr("mivo_host: hist panel: set-feature crtc feature 14 "
                                      "histogram-event: crtc event 0x80000000 (histogram) fd " +
                                      fd_text + " enable 1\n"));
  std::vector<HostDisplay::EventRegistration> events = host_->Display(0)->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].feature, vdx::kFeatureHistEvent);
  EXPECT_EQ(events[0].record.drm_fd, fd);
  EXPECT_EQ(events[0].record.event, kDrmEventHistogram);

  EXPECT_EQ(host_->RunCommand("hist primary ramp"),
            "mivo_host: hist primary -> blob 4096 (1032 bytes) on fd " + fd_text + ": 0");
  std::vector<uint8_t> blob = ReceiveHistogram(*kiv, fd);
  ASSERT_EQ(blob.size(), kDrmHistogramBlobSize);
  // In the ramp, bin i holds i, so the first and last bins check both the header offset and the
  // blob's length.
  EXPECT_EQ(Bin(blob, 0), 0u);
  EXPECT_EQ(Bin(blob, 255), 255u);

  // A file's bytes as they are, under the next blob id.
  std::vector<uint8_t> bytes(kDrmHistogramBlobSize, 0);
  // Byte 8 is the lowest byte of bin 0 on a little-endian machine, so the bin reads 7 when the
  // blob comes back.
  bytes[8] = 7;
  const std::string file = dir_ + "/hist.bin";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // host reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  EXPECT_THAT(host_->RunCommand("hist primary " + file), HasSubstr("blob 4097 (1032 bytes)"));
  // The fixture removes its directory with rmdir, which fails while a file is left inside.
  std::filesystem::remove(file);
  blob = ReceiveHistogram(*kiv, fd);
  ASSERT_EQ(blob.size(), kDrmHistogramBlobSize);
  EXPECT_EQ(Bin(blob, 0), 7u);

  // Switched off: the newest registration counts, so nothing is sent.
  ASSERT_EQ(SetHistogramEvent(*kiv, 0), 0);
  EXPECT_THAT(host_->RunCommand("hist primary flat:5"), HasSubstr("no histogram event registered"));
  kiv.reset();
  factory.reset();
}

TEST_F(SimDrmTest, HistogramCommandRefusesWhatItCannotSend) {
  StartWithSim({Primary("refusals")});
  // These are refused while parsing the line or finding the display or file, so no registration is
  // needed to reach them. A negative count, a missing word and a surplus word are all errors.
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"hist secondary ramp", "mivo_host: hist: no secondary display"},
      {"hist primary flat:x", "mivo_host: hist: flat wants a count, got 'x'"},
      {"hist primary flat:-1", "mivo_host: hist: flat wants a count, got '-1'"},
      {"hist primary /nonexistent/hist", "mivo_host: hist: cannot read /nonexistent/hist"},
      {"hist primary", "mivo_host: hist wants primary|secondary ramp|flat:N|FILE"},
      {"hist third ramp", "mivo_host: hist wants primary|secondary ramp|flat:N|FILE"},
      {"hist primary ramp extra", "mivo_host: hist wants primary|secondary ramp|flat:N|FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host_->RunCommand(c.line), c.reply);
  }
  // Only the display's LTM client opened its probe.
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 1u);
}

// What mivo_host does without --sim-drm: it carries the driver, which answers as a
// machine without the display driver, and it knows no driver commands.
TEST_F(SimDrmTest, WithoutTheSimulatedDriverNoProbeOpens) {
  // Has to come before the host starts, because a display's LTM client tries to open its probe
  // while the display starts.
  HostSimDrm::InstallNoDriver();
  ReferenceHostOptions options = Options({Primary("no driver")});
  options.root = root_;
  ASSERT_EQ(StartHostWith(options), 0);
  WaitForDisplays(1);
  // Begun only once the display is registered, so that the message looked for belongs to the Kiv
  // request below.
  LogCapture log;
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  // A failed open shows as a null probe, so callers of GetDriverProbe have to check the pointer
  // before use.
  EXPECT_EQ(factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureKiv), nullptr);
  EXPECT_TRUE(log.Contains("failed to open the display driver kvr_drm"));
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  // An unknown command is answered with the list of known ones, which is how the next line can
  // check that "hist" is not among them.
  EXPECT_THAT(host_->RunCommand("drm"), HasSubstr("mivo_host: commands: commit TYPE"));
  EXPECT_THAT(host_->RunCommand("drm"), ::testing::Not(HasSubstr("hist")));
  factory.reset();
}

// What the Ek context will receive: the host plays the driver sending each Ek event to
// the descriptor that the Ek event poll registered through the host.
class EkEventTarget : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  // An event without data is recorded as value 0. The test calls ProcessNextEvent itself and this
  // runs inside that call, so the list needs no lock.
  int Notify(const MivoEventRespPayload& e) override {
    uint32_t value = 0;
    if (e.data != nullptr) memcpy(&value, e.data, sizeof(value));
    seen.push_back({e.type, value});
    return 0;
  }
  std::vector<std::pair<MivoEventRespType, uint32_t>> seen;
};

TEST_F(SimDrmTest, HostSendsEkEventsToTheEkPoll) {
  StartWithSim({Primary("ek panel")});
  EXPECT_EQ(host_->RunCommand("ek primary power 1"),
            "mivo_host: ek primary power -> no power event registered: -2");
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  // Declared before the poll, which keeps its address, so that it is destroyed after the poll.
  EkEventTarget target;
  auto poll = factory->GetEkEventInterface(&target, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  // The poll watches the read end beside the driver's events. Nothing is written to it here, so
  // only what the host sends can wake the poll.
  int ring[2];
  ASSERT_EQ(pipe(ring), 0);
  ASSERT_EQ(poll->Init(ring[0], {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent,
                                 kEkVSyncEvent}),
            0);
  // A single request value switches on all four event kinds given to Init, as the cases below show
  // by receiving each.
  auto all = static_cast<MivoEkEventRequest>(5);
  ASSERT_EQ(poll->EnableNotifications(all), 0);

  // Power is one event with two outcomes: value 0 arrives as suspend and 1 as resume. 300 and
  // 40000 do not fit in one byte, so a value cut to its low byte would show. A vblank is recorded
  // with 0.
  const struct {
    const char* line;
    MivoEventRespType type;
    uint32_t value;
  } cases[] = {
      {"ek primary power 0", kEventRespSuspend, 0},
      {"ek primary power 1", kEventRespResume, 1},
      {"ek primary backlight 300", kEventRespBackLight, 300},
      {"ek primary att-bl 40000", kEventRespAttBackLight, 40000},
      {"ek primary vblank", kEventRespVsync, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_THAT(host_->RunCommand(c.line), HasSubstr(": 0"));
    // One call handles one event, and each command sends one, so the last entry recorded belongs
    // to this case.
    ASSERT_EQ(poll->ProcessNextEvent(), 0);
    ASSERT_FALSE(target.seen.empty());
    EXPECT_EQ(target.seen.back().first, c.type);
    EXPECT_EQ(target.seen.back().second, c.value);
  }
  // Five commands gave exactly five notifications; a duplicate or stray event would raise the
  // count unnoticed by the checks on the last entry.
  EXPECT_EQ(target.seen.size(), 5u);
  EXPECT_THAT(host_->RunCommand("ek primary glow 1"), HasSubstr("unknown Ek event: -22"));
  EXPECT_THAT(host_->RunCommand("ek primary power"), HasSubstr("ek wants"));

  // Switched off with the poll: nothing is registered any more.
  poll->Deinit();
  // Deinit withdraws the registrations from the host, so the command that worked above now finds
  // no target.
  EXPECT_THAT(host_->RunCommand("ek primary backlight 1"),
              HasSubstr("no backlight event registered"));
  poll.reset();
  // Closed only after the poll is gone, since it was watching the read end.
  close(ring[0]);
  close(ring[1]);
  factory.reset();
}

// Sums the global histogram of one buffer. The section offset is in bytes, while base points to
// 32-bit words, hence the division by four. The sum is 64 bits wide, so adding up many large bins
// cannot wrap.
uint64_t GlobalPixels(const LTMDRIVER::LtmBufferInfo& record) {
  const uint32_t* base = MivoLtmHistogramBase(record.uva, record.offset);
  const uint32_t* glb = base + kLtmHistGlbOffset / sizeof(uint32_t);
  uint64_t n = 0;
  for (uint32_t i = 0; i < kLtmHistGlbLen; i++) n += glb[i];
  return n;
}

// The test asks the running service's factory for a second poll of its own, beside
// the LTM client's, which watches only its queue while LTM is off.
TEST_F(SimDrmTest, LtmDriverOfEachDisplayRunsFramesFromTheSimulatedDriver) {
  // Each display's LTM client takes its driver while the display registers.
  LogCapture log;
  // Raised before the start, because lines counted below are logged while the displays register;
  // the old level is kept to be put back at the end.
  const uint32_t level = MivoLog::ltm_debug_level.exchange(kMivoLogVerbose);
  StartWithSim({Primary("ltm panel"), Secondary("second panel")});
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  for (MivoDisplayType d : {kMivoDisplayPrimary, kMivoDisplaySecondary})
    ASSERT_NE(factory->GetLtmDriverInterface(d), nullptr) << d;
  // One line for each display: the repeated GetLtmDriverInterface calls above must not set a
  // driver up again.
  EXPECT_EQ(log.Count("LTM version 1"), 2u);
  EXPECT_EQ(simdrm::LtmBufferCount(0), 3u);
  EXPECT_EQ(simdrm::LtmBufferCount(1), 3u);
  EXPECT_THAT(HostOutput(),
              HasSubstr("mivo_host: ltm panel: get-feature-info info 24 data_size 96"));

  auto driver = factory->GetLtmDriverInterface(kMivoDisplayPrimary);
  RecordedEvents events;
  auto poll = factory->GetLtmEventInterface(&events, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  // An unchecked downcast: it holds only while the factory makes this type for LTM events.
  auto* ltm_poll = static_cast<MivoLtmEventIntf*>(poll.get());
  int queue[2];
  ASSERT_EQ(pipe(queue), 0);
  const std::vector<MivoLtmEventRequest> all = {kLtmPowerEvent,     kLtmBackLightEvent,
                                                kLtmHistogramEvent, kLtmWbPbEvent,
                                                kLtmQueueEvent,     kLtmHistOffEvent};
  ASSERT_EQ(ltm_poll->Init(queue[0], all), 0);
  ASSERT_EQ(ltm_poll->EnableNotificationsExtn(all), 0);

  // Each frame takes one of the primary display's three buffers, so after these two a single
  // buffer is free.
  const std::string reply = host_->RunCommand("ltm primary ramp 2");
  EXPECT_THAT(reply, HasSubstr(": 2"));
  for (int i = 0; i < 2; i++) EXPECT_EQ(ltm_poll->ProcessNextEvent(), 0);
  ASSERT_EQ(events.records.size(), 2u);
  EXPECT_EQ(log.Count("LtmDrmDriver::RegisterBuffers():"), 3u);  // three buffers registered
  // A reference into the recorded list, used until the buffer is returned; processing another
  // event meanwhile could move the records.
  const LTMDRIVER::LtmBufferInfo& first = events.records[0];
  EXPECT_EQ(first.frame_words[LTMDRIVER::kFrameWidth], 1080u);
  EXPECT_EQ(first.frame_words[LTMDRIVER::kFrameHeight], 2400u);
  EXPECT_EQ(first.frame_words[LTMDRIVER::kRoiWidth], 65535u);
  // Every pixel falls into one bin of the global histogram, so the bins add up to the frame: 1080
  // * 2400 = 2592000.
  EXPECT_EQ(GlobalPixels(first), 1080u * 2400u);
  EXPECT_NE(first.uva, events.records[1].uva);

  // The buffer goes back once; a second return is refused by the driver.
  MivoProbePayload back{sizeof(first.uva), 0, const_cast<uint64_t*>(&first.uva), nullptr};
  EXPECT_EQ(driver->SetParams(LTMDRIVER::kLtmDrvQueueBuffer, &back), 0);
  // The first return ended the service's hold on this buffer, so the same address is now invalid.
  EXPECT_EQ(driver->SetParams(LTMDRIVER::kLtmDrvQueueBuffer, &back), -EINVAL);
  // The driver records refused returns as well as accepted ones, so both attempts appear, in
  // order.
  std::vector<simdrm::LtmReturn> returns = simdrm::LtmReturns();
  ASSERT_EQ(returns.size(), 2u);
  EXPECT_EQ(returns[0].property, 25u);
  EXPECT_EQ(returns[0].result, 0);
  EXPECT_EQ(returns[1].result, -EINVAL);
  EXPECT_THAT(simdrm::Misuses(), ::testing::Contains(HasSubstr("returned while not handed out")));

  // Tone curves reach the driver as the packed record.
  std::vector<uint8_t> curves(32 * 129, 9);
  MivoProbePayload vlut{1, 0, curves.data(), nullptr};
  EXPECT_EQ(driver->SetParams(LTMDRIVER::kLtmDrvVlut, &vlut), 0);
  std::vector<simdrm::LtmWriteRecord> writes = simdrm::LtmWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().kind, simdrm::LtmWrite::kVlut);
  // The curves passed in are 32 * 129 = 4128 bytes and the driver receives 4224, so the record is
  // 96 bytes larger than the bare curves.
  EXPECT_EQ(writes.back().block.size(), 4224u);

  // One buffer is still with the service: two frames fit, the third finds none.
  EXPECT_THAT(host_->RunCommand("ltm primary window 3"),
              HasSubstr("then Device or resource busy: -16"));
  // The totals follow from the steps above: the primary has one buffer left from the ramp frames
  // plus two from the window frames, so all three are out. The secondary was sent nothing. One
  // tone curve was written, and of two returns one was refused.
  EXPECT_THAT(host_->RunCommand("drm"),
              HasSubstr("ltm buffers 3 primary (3 with the service), 3 secondary (0 with the "
                        "service); writes init 0, cfg 0, noise 0, hist-ctrl 0, vlut 1, pcc 0, "
                        "bl-scale 0; returned 2 (1 refused)"));
  // The level is shared by the whole process, so later tests would otherwise run with verbose
  // logging.
  MivoLog::ltm_debug_level = level;
  poll.reset();
  close(queue[0]);
  close(queue[1]);
}

TEST_F(SimDrmTest, LtmCommandRefusesWhatItCannotSend) {
  StartWithSim({Primary("ltm refusals")});
  // The plain ramp is well formed and fails only because LTM is off, so no histogram event is
  // registered. COUNT has to be a positive number: both 0 and x bring the usage text.
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"ltm secondary ramp", "mivo_host: ltm: no secondary display"},
      {"ltm primary ramp", "mivo_host: ltm primary -> no LTM histogram event registered: -2"},
      {"ltm primary", "mivo_host: ltm wants primary|secondary flat:N|ramp|window|FILE [COUNT]"},
      {"ltm primary ramp 0",
       "mivo_host: ltm wants primary|secondary flat:N|ramp|window|FILE [COUNT]"},
      {"ltm primary ramp x",
       "mivo_host: ltm wants primary|secondary flat:N|ramp|window|FILE [COUNT]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host_->RunCommand(c.line), c.reply);
  }
}

}  // namespace
