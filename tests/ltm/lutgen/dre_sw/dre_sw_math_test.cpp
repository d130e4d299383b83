// The DRE software control's arithmetic, on values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ltm/lutgen/dre_sw/dre_sw_interface_imp_math.h"

namespace dre {
namespace sw {
namespace {

// A key below the first row or at or past the last one holds that row's value and reports
// kBoundary. A key on the first or an inner row still counts as interpolated, which is why 1000 in
// the boost table differs from 100 in the ramp.
TEST(DreSwMathTest, LinearLookupInterpolatesAndHoldsTheEnds) {
  const LtmTable identity{{0, 0}, {128, 128}, {255, 255}};
  const LtmTable ramp{{0, 0}, {100, 32}};
  const LtmTable late{{10, 5}, {100, 32}};
  const LtmTable boost{{0, 1}, {500, 1}, {1000, 0}, {30000, 0}};
  struct Case {
    const LtmTable* table;
    uint64_t x;
    uint32_t value;
    LookupKind kind;
  };
  const Case cases[] = {
      {&identity, 100, 100, LookupKind::kInterpolated},
      {&identity, 150, 150, LookupKind::kInterpolated},
      {&identity, 300, 255, LookupKind::kBoundary},
      {&ramp, 50, 16, LookupKind::kInterpolated},  // (50 * 32 + 50) / 100
      {&ramp, 0, 0, LookupKind::kInterpolated},
      {&ramp, 100, 32, LookupKind::kBoundary},
      {&late, 5, 5, LookupKind::kBoundary},
      // Falling segments truncate toward zero: (499 * -1 + 250) / 500 is 0.
      {&boost, 999, 1, LookupKind::kInterpolated},
      {&boost, 1000, 0, LookupKind::kInterpolated},
      {&boost, 50000, 0, LookupKind::kBoundary},
      // Only the low 32 bits of the key count.
      {&identity, (uint64_t{1} << 32) + 100, 100, LookupKind::kInterpolated},
  };
  for (const Case& c : cases) {
    LookupResult result = LinearLookup(*c.table, c.x);
    EXPECT_EQ(result.value, c.value) << "x " << c.x;
    EXPECT_EQ(result.kind, c.kind) << "x " << c.x;
  }
  // One row spans no segment, so the value is an error code instead of the row's 7; callers have
  // to look at the kind to tell it from a real value.
  LookupResult short_table = LinearLookup(LtmTable{{0, 7}}, 3);
  EXPECT_EQ(short_table.value, 4294967274u);  // -EINVAL as unsigned
  EXPECT_EQ(short_table.kind, LookupKind::kTooShort);
}

// The product 3000000000 * 4000000000 is 1.2e19: beyond signed 64 bits (about 9.2e18) but within
// unsigned 64 bits (about 1.8e19).
TEST(DreSwMathTest, LinearLookupOfWideRowsDoesNotOverflow) {
  const LtmTable wide{{0, 0}, {4000000000u, 4000000000u}};
  EXPECT_EQ(LinearLookup(wide, 3000000000u).value, 3000000000u);
}

// On success the old content of the output is replaced, not appended to; on refusal the output
// keeps what it held, here the three rows of the call before.
TEST(DreSwMathTest, InvertTableSwapsEveryRowAndRefusesShortTables) {
  LtmTable inverse{{9, 9}};
  EXPECT_TRUE(InvertTable(LtmTable{{0, 0}, {512, 128}, {1023, 255}}, &inverse));
  EXPECT_EQ(inverse, (LtmTable{{0, 0}, {128, 512}, {255, 1023}}));
  EXPECT_FALSE(InvertTable(LtmTable{{1, 2}}, &inverse));
  EXPECT_EQ(inverse.size(), 3u);
}

// With 0 as the middle argument the limit is 256 * max / nits, so 255 nits over 100 gives 652.8.
// Dividing by zero nits gives infinity, which saturates, while 0 / 0 is not a number and becomes
// 0.
TEST(DreSwMathTest, NitsRatioLimitRoundsHalfAwayAndSaturates) {
  EXPECT_EQ(NitsRatioLimit(100, 0, 255), 653);  // 652.8
  EXPECT_EQ(NitsRatioLimit(200, 0, 255), 326);  // 326.4
  EXPECT_EQ(NitsRatioLimit(512, 0, 5), 3);      // 2.5
  EXPECT_EQ(NitsRatioLimit(-512, 0, 5), -3);    // -2.5
  EXPECT_EQ(NitsRatioLimit(0, 0, 255), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(NitsRatioLimit(0, 0, 0), 0);  // 0 / 0
  EXPECT_EQ(NitsRatioLimit(1e-300, 0, 1e300), std::numeric_limits<int32_t>::max());
}

// The result is nits * ratio / 256, held between the second and third arguments: 200 * 512 / 256 =
// 400 is cut to 255, and ratio 0 is lifted to the minimum.
TEST(DreSwMathTest, NitsAtRatioStaysWithinThePanel) {
  EXPECT_DOUBLE_EQ(NitsAtRatio(100, 0, 255, 256), 100.0);
  EXPECT_DOUBLE_EQ(NitsAtRatio(100, 0, 255, 257), 100.390625);
  EXPECT_DOUBLE_EQ(NitsAtRatio(100, 0, 255, 384), 150.0);
  EXPECT_DOUBLE_EQ(NitsAtRatio(200, 0, 255, 512), 255.0);
  EXPECT_DOUBLE_EQ(NitsAtRatio(10, 2, 50, 0), 2.0);  // no ratio applied yet
}

// The scale is first * 1024 / second. A first level of 0 gives the neutral 1024 whatever the
// second is, and a second level of 0 must not be divided by. The last case needs more than 32
// bits.
TEST(DreSwMathTest, BacklightScaleIsQ10AndWide) {
  EXPECT_EQ(BacklightScale(100, 100), 1024u);
  EXPECT_EQ(BacklightScale(150, 100), 1536u);
  EXPECT_EQ(BacklightScale(0, 100), 1024u);
  EXPECT_EQ(BacklightScale(0, 0), 1024u);
  EXPECT_EQ(BacklightScale(5, 0), 0u);
  EXPECT_EQ(BacklightScale(5000000, 1), 5120000000u);
}

TEST(DreSwMathTest, RatioStepsFollowTheNPhase) {
  StepState state;
  const StepConfig one{5, 60, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RatioStep(&state, one, false, 100), 5u);
  // 5 over two phases is 2.5 per frame; the half left over is carried in the state, so each pair
  // of frames still adds up to 5. A fresh state keeps the first sequence from shifting this one.
  StepState two_state;
  const StepConfig two{5, 60, 2};
  const uint32_t expected[] = {2, 3, 2, 3};
  for (uint32_t step : expected) EXPECT_EQ(RatioStep(&two_state, two, false, 100), step);
}

// From 384 back to 256: 128 / 60 per frame, steps of 2 with a 3 every seven or
// eight frames, 60 frames in all.
TEST(DreSwMathTest, OffPendingFadesOutWithinTheAllowedFrames) {
  StepState state;
  const StepConfig config{5, 60, 1};
  int32_t ratio = 384;
  int frames = 0;
  int threes = 0;
  // The bound of 100 ends the loop if the ratio never arrives. The distance shrinks every frame
  // while the step stays at 2 or 3, so the pace has to come from the state, not from the remaining
  // distance: 52 * 2 + 8 * 3 = 128.
  while (ratio != 256 && frames < 100) {
    const int32_t delta = 256 - ratio;
    const uint32_t step = RatioStep(&state, config, true, delta);
    EXPECT_TRUE(step == 2 || step == 3) << "frame " << frames;
    threes += step == 3;
    ratio = RatioAfterStep(ratio, delta, step);
    ++frames;
  }
  EXPECT_EQ(frames, 60);
  EXPECT_EQ(threes, 8);
}

TEST(DreSwMathTest, RatioStepNeverLeavesItsRange) {
  StepState state;
  EXPECT_EQ(RatioStep(&state, StepConfig{0xffffffffu, 60, 1}, false, 100), kMaxRatioStep);
  StepState zero_frames;  // 0 frames allowed: the whole distance at once
  EXPECT_EQ(RatioStep(&zero_frames, StepConfig{5, 0, 1}, true, -128), 128u);
  // A phase count of 0 yields no step rather than a division by zero.
  StepState no_phase;
  EXPECT_EQ(RatioStep(&no_phase, StepConfig{5, 60, 0}, false, 100), 0u);
}

// The step is cut to the remaining distance, so 381 with 3 to go stops at 384, and the result is
// then held within 256..512: 256 - 5 = 251 returns to 256.
TEST(DreSwMathTest, RatioAfterStepMovesOneStepWithinTheRange) {
  struct Case {
    int32_t current, delta;
    uint32_t step;
    int32_t next;
  };
  const Case cases[] = {
      {0, 257, 5, 256},  // none applied yet: lands on 256
      {0, -10, 5, 256},    {256, 1, 5, 257},  {256, 128, 5, 261}, {381, 3, 5, 384},
      {384, -128, 2, 382}, {512, 10, 5, 512}, {256, -10, 5, 256}, {510, 100, 5, 512},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatioAfterStep(c.current, c.delta, c.step), c.next) << c.current << " " << c.delta;
  }
}

TEST(DreSwMathTest, AlphaAndTargetFollowTheRatio) {
  EXPECT_EQ(RatioToAlpha(0), 0u);
  EXPECT_EQ(RatioToAlpha(257), 1u);
  EXPECT_EQ(RatioToAlpha(384), 128u);
  EXPECT_EQ(RatioToAlpha(512), 256u);
  EXPECT_EQ(TargetRatioFromBoost(1), 257);
  EXPECT_EQ(TargetRatioFromBoost(300), 512);
  // The error value acts as -22: 256 - 22 = 234, raised to 256. A saturating sum would turn a
  // failed lookup into the full boost of 512.
  EXPECT_EQ(TargetRatioFromBoost(4294967274u), 256);  // a failed lookup
}

// The larger lux is divided by the smaller, each with the offset added, so a rise and a fall of
// the same size compare alike. The offset also keeps darkness from dividing by zero; without it
// the ratio is infinite.
TEST(DreSwMathTest, AlsChangeRatioAddsTheOffset) {
  EXPECT_FLOAT_EQ(AlsChangeRatio(50, 0, 50), 2.0f);
  EXPECT_FLOAT_EQ(AlsChangeRatio(120, 100, 50), 170.0f / 150.0f);
  EXPECT_FLOAT_EQ(AlsChangeRatio(100, 200, 50), 250.0f / 150.0f);
  EXPECT_TRUE(std::isinf(AlsChangeRatio(5, 0, 0)));
}

// Level 128 of 1023 gives 128 * 4 = 512, not the 513.5 of an exact proportion, yet 255 lands on
// the maximum itself and not on 1020. Input above 255 is not cut first; an oversized result
// saturates at 32 bits.
TEST(DreSwMathTest, RescaleBacklightMapsTheTableRange) {
  EXPECT_EQ(RescaleBacklight(0, 1023), 0u);
  EXPECT_EQ(RescaleBacklight(128, 1023), 512u);
  EXPECT_EQ(RescaleBacklight(255, 1023), 1023u);
  EXPECT_EQ(RescaleBacklight(128, 2047), 1024u);
  EXPECT_EQ(RescaleBacklight(0xffffffffu, 2147483647u), 0xffffffffu);
}

// Converting a floating-point value that does not fit the integer type is undefined in C++, so the
// limits have to be checked before the cast. Values in range lose their fraction, unlike the
// rounded ratio limit.
TEST(DreSwMathTest, ConversionsSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(SaturateToInt32(nan), 0);
  EXPECT_EQ(SaturateToInt32(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturateToInt32(-2.9), -2);
  EXPECT_EQ(SaturateToUint32(-1.0), 0u);
  EXPECT_EQ(SaturateToUint32(1e20), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(NitsToKey(nan), 0u);
  EXPECT_EQ(NitsToKey(100.9), 100u);
  EXPECT_EQ(NitsToKey(1e30), std::numeric_limits<uint64_t>::max());
  // The delta is target minus current; this subtraction would overflow a signed 32-bit integer, so
  // it stops at the minimum.
  EXPECT_EQ(RatioDelta(std::numeric_limits<int32_t>::min(), 512),
            std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace sw
}  // namespace dre
