#pragma once

// What the generator benchmarks share: OpenCV's CLAHE on one thread as the reference
// (its own thread pool would make the reference swing with the machine's load), and
// a main that runs every benchmark in interleaved repetitions and then prints each
// goal's ratio of medians on its own line:
//   ratio LTM static / 1-thread CLAHE: 0.28x (goal <= 0.3x)
// and, for figures without a goal, each cold-cache case against its warm one:
//   cold cache LTM static / warm: 3.10x
// Ratios use CPU time: both sides run on one thread, and a loaded machine preempts
// either side alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#ifdef LTM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace lutgen_bench {

constexpr const char* kClaheName = "BM_OpenCvClahe8x4";

#ifdef LTM_BENCH_OPENCV
// CLAHE with the same 8 x 4 tiles on a 64 x 32 image (8 x 8 pixels a tile): the 32
// histogram-to-LUT steps dominate, as the generators' work is all per tile.
inline void OpenCvClahe8x4(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat image(32, 64, CV_8UC1), result;
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x)
      image.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 7 + y * 13) % 256);
  }
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 4));
  clahe->apply(image, result);
  for (auto _ : state) {
    clahe->apply(image, result);
    benchmark::DoNotOptimize(result.data);
  }
}
#endif

// One goal: the named benchmark's median over the reference's, at most `goal`.
struct Ratio {
  const char* label;
  const char* benchmark;
  double goal;
};

// Collects the median (or, without repetitions, the only) CPU time of each run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = Nanos(r);
      } else if (r.repetitions <= 1) {
        median_[name] = Nanos(r);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool Find(const std::string& name, double* ns) const {
    const auto it = median_.find(name);
    if (it == median_.end()) return false;
    *ns = it->second;
    return true;
  }

 private:
  static double Nanos(const Run& r) {
    return r.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
           benchmark::GetTimeUnitMultiplier(r.time_unit);
  }
  std::map<std::string, double> median_;
};

// A case run with the caches evicted before every frame, beside the same case warm.
struct ColdWarm {
  const char* label;
  const char* cold;
  const char* warm;
};

inline void PrintColdWarm(const MedianReporter& reporter, const std::vector<ColdWarm>& pairs) {
  for (const ColdWarm& p : pairs) {
    double cold = 0.0, warm = 0.0;
    if (!reporter.Find(p.cold, &cold) || !reporter.Find(p.warm, &warm) || !(warm > 0.0)) continue;
    std::printf("cold cache %s / warm: %.2fx (%.1f us / %.1f us)\n", p.label, cold / warm,
                cold / 1e3, warm / 1e3);
  }
}

inline void PrintRatios(const MedianReporter& reporter, const std::vector<Ratio>& ratios) {
  double reference = 0.0;
  if (!reporter.Find(kClaheName, &reference) || !(reference > 0.0)) {
    std::printf("ratios: no 1-thread CLAHE reference in this run\n");
    return;
  }
  for (const Ratio& r : ratios) {
    double ns = 0.0;
    if (!reporter.Find(r.benchmark, &ns)) continue;  // filtered out of this run
    std::printf("ratio %s / 1-thread CLAHE: %.2fx (goal <= %gx)\n", r.label, ns / reference,
                r.goal);
  }
}

// Runs the benchmarks, three interleaved repetitions each unless the command line
// says otherwise, and prints the ratios.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const std::vector<ColdWarm>& cold_warm = {}) {
#ifdef LTM_BENCH_OPENCV
  benchmark::RegisterBenchmark(kClaheName, OpenCvClahe8x4);
#endif
  std::vector<char*> args(argv, argv + argc);
  const bool repetitions_given = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  });
  std::string reps = "--benchmark_repetitions=3",
              interleave = "--benchmark_enable_random_interleaving=true";
  if (!repetitions_given) {
    args.push_back(&reps[0]);
    args.push_back(&interleave[0]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter, ratios);
  PrintColdWarm(reporter, cold_warm);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lutgen_bench
