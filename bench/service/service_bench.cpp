// The whole service with every feature on two displays (WholeService: the reference
// host's code and the simulated display driver in this process):
//  - its CPU per frame per display, beside the LTM and Kiv generators and the Ek work
//    of a commit alone on the same input, warm in a loop; beside the same wake-ups on
//    bare threads in the shape of the service's (each feature has its thread, and on a
//    virtual machine a wake-up can cost as much as a generator's whole frame); and
//    beside the same work run by those bare threads after their wake-ups, which is
//    what the service would cost with none of its own code. All three alternate frame
//    by frame in one run; each thread's share is printed;
//  - a feature command's round trip while frames run at 120 Hz, beside the same
//    with no frames (p50, p99);
//  - its resident memory before start and while running.
// The service lives once per process: one service serves every benchmark here.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access/mivo_driver_drm_imp.h"
#include "bench/bench_stats.h"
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

using bench::Median;
using bench::Percentile;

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

// A thread asleep in poll() as one of the service's threads waits for its work: woken,
// it reads what woke it, does its work if it has any and wakes the next thread if it
// has one. A queue thread is woken by a byte through a pipe, as the service's queues
// wake theirs; a driver-event thread by a display-driver event through the simulated
// driver's kind of descriptor (a sequenced-packet socket), of the LTM event's size, as
// the LTM and Kiv threads are: on this machine reading one costs several times a
// pipe's byte. It allocates nothing once started.
class BareThread {
 public:
  enum Wakes { kByQueue, kByDriverEvent };

  BareThread(const char* name, Wakes wakes, std::function<void()> work = {},
             BareThread* next = nullptr)
      : name_(name),
        event_size_(wakes == kByDriverEvent ? 52 : 1),
        work_(std::move(work)),
        next_(next) {
    const int made =
        wakes == kByDriverEvent ? socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) : pipe(fds_);
    if (made != 0) fds_[0] = fds_[1] = -1;
    thread_ = std::thread([this] { Run(); });
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (tid_.load() == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ~BareThread() {
    stop_ = true;
    Wake();
    thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  BareThread(const BareThread&) = delete;
  BareThread& operator=(const BareThread&) = delete;

  bool Wake() {
    const uint8_t event[52] = {};
    return write(fds_[1], event, event_size_) == static_cast<ssize_t>(event_size_);
  }
  uint64_t wakes() const { return wakes_.load(); }
  long tid() const { return tid_.load(); }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), name_);
    tid_ = syscall(SYS_gettid);
    uint8_t buffer[1024];
    while (!stop_) {
      pollfd p{fds_[0], POLLIN, 0};
      if (poll(&p, 1, 2000) != 1 || read(fds_[0], buffer, sizeof(buffer)) < 1) continue;
      if (work_) work_();
      if (next_ != nullptr) next_->Wake();
      wakes_.store(wakes_.load() + 1);
    }
  }

  const char* name_;
  size_t event_size_;
  std::function<void()> work_;
  BareThread* next_;
  int fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<long> tid_{0};
  std::atomic<uint64_t> wakes_{0};
  std::thread thread_;
};

// CPU time so far of the given threads, in ns, as OtherThreadsCpu counts the service's.
double CpuNsOf(const std::vector<long>& tids) {
  double total = 0;
  char path[64];
  for (long tid : tids) {
    std::snprintf(path, sizeof(path), "/proc/self/task/%ld/schedstat", tid);
    std::ifstream stat(path);
    double ns = 0;
    if (stat >> ns) total += ns;
  }
  return total;
}

// What a display-frame's threads do, one function per thread; empty for a thread that
// only wakes.
struct FrameWork {
  std::function<void()> ltm[2];
  std::function<void()> kiv[2];
  std::function<void()> ek;
};

// Bare threads in the shape of the service's hand-offs on these frames: on each display
// the LTM and the Kiv thread, woken by the driver's events, and the server thread, woken
// through its queue by the host's commit, which it hands on to the Ek thread: six
// wake-ups for a frame of both displays, as the service takes. With work, each thread
// runs what its service thread computes; without, they only wake: the wake-ups' bare
// cost, taken the way the service's CPU is taken, between the service's frames and
// under the same load. Threads are named "bare_*" and "work_*".
class BareFrame {
 public:
  explicit BareFrame(const FrameWork& work = {})
      : ek_(Name(work, "ek"), BareThread::kByQueue, work.ek),
        server_(Name(work, "server"), BareThread::kByQueue, {}, &ek_),
        ltm_{BareThread(Name(work, "ltm"), BareThread::kByDriverEvent, work.ltm[0]),
             BareThread(Name(work, "ltm"), BareThread::kByDriverEvent, work.ltm[1])},
        kiv_{BareThread(Name(work, "kiv"), BareThread::kByDriverEvent, work.kiv[0]),
             BareThread(Name(work, "kiv"), BareThread::kByDriverEvent, work.kiv[1])} {
    for (const BareThread* t : Threads()) tids_.push_back(t->tid());
  }

  // One frame: the CPU it cost all six threads, in ns, or -1 when one of them did not
  // take its wake within 2 s.
  double Run() {
    uint64_t before[6];
    const auto threads = Threads();
    for (size_t i = 0; i < threads.size(); ++i) before[i] = threads[i]->wakes();
    const double cpu0 = CpuNsOf(tids_);
    for (BareThread* t : {&ltm_[0], &ltm_[1], &kiv_[0], &kiv_[1], &server_})
      if (!t->Wake()) return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (size_t i = 0; i < threads.size(); ++i)
      while (threads[i]->wakes() == before[i]) {
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    return CpuNsOf(tids_) - cpu0;
  }

 private:
  static const char* Name(const FrameWork& work, const char* role) {
    static const std::string names[2][4] = {{"bare_ek", "bare_server", "bare_ltm", "bare_kiv"},
                                            {"work_ek", "work_server", "work_ltm", "work_kiv"}};
    const std::string_view roles[4] = {"ek", "server", "ltm", "kiv"};
    const size_t r = static_cast<size_t>(std::find(roles, roles + 4, role) - roles);
    return names[work.ek ? 1 : 0][r].c_str();
  }
  std::array<BareThread*, 6> Threads() {
    return {&ltm_[0], &ltm_[1], &kiv_[0], &kiv_[1], &server_, &ek_};
  }

  BareThread ek_;
  BareThread server_;
  BareThread ltm_[2];
  BareThread kiv_[2];
  std::vector<long> tids_;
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

// The LTM generator alone on a display's statistics, with its input built as the LTM
// client builds it from the simulated driver's frames.
struct LtmAlone {
  LtmAlone() {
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
  }
  // Frame n, as WholeService::Frame makes it: the content changes every 30 frames. The
  // DRE generator runs only for HDR content, which these frames are not.
  void Frame(uint64_t n) {
    gen->ProcessOps(kLtmProcessHist, inputs[(n / 30) % 2].payload, &out.payload);
  }

  std::unique_ptr<ltm::LtmLutGen> gen;
  simdrm::LtmFrame frames[2];
  lutgen_test::FrameArrays arrays[2];
  lutgen_test::Held<LtmSwInput> inputs[2];
  ltm::test::Output out;
};

// The Kiv library stand-in alone on a display's histograms, Rilo active.
struct KivAlone {
  KivAlone() {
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
    for (uint32_t c = 0; c < 4; ++c) hist[c].assign(kKivHwHistBins, 30 + c * 50);
  }
  void Frame(uint64_t n) {
    KivProcess(core.session(), hist[(n / 30) % 4].data(), buffer.data(), &scale);
    benchmark::DoNotOptimize(scale);
  }

  bool ok = false;
  KivCoreFeature core;
  std::vector<uint32_t> hist[4];
  std::vector<uint32_t> buffer = std::vector<uint32_t>(kKivHwLutSize * 4, 0);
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

// Each named thread of the process (the service's: the host's and the benchmark's
// threads carry the program's name) with its CPU time and its runs so far.
struct NamedThread {
  long tid;
  std::string name;
  ThreadsCpu cpu;
};

std::vector<NamedThread> ServiceThreads() {
  std::vector<NamedThread> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  const std::string program = program_invocation_short_name;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    NamedThread t{std::atol(e->d_name), {}, {}};
    std::ifstream(base + "/comm") >> t.name;
    double waited = 0;
    std::ifstream(base + "/schedstat") >> t.cpu.ns >> waited >> t.cpu.runs;
    if (!t.name.empty() && program.compare(0, t.name.size(), t.name) != 0) threads.push_back(t);
  }
  closedir(dir);
  std::sort(threads.begin(), threads.end(),
            [](const NamedThread& a, const NamedThread& b) { return a.tid < b.tid; });
  return threads;
}

void PrintPerThread(const std::vector<NamedThread>& before, double frames) {
  std::printf("per frame of both displays, each service thread's CPU and runs:");
  for (const NamedThread& now : ServiceThreads())
    for (const NamedThread& then : before)
      if (then.tid == now.tid)
        std::printf(" %s %.1f us %.2f", now.name.c_str(), (now.cpu.ns - then.cpu.ns) / frames / 1e3,
                    (now.cpu.runs - then.cpu.runs) / frames);
  std::printf("\n");
}

void BM_ServiceFramePerDisplay(benchmark::State& state) {
  LtmAlone ltm[2];
  KivAlone kiv[2];
  EkAlone ek;
  if (!kiv[0].ok || !kiv[1].ok || !ek.ok) {
    state.SkipWithError(ek.ok ? "Kiv stand-in did not start" : "Ek driver did not open");
    return;
  }
  // The frame the threads of the same work run: written before their wake, which the
  // pipe orders before their read.
  uint64_t work_frame = 0;
  FrameWork work;
  for (size_t d = 0; d < 2; ++d) {
    work.ltm[d] = [&ltm, &work_frame, d] { ltm[d].Frame(work_frame); };
    work.kiv[d] = [&kiv, &work_frame, d] { kiv[d].Frame(work_frame); };
  }
  work.ek = [&ek] { ek.Commit(); };
  BareFrame bare;
  BareFrame same_work(work);
  // Per frame of both displays: the service's CPU, the bare wake-ups', the same work's.
  const size_t frames = static_cast<size_t>(state.max_iterations);
  std::vector<double> service_ns, bare_ns, work_ns;
  service_ns.reserve(frames);
  bare_ns.reserve(frames);
  work_ns.reserve(frames);
  double service_runs = 0;
  // Counted across the service's frames only: the bare threads run between them.
  double allocations = Allocations() < 0 ? -1 : 0;
  uint64_t n = 0;
  const std::vector<NamedThread> threads_before = ServiceThreads();
  for (auto _ : state) {
    const double allocations_before = Allocations();
    const ThreadsCpu before = OtherThreadsCpu();
    g_service->Frame(n);
    if (!WaitFrameTaken()) {
      state.SkipWithError("the service did not take a frame within 2 s");
      return;
    }
    const ThreadsCpu after = OtherThreadsCpu();
    if (allocations >= 0) allocations += Allocations() - allocations_before;
    service_ns.push_back(after.ns - before.ns);
    service_runs += after.runs - before.runs;
    work_frame = n;
    bare_ns.push_back(bare.Run());
    work_ns.push_back(same_work.Run());
    if (bare_ns.back() < 0 || work_ns.back() < 0) {
      state.SkipWithError("a bare thread did not wake within 2 s");
      return;
    }
    ++n;
  }
  PrintPerThread(threads_before, static_cast<double>(n));
  // The work alone, warm in a loop on this thread: one display's frames.
  const double t0 = ThreadCpuNs();
  for (uint64_t i = 0; i < n; ++i) {
    ltm[0].Frame(i);
    kiv[0].Frame(i);
  }
  const double generators = (ThreadCpuNs() - t0) / static_cast<double>(n);
  // One host commit per frame of both displays.
  const uint64_t ticks_before = ek.ticks;
  const double ek_t0 = ThreadCpuNs();
  for (uint64_t i = 0; i < n; ++i) ek.Commit();
  const double ek_ns = (ThreadCpuNs() - ek_t0) / static_cast<double>(2 * n);
  if (ek.ticks == ticks_before) {
    state.SkipWithError("the Ek work alone wrote no commit request");
    return;
  }
  // Medians on every side: a frame whose threads were preempted on a loaded machine
  // would otherwise weigh for many. Per display-frame: half a frame of both displays.
  const double per_display = Median(service_ns) / 2;
  const double wakes_cost = Median(bare_ns) / 2;
  const double same_work_cost = Median(work_ns) / 2;
  const double wakes = service_runs / static_cast<double>(2 * n);
  const double work_alone = generators + ek_ns;
  const double less_wakes = per_display - wakes_cost;
  state.counters["service_us"] = per_display / 1e3;
  state.counters["ltm_kiv_us"] = generators / 1e3;
  state.counters["ek_us"] = ek_ns / 1e3;
  state.counters["wakes"] = wakes;
  state.counters["wakes_us"] = wakes_cost / 1e3;
  state.counters["own_us"] = (less_wakes - work_alone) / 1e3;
  state.counters["same_work_us"] = same_work_cost / 1e3;
  std::printf(
      "service CPU per frame per display %.1f us; LTM + Kiv generators alone %.1f us, "
      "ratio %.2f\n",
      per_display / 1e3, generators / 1e3, per_display / generators);
  std::printf(
      "of which thread wake-ups: %.1f per frame per display; the same wake-ups on bare "
      "threads in the service's shape (3 per display-frame), between the frames: %.1f us "
      "per display-frame, %.1f us each\n",
      wakes, wakes_cost / 1e3, wakes_cost / 3 / 1e3);
  std::printf(
      "per display-frame: generators alone %.1f us, Ek work alone %.2f us, wake-ups %.1f us, "
      "the service's own remainder %.1f us\n",
      generators / 1e3, ek_ns / 1e3, wakes_cost / 1e3, (less_wakes - work_alone) / 1e3);
  std::printf(
      "ratio service per display-frame, less wake-ups x their bare cost, / (generators + Ek "
      "work alone): %.2fx (goal <= 1.25x)\n",
      less_wakes / work_alone);
  std::printf(
      "the same work on bare threads in the service's shape: %.1f us per display-frame, "
      "of which the work after its wake-up %.1f us (%.1f us warm in a loop); the service "
      "over it %.2fx\n",
      same_work_cost / 1e3, (same_work_cost - wakes_cost) / 1e3, work_alone / 1e3,
      per_display / same_work_cost);
  if (allocations >= 0) {
    const double per_frame = allocations / static_cast<double>(2 * n);
    state.counters["allocs_per_frame"] = per_frame;
    std::printf("ratio allocations per display-frame, whole service: %.2fx (goal <= 0x)\n",
                per_frame);
  }
}
BENCHMARK(BM_ServiceFramePerDisplay)->Iterations(600)->UseRealTime();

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
