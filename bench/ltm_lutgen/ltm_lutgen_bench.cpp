// Per-frame cost of the LTM generator on one core: a static converged frame, a
// rebuild on every frame (two very different scenes alternating), with and without
// a region of interest and bin-adaptive masks, and each frame of a four-phase
// period. Every case also counts heap allocations per frame after the first, which
// must be none. OpenCV's CLAHE on one thread and the same 8 x 4 tile grid runs in
// the same run as the reference of the printed ratios.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ltm_lutgen/lutgen_bench_ratio.h"
#include "support/alloc_count.h"  // every allocation of the process is counted
#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace {

using ltm::LtmLutGen;
using ltm::test::Frame;
using ltm::test::Output;

std::unique_ptr<Frame::Input> Scene(bool bright, bool roi) {
  Frame frame(2400, 1080);
  for (int t = 0; t < 32; ++t) {
    frame.SetTile(t,
                  bright ? ltm::test::Smooth(200 - 3 * t, 20) : ltm::test::Smooth(25 + 4 * t, 12));
    frame.SetDiff(t, bright ? 500u * (t % 5) : 9000u);
  }
  if (roi) frame.SetRoi(300, 200, 1500, 600);
  return frame.Build();
}

std::unique_ptr<LtmLutGen> Generator(bool bin_adaptive, uint32_t frame_rate) {
  auto gen = ltm::test::StartedGen();
  ltm::test::SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, bin_adaptive ? 1 : 0);
  ltm::test::SetValue<uint32_t>(*gen, kLtmFrameRate, frame_rate);
  return gen;
}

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

void RunFrames(benchmark::State& state, LtmLutGen& gen,
               const std::vector<const Frame::Input*>& frames) {
  Output out;
  gen.ProcessOps(kLtmProcessHist, frames[0]->payload, &out.payload);  // the first frame
  CheckNoAllocation(state, gen, frames, out);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        gen.ProcessOps(kLtmProcessHist, frames[i++ % frames.size()]->payload, &out.payload));
    benchmark::ClobberMemory();
  }
}

void BM_LtmStaticConverged(benchmark::State& state) {
  auto gen = Generator(false, 60);
  auto frame = Scene(false, false);
  Output out;
  for (int i = 0; i < 4; ++i) gen->ProcessOps(kLtmProcessHist, frame->payload, &out.payload);
  if (!out.out->converged) state.SkipWithError("not converged");
  RunFrames(state, *gen, {frame.get()});
  ltm::LtmLutGenTestPeer peer(*gen);
  if (!peer.converged()) state.SkipWithError("left convergence");
}
BENCHMARK(BM_LtmStaticConverged);

// Two very different scenes on alternate frames: every frame is a different scene
// and rebuilds, smooths and filters all 32 curves.
void BM_LtmRebuild(benchmark::State& state) {
  const bool roi = state.range(0) != 0, bin_adaptive = state.range(1) != 0;
  auto gen = Generator(bin_adaptive, 60);
  auto dark = Scene(false, roi), bright = Scene(true, roi);
  RunFrames(state, *gen, {dark.get(), bright.get()});
  ltm::LtmLutGenTestPeer peer(*gen);
  if (peer.scene_class() != 2) state.SkipWithError("not a different scene");
}
BENCHMARK(BM_LtmRebuild)->ArgNames({"roi", "bin_adaptive"})->ArgsProduct({{0, 1}, {0, 1}});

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
       {"LTM worst rebuild", "BM_LtmRebuild/roi:0/bin_adaptive:1", 3.0}});
}
