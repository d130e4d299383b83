#include "ltm/lutgen/common/hist_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Each case at every length up to a few vectors, so the vector lanes and the tail
// both run (odd entries one above the even ones, so lanes differ); nothing past n
// is touched.
TEST(StepAccumulators, EveryEntryStepsAsTheQ10FormulaAtAnyLength) {
  struct Case {
    uint32_t acc;
    uint16_t target, out;
    int32_t weight;
    uint32_t acc_after;
    uint16_t out_after;
  };
  const Case cases[] = {
      {0, 10, 0, 1024, 10240, 10},           // a first frame lands on the target
      {5000, 0, 200, 1024, 0, 0},            // a step below zero holds at 0
      {300000, 255, 250, 615, 303075, 255},  // an output above 255 holds at 255
      {1535, 1, 1, 100, 1535, 1},            // just below the rounding boundary
      {1536, 1, 1, 1, 1536, 2},              // on it, rounds up
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t w = 0; w < kCases; ++w) {
      std::vector<uint32_t> acc(48, 77);
      std::vector<uint16_t> target(48, 0), out(48, 99);
      for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[w];
        acc[i] = c.acc + static_cast<uint32_t>(i % 2);  // lanes hold different values
        target[i] = c.target;
        out[i] = c.out;
      }
      lutgen::StepAccumulators(target.data(), cases[w].weight, n, acc.data(), out.data());
      for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[w];
        const uint32_t odd = static_cast<uint32_t>(i % 2);
        const uint32_t expected_acc = c.acc_after == 0 ? 0 : c.acc_after + odd;
        ASSERT_EQ(acc[i], expected_acc) << "n " << n << " case " << w << " entry " << i;
        ASSERT_EQ(out[i], std::min<uint32_t>((expected_acc + 512) >> 10, 255))
            << "n " << n << " case " << w << " entry " << i;
      }
      for (size_t i = n; i < 48; ++i) {
        ASSERT_EQ(acc[i], 77u);
        ASSERT_EQ(out[i], 99);
      }
      if (n > 0) {
        EXPECT_EQ(out[0], cases[w].out_after) << "case " << w;
      }
    }
  }
}

}  // namespace
