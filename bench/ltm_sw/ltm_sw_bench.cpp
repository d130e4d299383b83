// Per-frame cost of the LTM software control.
//   BM_ControlConverged: a settled control over a generator that does nothing.
//   BM_ControlRamping: alpha and the backlight scale moving every frame.
//   BM_LtmPathStatic / BM_LtmPathAlternating: the control over the real generator,
//   on a static frame and on two frames that alternate (curves rebuilt).

#include <benchmark/benchmark.h>

#include <memory>

#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_frame.h"
#ifdef LTM_SW_BENCH_REAL_GENERATOR
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#endif

namespace {

using lutgen_test::SetValue;

class IdleGen : public LtmSwIntf {
 public:
  int Init() override { return 0; }
  int DeInit() override { return 0; }
  int SetParameter(LtmSwParams, const LtmPayload&) override { return 0; }
  int GetParameter(LtmSwParams, LtmPayload* out) override {
    if (bool* b = out->As<bool>()) *b = true;
    return 0;
  }
  int ProcessOps(LtmSwOps, const LtmPayload&, LtmPayload* out) override {
    out->As<LtmOutput>()->converged = 1;
    return 0;
  }
};

// A started control with its frame records made once.
class Rig {
 public:
  explicit Rig(std::unique_ptr<LtmSwIntf> gen) : ctl_(std::move(gen)) {
    ctl_.Init();
    lutgen_test::ConfigRecord config;
    ctl_.GetParameter(kLtmSwConfig, &config.held.payload);
    ctl_.SetParameter(kLtmSwConfig, config.held.payload);
    lutgen_test::SetEmpty(ctl_, kLtmOn);
    SetValue<uint64_t>(ctl_, kLtmBackLight, 128);
    SetValue<uint64_t>(ctl_, kLtmAlsControl, 1000);
  }
  int Frame(const LtmTestFrame& frame) {
    frame.Fill(records_.input);
    records_.ClearOutput();
    return ctl_.ProcessOps(kLtmProcessHist, records_.in, &records_.out);
  }
  LtmSwInterfaceImp& ctl() { return ctl_; }

 private:
  LtmSwInterfaceImp ctl_;
  lutgen_test::FrameRecords records_;
};

const LtmTestFrame& Flat() {
  static const LtmTestFrame frame;
  return frame;
}

void BM_ControlConverged(benchmark::State& state) {
  Rig rig(std::make_unique<IdleGen>());
  for (int i = 0; i < 200; ++i) rig.Frame(Flat());
  for (auto _ : state) benchmark::DoNotOptimize(rig.Frame(Flat()));
}
BENCHMARK(BM_ControlConverged);

// The user strength swings between 0 and 511 every 40 frames, so alpha steps on
// every frame; the backlight swings likewise, so the scale steps too.
void BM_ControlRamping(benchmark::State& state) {
  Rig rig(std::make_unique<IdleGen>());
  uint32_t n = 0;
  for (auto _ : state) {
    if (++n % 40 == 0) {
      state.PauseTiming();
      const bool high = (n / 40) % 2 != 0;
      SetValue(rig.ctl(), kLtmUserControl,
               LtmUserCtrlInfo{1, high ? 511u : 0u, 0, 0, 0, 65535, 65535});
      SetValue<uint64_t>(rig.ctl(), kLtmBackLight, high ? 255 : 30);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(rig.Frame(Flat()));
  }
}
BENCHMARK(BM_ControlRamping);

#ifdef LTM_SW_BENCH_REAL_GENERATOR
void BM_LtmPathStatic(benchmark::State& state) {
  Rig rig(std::make_unique<ltm::LtmLutGen>());
  for (int i = 0; i < 200; ++i) rig.Frame(Flat());
  for (auto _ : state) benchmark::DoNotOptimize(rig.Frame(Flat()));
}
BENCHMARK(BM_LtmPathStatic);

void BM_LtmPathAlternating(benchmark::State& state) {
  Rig rig(std::make_unique<ltm::LtmLutGen>());
  const LtmTestFrame dark(0, 32);
  uint32_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rig.Frame(++n % 2 != 0 ? dark : Flat()));
}
BENCHMARK(BM_LtmPathAlternating);
#endif

}  // namespace

BENCHMARK_MAIN();
