// A host commit posted to the Ek context until the Ek4 driver is told, beside the same
// post and read through a bare ring whose own thread waits on the wake pipe. Both cross
// one thread hop; the ratio of the two, measured in turn, is printed at the end (goal:
// within 3x).
// With frame count 0 (read as 1) a commit only counts, and the next one is the tick
// (feature counter, commit request, refresh): each iteration first posts the counting
// commit and waits until it ran, untimed, then times the tick's commit to the driver.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "core/mivo_feature_base.h"
#include "tests/ek/context/ek_context_rig.h"

namespace {

using bench::Median;

// The ring alone: its thread takes each entry as the Ek context's would.
class BareRing : public MivoFeatureBase {
 public:
  BareRing() {
    SetUpQueue();
    thread_ = std::thread([this] { Run(); });
  }
  ~BareRing() override {
    Post(MivoMakePayload(kMivoExitCmd));
    thread_.join();
  }
  int InitContext(const MivoInitFeature&) override { return 0; }
  std::atomic<uint64_t> taken{0};

 private:
  void Run() {
    pollfd p{GetReadHandle(), POLLIN, 0};
    for (;;) {
      if (poll(&p, 1, -1) < 0) return;
      for (;;) {
        MivoQueuePayload payload{};
        bool empty = true;
        if (Read(payload, empty) != 0 || empty) break;
        if (payload.cmd == kMivoExitCmd) return;
        ++taken;
      }
    }
  }
  std::thread thread_;
};

// Far beyond one hop on a loaded machine: a commit that never arrives fails the run
// instead of hanging it.
constexpr std::chrono::seconds kCommitDeadline{2};

// The bare ring's side: nothing to run before the measured post.
struct BarePath {
  BareRing ring;
  const MivoQueuePayload commit = MivoMakePayload(kEkCommitCmd);
  const char* Start() { return nullptr; }
  bool Prime() { return true; }
  uint64_t Seen() { return ring.taken.load(); }
  void Post() { ring.Post(commit); }
};

// The Ek context's side: auto mode in enough light, so the feature runs.
struct EkPath {
  EkContextRig rig{true, 0};
  FakeEkDriver& driver = *rig.factory->driver;
  uint64_t primed = 0;
  const char* Start() {
    if (rig.Start() != 0 || rig.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})) != "Success")
      return "Ek did not start";
    rig.factory->als->Deliver(400);
    rig.Sync();
    return nullptr;
  }
  // The counting commit, run to its end so the measured one finds the context waiting.
  bool Prime() {
    if (++primed % 1024 == 0) driver.Take();  // keeps the record short
    rig.Post(kEkCommitCmd);
    const std::string status = rig.Status();
    return !status.empty() && status.front() != '<';
  }
  uint64_t Seen() { return driver.sets.load(); }
  void Post() { rig.Post(kEkCommitCmd); }
};

// Primes the path untimed, then the time from its post until it is seen; false with
// the reason set on state when either fails.
template <typename Path>
bool OneCommit(benchmark::State& state, Path& path, double& seconds) {
  using Clock = std::chrono::steady_clock;
  if (!path.Prime()) {
    state.SkipWithError("the commit before the measured one did not run");
    return false;
  }
  const uint64_t before = path.Seen();
  const auto start = Clock::now();
  path.Post();
  const auto deadline = start + kCommitDeadline;
  while (path.Seen() == before) {
    if (Clock::now() > deadline) {
      state.SkipWithError("the commit did not arrive within its deadline");
      return false;
    }
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

template <typename Path>
void Commits(benchmark::State& state) {
  Path path;
  if (const char* failed = path.Start()) {
    state.SkipWithError(failed);
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    if (!OneCommit(state, path, seconds)) break;
    state.SetIterationTime(seconds);
  }
}

void BM_BareRingPostAndRead(benchmark::State& state) { Commits<BarePath>(state); }
BENCHMARK(BM_BareRingPostAndRead)->UseManualTime();

void BM_EkCommitToDriver(benchmark::State& state) { Commits<EkPath>(state); }
BENCHMARK(BM_EkCommitToDriver)->UseManualTime();

double g_ek_over_bare = 0;

// One bare commit, then one Ek commit, in turn: drift on the machine falls on both
// alike. The ratio is of their medians.
void BM_EkCommitBesideBareRing(benchmark::State& state) {
  BarePath bare;
  EkPath ek;
  if (const char* failed = ek.Start()) {
    state.SkipWithError(failed);
    return;
  }
  std::vector<double> bare_s, ek_s;
  for (auto _ : state) {
    double b = 0, e = 0;
    if (!OneCommit(state, bare, b) || !OneCommit(state, ek, e)) break;
    bare_s.push_back(b);
    ek_s.push_back(e);
    state.SetIterationTime(b + e);
  }
  if (bare_s.empty()) return;
  const double bare_median = Median(bare_s), ek_median = Median(ek_s);
  state.counters["bare_us"] = bare_median * 1e6;
  state.counters["ek_us"] = ek_median * 1e6;
  if (bare_median > 0) g_ek_over_bare = ek_median / bare_median;
}
BENCHMARK(BM_EkCommitBesideBareRing)->UseManualTime();

// Notes whether any benchmark failed.
class FailureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) failed = failed || run.error_occurred;
    ConsoleReporter::ReportRuns(runs);
  }
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  benchmark::Initialize(&argc, argv);
  FailureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_ek_over_bare > 0)
    printf("ratio Ek commit to driver / bare ring post and read, alternating: %.2fx (goal <= 3x)\n",
           g_ek_over_bare);
  return reporter.failed ? 1 : 0;
}
