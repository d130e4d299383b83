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

#include "core/mivo_factory_vdx.h"
#include "host_sim_drm.h"
#include "log_capture.h"
#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"
#include "service_fixture.h"
#include "sim_drm.h"

namespace {

using ::testing::HasSubstr;
using Probe = MivoFactoryImp::ProbeIntf;

// The descriptor a probe polls for histogram events.
int DrmFdOf(Probe& probe) {
  MivoDriverEventInfo info;
  info.event = kDrvEventHistogram;
  MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
  return probe.GetParams(kProbeGetDisplayEventType, &payload) == 0 ? info.fd : -1;
}

int SetHistogramEvent(Probe& probe, uint8_t enable) {
  MivoProbePayload payload{1, 0, &enable, nullptr};
  return probe.SetParams(kProbeSetDisplayHistEvent, &payload);
}

// Reads one event from the probe's descriptor as the Kiv event poll does and fetches
// the histogram blob it names; the blob's bytes, empty on any failure.
std::vector<uint8_t> ReceiveHistogram(Probe& probe, int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) return {};
  uint8_t event[256];
  ssize_t n = read(fd, event, sizeof(event));
  if (n <= 0) return {};
  MivoProbePayload info{static_cast<uint32_t>(n), 0, event, nullptr};
  if (probe.GetParams(kProbeGetDisplayDrmEventInfo, &info) != 0 || info.out_size != 4) return {};
  uint32_t blob_id;
  memcpy(&blob_id, info.out, sizeof(blob_id));
  MivoProbePayload hist{sizeof(blob_id), 0, &blob_id, nullptr};
  if (probe.GetParams(kProbeGetHistogramData, &hist) != 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(hist.out);
  return std::vector<uint8_t>(bytes, bytes + hist.out_size);
}

uint32_t Bin(const std::vector<uint8_t>& blob, size_t i) {
  uint32_t bin;
  memcpy(&bin, blob.data() + 8 + i * sizeof(bin), sizeof(bin));
  return bin;
}

std::shared_ptr<MivoFactoryImpVDX> RunningFactory() {
  return std::dynamic_pointer_cast<MivoFactoryImpVDX>(MivoFactoryIntf::MivoCreateFactory());
}

class SimDrmTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The probes also open the panel's sysfs backlight.
    root_ = dir_ + "/root";
    const std::string backlight = root_ + kBacklightBasePath;
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight + kBacklightBrightness) << "512\n";
    out_path_ = dir_ + "/host.out";
    out_ = fopen(out_path_.c_str(), "w");
    ASSERT_NE(out_, nullptr);
    sim_ = std::make_unique<HostSimDrm>(out_);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    if (out_ != nullptr) fclose(out_);
    std::filesystem::remove(out_path_);
    std::filesystem::remove_all(root_);
    ServiceFixture::TearDown();
  }
  void StartWithSim(const std::vector<HostDisplayConfig>& displays) {
    ReferenceHostOptions options = Options(displays);
    options.root = root_;
    options.out = out_;
    options.driver = sim_.get();
    ASSERT_EQ(StartHostWith(options), 0);
    WaitForDisplays(displays.size());
  }
  std::string HostOutput() const {
    std::ifstream in(out_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  std::string out_path_;
  FILE* out_ = nullptr;
  std::unique_ptr<HostSimDrm> sim_;
};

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
  EXPECT_EQ(factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureLtm), ltm);

  // Each probe opened "kvr_drm" (the only name the driver answers) once.
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 2u);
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
  EXPECT_EQ(host_->RunCommand("hist primary ramp"),
            "mivo_host: hist primary -> no histogram event registered: -2");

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
  EXPECT_EQ(Bin(blob, 0), 0u);
  EXPECT_EQ(Bin(blob, 255), 255u);

  // A file's bytes as they are, under the next blob id.
  std::vector<uint8_t> bytes(kDrmHistogramBlobSize, 0);
  bytes[8] = 7;
  const std::string file = dir_ + "/hist.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  EXPECT_THAT(host_->RunCommand("hist primary " + file), HasSubstr("blob 4097 (1032 bytes)"));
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
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 0u);
}

// What mivo_host does without --sim-drm: it carries the driver, which answers as a
// machine without the display driver, and it knows no driver commands.
TEST_F(SimDrmTest, WithoutTheSimulatedDriverNoProbeOpens) {
  HostSimDrm::InstallNoDriver();
  ReferenceHostOptions options = Options({Primary("no driver")});
  options.root = root_;
  ASSERT_EQ(StartHostWith(options), 0);
  WaitForDisplays(1);
  LogCapture log;
  auto factory = RunningFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureKiv), nullptr);
  EXPECT_TRUE(log.Contains("failed to open the display driver kvr_drm"));
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  EXPECT_THAT(host_->RunCommand("drm"), HasSubstr("mivo_host: commands: commit TYPE"));
  EXPECT_THAT(host_->RunCommand("drm"), ::testing::Not(HasSubstr("hist")));
  factory.reset();
}

// What the Ek context will receive: the host plays the driver sending each Ek event to
// the descriptor that the Ek event poll registered through the host.
class EkEventTarget : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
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
  EkEventTarget target;
  auto poll = factory->GetEkEventInterface(&target, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  int ring[2];
  ASSERT_EQ(pipe(ring), 0);
  ASSERT_EQ(poll->Init(ring[0], {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent,
                                 kEkVSyncEvent}),
            0);
  auto all = static_cast<MivoEkEventRequest>(5);
  ASSERT_EQ(poll->EnableNotifications(all), 0);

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
    ASSERT_EQ(poll->ProcessNextEvent(), 0);
    ASSERT_FALSE(target.seen.empty());
    EXPECT_EQ(target.seen.back().first, c.type);
    EXPECT_EQ(target.seen.back().second, c.value);
  }
  EXPECT_EQ(target.seen.size(), 5u);
  EXPECT_THAT(host_->RunCommand("ek primary glow 1"), HasSubstr("unknown Ek event: -22"));
  EXPECT_THAT(host_->RunCommand("ek primary power"), HasSubstr("ek wants"));

  // Switched off with the poll: nothing is registered any more.
  poll->Deinit();
  EXPECT_THAT(host_->RunCommand("ek primary backlight 1"),
              HasSubstr("no backlight event registered"));
  poll.reset();
  close(ring[0]);
  close(ring[1]);
  factory.reset();
}

}  // namespace
