// The reference host's frame clock and ambient script, running beside the service
// in this process on the simulated display driver: frames at a steady rate with
// their LTM statistics, Kiv histograms, commits and vblanks; drops when the service
// holds every LTM buffer; stop by command and by host shutdown; ambient readings in
// order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_content.h"
#include "ltm_event_request.h"
#include "mivo_driver_probe.h"
#include "sensorservice/sensor_service_test.h"
#include "sim_drm_fixture.h"

namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

template <typename F>
bool WaitFor(F done) {
  return mivo_test::WaitUntil(done);
}

std::vector<uint32_t> Words(const LTMDRIVER::LtmBufferInfo& record, size_t offset, size_t len) {
  const uint32_t* base = MivoLtmHistogramBase(record.uva, record.offset);
  const uint32_t* p = base + offset / sizeof(uint32_t);
  return std::vector<uint32_t>(p, p + len);
}

class FrameClockTest : public SimDrmTest {
 protected:
  void TearDown() override {
    if (ltm_poll_) ltm_poll_->Deinit();
    ltm_poll_.reset();
    ltm_driver_.reset();
    kiv_.reset();
    factory_.reset();
    for (int fd : queue_)
      if (fd >= 0) close(fd);
    SimDrmTest::TearDown();
  }
  // Small displays: the content is counted pixel by pixel when a run starts.
  static HostDisplayConfig Small(HostDisplayConfig d) {
    d.width = 160;
    d.height = 80;
    return d;
  }
  // What the LTM feature will do: registers the primary display's LTM events.
  void OpenLtm() {
    factory_ = RunningFactory();
    ASSERT_NE(factory_, nullptr);
    ltm_driver_ = factory_->GetLtmDriverInterface(kMivoDisplayPrimary);
    ASSERT_NE(ltm_driver_, nullptr);
    auto poll = factory_->GetLtmEventInterface(&events_, kMivoDisplayPrimary);
    ASSERT_NE(poll, nullptr);
    ltm_poll_.reset(static_cast<MivoLtmEventIntf*>(poll.release()));
    ASSERT_EQ(pipe(queue_), 0);
    ASSERT_EQ(ltm_poll_->Init(queue_[0], {kLtmHistogramEvent, kLtmQueueEvent}), 0);
    ASSERT_EQ(ltm_poll_->EnableNotificationsExtn({kLtmHistogramEvent}), 0);
  }
  // What the Kiv feature will do: registers the primary display's histogram event.
  void OpenKiv() {
    if (!factory_) factory_ = RunningFactory();
    kiv_ = factory_->GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureKiv);
    ASSERT_NE(kiv_, nullptr);
    uint8_t on = 1;
    MivoProbePayload payload{1, 0, &on, nullptr};
    ASSERT_EQ(kiv_->SetParams(kProbeSetDisplayHistEvent, &payload), 0);
  }
  // Takes LTM events until count records came (or nothing comes for two seconds),
  // handing each buffer back at once; the records' global and local histograms.
  void Consume(size_t count) {
    vdx::MivoEventPayload r{};
    ASSERT_TRUE(host_->Display(0)->LatestEvent(vdx::kFeatureLtmHistEvent, r));
    while (events_.records.size() < count) {
      pollfd p{r.drm_fd, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) break;
      const size_t before = events_.records.size();
      ASSERT_GE(ltm_poll_->ProcessNextEvent(), 0);
      for (size_t i = before; i < events_.records.size(); i++) {
        const LTMDRIVER::LtmBufferInfo rec = events_.records[i];
        global_.push_back(Words(rec, kLtmHistGlbOffset, kLtmHistGlbLen));
        local_.push_back(Words(rec, kLtmHistLocOffset, kLtmHistLocLen));
        uint64_t uva = rec.uva;
        MivoProbePayload back{sizeof(uva), 0, &uva, nullptr};
        ASSERT_EQ(ltm_driver_->SetParams(LTMDRIVER::kLtmDrvQueueBuffer, &back), 0);
      }
    }
  }
  bool ClockEnds() {
    return WaitFor([this] { return !sim_->clock().Running(); });
  }

  std::shared_ptr<MivoFactoryImpVDX> factory_;
  std::shared_ptr<MivoDriverInterface<LTMDRIVER::LtmDriverParamType>> ltm_driver_;
  std::shared_ptr<MivoFactoryImp::ProbeIntf> kiv_;
  RecordedEvents events_;
  std::unique_ptr<MivoLtmEventIntf> ltm_poll_;
  int queue_[2] = {-1, -1};
  std::vector<std::vector<uint32_t>> global_, local_;
};

// Nobody hands LTM buffers back: three frames fill the three buffers, the rest are
// dropped; the display without an LTM registration drops them all. Kiv histograms,
// commits and vblanks (no power event registered: none) go on regardless.
TEST_F(FrameClockTest, SendsTheAskedFramesAndCountsDrops) {
  StartWithSim({Small(Primary("clock one")), Small(Secondary("clock two"))});
  OpenLtm();
  OpenKiv();
  const auto start = Clock::now();
  EXPECT_EQ(host_->RunCommand("clock 200 20 ramp flat:40"),
            "mivo_host: clock 200 Hz, 20 frames: primary ramp secondary flat:40");
  ASSERT_TRUE(ClockEnds());
  const auto elapsed = Clock::now() - start;
  // Frame 19 is due 95 ms after frame 0; a generous bound above.
  EXPECT_GE(elapsed, std::chrono::milliseconds(95));
  EXPECT_LT(elapsed, std::chrono::seconds(5));

  const std::vector<FrameClock::Counts> counts = sim_->clock().DisplayCounts();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].frames, 20u);
  EXPECT_EQ(counts[0].ltm, 3u);
  EXPECT_EQ(counts[0].dropped, 17u);
  EXPECT_EQ(counts[0].kiv, 20u);
  EXPECT_EQ(counts[0].commits, 20u);
  EXPECT_EQ(counts[0].vblanks, 0u);
  EXPECT_EQ(counts[1].frames, 20u);
  EXPECT_EQ(counts[1].ltm, 0u);
  EXPECT_EQ(counts[1].dropped, 20u);
  EXPECT_EQ(counts[1].kiv, 0u);
  EXPECT_EQ(simdrm::LtmBuffersWithService(0), 3u);

  // Less than a second of frames: one line per display, then the end.
  const std::string out = HostOutput();
  EXPECT_THAT(out,
              HasSubstr("mivo_host: clock primary: 20 frames, 17 dropped | writes: ltm vlut 0 cfg "
                        "0 pcc 0 bl-scale 0 returned 0, kiv lut 0 bl_scale 0, ek 0 | "
                        "converged - | backlight ltm - kiv - | ltm-state ?\n"));
  EXPECT_THAT(out, HasSubstr("mivo_host: clock secondary: 20 frames, 20 dropped |"));
  EXPECT_THAT(out, HasSubstr("mivo_host: clock ended after 20 of 20 frames\n"));

  // The three frames that went out are the ramp, in the order of the buffers.
  Consume(3);
  ASSERT_EQ(events_.records.size(), 3u);
  EXPECT_THAT(HostOutput(), HasSubstr("returned 0"));  // lines are not written after the run
  EXPECT_EQ(simdrm::LtmBuffersWithService(0), 0u);
  FrameContent ramp;
  std::string error;
  ASSERT_TRUE(FrameContent::Make("ramp", 160, 80, &ramp, &error));
  for (const auto& g : global_) EXPECT_EQ(g, ramp.Ltm(0).hist_glb);
}

// Each buffer comes back as soon as its event is read, so no frame is dropped and
// the statistics arrive in the content's order.
TEST_F(FrameClockTest, ContentReachesTheServiceFrameByFrame) {
  StartWithSim({Small(Primary("content"))});
  OpenLtm();
  ASSERT_THAT(host_->RunCommand("clock 40 8 cut:2"), HasSubstr("8 frames: primary cut:2"));
  Consume(8);
  ASSERT_TRUE(ClockEnds());
  ASSERT_EQ(sim_->clock().DisplayCounts()[0].dropped, 0u);
  ASSERT_EQ(global_.size(), 8u);
  for (size_t k = 1; k < 8; k++) {
    SCOPED_TRACE(k);
    if (k % 2 == 0)
      EXPECT_NE(global_[k], global_[k - 1]);  // a cut
    else
      EXPECT_EQ(global_[k], global_[k - 1]);
  }
  EXPECT_EQ(global_[4], global_[0]);

  // The window moves: the same light in every frame, in other tiles each time.
  events_.records.clear();
  global_.clear();
  local_.clear();
  ASSERT_THAT(host_->RunCommand("clock 40 3 window"), HasSubstr("3 frames: primary window"));
  Consume(3);
  ASSERT_TRUE(ClockEnds());
  ASSERT_EQ(local_.size(), 3u);
  EXPECT_EQ(global_[1], global_[0]);
  EXPECT_EQ(global_[2], global_[0]);
  EXPECT_NE(local_[1], local_[0]);
  EXPECT_NE(local_[2], local_[1]);
  EXPECT_THAT(HostOutput(), HasSubstr("mivo_host: clock primary: 3 frames, 0 dropped |"));
}

// One line per display for each second of frames, the writes of that second only.
TEST_F(FrameClockTest, SummaryLinesCountWritesOfTheirSecond) {
  StartWithSim({Small(Primary("summary"))});
  // The host side of the driver counts what the service writes through it.
  HostDisplay* display = host_->Display(0);
  vdx::MivoFeaturePayload bl{vdx::kObjectTypeConnector, vdx::kFeatureBlScale, 900};
  display->MivoProcessOps(vdx::kOpSetFeature, &bl, sizeof(bl));
  // Each scale is shown as a share of its own full scale: 65535 for LTM, 1024 for Kiv.
  vdx::MivoFeaturePayload sv{vdx::kObjectTypeConnector, vdx::kFeatureSunlightBlScale, 32767};
  display->MivoProcessOps(vdx::kOpSetFeature, &sv, sizeof(sv));
  ASSERT_THAT(host_->RunCommand("clock 100 150"), HasSubstr("150 frames: primary ramp"));
  ASSERT_TRUE(WaitFor([this] { return HostOutput().find(": 100 frames") != std::string::npos; }));
  bl.value = 700;  // a new value within the second second
  display->MivoProcessOps(vdx::kOpSetFeature, &bl, sizeof(bl));
  sv.value = 130558;  // DRE may ask for more than full scale
  display->MivoProcessOps(vdx::kOpSetFeature, &sv, sizeof(sv));
  ASSERT_TRUE(ClockEnds());
  const std::string out = HostOutput();
  // The write before the start is not the first second's; it held still over it.
  EXPECT_THAT(out,
              HasSubstr("mivo_host: clock primary: 100 frames, 100 dropped | writes: ltm vlut 0 "
                        "cfg 0 pcc 0 bl-scale 0 returned 0, kiv lut 0 bl_scale 0, ek 0 | "
                        "converged yes | backlight ltm 50.0% kiv 87.9% | ltm-state ?\n"));
  EXPECT_THAT(out, HasSubstr("mivo_host: clock primary: 50 frames, 50 dropped | writes: ltm vlut 0 "
                             "cfg 0 pcc 0 bl-scale 1 returned 0, kiv lut 0 bl_scale 1, ek 0 | "
                             "converged no | backlight ltm 199.2% kiv 68.4% | ltm-state " +
                             Ask("Ltm:Status:Primary") + "\n"));  // the first line's question
}

TEST_F(FrameClockTest, StopCommandAndHostShutdownEndTheClockPromptly) {
  StartWithSim({Small(Primary("stops"))});
  // Threads that the service starts from the clock's thread carry its name too.
  const size_t named = ThreadsNamed("host_clock").size();
  ASSERT_THAT(host_->RunCommand("clock 100 100000 window"), HasSubstr("100000 frames"));
  ASSERT_TRUE(WaitFor([this] { return sim_->clock().DisplayCounts()[0].frames >= 3; }));
  EXPECT_GE(ThreadsNamed("host_clock").size(), named + 1);
  EXPECT_EQ(host_->RunCommand("clock 100 10"), "mivo_host: clock is running; clock stop first");
  auto start = Clock::now();
  EXPECT_EQ(host_->RunCommand("clock stop"), "mivo_host: clock stopped");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(sim_->clock().Running());
  EXPECT_TRUE(ThreadsNamedBackTo("host_clock", named));
  const uint64_t sent = sim_->clock().DisplayCounts()[0].frames;
  EXPECT_LT(sent, 100000u);
  EXPECT_THAT(HostOutput(),
              HasSubstr("mivo_host: clock ended after " + std::to_string(sent) + " of 100000"));
  EXPECT_EQ(host_->RunCommand("clock stop"), "mivo_host: clock was not running");

  // The host stops the clock before the service goes.
  ASSERT_THAT(host_->RunCommand("clock 100 100000"), HasSubstr("100000 frames"));
  ASSERT_TRUE(WaitFor([this] { return sim_->clock().DisplayCounts()[0].frames >= 3; }));
  start = Clock::now();
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(sim_->clock().Running());
  EXPECT_TRUE(ThreadsNamedBackTo("host_clock", named));
}

TEST_F(FrameClockTest, ClockCommandRefusesWhatItCannotRun) {
  StartWithSim({Small(Primary("refusals"))});
  const std::string usage =
      "mivo_host: clock wants RATE COUNT|Nms|Ns [flat:N|ramp|window|cut:N|FILE ...], or stop";
  const struct {
    const char* line;
    std::string reply;
  } cases[] = {
      {"clock", usage},
      {"clock 60", usage},
      {"clock 0 10", usage},
      {"clock 1001 10", usage},
      {"clock 60 0", usage},
      {"clock 60 -5", usage},
      {"clock 60 5x", usage},
      {"clock 60 10ms", usage},  // less than one frame
      {"clock 60 100000s", usage},
      {"clock 60 10 flat:300", "mivo_host: clock: flat wants a level of 0 to 255"},
      {"clock 60 10 cut:0", "mivo_host: clock: cut wants a frame count of 1 to 1000000"},
      {"clock 60 10 /nonexistent/stats", "mivo_host: clock: cannot read /nonexistent/stats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host_->RunCommand(c.line), c.reply);
  }
  EXPECT_FALSE(sim_->clock().Running());
  EXPECT_EQ(host_->RunCommand("clock 60 500ms"), "mivo_host: clock 60 Hz, 30 frames: primary ramp");
  sim_->clock().Stop();
}

// A light-sensor client of our own, as the service's ambient-light access is one.
class LuxRecorder : public sensorservice::IEventQueueCallback {
 public:
  sensorservice::Return<void> onEvent(const sensorservice::Event& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lux_.push_back(e.scalar);
    return {};
  }
  std::vector<float> Lux() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lux_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lux_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<float> lux_;
};

TEST_F(FrameClockTest, AmbientScriptDeliversItsReadingsInOrder) {
  sensorservice::testing::Reset();
  StartWithSim({Small(Primary("ambient"))});
  auto recorder = std::make_shared<LuxRecorder>();
  auto manager = sensorservice::ISensorManager::getService();
  ASSERT_NE(manager, nullptr);
  std::shared_ptr<sensorservice::IEventQueue> queue;
  manager->createEventQueue(recorder, [&](const auto& q, sensorservice::Result) { queue = q; });
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(static_cast<sensorservice::Result>(
                queue->enableSensor(sensorservice::testing::LightSensorHandle(), 0, 0)),
            sensorservice::Result::OK);
  auto ends = [this] { return WaitFor([this] { return !host_->ambient().Running(); }); };

  EXPECT_EQ(host_->RunCommand("ambient ramp 0 100 100 4"), "mivo_host: ambient ramp started");
  ASSERT_TRUE(ends());
  sensorservice::testing::WaitIdle();
  EXPECT_EQ(recorder->Lux(), (std::vector<float>{0, 25, 50, 75, 100}));

  recorder->Clear();
  EXPECT_EQ(host_->RunCommand("ambient step 10 50 2000"), "mivo_host: ambient step started");
  ASSERT_TRUE(ends());
  sensorservice::testing::WaitIdle();
  EXPECT_EQ(recorder->Lux(), (std::vector<float>{10, 2000}));
  EXPECT_THAT(HostOutput(), HasSubstr("mivo_host: ambient ended after 2 of 2 readings\n"));

  // A long step ends at once on stop, and at host shutdown. (Threads that the
  // sensor service started from the script's thread carry its name too.)
  recorder->Clear();
  const size_t named = ThreadsNamed("host_ambient").size();
  EXPECT_THAT(host_->RunCommand("ambient step 1 100000 2"), HasSubstr("started"));
  ASSERT_TRUE(WaitFor([this] { return host_->ambient().Injected() == 1; }));
  EXPECT_EQ(host_->RunCommand("ambient ramp 0 1 10 1"),
            "mivo_host: ambient script is running; ambient stop first");
  const auto start = Clock::now();
  EXPECT_EQ(host_->RunCommand("ambient stop"), "mivo_host: ambient stopped");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  // Joined: no thread of that name beyond those counted before it started (the one
  // counted then may itself have ended meanwhile).
  EXPECT_TRUE(Eventually([named] { return ThreadsNamed("host_ambient").size() <= named; }, 1000));
  EXPECT_EQ(host_->ambient().Injected(), 1u);
  EXPECT_THAT(host_->RunCommand("ambient step 1 100000 2"), HasSubstr("started"));
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_FALSE(host_->ambient().Running());

  for (const char* bad : {"ambient", "ambient step 1 0 2", "ambient step nan 10 2",
                          "ambient step -1 10 2", "ambient ramp 0 1 10 0", "ambient ramp 0 1 10"})
    EXPECT_THAT(host_->RunCommand(bad), HasSubstr("ambient wants")) << bad;
  queue.reset();
}

}  // namespace
