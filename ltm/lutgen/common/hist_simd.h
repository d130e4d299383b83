#pragma once

// Vector kernels of the histogram helpers, compiled for every instruction set the
// vector library supports and chosen at run time for the running CPU.

#include <cstddef>
#include <cstdint>

namespace lutgen {

// Sum over the 32 groups of 4 consecutive bins of |group sum of a - group sum of b|,
// for 128-bin a and b. False, with *diff untouched, when a bin reaches 2^30 (a group
// sum could then pass 32 bits): the caller sums in 64 bits instead.
bool SumAbsGroupDiff4(const uint32_t* a, const uint32_t* b, uint64_t* diff);

// One temporal step of n curve entries toward their targets, in 32-bit arithmetic:
// acc[i] += (target[i] - out[i]) * weight, held at 0 from below, and out[i] the
// accumulator's Q10 value rounded and held at 255. The caller keeps every step
// inside 32 bits (accumulators below 2^31 - 2^26, weight at most 1024).
void StepAccumulators(const uint16_t* target, int32_t weight, size_t n, uint32_t* acc,
                      uint16_t* out);

}  // namespace lutgen
