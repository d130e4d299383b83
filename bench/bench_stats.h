#pragma once

// Order statistics of a benchmark's samples. Medians rather than means wherever a
// figure is compared: on a loaded machine a few samples that were preempted would
// otherwise weigh for many.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The middle sample (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  return *middle;
}

// The sample below which a share p (0 to 1) of them lie; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
