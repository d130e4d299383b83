// One Post and one Read through a feature ring and through the LTM command queue:
// the cost every command pays between the server thread and a feature thread.

#include <benchmark/benchmark.h>

#include "core/mivo_feature_base.h"
#include "mivo_queue_imp.h"

namespace {

class BenchContext : public MivoFeatureBase {
 public:
  int InitContext(const MivoInitFeature&) override { return SetUpQueue(); }
};

void BM_RingPostRead(benchmark::State& state) {
  BenchContext ctx;
  ctx.InitContext({});
  MivoQueuePayload in = MivoMakePayload(kRiloOnCmd, 1);
  MivoQueuePayload out{};
  bool empty = false;
  for (auto _ : state) {
    ctx.Post(in);
    ctx.Read(out, empty);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RingPostRead);

void BM_RingPostReadInternalEvent(benchmark::State& state) {
  BenchContext ctx;
  ctx.InitContext({});
  MivoQueuePayload in = MivoMakePayload(kHistogramEvent, 7);
  MivoQueuePayload out{};
  bool empty = false;
  for (auto _ : state) {
    ctx.Post(in);
    ctx.Read(out, empty);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RingPostReadInternalEvent);

struct Record {
  uint32_t code;
  uint64_t value;
  int32_t reply_fd;
};

void BM_QueuePostRead(benchmark::State& state) {
  MivoQueueImp<Record> q;
  q.Init();
  Record in{3, 100, -1};
  Record out{};
  for (auto _ : state) {
    q.Post(in);
    q.Read(&out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_QueuePostRead);

}  // namespace

BENCHMARK_MAIN();
