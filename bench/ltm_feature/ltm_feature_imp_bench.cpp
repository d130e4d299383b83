// One Run frame of the LTM feature (the state's step, the visibility control and its
// generator, the tone curves, cfg, backlight scale and colour correction through the
// real LTM driver, the buffer handed back) beside the LTM generator alone on the same
// statistics, timed in the same iterations. Prints the feature's overhead over the
// generator (goal: within 10 %) and the heap allocations per frame after the first
// (goal: none in the feature and the driver; the scripted case shows those alone).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "alloc_count.h"
#include "tests/ltm/feature/ltm_feature_test_rig.h"
#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using ltm_feature_test::FeatureRig;
using ltm_feature_test::ScriptedControl;

// The feature started in Run on 1000 lux, with nothing recorded.
void StartRun(FeatureRig& rig) {
  rig.Init();
  rig.SetEmpty(kLtmOn);
  rig.Lux(1000);
  rig.probe().recording = false;
  rig.log().enabled = false;
}

double AllocsPerFrame(FeatureRig& rig, int frames) {
  const unsigned long before = g_alloc_count.load();
  for (int i = 0; i < frames; ++i) rig.Frame();
  return static_cast<double>(g_alloc_count.load() - before) / frames;
}

void BM_FeatureRunFrameBesideGenerator(benchmark::State& state) {
  FeatureRig rig;
  StartRun(rig);
  if (rig.State() != "LtmRun") state.SkipWithError("not in Run");
  auto generator = ltm::test::StartedGen();
  LtmTestFrame statistics;
  lutgen_test::Held<LtmSwInput> input;
  statistics.Fill(input.value);
  ltm::test::Output output;
  rig.Frame();
  generator->ProcessOps(kLtmProcessHist, input.payload, &output.payload);
  const double allocs = AllocsPerFrame(rig, 16);

  double feature_s = 0, generator_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(rig.Frame());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(
        generator->ProcessOps(kLtmProcessHist, input.payload, &output.payload));
    const auto t2 = Clock::now();
    feature_s += std::chrono::duration<double>(t1 - t0).count();
    generator_s += std::chrono::duration<double>(t2 - t1).count();
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  const double overhead = 100.0 * (feature_s - generator_s) / generator_s;
  state.counters["feature_us"] = 1e6 * feature_s / n;
  state.counters["generator_us"] = 1e6 * generator_s / n;
  state.counters["overhead_pct"] = overhead;
  state.counters["allocs_per_frame"] = allocs;
  std::printf(
      "LTM feature Run frame: %.2f us, generator alone: %.2f us, overhead %.1f %% (goal 10 %%), "
      "%.2f allocations per frame with the real controls\n",
      1e6 * feature_s / n, 1e6 * generator_s / n, overhead, allocs);
}
BENCHMARK(BM_FeatureRunFrameBesideGenerator);

// The feature and the driver alone, over a control that does nothing: unconverged
// frames with new curves, a moving scale and a new colour correction every frame.
void BM_FeatureRunFrameOwnWork(benchmark::State& state) {
  FeatureRig rig;
  ScriptedControl* visibility = rig.ScriptVisibility();
  StartRun(rig);
  visibility->recording = false;
  LtmOutput& out = visibility->frame;
  out.needs_apply = 1;
  out.backlight_scale_valid = 1;
  out.pcc_valid = 1;
  rig.Frame();
  const double allocs = AllocsPerFrame(rig, 16);
  if (allocs != 0.0) state.SkipWithError("heap allocation in the feature's frame path");
  uint64_t k = 0;
  for (auto _ : state) {
    out.backlight_scale = 600 + (++k & 63);
    out.pcc.r.r = static_cast<double>(k);
    benchmark::DoNotOptimize(rig.Frame());
  }
  state.counters["allocs_per_frame"] = allocs;
}
BENCHMARK(BM_FeatureRunFrameOwnWork);

}  // namespace

BENCHMARK_MAIN();
