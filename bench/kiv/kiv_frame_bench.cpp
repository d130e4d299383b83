// One adaptive-backlight frame as KIV_THREAD runs it (lux, histogram read from the
// display driver, KivProcess, convergence, LUT blob, backlight scale) with the library
// stand-in over the simulated display driver, beside the stand-in's KivProcess alone
// on the same histogram. Prints the ratio of the two: the service's share of a frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/mivo_driver_drm_imp.h"
#include "kiv/core/kiv_core_feature.h"
#include "kiv/driver/kiv_drm_driver.h"
#include "kiv_standin.h"
#include "mivo_driver_probe_drm.h"
#include "sim_drm.h"

namespace {

// Two scenes under two blob ids, alternated, so the library never converges and every
// frame writes its LUT and scale.
constexpr uint32_t kBlobIds[2] = {0x2000, 0x2001};

std::vector<uint8_t> Blob(uint32_t fill) {
  std::vector<uint8_t> blob(kKivBlobSize, 0);
  for (size_t i = 0; i < 256; ++i) memcpy(&blob[8 + 4 * i], &fill, 4);
  return blob;
}

struct Rig {
  Rig() {
    simdrm::Reset();
    probe = std::make_shared<MivoDrmDriverProbe>();
    ok = probe->Open(kMivoDisplayPrimary) == 0;
    driver = std::make_unique<KivDrmDriver>(probe);
    MivoKivHwInfo hw;
    ok = ok && driver->GetParams(kKivDrvHwInfo, &hw) == 0;
    ok = ok && core.Init(hw, {{kRilo, "default"}}) == 0;
    uint32_t rilo = kRilo;
    ok = ok && core.SetParams(kKivFeatureOn, &rilo) == 0;
    ok = ok && KivStandInForceState(core.session(), kKivFeatureIdRilo, kKivStateActive);
    int unused = 0;
    ok = ok && driver->SetParams(kKivDrvStartHistogram, &unused) == 0;
    hist.assign(256, 0);
    lut.assign(256, 0);
  }
  ~Rig() {
    if (probe) probe->Close();
  }

  // The frame as the context runs it.
  bool Frame(uint32_t blob_id, uint32_t lux) {
    if (core.SetParams(kKivAmbientLightLevel, &lux) != 0) return false;
    MivoKivHistRead read{blob_id, 256, hist.data()};
    if (driver->GetParams(kKivDrvHistogram, &read) != 0) return false;
    if (core.SetParams(kKivCoreHistogram, &read) != 0) return false;
    bool converged = false;
    if (core.GetParams(kKivIsConverged, &converged) != 0) return false;
    MivoKivLutData data{256, lut.data(), false};
    if (core.GetParams(kKivCoreLut, &data) != 0) return false;
    if (driver->SetParams(kKivDrvLut, &data) != 0) return false;
    uint32_t scale = 0;
    if (core.GetParams(kKivCoreBackLightScale, &scale) != 0) return false;
    return driver->SetParams(kKivDrvBackLightScale, &scale) == 0;
  }

  bool ok = false;
  std::shared_ptr<MivoDrmDriverProbe> probe;
  std::unique_ptr<KivDrmDriver> driver;
  KivCoreFeature core;
  std::vector<uint32_t> hist;
  std::vector<uint32_t> lut;
};

void BM_KivFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("Kiv frame rig did not start");
    return;
  }
  simdrm::SetBlob(kBlobIds[0], Blob(20));
  simdrm::SetBlob(kBlobIds[1], Blob(240));
  uint32_t n = 0;
  for (auto _ : state) {
    // The simulated driver keeps a record of every property set; forget them now and
    // then, so the records do not grow through the run.
    if ((n & 1023) == 0) simdrm::ClearRecords();
    if (!rig.Frame(kBlobIds[n & 1], 100 + (n & 1) * 400)) {
      state.SkipWithError("frame failed");
      break;
    }
    ++n;
  }
}
BENCHMARK(BM_KivFrame);

void BM_StandInKivProcess(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("Kiv frame rig did not start");
    return;
  }
  std::vector<uint32_t> hist[2] = {std::vector<uint32_t>(256, 20), std::vector<uint32_t>(256, 240)};
  std::vector<uint32_t> buffer(256 * 4, 0);
  uint32_t scale = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    KivProcess(rig.core.session(), hist[n & 1].data(), buffer.data(), &scale);
    benchmark::DoNotOptimize(scale);
    ++n;
  }
}
BENCHMARK(BM_StandInKivProcess);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

// The direct probe also opens the panel's sysfs backlight, found under MIVO_ROOT.
std::string MakeRoot() {
  char templ[] = "/tmp/mivo-kiv-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return std::string();
  const std::string root = templ;
  const std::string backlight = root + kBacklightBasePath;
  std::filesystem::create_directories(backlight);
  std::ofstream(backlight + kBacklightBrightness) << "512\n";
  std::ofstream(backlight + "max_brightness") << "1023\n";
  setenv("MIVO_ROOT", root.c_str(), 1);
  return root;
}

int main(int argc, char** argv) {
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  const std::string root = MakeRoot();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto frame = reporter.times.find("BM_KivFrame");
  auto process = reporter.times.find("BM_StandInKivProcess");
  if (frame != reporter.times.end() && process != reporter.times.end() && process->second > 0)
    printf("Kiv frame / KivProcess alone: %.2f (goal: within 2)\n", frame->second / process->second);
  if (!root.empty()) std::filesystem::remove_all(root);
  return 0;
}
