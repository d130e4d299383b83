// Per frame, the LTM driver packs 32 tone curves into the display engine's layout and
// the LTM event poll turns one histogram event into the buffer's record. Each is
// measured beside the least the same bytes cost (a bare memcpy of the curves; a bare
// read of the same event from the same descriptor) and the ratio is printed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ltm/feature/driver/ltm_drm_driver_imp.h"
#include "ltm/feature/driver/ltm_event_imp.h"
#include "tests/ltm/feature/driver/ltm_event_stack.h"

namespace {

using namespace LTMDRIVER;

std::vector<uint8_t> Curves() {
  std::vector<uint8_t> curves(kLtmVlutCurves * kLtmVlutEntries);
  for (size_t i = 0; i < curves.size(); i++) curves[i] = static_cast<uint8_t>(i * 13);
  return curves;
}

void BM_VlutPack(benchmark::State& state) {
  const std::vector<uint8_t> curves = Curves();
  LtmVlutRecord record{};
  for (auto _ : state) {
    MivoLtmPackVlut(curves.data(), &record);
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * curves.size());
}
BENCHMARK(BM_VlutPack);

void BM_VlutMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> curves = Curves();
  LtmVlutRecord record{};
  for (auto _ : state) {
    memcpy(&record, curves.data(), curves.size());
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * curves.size());
}
BENCHMARK(BM_VlutMemcpy);

class CountingNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& p) override {
    if (p.type == kEventRespHistogram)
      words += static_cast<const LtmBufferInfo*>(p.data)->offset + 1;
    return 0;
  }
  uint64_t words = 0;
};

// One histogram event per iteration, written into the descriptor and then taken by
// the poll: wait, read, walk, data through the probe, record fill, notify.
void BM_HistogramEventDecode(benchmark::State& state) {
  LtmEventStack stack;
  CountingNotify notify;
  LtmEventImp poll(&notify, stack.driver_);
  if (!stack.ok() || poll.Init(stack.queue_[0], {kLtmHistogramEvent, kLtmQueueEvent}) != 0 ||
      poll.EnableNotificationsExtn({kLtmHistogramEvent}) != 0) {
    state.SkipWithError("no stack");
    return;
  }
  stack.Plant(0);
  const std::vector<uint8_t> event = DrmEvent(kDrmEventLtmHist, {LtmEventStack::kFirstFb, 0, 1});
  for (auto _ : state) {
    stack.Send(event);
    benchmark::DoNotOptimize(poll.ProcessNextEvent());
  }
  if (notify.words != static_cast<uint64_t>(state.iterations())) state.SkipWithError("events lost");
}
BENCHMARK(BM_HistogramEventDecode);

// The same bytes written and read back from the same descriptor, nothing else.
void BM_HistogramEventRead(benchmark::State& state) {
  LtmEventStack stack;
  if (!stack.ok()) {
    state.SkipWithError("no stack");
    return;
  }
  const std::vector<uint8_t> event = DrmEvent(kDrmEventLtmHist, {LtmEventStack::kFirstFb, 0, 1});
  uint8_t buf[LtmEventImp::kReadSize];
  for (auto _ : state) {
    stack.Send(event);
    benchmark::DoNotOptimize(read(stack.drm_fd_, buf, sizeof(buf)));
  }
}
BENCHMARK(BM_HistogramEventRead);

// Keeps every run's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
    auto x = times.find(a), y = times.find(b);
    if (x == times.end() || y == times.end() || y->second <= 0) return;
    printf("ratio %s: %s / %s = %.2f\n", what, a.c_str(), b.c_str(), x->second / y->second);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("VLUT packing", "BM_VlutPack", "BM_VlutMemcpy");
  reporter.PrintRatio("histogram event", "BM_HistogramEventDecode", "BM_HistogramEventRead");
  benchmark::Shutdown();
  return 0;
}
