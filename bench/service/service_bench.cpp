// The whole service with every feature on two displays (WholeService: the reference
// host's code and the simulated display driver in this process):
//  - its CPU per frame per display, beside the LTM and Kiv generators and the Ek work
//    of a commit alone on the same input, and how many of its threads' wake-ups a
//    frame takes with what one bare wake-up costs on the machine in the same run:
//    each feature has its thread, and on a virtual machine a wake-up can cost as
//    much as a generator's whole frame;
//  - a feature command's round trip while frames run at 120 Hz, beside the same
//    with no frames (p50, p99);
//  - its resident memory before start and while running.
// The service lives once per process: one service serves every benchmark here.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/mivo_driver_drm_imp.h"
#include "ek/driver/mivo_ek4_drm_driver_imp.h"
#include "ek/feature/mivo_feature_ek4.h"
#include "kiv/core/kiv_core_feature.h"
#include "kiv_driver_types.h"
#include "kiv_standin.h"
#include "sim_drm.h"
#include "sim_drm_ltm.h"
#include "tests/ek/feature/ek4_feature_rig.h"
#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"
#include "whole_service.h"

#ifdef MIVO_COUNT_ALLOCATIONS
#include "alloc_count.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Heap allocations so far of every thread but the caller's (which plays the host and
// the display driver and measures), or -1 where they cannot be counted.
double Allocations() {
#ifdef MIVO_COUNT_ALLOCATIONS
  return static_cast<double>(g_alloc_count.load() - t_alloc_count);
#else
  return -1;
#endif
}

std::unique_ptr<WholeService> g_service;

long VmRssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// CPU time of every thread of the process but the caller's, in ns, and how many
// times they were put on a CPU (each a wake-up, for threads that sleep between frames).
struct ThreadsCpu {
  double ns = 0;
  double runs = 0;
};

ThreadsCpu OtherThreadsCpu() {
  const long self = syscall(SYS_gettid);
  ThreadsCpu total;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return total;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atol(e->d_name) == self) continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    double ns = 0, waited = 0, runs = 0;
    if (stat >> ns >> waited >> runs) {
      total.ns += ns;
      total.runs += runs;
    }
  }
  closedir(dir);
  return total;
}

// CPU time of the calling thread, in ns: the generators alone are counted as the
// service's threads are, in CPU time.
double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A thread that sleeps in poll() on a pipe and, woken, reads a byte and goes back to
// sleep with next to no work between: the floor under every wake-up of the service's
// threads. It is woken once per service frame, between frames, so that its cost is
// taken under the same load as the service's and compares with it in one run.
class BareSleeper {
 public:
  BareSleeper() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~BareSleeper() {
    stop_ = true;
    Wake();
    thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  BareSleeper(const BareSleeper&) = delete;
  BareSleeper& operator=(const BareSleeper&) = delete;

  // Wakes it and waits (bounded) until it has taken the wake; false when it did not.
  bool Wake() {
    const uint64_t before = wakes_.load();
    if (write(fds_[1], "w", 1) != 1) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (wakes_.load() == before) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
  }
  // The median of its CPU time per wake so far, in ns: on a loaded machine a few
  // wakes that were preempted would otherwise stand for all.
  double PerWakeNs() const {
    const size_t n = std::min<size_t>(wakes_.load(), kKept);
    return n == 0 ? 0 : Median(std::vector<double>(cpu_ns_.begin(), cpu_ns_.begin() + n));
  }

 private:
  void Run() {
    char byte = 0;
    while (!stop_) {
      pollfd p{fds_[0], POLLIN, 0};
      const double t0 = ThreadCpuNs();
      if (poll(&p, 1, 2000) != 1 || read(fds_[0], &byte, 1) != 1) continue;
      // The poll's return and the read, and the way back into the next poll.
      const uint64_t n = wakes_.load();
      if (n < kKept) cpu_ns_[n] = ThreadCpuNs() - t0;
      wakes_.store(n + 1);
    }
  }

  int fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> wakes_{0};
  static constexpr size_t kKept = 4096;
  std::array<double, kKept> cpu_ns_{};  // kept apart: the thread allocates nothing
  std::thread thread_;
};

// Until the service is done reading a frame on both displays: LTM buffers back,
// Kiv histogram events read.
bool WaitFrameTaken() {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    bool done = simdrm::LtmBuffersWithService(0) == 0 && simdrm::LtmBuffersWithService(1) == 0;
    for (size_t i = 0; done && i < 2; ++i) {
      vdx::MivoEventPayload record{};
      int pending = 0;
      if (g_service->host().Display(i)->LatestEvent(vdx::kFeatureHistEvent, record) &&
          ioctl(record.drm_fd, FIONREAD, &pending) == 0)
        done = pending == 0;
    }
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

// The generators alone on the statistics the service gets: the LTM generator on the
// frame's statistics, the Kiv library stand-in on its histogram.
struct Generators {
  Generators() {
    gen = ltm::test::StartedGen();
    for (size_t c = 0; c < 2; ++c) {
      simdrm::LtmSyntheticFrame(c == 0 ? "ramp" : "window", 1080, 2400, &frames[c]);
      arrays[c].glb = frames[c].hist_glb;
      arrays[c].loc = frames[c].hist_loc;
      arrays[c].sum = frames[c].tile_sum;
      arrays[c].cnt = frames[c].tile_cnt;
      arrays[c].diff = frames[c].tile_cnt_diff;
      LtmSwInput* in = inputs[c].value;
      *in = LtmSwInput{};
      in->width = 1080;
      in->height = 2400;
      in->phase_inc_x = (1u << 24) / 135;
      in->phase_inc_y = (1u << 24) / 600;
      // As the LTM client reads the simulated driver's frames: the whole frame is
      // the region, and the driver flags the tile statistics to be taken from the
      // histograms.
      in->w = in->width;
      in->h = in->height;
      in->enable = 1;
      in->tile_stats_from_hist = 1;
      arrays[c].Point(in);
    }
    MivoKivHwInfo hw{kKivHwHistBins,
                     kKivHwComponents,
                     kKivHwLutSize,
                     kKivHwLutBitDepth,
                     kKivPanelTypeLcd,
                     0,
                     1023};
    ok = core.Init(hw, {{kRilo, "default"}}) == 0;
    uint32_t rilo = kRilo;
    ok = ok && core.SetParams(kKivFeatureOn, &rilo) == 0;
    ok = ok && KivStandInForceState(core.session(), kKivFeatureIdRilo, kKivStateActive);
  }
  // One display's frame n, as WholeService::Frame makes it. The DRE generator runs
  // only for HDR content, which these frames are not.
  void Frame(uint64_t n) {
    gen->ProcessOps(kLtmProcessHist, inputs[(n / 30) % 2].payload, &out.payload);
    std::vector<uint32_t>& hist = kiv_hist[(n / 30) % 4];
    if (hist.empty()) hist.assign(kKivHwHistBins, 30 + static_cast<uint32_t>((n / 30) % 4) * 50);
    KivProcess(core.session(), hist.data(), kiv_buffer.data(), &scale);
    benchmark::DoNotOptimize(scale);
  }

  bool ok = false;
  std::unique_ptr<ltm::LtmLutGen> gen;
  simdrm::LtmFrame frames[2];
  lutgen_test::FrameArrays arrays[2];
  lutgen_test::Held<LtmSwInput> inputs[2];
  ltm::test::Output out;
  KivCoreFeature core;
  std::vector<uint32_t> kiv_hist[4];
  std::vector<uint32_t> kiv_buffer = std::vector<uint32_t>(kKivHwLutSize * 4, 0);
  uint32_t scale = 0;
};

// The Ek work of one host commit alone: the Ek4 feature in its run state, with the
// service's calibration set and light, over its DRM driver on the simulated display
// driver, called as the Ek context calls it on a commit (every frame-count-th commit
// a tick: the commit request written, the tick taken).
struct EkAlone {
  EkAlone() {
    ok = drm->Open(kMivoDisplayPrimary) == 0;
    FillRigSet(feature.sdr_set(), 1);
    FillRigSet(feature.hdr_set(), 2);
    feature.set_previous_als(400);
    feature.set_stored_als(400);
    feature.SetState(MivoFeatureEk4::kStateRun);
  }
  ~EkAlone() { drm->Close(); }
  EkAlone(const EkAlone&) = delete;
  EkAlone& operator=(const EkAlone&) = delete;

  void Commit() {
    uint32_t count = 0;
    feature.GetParams(kEkCommit, &count);
    uint32_t frame_count = 0;
    feature.GetParams(kEkFrameCount, &frame_count);
    if (count != frame_count) return;
    bool flag = false;
    ticks += feature.SetParams(kEkCommit, &flag) == 0;
    feature.SetParams(kEkCommitTick, nullptr);
  }

  bool ok = false;
  uint64_t ticks = 0;
  std::shared_ptr<MivoDrmDriverProbe> drm = std::make_shared<MivoDrmDriverProbe>();
  MivoFeatureEk4 feature{std::make_shared<MivoEk4DrmDriverImp>(drm)};
};

void BM_ServiceFramePerDisplay(benchmark::State& state) {
  Generators alone;
  EkAlone ek;
  if (!alone.ok || !ek.ok) {
    state.SkipWithError(alone.ok ? "Ek driver did not open" : "Kiv stand-in did not start");
    return;
  }
  uint64_t n = 0;
  double service_ns = 0;
  double service_runs = 0;
  BareSleeper sleeper;
  std::vector<double> frame_ns;  // the service's CPU for each frame of both displays
  frame_ns.reserve(static_cast<size_t>(state.max_iterations));
  const double allocations_before = Allocations();
  for (auto _ : state) {
    const ThreadsCpu before = OtherThreadsCpu();
    g_service->Frame(n);
    if (!WaitFrameTaken()) {
      state.SkipWithError("the service did not take a frame within 2 s");
      return;
    }
    const ThreadsCpu after = OtherThreadsCpu();
    service_ns += after.ns - before.ns;
    frame_ns.push_back(after.ns - before.ns);
    service_runs += after.runs - before.runs;
    ++n;
    if (!sleeper.Wake()) {
      state.SkipWithError("the bare sleeper did not wake within 2 s");
      return;
    }
  }
  const double allocations = Allocations() - allocations_before;
  const double t0 = ThreadCpuNs();
  for (uint64_t i = 0; i < n; ++i) alone.Frame(i);
  const double alone_ns = ThreadCpuNs() - t0;
  // One host commit per frame of both displays.
  const double ek_t0 = ThreadCpuNs();
  for (uint64_t i = 0; i < n; ++i) ek.Commit();
  const double ek_ns = (ThreadCpuNs() - ek_t0) / static_cast<double>(2 * n);
  if (ek.ticks == 0) {
    state.SkipWithError("the Ek work alone wrote no commit request");
    return;
  }
  // Medians, as the bare wake's: a frame whose threads were preempted on a loaded
  // machine would otherwise weigh for many.
  const double per_display = Median(frame_ns) / 2;
  state.counters["service_mean_us"] = service_ns / static_cast<double>(2 * n) / 1e3;
  const double wakes = service_runs / static_cast<double>(2 * n);
  const double wake_ns = sleeper.PerWakeNs();
  const double generators = alone_ns / static_cast<double>(n);
  state.counters["service_us"] = per_display / 1e3;
  state.counters["ltm_kiv_us"] = generators / 1e3;
  state.counters["ratio"] = per_display / generators;
  state.counters["wakes"] = wakes;
  state.counters["wake_us"] = wake_ns / 1e3;
  state.counters["ek_us"] = ek_ns / 1e3;
  std::printf(
      "service CPU per frame per display %.1f us; LTM + Kiv generators alone %.1f us, "
      "ratio %.2f\n",
      per_display / 1e3, generators / 1e3, per_display / generators);
  std::printf(
      "of which thread wake-ups: %.1f per frame per display, at least %.1f us each on this "
      "machine (a bare wake through a pipe, between the frames), %.1f us in all\n",
      wakes, wake_ns / 1e3, wakes * wake_ns / 1e3);
  const double work = generators + ek_ns;
  const double less_wakes = per_display - wakes * wake_ns;
  state.counters["own_us"] = (less_wakes - work) / 1e3;
  std::printf(
      "per display-frame: generators alone %.1f us, Ek work alone %.2f us, wake-ups %.1f us, "
      "the service's own remainder %.1f us\n",
      generators / 1e3, ek_ns / 1e3, wakes * wake_ns / 1e3, (less_wakes - work) / 1e3);
  std::printf(
      "ratio service per display-frame, less wake-ups x their bare cost, / (generators + Ek "
      "work alone): %.2fx (goal <= 1.25x)\n",
      less_wakes / work);
  if (allocations >= 0) {
    const double per_frame = allocations / static_cast<double>(2 * n);
    state.counters["allocs_per_frame"] = per_frame;
    std::printf("ratio allocations per display-frame, whole service: %.2fx (goal <= 0x)\n",
                per_frame);
  }
}
BENCHMARK(BM_ServiceFramePerDisplay)->Iterations(600)->UseRealTime();

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Round trips of one command, in us.
std::vector<double> RoundTrips(ControlClient& client, const char* command, int count) {
  std::vector<double> us;
  std::string reply;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    if (client.Request(command, reply, 2000) != 0) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return us;
}

const char* const kCommands[] = {"Ltm:GetFrameRate:Primary", "rilo:get", "ek:query;strlim"};

void BM_FeatureRoundTripWithFrames(benchmark::State& state) {
  const char* command = kCommands[state.range(0)];
  ControlClient client;
  if (client.Connect(g_service->socket(), 5000) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr int kSamples = 1500;
  std::vector<double> idle, busy;
  for (auto _ : state) {
    idle = RoundTrips(client, command, kSamples);
    FramePump pump(*g_service, 120);
    busy = RoundTrips(client, command, kSamples);
  }
  if (idle.size() != kSamples || busy.size() != kSamples) {
    state.SkipWithError("a command went unanswered");
    return;
  }
  const double p50[2] = {Percentile(idle, 0.5), Percentile(busy, 0.5)};
  const double p99[2] = {Percentile(idle, 0.99), Percentile(busy, 0.99)};
  state.counters["idle_p50_us"] = p50[0];
  state.counters["idle_p99_us"] = p99[0];
  state.counters["frames_p50_us"] = p50[1];
  state.counters["frames_p99_us"] = p99[1];
  state.counters["p99_ratio"] = p99[1] / p99[0];
  std::printf(
      "%s round trip: no frames p50 %.1f us p99 %.1f us; frames at 120 Hz p50 %.1f us "
      "p99 %.1f us; p99 ratio %.2f (goal 2)\n",
      command, p50[0], p99[0], p50[1], p99[1], p99[1] / p99[0]);
  simdrm::ClearRecords();
}
BENCHMARK(BM_FeatureRoundTripWithFrames)->DenseRange(0, 2)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char templ[] = "/tmp/mivo-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  const long rss_before = VmRssKb();
  g_service = std::make_unique<WholeService>(templ);
  int ret = g_service->Start();
  ControlClient control;
  std::string off;
  if (ret == 0) ret = control.Connect(g_service->socket(), 5000);
  if (ret == 0) off = g_service->SwitchOn(control);
  if (ret != 0 || !off.empty()) {
    std::fprintf(stderr, "service did not start: %d %s\n", ret, off.c_str());
    return 1;
  }
  // The driver and the host count what they are told but keep and describe none of
  // it: the figures are the service's.
  simdrm::SetQuiet(true);
  for (size_t d = 0; d < g_service->host().DisplayCount(); ++d)
    g_service->host().Display(d)->SetQuiet(true);
  {
    FramePump pump(*g_service, 120);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  const long rss_running = VmRssKb();
  std::printf(
      "resident memory: %ld kB before start, %ld kB with two displays and every "
      "feature after 2 s of frames at 120 Hz (+%ld kB)\n",
      rss_before, rss_running, rss_running - rss_before);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_service.reset();
  std::filesystem::remove_all(templ);
  return 0;
}
