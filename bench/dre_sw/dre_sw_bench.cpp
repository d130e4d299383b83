// The DRE software control's own work per frame (goal: under 10 microseconds),
// over a generator that does nothing, so only the control is measured: the state
// machine, the ratio step, the nits mapping and the alpha handed to the generator.
//
// Plugin/1 converts through the stand-in libtorvane.so; Plugin/0 asks it for no
// calibration object (TORVANE_FAIL=create), so the control works on its tables.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

namespace {

class NullGenerator : public LtmSwIntf {
 public:
  int Init() override { return 0; }
  int DeInit() override { return 0; }
  int SetParameter(LtmSwParams, const LtmPayload&) override { return 0; }
  int GetParameter(LtmSwParams id, LtmPayload*) override {
    return id == kLtmRuntimeResult ? -ENOENT : 0;  // knows no runtime key
  }
  int ProcessOps(LtmSwOps, const LtmPayload&, LtmPayload* out) override {
    out->As<LtmOutput>()->converged = 1;
    return 0;
  }
};

using lutgen_test::SetValue;

// A control turned on at backlight 100 with a boost of 128 below 500 lux.
std::unique_ptr<DreSwInterfaceImp> StartedControl(bool plugin) {
  if (plugin) {
    unsetenv("TORVANE_FAIL");
  } else {
    setenv("TORVANE_FAIL", "create", 1);
  }
  auto control = std::make_unique<DreSwInterfaceImp>(std::make_unique<NullGenerator>(), "panel");
  control->Init();
  LtmTable speed{{0, 1}, {256, 4}};
  LtmTable boost{{0, 128}, {500, 128}, {1000, 0}, {30000, 0}};
  LtmSwConfig config{};
  config.dre_config.temporal_filter_step_size_one = 8;
  config.dre_config.temporal_filter_speed_table = &speed;
  config.dre_config.als_to_boost_strength_table = &boost;
  config.dre_config.als_ratio_thres = 1.2f;
  config.dre_config.als_offset = 50;
  config.dre_config.tm_ratio_step_size = 5;
  config.dre_config.tm_ratio_max_frame_conv = 60;
  SetValue(*control, kLtmSwConfig, config);
  lutgen_test::SetEmpty(*control, kLtmOn);
  SetValue(*control, kLtmBackLight, uint64_t{100});
  SetValue(*control, kLtmAlsControl, uint64_t{50});
  return control;
}

// Whether the control holds a calibration object: only then does it know the gamma.
bool HoldsPlugin(DreSwInterfaceImp& control) {
  int ret = 0;
  lutgen_test::Runtime(control, "bl_gamma", &ret);
  return ret == 0;
}

std::unique_ptr<DreSwInterfaceImp> ControlFor(benchmark::State& state) {
  const bool plugin = state.range(0) != 0;
  auto control = StartedControl(plugin);
  if (HoldsPlugin(*control) != plugin) state.SkipWithError("plug-in not as asked");
  return control;
}

using lutgen_test::FrameRecords;

// A ratio at its target: the frame checks, maps and hands over the alpha.
void BM_DreSwFrameSteady(benchmark::State& state) {
  auto control = ControlFor(state);
  FrameRecords frame;
  for (int i = 0; i < 100; ++i) control->ProcessOps(kLtmProcessHist, frame.in, &frame.out);
  for (auto _ : state) {
    benchmark::DoNotOptimize(control->ProcessOps(kLtmProcessHist, frame.in, &frame.out));
  }
}
BENCHMARK(BM_DreSwFrameSteady)->ArgName("Plugin")->Arg(0)->Arg(1);

// Light swinging between two targets: every frame steps the ratio, and every
// light value moves the target (and the state back to Converging).
void BM_DreSwFrameMoving(benchmark::State& state) {
  auto control = ControlFor(state);
  FrameRecords frame;
  uint64_t lux = 50;
  for (auto _ : state) {
    lux = lux == 50 ? 900 : 50;
    SetValue(*control, kLtmAlsControl, lux);
    benchmark::DoNotOptimize(control->ProcessOps(kLtmProcessHist, frame.in, &frame.out));
  }
}
BENCHMARK(BM_DreSwFrameMoving)->ArgName("Plugin")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
