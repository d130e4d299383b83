#pragma once

// Vector kernels of the histogram helpers, compiled for every instruction set the
// vector library supports and chosen at run time for the running CPU.

#include <cstdint>

namespace lutgen {

// Sum over the 32 groups of 4 consecutive bins of |group sum of a - group sum of b|,
// for 128-bin a and b. False, with *diff untouched, when a bin reaches 2^30 (a group
// sum could then pass 32 bits): the caller sums in 64 bits instead.
bool SumAbsGroupDiff4(const uint32_t* a, const uint32_t* b, uint64_t* diff);

}  // namespace lutgen
