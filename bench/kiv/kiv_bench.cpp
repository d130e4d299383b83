// The Kiv event poll's decode of one full 1024-byte read of private DRM events,
// beside a bare copy of the same bytes (the ratio of the two is printed at the end),
// and one KivProcess call of the libdisp-kiv.so stand-in.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disp_kiv.h"
#include "kiv/driver/kiv_drm_driver.h"
#include "kiv/driver/mivo_kiv_event_drm_imp.h"
#include "mivo_driver_probe_drm.h"

namespace {

// Answers the event-data query as the probes do and nothing else.
class EventProbe : public MivoDriverProbeIntf {
 public:
  int Open(MivoDisplayType) override { return 0; }
  int SetParams(MivoDriverProbeParamsType, void*) override { return 0; }
  int GetParams(MivoDriverProbeParamsType param, void* payload) override {
    if (param != kProbeGetDisplayDrmEventInfo) return 0;
    auto* p = static_cast<MivoProbePayload*>(payload);
    uint32_t length;
    memcpy(&length, static_cast<uint8_t*>(p->data) + 4, sizeof(length));
    p->out = static_cast<uint8_t*>(p->data) + kDrmEventDataOffset;
    p->out_size = length - static_cast<uint32_t>(kDrmEventDataOffset);
    return 0;
  }
  int Close() override { return 0; }
};

class Counter : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& event) override {
    sum += *static_cast<const uint32_t*>(event.data);
    return 0;
  }
  uint64_t sum = 0;
};

// As many histogram, backlight and power events as fit in one read.
std::vector<uint8_t> FullRead() {
  std::vector<uint8_t> bytes;
  const uint32_t types[] = {kDrmEventHistogram, kDrmEventBacklight, kDrmEventPower};
  const uint32_t length = kDrmEventDataOffset + 4;
  for (uint32_t i = 0; bytes.size() + length <= MivoKivEventDrmImp::kReadSize; ++i) {
    std::vector<uint8_t> event(length, 0);
    memcpy(event.data(), &types[i % 3], 4);
    memcpy(event.data() + 4, &length, 4);
    memcpy(event.data() + kDrmEventDataOffset, &i, 4);
    bytes.insert(bytes.end(), event.begin(), event.end());
  }
  bytes.resize(MivoKivEventDrmImp::kReadSize, 0);
  return bytes;
}

void BM_EventWalkDecode(benchmark::State& state) {
  MivoLog::kiv_debug_level = kMivoLogError;
  auto driver = std::make_shared<KivDrmDriver>(std::make_shared<EventProbe>());
  Counter counter;
  MivoKivEventDrmImp poll(&counter, driver);
  // The last event's slot is padding: decode only the events.
  std::vector<uint8_t> read = FullRead();
  const size_t events = read.size() / (kDrmEventDataOffset + 4) * (kDrmEventDataOffset + 4);
  uint8_t buffer[MivoKivEventDrmImp::kReadSize];
  for (auto _ : state) {
    memcpy(buffer, read.data(), read.size());
    benchmark::DoNotOptimize(poll.HandleDrmEvents(buffer, events));
  }
  benchmark::DoNotOptimize(counter.sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_EventWalkDecode);

void BM_EventWalkBareCopy(benchmark::State& state) {
  std::vector<uint8_t> read = FullRead();
  uint8_t buffer[MivoKivEventDrmImp::kReadSize];
  for (auto _ : state) {
    memcpy(buffer, read.data(), read.size());
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_EventWalkBareCopy);

// One frame of the stand-in with Rilo active, the histogram changing every frame so
// the scale keeps moving.
void BM_StandInKivProcess(benchmark::State& state) {
  void* session = nullptr;
  KivCreateSession(&session);
  KivHardwareInfoType hw{256, 1, 8, 256, 8, 1023, 10, 0, 0, 0, kKivPanelLcd, 0, 255};
  RILOConfigType rilo{};
  KivGetDefaultParams({kKivFeatureIdRilo, kKivPanelLcd}, &rilo, sizeof(rilo));
  KivInit({kKivFeatureIdRilo, kKivPanelLcd}, &rilo, sizeof(rilo), &hw, session);
  KivActivate(session, kKivFeatureIdRilo);
  std::vector<uint32_t> histograms[2] = {std::vector<uint32_t>(256, 0),
                                         std::vector<uint32_t>(256, 0)};
  histograms[0][0] = 1000;
  histograms[1][255] = 1000;
  std::vector<uint32_t> lut(256 * 4);
  uint32_t scale = 0;
  size_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        KivProcess(session, histograms[frame++ / 8 % 2].data(), lut.data(), &scale));
    benchmark::ClobberMemory();
  }
  KivDeinit(session);
}
BENCHMARK(BM_StandInKivProcess);

// Keeps the real time per iteration of every run, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* name, const char* over, const char* text) const {
    auto a = seconds_.find(name), b = seconds_.find(over);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    printf("%s: %.2f\n", text, a->second / b->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_EventWalkDecode", "BM_EventWalkBareCopy",
                      "event walk decode / bare copy of one 1024-byte read");
  benchmark::Shutdown();
  return 0;
}
