// A host commit posted to the Ek context until the Ek4 driver is told, beside the same
// post and read through a bare ring whose own thread waits on the wake pipe. Both cross
// one thread hop; the ratio of the two is printed at the end (goal: within 3x).
// With frame count 0 (read as 1) a commit only counts, and the next one is the tick
// (feature counter, commit request, refresh): each iteration first posts the counting
// commit and waits until it ran, untimed, then times the tick's commit to the driver.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/mivo_feature_base.h"
#include "tests/ek/context/ek_context_rig.h"

namespace {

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

// Each iteration: prime() untimed (what must run before the measured post; false when
// it failed), then the time from post() until seen() moves.
template <typename Prime, typename Seen, typename PostOne>
void Commits(benchmark::State& state, Prime prime, Seen seen, PostOne post) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    if (!prime()) {
      state.SkipWithError("the commit before the measured one did not run");
      break;
    }
    const uint64_t before = seen();
    const auto start = Clock::now();
    post();
    const auto deadline = start + kCommitDeadline;
    bool arrived = true;
    while (seen() == before) {
      if (Clock::now() > deadline) {
        arrived = false;
        break;
      }
    }
    if (!arrived) {
      state.SkipWithError("the commit did not arrive within its deadline");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_BareRingPostAndRead(benchmark::State& state) {
  BareRing ring;
  const MivoQueuePayload commit = MivoMakePayload(kEkCommitCmd);
  Commits(
      state, [] { return true; }, [&] { return ring.taken.load(); }, [&] { ring.Post(commit); });
}
BENCHMARK(BM_BareRingPostAndRead)->UseManualTime();

void BM_EkCommitToDriver(benchmark::State& state) {
  EkContextRig rig(true, 0);
  if (rig.Start() != 0 || rig.Ask(kEkOnCmd, 0, EkContextRig::Block({0, 0, 0})) != "Success") {
    state.SkipWithError("Ek did not start");
    return;
  }
  rig.factory->als->Deliver(400);
  rig.Sync();
  FakeEkDriver& driver = *rig.factory->driver;
  uint64_t n = 0;
  Commits(
      state,
      [&] {
        if (++n % 1024 == 0) driver.Take();  // keeps the record short
        rig.Post(kEkCommitCmd);
        const std::string status = rig.Status();
        return !status.empty() && status.front() != '<';
      },
      [&] { return driver.sets.load(); }, [&] { rig.Post(kEkCommitCmd); });
}
BENCHMARK(BM_EkCommitToDriver)->UseManualTime();

// Keeps each benchmark's time per iteration for the ratio, and whether any failed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred)
        failed = true;
      else
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.times["BM_BareRingPostAndRead/manual_time"];
  const double ek = reporter.times["BM_EkCommitToDriver/manual_time"];
  if (bare > 0 && ek > 0)
    printf("ratio Ek commit to driver / bare ring post and read: %.2fx (goal <= 3x)\n", ek / bare);
  benchmark::Shutdown();
  return reporter.failed ? 1 : 0;
}
