// Per-frame cost of the DRE generator: a rebuild frame (scenes alternate), a static
// frame, a frame of a four-phase schedule, a region-of-interest frame, and the
// candidate search of one tile alone; OpenCV's CLAHE on one thread in the same run
// is the reference of the printed ratios.

#include <benchmark/benchmark.h>

#include "ltm_lutgen/lutgen_bench_ratio.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace dre {
namespace {

uint8_t Textured(int t, int p) { return static_cast<uint8_t>((t * 7 + p % 97) % 256); }
uint8_t Other(int t, int p) { return static_cast<uint8_t>(255 - (t * 5 + p % 61) % 200); }

// A switched-on generator with payloads made once, so the loop times the generator only.
class Bench {
 public:
  Bench() { test::StartGenerator(gen_); }
  int Run(const test::Frame& frame) {
    *records_.input = frame.input;
    records_.ClearOutput();
    return gen_.ProcessOps(kLtmProcessHist, records_.in, &records_.out);
  }
  DreLutGen gen_;

 private:
  lutgen_test::FrameRecords records_;
};

void Alternate(benchmark::State& state, Bench& b, const test::Frame& x, const test::Frame& y) {
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.Run(flip ? x : y));
    flip = !flip;
  }
}

void BM_DreRebuildFrame(benchmark::State& state) {
  Bench b;
  const test::Frame x(Textured, 300), y(Other, 200);
  Alternate(state, b, x, y);
}
BENCHMARK(BM_DreRebuildFrame);

void BM_DreStaticFrame(benchmark::State& state) {
  Bench b;
  const test::Frame x(Textured, 300);
  for (int k = 0; k < 4; ++k) b.Run(x);  // converged from here on
  for (auto _ : state) benchmark::DoNotOptimize(b.Run(x));
}
BENCHMARK(BM_DreStaticFrame);

void BM_DrePhaseSplitFrame(benchmark::State& state) {
  Bench b;
  test::SetValue(b.gen_, kLtmFrameRate, uint32_t{120});
  test::SetValue(b.gen_, kLtmUserFrameRate, uint32_t{30});  // four phases, one per frame
  const test::Frame x(Textured, 300), y(Other, 200);
  bool second = false;
  int frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.Run(second ? x : y));
    if (++frame % 4 == 0) second = !second;  // a new scene every cycle
  }
}
BENCHMARK(BM_DrePhaseSplitFrame);

void BM_DreRoiFrame(benchmark::State& state) {
  Bench b;
  test::Frame x(Textured, 300), y(Other, 200);
  x.SetRoi(40, 20, 150, 80);
  y.SetRoi(40, 20, 150, 80);
  Alternate(state, b, x, y);
}
BENCHMARK(BM_DreRoiFrame);

void BM_DreCandidateSearch(benchmark::State& state) {
  std::array<uint8_t, kLutEntries> lum{}, lum_tf{};
  std::array<float, kInverseGammaSize> ig{};
  GenerateLumPreservedCurve(kDreGamma2p2, 2.0f, lum.data(), lum_tf.data());
  GenerateInverseGammaCurve(kDreGamma2p2, ig.data());
  SearchContext ctx;
  ctx.lum_curve_tf = lum_tf.data();
  ctx.inverse_gamma = ig.data();
  ctx.glb_median_mass = 0.9f;
  uint32_t hist[128];
  for (int b = 0; b < 128; ++b) hist[b] = static_cast<uint32_t>(10 + (b * 37) % 50);
  float pdf[128], median[128];
  normalize_hist(hist, 128, pdf);
  HistMedianFilter_float(pdf, 5, 128, median);
  for (auto _ : state) benchmark::DoNotOptimize(SearchLutParams(pdf, 128, median, 128, true, &ctx));
}
BENCHMARK(BM_DreCandidateSearch);

}  // namespace
}  // namespace dre

int main(int argc, char** argv) {
  return lutgen_bench::RunWithRatios(
      argc, argv,
      {{"DRE static", "BM_DreStaticFrame", 0.3}, {"DRE rebuild", "BM_DreRebuildFrame", 3.0}});
}
