// Per-frame cost of the LTM generator on one core: a static converged frame, a
// rebuild on every frame (two very different scenes alternating), with and without
// a region of interest and bin-adaptive masks, and each frame of a four-phase
// period. Every case also counts heap allocations per frame after the first, which
// must be none. OpenCV's CLAHE on one thread and the same 8 x 4 tile grid runs in
// the same run as the reference of the printed ratios.
//
// In the service the generator runs once per display frame on a thread that sleeps
// in between, so its data has left the caches when the next frame comes. The cold
// cases evict them before every timed frame, untimed, by writing a buffer larger
// than any last-level cache; their ratio to the warm case is printed as a plain line.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ltm_lutgen/ltm_bench_scene.h"
#include "ltm_lutgen/lutgen_bench_ratio.h"
#include "support/alloc_count.h"  // every allocation of the process is counted

namespace {

using ltm::LtmLutGen;
using ltm::test::Frame;
using ltm::test::Output;

using ltm_bench::Generator;
using ltm_bench::Scene;

// Heap allocations per frame, measured outside the timed loop.
void CheckNoAllocation(benchmark::State& state, LtmLutGen& gen,
                       const std::vector<const Frame::Input*>& frames, Output& out) {
  const unsigned long before = g_alloc_count.load();
  for (int i = 0; i < 16; ++i)
    gen.ProcessOps(kLtmProcessHist, frames[i % frames.size()]->payload, &out.payload);
  const double per_frame = static_cast<double>(g_alloc_count.load() - before) / 16.0;
  state.counters["allocs_per_frame"] = per_frame;
  if (per_frame != 0.0) state.SkipWithError("heap allocation in the frame path");
}

// Writes a buffer of `bytes`, 32 MB for four times any last-level cache here or on
// a phone: whatever the generator touched before is out of every cache afterwards.
class CacheEvictor {
 public:
  explicit CacheEvictor(size_t bytes) : buffer_(bytes / sizeof(uint64_t)) {}
  void Evict() {
    ++round_;
    for (size_t i = 0; i < buffer_.size(); i += 64 / sizeof(uint64_t)) buffer_[i] = round_;
    benchmark::DoNotOptimize(buffer_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<uint64_t> buffer_;
  uint64_t round_ = 0;
};

enum class Cache { kWarm, kCold };

void RunFrames(benchmark::State& state, LtmLutGen& gen,
               const std::vector<const Frame::Input*>& frames, Cache cache = Cache::kWarm) {
  Output out;
  gen.ProcessOps(kLtmProcessHist, frames[0]->payload, &out.payload);  // the first frame
  CheckNoAllocation(state, gen, frames, out);
  CacheEvictor evictor(cache == Cache::kCold ? size_t{32} << 20 : 0);
  size_t i = 0;
  for (auto _ : state) {
    if (cache == Cache::kCold) {
      state.PauseTiming();
      evictor.Evict();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(
        gen.ProcessOps(kLtmProcessHist, frames[i++ % frames.size()]->payload, &out.payload));
    benchmark::ClobberMemory();
  }
}

void StaticConverged(benchmark::State& state, Cache cache) {
  auto gen = Generator(false, 60);
  auto frame = Scene(false, false);
  Output out;
  for (int i = 0; i < 4; ++i) gen->ProcessOps(kLtmProcessHist, frame->payload, &out.payload);
  if (!out.out->converged) state.SkipWithError("not converged");
  RunFrames(state, *gen, {frame.get()}, cache);
  ltm::LtmLutGenTestPeer peer(*gen);
  if (!peer.converged()) state.SkipWithError("left convergence");
}
void BM_LtmStaticConverged(benchmark::State& state) { StaticConverged(state, Cache::kWarm); }
BENCHMARK(BM_LtmStaticConverged);
void BM_LtmStaticConvergedCold(benchmark::State& state) { StaticConverged(state, Cache::kCold); }
// A fixed count: each frame pays an untimed eviction of milliseconds.
BENCHMARK(BM_LtmStaticConvergedCold)->Iterations(1500);

// Two very different scenes on alternate frames: every frame is a different scene
// and rebuilds, smooths and filters all 32 curves.
void Rebuild(benchmark::State& state, Cache cache) {
  const bool roi = state.range(0) != 0, bin_adaptive = state.range(1) != 0;
  auto gen = Generator(bin_adaptive, 60);
  auto dark = Scene(false, roi), bright = Scene(true, roi);
  RunFrames(state, *gen, {dark.get(), bright.get()}, cache);
  ltm::LtmLutGenTestPeer peer(*gen);
  if (peer.scene_class() != 2) state.SkipWithError("not a different scene");
}
void BM_LtmRebuild(benchmark::State& state) { Rebuild(state, Cache::kWarm); }
BENCHMARK(BM_LtmRebuild)->ArgNames({"roi", "bin_adaptive"})->ArgsProduct({{0, 1}, {0, 1}});
// The worst rebuild only: the others touch a subset of its data.
void BM_LtmRebuildCold(benchmark::State& state) { Rebuild(state, Cache::kCold); }
BENCHMARK(BM_LtmRebuildCold)->ArgNames({"roi", "bin_adaptive"})->Args({0, 1})->Iterations(800);

// Four phases per period (240 Hz at a 60 Hz processing rate), scenes alternating
// per period: the time of frame `phase` of each period, region and masks on.
void BM_LtmFourPhaseFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  auto gen = Generator(true, 240);
  auto dark = Scene(false, true), bright = Scene(true, true);
  const std::vector<const Frame::Input*> frames = {dark.get(),   dark.get(),   dark.get(),
                                                   dark.get(),   bright.get(), bright.get(),
                                                   bright.get(), bright.get()};
  Output out;
  for (int i = 0; i < 8; ++i) gen->ProcessOps(kLtmProcessHist, frames[i]->payload, &out.payload);
  CheckNoAllocation(state, *gen, frames, out);
  size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < phase; ++k)
      gen->ProcessOps(kLtmProcessHist, frames[i++ % 8]->payload, &out.payload);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        gen->ProcessOps(kLtmProcessHist, frames[i++ % 8]->payload, &out.payload));
    const auto end = std::chrono::steady_clock::now();
    for (int k = phase + 1; k < 4; ++k)
      gen->ProcessOps(kLtmProcessHist, frames[i++ % 8]->payload, &out.payload);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_LtmFourPhaseFrame)->ArgName("phase")->DenseRange(0, 3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return lutgen_bench::RunWithRatios(
      argc, argv,
      {{"LTM static", "BM_LtmStaticConverged", 0.3},
       {"LTM worst rebuild", "BM_LtmRebuild/roi:0/bin_adaptive:1", 3.0}},
      // The cold cases' names carry their fixed iteration counts.
      {{"LTM static", "BM_LtmStaticConvergedCold/iterations:1500", "BM_LtmStaticConverged"},
       {"LTM worst rebuild", "BM_LtmRebuildCold/roi:0/bin_adaptive:1/iterations:800",
        "BM_LtmRebuild/roi:0/bin_adaptive:1"}});
}
