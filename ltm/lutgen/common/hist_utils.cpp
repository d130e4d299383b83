#include "ltm/lutgen/common/hist_utils.h"

#include <algorithm>
#include <cstddef>

#include "ltm/lutgen/common/hist_simd.h"
#include "ltm/lutgen/common/median_network.h"

namespace {

uint64_t GroupSum(const std::vector<uint32_t>& h, size_t first, size_t width) {
  uint64_t sum = 0;
  const size_t last = std::min(first + width, h.size());
  for (size_t i = first; i < last; ++i) sum += h[i];
  return sum;
}

// Mirror index x into 0..n-1 about both ends without repeating the end bin. Windows
// wider than the histogram reflect more than once.
int MirrorIndex(int x, int n) {
  if (n <= 1) return 0;
  const int period = 2 * (n - 1);
  x %= period;
  if (x < 0) x += period;
  return x <= n - 1 ? x : period - x;
}

// Sum over 32 groups of `width` bins of |sum of a - sum of b|, the sums in 64 bits.
inline uint64_t GroupDiffs(const uint32_t* a, const uint32_t* b, size_t width) {
  uint64_t diff = 0;
  for (int j = 0; j < 32; ++j, a += width, b += width) {
    uint64_t sa = 0, sb = 0;
    for (size_t i = 0; i < width; ++i) {
      sa += a[i];
      sb += b[i];
    }
    diff += sa > sb ? sa - sb : sb - sa;
  }
  return diff;
}

// The same for a width fixed at compile time (a power of two). While no bin reaches
// 2^32 / kWidth no group sum passes 32 bits, and the sums run in 32-bit lanes.
template <size_t kWidth>
uint64_t GroupDiffs(const uint32_t* a, const uint32_t* b) {
  constexpr int kShift = kWidth == 4 ? 2 : 3;
  static_assert(kWidth == size_t{1} << kShift, "4 or 8 bins a group");
  uint32_t any = 0;
  for (size_t i = 0; i < 32 * kWidth; ++i) any |= a[i] | b[i];
  if ((any >> (32 - kShift)) != 0) return GroupDiffs(a, b, kWidth);
  uint32_t ga[32], gb[32];
  for (size_t j = 0; j < 32; ++j) {
    uint32_t sa = 0, sb = 0;
    for (size_t i = 0; i < kWidth; ++i) {
      sa += a[j * kWidth + i];
      sb += b[j * kWidth + i];
    }
    ga[j] = sa;
    gb[j] = sb;
  }
  uint64_t diff = 0;
  for (int j = 0; j < 32; ++j) diff += ga[j] > gb[j] ? ga[j] - gb[j] : gb[j] - ga[j];
  return diff;
}

}  // namespace

namespace dre {

uint32_t SumAbsHistDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                        const bool& is_local, const int& bits) {
  constexpr int kGroups = 32;
  const int shift = is_local ? 2 : bits - 5;
  if (shift < 0 || shift > 26) return 0;
  const size_t width = size_t{1} << shift;
  // Sums of large frames pass 32 bits; the result saturates rather than wraps.
  uint64_t diff = 0;
  if (a.size() >= kGroups * width && b.size() >= kGroups * width) {
    // The widths of 128- and 256-bin histograms get loops of a fixed length.
    switch (width) {
      case 4:
        if (!lutgen::SumAbsGroupDiff4(a.data(), b.data(), &diff))
          diff = GroupDiffs(a.data(), b.data(), 4);
        break;
      case 8:
        diff = GroupDiffs<8>(a.data(), b.data());
        break;
      default:
        diff = GroupDiffs(a.data(), b.data(), width);
        break;
    }
  } else {
    for (int j = 0; j < kGroups; ++j) {
      const uint64_t sa = GroupSum(a, j * width, width);
      const uint64_t sb = GroupSum(b, j * width, width);
      diff += sa > sb ? sa - sb : sb - sa;
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(diff, UINT32_MAX));
}

}  // namespace dre

namespace ltm {

int compare_uint32_(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return (x > y) - (x < y);
}

void HistMedianFilter(const std::vector<uint32_t>& in, uint8_t taps, int n,
                      std::vector<uint32_t>* out) {
  if (out == nullptr || n <= 0) return;
  n = static_cast<int>(std::min({static_cast<size_t>(n), in.size(), out->size()}));
  if (n == 0) return;  // the window below would mirror into an empty input
  const int width = 2 * (std::min<int>(taps, 7) / 2) + 1;
  lutgen::MedianFilter(width, in.data(), n, out->data(), MirrorIndex);
}

}  // namespace ltm

namespace lutgen {

namespace {

// tile(t) gives the 128 bins of tile t.
template <typename Tile>
uint32_t RoiHistogramOf(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                        Tile tile, std::vector<uint32_t>* out) {
  constexpr int kBins = 128;
  uint64_t bins[kBins] = {};
  for (size_t t = 0; t < roi_area.size(); ++t) {
    const uint64_t n = tile_cnt[t];
    const uint64_t area = roi_area[t];
    if (n == 0 || area == 0) continue;  // a tile outside adds (n / 2) / n = 0
    const uint32_t* h = tile(t);
    if (area == n) {
      // A tile wholly inside: (n / 2 + n h) / n = h, without the divisions.
      for (int b = 0; b < kBins; ++b) bins[b] += h[b];
    } else {
      for (int b = 0; b < kBins; ++b) bins[b] += (n / 2 + area * h[b]) / n;
    }
  }
  std::fill(out->begin(), out->end(), 0);
  uint64_t sum = 0;
  for (int b = 0; b < kBins; ++b) {
    (*out)[b] = static_cast<uint32_t>(std::min<uint64_t>(bins[b], UINT32_MAX));
    sum += (*out)[b];
  }
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

}  // namespace

uint32_t RoiHistogram(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                      const std::array<std::vector<uint32_t>, 32>& tile_hist,
                      std::vector<uint32_t>* out) {
  return RoiHistogramOf(
      tile_cnt, roi_area, [&](size_t t) { return tile_hist[t].data(); }, out);
}

uint32_t RoiHistogram(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                      const uint32_t* tile_hist, std::vector<uint32_t>* out) {
  return RoiHistogramOf(
      tile_cnt, roi_area, [&](size_t t) { return tile_hist + t * 128; }, out);
}

}  // namespace lutgen
