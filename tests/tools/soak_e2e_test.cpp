// The whole service under load: two displays with every feature on, frames at display
// rate, ambient light changing and 18 clients talking to the socket at once. Every
// client checks that each reply answers its own command; afterwards no thread and no
// descriptor of the service is left. MIVO_SOAK_SECONDS sets the length of the run
// (scripts/soak.sh runs it for 60 s).

#include <android/log.h>
#include <gtest/gtest.h>
#include <sensorservice/sensor_service_test.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "service_fixture.h"
#include "sim_drm.h"
#include "whole_service.h"

#if defined(__SANITIZE_THREAD__)
#define MIVO_SOAK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIVO_SOAK_TSAN 1
#endif
#endif

namespace {

#ifdef MIVO_SOAK_TSAN
constexpr unsigned kRateHz = 30;
constexpr size_t kClients = 6;
constexpr int kPauseMs = 10;
#else
constexpr unsigned kRateHz = 120;
constexpr size_t kClients = 18;
constexpr int kPauseMs = 2;
#endif

struct Step {
  std::string command;
  std::string expected;
};
using Script = std::vector<Step>;

// A setting the client alone changes, and the query that reads it back: the answers
// alternate between the client's two values, so a reply meant for another command or
// another client shows.
Script Owned(const std::string& set, const std::string& get, const std::string& a,
             const std::string& b, const std::string& echo_prefix = "") {
  return {
      {set + a, "Success"}, {get, echo_prefix + a}, {set + b, "Success"}, {get, echo_prefix + b}};
}

// Queries whose answers are fixed while every feature runs, with a conversion whose
// answer names the client (bl / 4 nits for this panel's backlight).
Script Fixed(size_t client, const std::string& displays) {
  const std::string display = client % 2 == 0 ? "Primary" : "Secondary";
  const int bl = static_cast<int>(4 * (10 + client));
  return {
      {"Ltm:BlToNits:" + display + ":" + std::to_string(bl), std::to_string(bl / 4) + ".000000"},
      {"Ltm:Version", "1"},
      {"ek:version", "EK4"},
      {"rilo:support", "Success"},
      {"mivo:query;active_display", displays},
      {"Ltm:GetSupportedFeatures:" + display, "LtmVisibility LtmDre"},
      {"ek:status", "1;0"},
      {"Ltm:Status:" + display, "LtmRun"},
      {"als:input;" + std::to_string(600 + client), "Success"}};
}

Script ScriptFor(size_t client, const std::string& displays) {
  switch (client) {
    case 0:
      return Owned("Ltm:ConstantAls:Primary:", "Ltm:GetConstantAls:Primary", "5100", "5200");
    case 1:
      return Owned("Ltm:ConstantAls:Secondary:", "Ltm:GetConstantAls:Secondary", "5300", "5400");
    case 2:
      return Owned("Ltm:SetFrameRate:Primary:", "Ltm:GetFrameRate:Primary", "90", "120");
    case 3:
      return Owned("Ltm:SetFrameRate:Secondary:", "Ltm:GetFrameRate:Secondary", "120", "90");
    case 4:
      return Owned("Ltm:UserFrameRate:Primary:", "Ltm:GetUserFrameRate:Primary", "30", "60");
    case 5:
      return Owned("ek:stravicness;", "ek:query;stravicness", "70", "90");
    case 6:
      return Owned("ek:strlim;", "ek:query;strlim", "300", "400");
    case 7:
      return Owned("ek:althreshold;", "ek:query;althreshold", "150", "200");
    case 8:
      return Owned("rilo:set ", "rilo:get", "Low", "Medium");
    case 9:
      return Owned("rilo:set:secondary ", "rilo:get:secondary", "Medium", "Low");
    case 10:
      return Owned("Ltm:UserFrameRate:Secondary:", "Ltm:GetUserFrameRate:Secondary", "60", "30");
    default:
      return Fixed(client, displays);
  }
}

struct Tally {
  std::atomic<uint64_t> replies{0};
  std::mutex mutex;
  std::vector<std::string> wrong;  // the first few wrong replies
  void Wrong(size_t client, const Step& step, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    if (wrong.size() < 10)
      wrong.push_back("client " + std::to_string(client) + ": '" + step.command + "' answered '" +
                      reply + "', expected '" + step.expected + "'");
  }
};

void RunClient(const std::string& socket, size_t client, Script script,
               std::chrono::steady_clock::time_point end, Tally& tally) {
  ControlClient connection;
  if (connection.Connect(socket, 5000) != 0) {
    tally.Wrong(client, {"connect", "0"}, "failed");
    return;
  }
  for (size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const Step& step = script[i % script.size()];
    const std::string reply = AskOn(connection, step.command, 5000);
    if (reply != step.expected) tally.Wrong(client, step, reply);
    ++tally.replies;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
}

// Ambient light stepping through a ramp up and down, as the sensor reports it. It stays
// above every Ek light threshold a client sets (150 and 200): light at the threshold
// switches Ek off at the next tick, which rightly resets the stravicness a client owns.
void RunLight(std::chrono::steady_clock::time_point end) {
  for (uint32_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
    sensorservice::testing::InjectLux(static_cast<float>(400 + (i % 20) * 150));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

constexpr long kRssMarginKb = 8 * 1024;

long VmRssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Every kind of record the simulated driver and the reference host keep holds as
// many entries as it ever will.
bool RecordsFull(WholeService& service) {
  for (size_t d = 0; d < 2; ++d)
    if (service.host().Display(d)->OpCount() < HostDisplay::kOpsKept) return false;
  size_t writes = 0;
  for (size_t k = 0; k < simdrm::kLtmWriteKinds; ++k)
    writes += simdrm::LtmWriteCount(static_cast<simdrm::LtmWrite>(k));
  return writes >= simdrm::kRecordsKept && simdrm::LtmReturnCount() >= simdrm::kRecordsKept;
}

int SoakSeconds() {
  const char* text = getenv("MIVO_SOAK_SECONDS");
  const int seconds = text != nullptr ? atoi(text) : 0;
  return seconds > 0 ? seconds : 4;
}

class SoakTest : public ServiceFixture {};

TEST_F(SoakTest, EveryFeatureOnTwoDisplaysWithClientsFramesAndLight) {
  const size_t threads = ThreadBaseline();
  // The log opens its file (MIVO_LOG_FILE) at the first line and keeps it.
  __android_log_print(ANDROID_LOG_INFO, "soak", "soak of %d s", SoakSeconds());
  const size_t descriptors = OpenDescriptors();
  auto service = std::make_unique<WholeService>(dir_);
  ASSERT_EQ(service->Start(), 0);
  {
    ControlClient control;
    ASSERT_EQ(control.Connect(service->socket(), 5000), 0);
    ASSERT_EQ(service->SwitchOn(control), "");
    // Each script once, alone, frames running: the answers hold before the load.
    FramePump warmup(*service, kRateHz);
    ASSERT_TRUE(Eventually([&] { return warmup.frames() > 30; }, 10000));
    for (size_t c = 0; c < kClients; ++c)
      for (const Step& step : ScriptFor(c, service->active_displays()))
        ASSERT_EQ(AskOn(control, step.command), step.expected) << "client " << c;
  }

  Tally tally;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  uint64_t frames = 0;
  uint64_t events = 0;
  const size_t ops[2] = {service->host().Display(0)->OpCount(),
                         service->host().Display(1)->OpCount()};
  const size_t returned = simdrm::LtmReturnCount();
  long rss_full_kb = -1;
  {
    FramePump pump(*service, kRateHz);
    std::vector<std::thread> clients;
    for (size_t c = 0; c < kClients; ++c)
      clients.emplace_back(RunClient, service->socket(), c,
                           ScriptFor(c, service->active_displays()), end, std::ref(tally));
    std::thread light(RunLight, end);
    // Once every bounded record of the driver and the host is full, the whole host's
    // memory must stay where it is for the rest of the run.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (Eventually([&] { return RecordsFull(*service); }, static_cast<int>(left.count())))
      rss_full_kb = VmRssKb();
    for (auto& t : clients) t.join();
    light.join();
    pump.Stop();
    frames = pump.frames();
    events = pump.events();
  }
  for (const auto& w : tally.wrong) ADD_FAILURE() << w;
  EXPECT_GT(tally.replies.load(), kClients * 10);
  // At least half the frame events reached the displays (an LTM frame waits while
  // every buffer is with the service).
  EXPECT_GT(events, frames * 2);
  // The frames were taken: LTM buffers came back (for at least a quarter of the LTM
  // frames sent to the two displays), and both displays were written to.
  EXPECT_GT(simdrm::LtmReturnCount(), returned + frames / 2);
  for (size_t d = 0; d < 2; ++d) EXPECT_GT(service->host().Display(d)->OpCount(), ops[d] + 10);
  EXPECT_TRUE(simdrm::Misuses().empty()) << simdrm::Misuses().front();
  const long rss_end_kb = VmRssKb();
  if (rss_full_kb > 0) {
    // The margin is the allocator's slack; the records once grew some 0.7 MB a second.
    EXPECT_LT(rss_end_kb, rss_full_kb + kRssMarginKb)
        << "resident set " << rss_full_kb << " kB with the records full, " << rss_end_kb
        << " kB at the end";
    printf("soak: resident set %ld kB with the records full, %ld kB at the end\n", rss_full_kb,
           rss_end_kb);
  } else {
    printf("soak: too short for the records to fill; memory not checked\n");
  }
  printf("soak: %d s, %zu clients, %llu replies, %llu frames at %u Hz, %llu display events\n",
         SoakSeconds(), kClients, static_cast<unsigned long long>(tally.replies.load()),
         static_cast<unsigned long long>(frames), kRateHz, static_cast<unsigned long long>(events));

  service.reset();  // Deinit, the host gone
  // Left: the sensor stand-in's event thread, started by the first light reading; it
  // lives with the process as the sensor service would.
  EXPECT_TRUE(ThreadsBackTo(threads + 1));
  // The display driver keeps its own copies of the LTM buffers it was handed.
  const size_t driver_copies = simdrm::LtmBufferFds(0).size() + simdrm::LtmBufferFds(1).size();
  EXPECT_EQ(OpenDescriptors(), descriptors + driver_copies);
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
}

size_t ReturnedBuffers() { return simdrm::LtmReturnCount(); }

// The secondary display's driver fails to hand out its histograms: Kiv there says
// so, and the primary display keeps taking frames, writing and answering meanwhile.
TEST_F(SoakTest, OneDisplaysDriverFailingLeavesTheOtherRunning) {
  WholeService service(dir_);
  ASSERT_EQ(service.Start(), 0);
  ControlClient control;
  ASSERT_EQ(control.Connect(service.socket(), 5000), 0);
  ASSERT_EQ(service.SwitchOn(control), "");
  {
    FramePump warmup(service, kRateHz);
    ASSERT_TRUE(Eventually([&] { return warmup.frames() > 30; }, 10000));
  }
  ReferenceHost& host = service.host();
  const HostDisplay& primary = *host.Display(0);
  const HostDisplay& secondary = *host.Display(1);
  std::vector<uint8_t> blob;
  std::string text;
  ASSERT_TRUE(HostSimDrm::HistogramBlob("flat:200", blob, text));

  constexpr int kFailures = 4;
  LogCapture logs;
  simdrm::FailCall(simdrm::Call::kGetPropertyBlob, EIO, 0, kFailures);
  for (int i = 0; i < kFailures; ++i) {
    ASSERT_EQ(service.sim().SendHistogram(secondary, blob, text), 0) << text;
    ASSERT_TRUE(Eventually([&] {
      return logs.Count("Param kProbeGetHistogramData failed") > static_cast<size_t>(i);
    })) << "frame "
        << i << " of the failing display";
  }
  // The primary display meanwhile: LTM frames come back with new curves, Ek writes
  // on commits, and its commands answer.
  const size_t returned = ReturnedBuffers();
  const size_t ops = primary.OpCount();
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(service.sim().SendLtmFrames(primary, i % 2 ? "ramp" : "window", 1, text), 1) << text;
    ASSERT_TRUE(Eventually([&] { return ReturnedBuffers() > returned + static_cast<size_t>(i); }));
  }
  EXPECT_GT(primary.OpCount(), ops);
  EXPECT_EQ(AskOn(control, "Ltm:Status:Primary"), "LtmRun");
  EXPECT_EQ(AskOn(control, "rilo:status"), "running");
  EXPECT_EQ(AskOn(control, "ek:status"), "1;0");
  // The failures are spent: both displays' histograms are read again.
  const size_t secondary_ops = secondary.OpCount();
  ASSERT_TRUE(HostSimDrm::HistogramBlob("flat:30", blob, text));
  ASSERT_EQ(service.sim().SendHistogram(secondary, blob, text), 0) << text;
  EXPECT_TRUE(Eventually([&] { return secondary.OpCount() > secondary_ops; }));
  EXPECT_EQ(AskOn(control, "rilo:status:secondary"), "running");
  EXPECT_EQ(logs.Count("Param kProbeGetHistogramData failed"), static_cast<size_t>(kFailures));
}

}  // namespace
