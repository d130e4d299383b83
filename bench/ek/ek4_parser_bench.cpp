// One calibration set as the Ek4 feature loads it each time Ek is switched on: the
// reader's whole parse of the file, and a bare read of the same file's bytes, with
// the ratio of the two printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ek/calib/ek4_parser.h"

namespace {

void BM_Ek4CalibParse(benchmark::State& state) {
  Ek4Params set;
  for (auto _ : state) {
    Ek4Parser parser;
    if (parser.ParseFile(MIVO_EK_CALIB_FILE) != 0) {
      state.SkipWithError("calibration file did not parse");
      break;
    }
    parser.GetParams(kEk4ParserInit, &set.init);
    parser.GetParams(kEk4ParserConfig, &set.cfg);
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_Ek4CalibParse);

void BM_Ek4CalibBareRead(benchmark::State& state) {
  char buffer[16384];
  for (auto _ : state) {
    int fd = open(MIVO_EK_CALIB_FILE, O_RDONLY | O_CLOEXEC);
    ssize_t total = 0, n = 0;
    while (fd >= 0 && (n = read(fd, buffer, sizeof(buffer))) > 0) total += n;
    if (fd >= 0) close(fd);
    benchmark::DoNotOptimize(total);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Ek4CalibBareRead);

// Prints parse time / bare read time once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double parse = times_["BM_Ek4CalibParse"], read = times_["BM_Ek4CalibBareRead"];
    if (parse > 0 && read > 0) printf("parse / bare read: %.1f\n", parse / read);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // The reader's log lines would otherwise go to the terminal.
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
