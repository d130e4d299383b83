#pragma once

// Histogram helpers shared by the LTM and DRE generators. Pure functions: no state,
// no allocation.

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
