// A host commit posted to the Ek context until the Ek4 driver is told (frame count 0,
// so every commit is a tick: feature counter, commit request, refresh), beside the same
// post and read through a bare ring whose own thread waits on the wake pipe. Both cross
// one thread hop; the ratio of the two is printed at the end (goal: within 3x).

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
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

template <typename Seen, typename PostOne>
void Commits(benchmark::State& state, Seen seen, PostOne post) {
  for (auto _ : state) {
    const uint64_t before = seen();
    post();
    while (seen() == before) {
    }
  }
}

void BM_BareRingPostAndRead(benchmark::State& state) {
  BareRing ring;
  const MivoQueuePayload commit = MivoMakePayload(kEkCommitCmd);
  Commits(
      state, [&] { return ring.taken.load(); }, [&] { ring.Post(commit); });
}
BENCHMARK(BM_BareRingPostAndRead)->UseRealTime();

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
      state, [&] { return driver.sets.load(); },
      [&] {
        if (++n % 1024 == 0) driver.Take();  // keeps the record short
        rig.Post(kEkCommitCmd);
      });
}
BENCHMARK(BM_EkCommitToDriver)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.times["BM_BareRingPostAndRead/real_time"];
  const double ek = reporter.times["BM_EkCommitToDriver/real_time"];
  if (bare > 0 && ek > 0)
    printf("Ek commit to driver / bare ring post and read: %.2fx (goal within 3x)\n", ek / bare);
  benchmark::Shutdown();
  return 0;
}
