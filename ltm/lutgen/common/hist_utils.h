#pragma once

// Histogram helpers shared by the LTM and DRE generators. Pure functions: no state,
// no allocation.

#include <array>
#include <cstdint>
#include <vector>

namespace dre {

// Reduces both histograms to 32 groups of 2^s consecutive bins (s = 2 for a tile
// histogram, else bits - 5) and returns the sum over the groups of |A - B|.
// Bins that one of the vectors lacks count as empty; the result saturates at
// UINT32_MAX.
uint32_t SumAbsHistDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                        const bool& is_local, const int& bits);

}  // namespace dre

namespace ltm {

// Ascending order of two uint32_t values, for qsort.
int compare_uint32_(const void* a, const void* b);

// out[i] = median of the min(taps, 7)-wide (odd) window around bin i of the first n
// bins of in, mirrored at both ends without repeating the end bin. n is limited to
// the sizes of in and out; entries of out beyond n are left as they are.
void HistMedianFilter(const std::vector<uint32_t>& in, uint8_t taps, int n,
                      std::vector<uint32_t>* out);

}  // namespace ltm

namespace lutgen {

// The region of interest's 128-bin histogram from the 32 tile histograms: each tile
// adds its bins h in the share of its n pixels that lies in the region,
// (n / 2 + area h) / n, summed in 64 bits; a bin saturates rather than wraps, and
// the entries of out beyond 128 are cleared. Returns the sum of the bins, saturated
// to 32 bits.
uint32_t RoiHistogram(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                      const std::array<std::vector<uint32_t>, 32>& tile_hist,
                      std::vector<uint32_t>* out);
// The same from 32 tile histograms of 128 bins back to back.
uint32_t RoiHistogram(const uint32_t* tile_cnt, const std::array<uint32_t, 32>& roi_area,
                      const uint32_t* tile_hist, std::vector<uint32_t>* out);

}  // namespace lutgen
