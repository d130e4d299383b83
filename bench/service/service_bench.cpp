// The whole service with every feature on two displays (WholeService: the reference
// host's code and the simulated display driver in this process):
//  - its CPU per frame per display, beside the LTM and Kiv generators alone on the
//    same statistics, and how many of its threads' wake-ups a frame takes with what
//    one bare wake-up costs on the machine: each feature has its thread, and on a
//    virtual machine a wake-up can cost as much as a generator's whole frame;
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

#include "kiv/core/kiv_core_feature.h"
#include "kiv_driver_types.h"
#include "kiv_standin.h"
#include "sim_drm.h"
#include "sim_drm_ltm.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"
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

// The CPU time a thread spends on being woken through a pipe from poll() and going
// back to sleep, with next to no work between: the floor under every wake-up of the
// service's threads on this machine, measured in the same run.
double WakeCostNs() {
  constexpr int kWakes = 1000;
  int fds[2];
  if (pipe(fds) != 0) return 0;
  double used = 0;
  std::thread sleeper([&] {
    const double t0 = ThreadCpuNs();
    char byte = 0;
    for (int i = 0; i < kWakes; ++i) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 2000) != 1 || read(fds[0], &byte, 1) != 1) break;
    }
    used = ThreadCpuNs() - t0;
  });
  for (int i = 0; i < kWakes; ++i) {
    // Long enough for the sleeper to be asleep again, as the service is between frames.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (write(fds[1], "w", 1) != 1) break;
  }
  sleeper.join();
  close(fds[0]);
  close(fds[1]);
  return used / kWakes;
}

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

// The generators alone on the statistics the service gets: the LTM and DRE
// generators on the frame's statistics, the Kiv library stand-in on its histogram.
struct Generators {
  Generators() {
    gen = ltm::test::StartedGen();
    dre::test::StartGenerator(dre_gen);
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
  // One display's frame n, as WholeService::Frame makes it; with_dre: the DRE
  // generator too, as the service runs it beside the LTM one.
  void Frame(uint64_t n, bool with_dre) {
    gen->ProcessOps(kLtmProcessHist, inputs[(n / 30) % 2].payload, &out.payload);
    if (with_dre)
      dre_gen.ProcessOps(kLtmProcessHist, inputs[(n / 30) % 2].payload, &dre_out.payload);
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
  dre::DreLutGen dre_gen;
  ltm::test::Output dre_out;
  KivCoreFeature core;
  std::vector<uint32_t> kiv_hist[4];
  std::vector<uint32_t> kiv_buffer = std::vector<uint32_t>(kKivHwLutSize * 4, 0);
  uint32_t scale = 0;
};

void BM_ServiceFramePerDisplay(benchmark::State& state) {
  Generators alone;
  if (!alone.ok) {
    state.SkipWithError("Kiv stand-in did not start");
    return;
  }
  uint64_t n = 0;
  double service_ns = 0;
  double service_runs = 0;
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
    service_runs += after.runs - before.runs;
    ++n;
  }
  const double allocations = Allocations() - allocations_before;
  double alone_ns[2] = {0, 0};  // [without DRE, with DRE]
  for (int with_dre = 0; with_dre < 2; ++with_dre) {
    const double t0 = ThreadCpuNs();
    for (uint64_t i = 0; i < n; ++i) alone.Frame(i, with_dre != 0);
    alone_ns[with_dre] = ThreadCpuNs() - t0;
  }
  const double per_display = service_ns / static_cast<double>(2 * n);
  const double wakes = service_runs / static_cast<double>(2 * n);
  const double wake_ns = WakeCostNs();
  const double generators = alone_ns[0] / static_cast<double>(n);
  const double with_dre = alone_ns[1] / static_cast<double>(n);
  state.counters["service_us"] = per_display / 1e3;
  state.counters["ltm_kiv_us"] = generators / 1e3;
  state.counters["ltm_dre_kiv_us"] = with_dre / 1e3;
  state.counters["ratio"] = per_display / generators;
  state.counters["ratio_with_dre"] = per_display / with_dre;
  state.counters["wakes"] = wakes;
  state.counters["wake_us"] = wake_ns / 1e3;
  std::printf(
      "service CPU per frame per display %.1f us; LTM + Kiv generators alone %.1f us, "
      "ratio %.2f; LTM + DRE + Kiv generators alone %.1f us, ratio %.2f (goal 1.25)\n",
      per_display / 1e3, generators / 1e3, per_display / generators, with_dre / 1e3,
      per_display / with_dre);
  std::printf(
      "of which thread wake-ups: %.1f per frame per display, at least %.1f us each on this "
      "machine (a bare wake through a pipe), %.1f us in all\n",
      wakes, wake_ns / 1e3, wakes * wake_ns / 1e3);
  // The generators' share counts the DRE one too: the service runs it beside LTM.
  // The Ek work of a commit is the Ek4 feature's, inside the service's own share.
  const double less_wakes = per_display - wakes * wake_ns;
  std::printf(
      "per display-frame: generators alone %.1f us, wake-ups %.1f us, the service's own "
      "remainder %.1f us\n",
      with_dre / 1e3, wakes * wake_ns / 1e3, (less_wakes - with_dre) / 1e3);
  std::printf(
      "ratio service per display-frame less wake-ups x their bare cost / generators alone: "
      "%.2fx (goal <= 1.25x)\n",
      less_wakes / with_dre);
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
