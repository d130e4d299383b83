#include "ltm/lutgen/common/hist_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

TEST(SumAbsHistDiff, EqualGroupSumsCancelInsideAGroup) {
  std::vector<uint32_t> a(256, 0), b(256, 0);
  a[8] = 5;   // group 1 of 8 bins: 5 + 0
  b[15] = 5;  // group 1: 0 + 5
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), 0u);
  b[16] = 3;  // group 2 differs by 3
  a[0] = 7;   // group 0 differs by 7 the other way
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), 10u);
}

TEST(SumAbsHistDiff, GroupWidthFollowsBinsAndLocality) {
  std::vector<uint32_t> a(256, 0), b(256, 0);
  a[3] = 4;
  b[4] = 4;  // same group of 8 (global, 256 bins), different groups of 4
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), 0u);
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 7), 8u);  // 128 bins: groups of 4
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, true, 8), 8u);   // local always groups of 4
  // Bins beyond group 31 are not read.
  std::vector<uint32_t> c(256, 0);
  c[200] = 9;
  EXPECT_EQ(dre::SumAbsHistDiff(c, std::vector<uint32_t>(256, 0), false, 7), 0u);
}

TEST(SumAbsHistDiff, ShortVectorsReadAsEmpty) {
  std::vector<uint32_t> a(128, 1), b;
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, true, 7), 128u);
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), 128u);  // bins 128..255 missing
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 2), 0u);    // nonsense width
}

// Every width on varied bins, some near the top of 32 bits where a group sum held in
// 32 bits would wrap, against the sum taken in 64 bits here.
TEST(SumAbsHistDiff, EveryWidthMatchesSumsTakenIn64Bits) {
  const uint32_t tops[] = {1000, (1u << 30) - 1, 1u << 30, 0xFFFFFFFFu};
  for (const uint32_t top : tops) {
    std::vector<uint32_t> a(256), b(256);
    uint32_t x = 12345;
    for (size_t i = 0; i < 256; ++i) {
      x = x * 1664525u + 1013904223u;
      a[i] = x % 7 == 0 ? top : x % (top / 4 + 1);
      b[i] = x % 5 == 0 ? top : (x >> 7) % (top / 3 + 1);
    }
    for (const int bits : {7, 8}) {
      for (const bool local : {true, false}) {
        const size_t width = local ? 4 : size_t{1} << (bits - 5);
        uint64_t want = 0;
        for (size_t g = 0; g < 32; ++g) {
          uint64_t sa = 0, sb = 0;
          for (size_t i = g * width; i < (g + 1) * width; ++i) sa += a[i], sb += b[i];
          want += sa > sb ? sa - sb : sb - sa;
        }
        want = std::min<uint64_t>(want, UINT32_MAX);
        EXPECT_EQ(dre::SumAbsHistDiff(a, b, local, bits), want)
            << top << " " << bits << " " << local;
      }
    }
  }
}

TEST(SumAbsHistDiff, LargeCountsNeitherWrapNorFlipSign) {
  std::vector<uint32_t> a(256, 0), b(256, 0);
  a[0] = 4000000000u;  // as a signed 32-bit difference this would be negative
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), 4000000000u);
  a[1] = 4000000000u;  // one group of 8 now holds 8e9
  EXPECT_EQ(dre::SumAbsHistDiff(a, b, false, 8), UINT32_MAX);
  EXPECT_EQ(dre::SumAbsHistDiff(b, a, false, 8), UINT32_MAX);
}

TEST(HistMedianFilter, AlternatingHistogramMirrorsAtTheEnds) {
  std::vector<uint32_t> in(256);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 2) ? 10 : 0;
  std::vector<uint32_t> out(256, 77);
  ltm::HistMedianFilter(in, 7, 256, &out);
  // Bin 0 sees 10 0 10 | 0 | 10 0 10: four tens, median 10. Bin 1 sees three tens.
  EXPECT_EQ(out[0], 10u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 10u);
  // Bin 255 (value 10) sees 0 10 0 | 10 | 0 10 0: median 0.
  EXPECT_EQ(out[255], 0u);
}

TEST(HistMedianFilter, MatchesSortedWindowOnRandomData) {
  std::srand(7);
  for (int taps : {1, 3, 5, 7, 9}) {
    for (int n : {1, 2, 3, 5, 128, 256}) {
      std::vector<uint32_t> in(256);
      for (auto& v : in) v = static_cast<uint32_t>(std::rand() % 50);
      std::vector<uint32_t> out(256, 1234);
      ltm::HistMedianFilter(in, static_cast<uint8_t>(taps), n, &out);
      const int h = std::min(taps, 7) / 2;
      for (int i = 0; i < n; ++i) {
        std::vector<uint32_t> w;
        for (int j = -h; j <= h; ++j) {
          int x = i + j;
          // Reflect about both ends as often as needed.
          if (n == 1) x = 0;
          while (x < 0 || x > n - 1) x = x < 0 ? -x : 2 * (n - 1) - x;
          w.push_back(in[x]);
        }
        std::sort(w.begin(), w.end());
        ASSERT_EQ(out[i], w[h]) << "taps " << taps << " n " << n << " bin " << i;
      }
      for (int i = n; i < 256; ++i) ASSERT_EQ(out[i], 1234u);
    }
  }
}

TEST(HistMedianFilter, OutputShorterThanNIsNotOverrun) {
  std::vector<uint32_t> in(256, 3), out(10, 0);
  ltm::HistMedianFilter(in, 7, 256, &out);
  EXPECT_EQ(out, std::vector<uint32_t>(10, 3));
  ltm::HistMedianFilter(in, 7, 256, nullptr);  // nothing to write into
}

TEST(HistMedianFilter, EmptyInputOrOutputIsLeftAlone) {
  // Under AddressSanitizer a read of in[0] from an empty input is caught here.
  std::vector<uint32_t> empty, out(4, 9), in(4, 1);
  ltm::HistMedianFilter(empty, 7, 4, &out);
  EXPECT_EQ(out, std::vector<uint32_t>(4, 9));
  ltm::HistMedianFilter(in, 7, 4, &empty);
  EXPECT_TRUE(empty.empty());
}

TEST(CompareUint32, OrdersAscendingWithoutOverflow) {
  uint32_t v[] = {0xFFFFFFFFu, 0u, 5u, 0x80000000u};
  std::qsort(v, 4, sizeof(uint32_t), ltm::compare_uint32_);
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 5u);
  EXPECT_EQ(v[2], 0x80000000u);
  EXPECT_EQ(v[3], 0xFFFFFFFFu);
}

}  // namespace
