#include "ltm/lutgen/common/hist_utils.h"

#include <algorithm>
#include <cstddef>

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
    const uint32_t* pa = a.data();
    const uint32_t* pb = b.data();
    for (int j = 0; j < kGroups; ++j, pa += width, pb += width) {
      uint64_t sa = 0, sb = 0;
      for (size_t i = 0; i < width; ++i) {
        sa += pa[i];
        sb += pb[i];
      }
      diff += sa > sb ? sa - sb : sb - sa;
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
  const int half = std::min<int>(taps, 7) / 2;
  const int width = 2 * half + 1;
  // The window stays sorted: each step removes the sample that leaves and inserts
  // the one that enters.
  uint32_t window[7] = {};
  for (int j = 0; j < width; ++j) {
    // Insertion keeps the first j + 1 samples sorted.
    const uint32_t v = in[MirrorIndex(j - half, n)];
    int k = j;
    for (; k > 0 && window[k - 1] > v; --k) window[k] = window[k - 1];
    window[k] = v;
  }
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      const uint32_t leaving = in[MirrorIndex(i - 1 - half, n)];
      const uint32_t entering = in[MirrorIndex(i + half, n)];
      uint32_t* slot = std::lower_bound(window, window + width, leaving);
      std::copy(slot + 1, window + width, slot);
      uint32_t* pos = std::upper_bound(window, window + width - 1, entering);
      std::copy_backward(pos, window + width - 1, window + width);
      *pos = entering;
    }
    (*out)[i] = window[half];
  }
}

}  // namespace ltm

namespace lutgen {

uint32_t RoiHistogram(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                      const std::array<std::vector<uint32_t>, 32>& tile_hist,
                      std::vector<uint32_t>* out) {
  constexpr int kBins = 128;
  uint64_t bins[kBins] = {};
  for (size_t t = 0; t < tile_hist.size(); ++t) {
    const uint64_t n = tile_cnt[t];
    const uint64_t area = roi_area[t];
    if (n == 0 || area == 0) continue;  // a tile outside adds (n / 2) / n = 0
    const std::vector<uint32_t>& h = tile_hist[t];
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

}  // namespace lutgen
