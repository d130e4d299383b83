#pragma once

// Medians of 3, 5 and 7 values by fixed compare-exchange networks: no branches and
// no data-dependent moves, so a loop over consecutive windows vectorises. For
// values that order totally (integers, floats without NaN and without both zeros)
// the median is the same value, bit for bit, as any sort would give.

#include <cstdint>

namespace lutgen {

template <typename T>
inline T Min(T a, T b) {
  return b < a ? b : a;
}

template <typename T>
inline T Max(T a, T b) {
  return b < a ? a : b;
}

template <typename T>
inline T Median3(T a, T b, T c) {
  return Max(Min(a, b), Min(Max(a, b), c));
}

template <typename T>
inline T Median5(const T* v) {
  return Median3(v[4], Max(Min(v[0], v[1]), Min(v[2], v[3])),
                 Min(Max(v[0], v[1]), Max(v[2], v[3])));
}

template <typename T>
inline void CompareExchange(T* v, int a, int b) {
  const T lo = Min(v[a], v[b]), hi = Max(v[a], v[b]);
  v[a] = lo;
  v[b] = hi;
}

template <typename T>
inline T Median7(const T* in) {
  T v[7] = {in[0], in[1], in[2], in[3], in[4], in[5], in[6]};
  // A 16-comparator sorting network; the middle entry is the median.
  static constexpr int8_t kPairs[16][2] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6},
                                           {0, 1}, {2, 5}, {3, 4}, {1, 2}, {4, 6}, {2, 3},
                                           {4, 5}, {1, 2}, {3, 4}, {5, 6}};
  for (const auto& p : kPairs) CompareExchange(v, p[0], p[1]);
  return v[3];
}

// Median of the `width` (1, 3, 5 or 7) values at v.
template <int kWidth, typename T>
inline T MedianOf(const T* v) {
  static_assert(kWidth == 1 || kWidth == 3 || kWidth == 5 || kWidth == 7, "odd width up to 7");
  if constexpr (kWidth == 1) return v[0];
  if constexpr (kWidth == 3) return Median3(v[0], v[1], v[2]);
  if constexpr (kWidth == 5) return Median5(v);
  if constexpr (kWidth == 7) return Median7(v);
}

// out[i] = median of the kWidth values around in[i]; mirror(j) maps an index
// outside 0..n-1 back inside. Windows wholly inside take the values in place.
template <int kWidth, typename T, typename Mirror>
void MedianFilter(const T* in, int n, T* out, Mirror mirror) {
  constexpr int kHalf = kWidth / 2;
  auto edge = [&](int i) {
    T w[kWidth];
    for (int j = 0; j < kWidth; ++j) w[j] = in[mirror(i - kHalf + j, n)];
    out[i] = MedianOf<kWidth>(w);
  };
  const int first_inside = kHalf < n ? kHalf : n;
  const int end_inside = n - kHalf > first_inside ? n - kHalf : first_inside;
  for (int i = 0; i < first_inside; ++i) edge(i);
  for (int i = first_inside; i < end_inside; ++i) out[i] = MedianOf<kWidth>(in + i - kHalf);
  for (int i = end_inside; i < n; ++i) edge(i);
}

// MedianFilter for a width known only at run time (1, 3, 5 or 7).
template <typename T, typename Mirror>
void MedianFilter(int width, const T* in, int n, T* out, Mirror mirror) {
  switch (width) {
    case 1:
      MedianFilter<1>(in, n, out, mirror);
      break;
    case 3:
      MedianFilter<3>(in, n, out, mirror);
      break;
    case 5:
      MedianFilter<5>(in, n, out, mirror);
      break;
    default:
      MedianFilter<7>(in, n, out, mirror);
      break;
  }
}

}  // namespace lutgen
