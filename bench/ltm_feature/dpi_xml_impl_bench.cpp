// Cost of reading one display's LTM configuration file into its store, beside a bare
// read of the same file in the same run; the run ends with the ratio of the two.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "mivo_platform/log_sink.h"

namespace {

// The fixture's erasure and skip lines would otherwise be formatted and written at
// every iteration; the sink still formats them, as the service would.
void DropLine(int, const char*, const char*, void*) {}

void BM_ReadFile(benchmark::State& state) {
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    int fd = open(LTM_XML_FIXTURE, O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, buf.data(), buf.size());
    close(fd);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadFile);

void BM_XmlParse(benchmark::State& state) {
  MivoSetLogSink(&DropLine, nullptr);
  LtmPayload path;
  std::string* text = nullptr;
  path.CreatePayload(text);
  *text = LTM_XML_FIXTURE;
  for (auto _ : state) {
    ltmdpi::DpiXmlImplV1 reader;
    reader.SetParameter(ltmdpi::kConfigPath, path);
    int ret = reader.ProcessOps(ltmdpi::kParseConfig, path, nullptr);
    if (ret != 0) state.SkipWithError("the fixture did not parse");
    benchmark::DoNotOptimize(ret);
  }
  MivoSetLogSink(nullptr, nullptr);
}
BENCHMARK(BM_XmlParse);

// Keeps the console output and remembers each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    auto parse = times_.find("BM_XmlParse");
    auto read = times_.find("BM_ReadFile");
    if (parse == times_.end() || read == times_.end() || read->second <= 0) return;
    std::printf("xml parse / bare read of the same file: %.1f\n", parse->second / read->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
