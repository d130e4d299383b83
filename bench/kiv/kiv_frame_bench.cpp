// One adaptive-backlight frame as KIV_THREAD runs it (lux, histogram read from the
// display driver, KivProcess, convergence, LUT blob, backlight scale) with the library
// stand-in over the quiet simulated display driver, beside the stand-in's KivProcess
// alone on the same histograms. BM_KivFrameBesideLibraryCall runs the two in turn, in
// blocks, each block timed by the thread's own CPU clock (a loaded machine takes the
// CPU away from a benchmark, not CPU time from its thread), and prints their ratio
// with the instructions each takes where the machine lets a process count them.

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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
    simdrm::SetQuiet(true);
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
    simdrm::SetQuiet(false);
  }

  // With the two scenes' blobs in place; false (the benchmark skipped) when the rig
  // did not start.
  bool Ready(benchmark::State& state) {
    if (!ok) {
      state.SkipWithError("Kiv frame rig did not start");
      return false;
    }
    simdrm::SetBlob(kBlobIds[0], Blob(20));
    simdrm::SetBlob(kBlobIds[1], Blob(240));
    return true;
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
  if (!rig.Ready(state)) return;
  uint32_t n = 0;
  for (auto _ : state) {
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
  if (!rig.Ready(state)) return;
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

// The thread's CPU time in ns.
double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Instructions this thread retires in user space, where perf events are allowed.
class InstructionCount {
 public:
  InstructionCount() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof(attr);
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCount() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCount(const InstructionCount&) = delete;
  InstructionCount& operator=(const InstructionCount&) = delete;
  bool ok() const { return fd_ >= 0; }
  uint64_t Read() const {
    uint64_t n = 0;
    if (fd_ < 0 || read(fd_, &n, sizeof(n)) != static_cast<ssize_t>(sizeof(n))) return 0;
    return n;
  }

 private:
  int fd_ = -1;
};

struct Paired {
  double frame_ns = 0;
  double call_ns = 0;
  double frame_instructions = 0;
  double call_instructions = 0;
};
Paired g_paired;

// Blocks of frames and blocks of library calls in turn; the ratio of their CPU times.
void BM_KivFrameBesideLibraryCall(benchmark::State& state) {
  Rig rig;
  if (!rig.Ready(state)) return;
  std::vector<uint32_t> hist[2] = {std::vector<uint32_t>(256, 20), std::vector<uint32_t>(256, 240)};
  std::vector<uint32_t> buffer(256 * 4, 0);
  constexpr uint32_t kBlock = 64;
  InstructionCount instructions;
  double frame_ns = 0, call_ns = 0;
  uint64_t frame_in = 0, call_in = 0;
  for (auto _ : state) {
    uint64_t i0 = instructions.Read();
    double t0 = ThreadCpuNs();
    for (uint32_t n = 0; n < kBlock; ++n) {
      if (!rig.Frame(kBlobIds[n & 1], 100 + (n & 1) * 400)) {
        state.SkipWithError("frame failed");
        return;
      }
    }
    double t1 = ThreadCpuNs();
    uint64_t i1 = instructions.Read();
    uint32_t scale = 0;
    for (uint32_t n = 0; n < kBlock; ++n) {
      KivProcess(rig.core.session(), hist[n & 1].data(), buffer.data(), &scale);
      benchmark::DoNotOptimize(scale);
    }
    double t2 = ThreadCpuNs();
    uint64_t i2 = instructions.Read();
    frame_ns += t1 - t0;
    call_ns += t2 - t1;
    frame_in += i1 - i0;
    call_in += i2 - i1;
  }
  const double calls = static_cast<double>(state.iterations()) * kBlock;
  g_paired = Paired{frame_ns / calls, call_ns / calls,
                    instructions.ok() ? static_cast<double>(frame_in) / calls : 0,
                    instructions.ok() ? static_cast<double>(call_in) / calls : 0};
  state.counters["frame_us"] = g_paired.frame_ns / 1e3;
  state.counters["library_us"] = g_paired.call_ns / 1e3;
  if (instructions.ok()) {
    state.counters["frame_instr"] = g_paired.frame_instructions;
    state.counters["library_instr"] = g_paired.call_instructions;
  }
}
BENCHMARK(BM_KivFrameBesideLibraryCall)->MinTime(1.0);

}  // namespace

// The direct probe also opens the panel's sysfs backlight, found under MIVO_ROOT.
static std::string MakeRoot() {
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_paired.call_ns > 0) {
    printf("Kiv frame %.2f us, library call %.2f us (thread CPU time, in turn)\n",
           g_paired.frame_ns / 1e3, g_paired.call_ns / 1e3);
    if (g_paired.call_instructions > 0)
      printf("Kiv frame %.0f instructions, library call %.0f: %.2fx\n", g_paired.frame_instructions,
             g_paired.call_instructions, g_paired.frame_instructions / g_paired.call_instructions);
    printf("ratio Kiv frame / library call: %.2fx (goal <= 2x)\n",
           g_paired.frame_ns / g_paired.call_ns);
  }
  if (!root.empty()) std::filesystem::remove_all(root);
  return 0;
}
