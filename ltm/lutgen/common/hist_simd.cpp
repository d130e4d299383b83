// Vector kernels of the histogram helpers, once per target through the vector
// library's dynamic dispatch.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ltm/lutgen/common/hist_simd.cpp"
#include "ltm/lutgen/common/hist_simd.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace lutgen {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

static bool SumAbsGroupDiff4Impl(const uint32_t* HWY_RESTRICT a, const uint32_t* HWY_RESTRICT b,
                                 uint64_t* diff) {
  constexpr size_t kBins = 128;
#if HWY_TARGET == HWY_SCALAR
  uint32_t any = 0;
  uint64_t total = 0;
  for (size_t g = 0; g < kBins; g += 4) {
    uint32_t sa = 0, sb = 0;
    for (size_t i = g; i < g + 4; ++i) {
      any |= a[i] | b[i];
      sa += a[i];
      sb += b[i];
    }
    total += sa > sb ? sa - sb : sb - sa;
  }
  if ((any >> 30) != 0) return false;
  *diff = total;
  return true;
#else
  const hn::ScalableTag<uint32_t> d;
  const hn::Half<decltype(d)> dh;
  const hn::Rebind<uint64_t, decltype(dh)> d64;
  const size_t n = hn::Lanes(d);
  auto any = hn::Zero(d);
  auto acc = hn::Zero(d64);
  for (size_t i = 0; i < kBins; i += n) {
    const auto va = hn::LoadU(d, a + i);
    const auto vb = hn::LoadU(d, b + i);
    any = hn::Or(any, hn::Or(va, vb));
    // Each 128-bit block holds one group; two swaps leave its sum in all four lanes.
    auto sa = hn::Add(va, hn::Shuffle2301(va));
    sa = hn::Add(sa, hn::Shuffle1032(sa));
    auto sb = hn::Add(vb, hn::Shuffle2301(vb));
    sb = hn::Add(sb, hn::Shuffle1032(sb));
    const auto abs = hn::Sub(hn::Max(sa, sb), hn::Min(sa, sb));
    acc = hn::Add(acc, hn::PromoteTo(d64, hn::LowerHalf(dh, abs)));
    acc = hn::Add(acc, hn::PromoteTo(d64, hn::UpperHalf(dh, abs)));
  }
  if (!hn::AllTrue(d, hn::Eq(hn::ShiftRight<30>(any), hn::Zero(d)))) return false;
  // Every group was added once in each of its four lanes.
  *diff = hn::GetLane(hn::SumOfLanes(d64, acc)) / 4;
  return true;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace lutgen
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lutgen {

HWY_EXPORT(SumAbsGroupDiff4Impl);

bool SumAbsGroupDiff4(const uint32_t* a, const uint32_t* b, uint64_t* diff) {
  return HWY_DYNAMIC_DISPATCH(SumAbsGroupDiff4Impl)(a, b, diff);
}

}  // namespace lutgen
#endif
