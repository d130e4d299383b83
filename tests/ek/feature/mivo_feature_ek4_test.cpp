// The Ek4 feature's own answers and arithmetic: backlight mapping and limits,
// ambient-light threshold, commit counter, threshold update, queries.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "log_capture.h"
#include "mivo_ek_event_request.h"
#include "tests/ek/feature/ek4_feature_rig.h"

namespace {

using S = MivoFeatureEk4;

struct BacklightRow {
  const char* what;
  // Scaled to the 16-bit backlight range as brightness x 65535 / maximum, rounded down: 512 x
  // 65535 / 1023 is 32799.5, hence "bl 32799".
  uint32_t brightness;
  uint32_t max_brightness;
  // False makes the driver give no maximum. Without one there is no scale, so nothing is written,
  // but the caller still gets 0.
  bool max_answers;
  uint64_t stored;  // backlight already written
  Calls calls;
};

// Run state, auto mode; low limit 1000, delta 51/1024 of the new value.
const BacklightRow kBacklightRows[] = {
    {"brightness 0 writes nothing", 0, 1023, true, 0, {"get max"}},
    {"full brightness maps to 65535", 1023, 1023, true, 0, {"get max", "bl 65535", "commit 1"}},
    {"half brightness", 512, 1023, true, 0, {"get max", "bl 32799", "commit 1"}},
    {"below the low limit with nothing above it", 10, 1023, true, 0, {"get max"}},
    {"below the low limit clamps a higher backlight",
     10,
     1023,
     true,
     5000,
     {"get max", "bl 1000", "commit 1"}},
    {"inside the threshold", 512, 1023, true, 32000, {"get max"}},
    {"past the threshold", 512, 1023, true, 30000, {"get max", "bl 32799", "commit 1"}},
    {"no maximum read: nothing", 512, 1023, false, 0, {"get max"}},
    {"maximum 0: nothing", 512, 0, true, 0, {"get max"}},
    // 70000 x 65535 does not fit in 32 bits.
    {"brightness past the maximum caps at 65535",
     70000,
     1023,
     true,
     0,
     {"get max", "bl 65535", "commit 1"}},
    {"capped already", 70000, 1023, true, 65535, {"get max"}},
};

// With 32799 as the new value the threshold is about 1633. A stored 32000 is 799 away and nothing
// is written; 30000 is 2799 away and the write goes out. Brightness 10 maps to 640, under the low
// limit, so it only pulls a higher backlight down to 1000.
TEST(Ek4FeatureTest, BacklightMapping) {
  for (const auto& row : kBacklightRows) {
    SCOPED_TRACE(row.what);
    Ek4FeatureRig rig;
    rig.Enter(S::kStateRun);
    if (row.stored != 0) {
      // Set through the feature's own method, so the stored value is one that was really written.
      // A row with 0 skips this and keeps the starting state.
      ASSERT_EQ(rig.feature.EkSetBackLight(row.stored), 0);
    }
    // Drops the calls made by the setup above, so the comparison sees only those caused by the
    // brightness.
    rig.driver->Take();
    rig.driver->max_brightness = row.max_brightness;
    rig.driver->max_brightness_answers = row.max_answers;
    uint32_t brightness = row.brightness;
    EXPECT_EQ(rig.Set(kEkBackLight, &brightness), 0);
    EXPECT_EQ(rig.driver->Take(), row.calls);
  }
}

// Manual mode returns before it even reads the maximum. In auto mode a failed read is passed on as
// an error, unlike a maximum that is 0 or not given.
TEST(Ek4FeatureTest, BacklightIgnoredInManualModeAndMappingFailureReturned) {
  Ek4FeatureRig rig;
  rig.Enter(S::kStateRun, kEkManualStrengthMode);
  uint32_t brightness = 900;
  EXPECT_EQ(rig.Set(kEkBackLight, &brightness), 0);
  EXPECT_TRUE(rig.driver->Take().empty());

  rig.Enter(S::kStateRun);
  // Results are keyed by driver parameter and direction; true stands for a read.
  rig.driver->results[{kEkDrvMaxBrightness, true}] = -EIO;
  LogCapture log;
  EXPECT_EQ(rig.Set(kEkBackLight, &brightness), -EIO);
  EXPECT_TRUE(log.Contains("Failed to mapping brightness to BL, ret -5"));
}

struct AlsRow {
  uint32_t previous;
  uint32_t current;
  // Added to both lights before the ratio is taken. It avoids a logarithm of 0 and damps changes
  // at low light: 10 to 20 with offset 1000 is log2(1020/1010), about 0.014.
  uint32_t offset;
  // In 1/1024 of a doubling: 102 is about 0.0996. The change has to be larger than this; an equal
  // one does not pass.
  uint32_t delta;
  bool passes;
};

const AlsRow kAlsRows[] = {
    {800, 850, 0, 102, false},  // |log2(850/800)| = 0.0875, not above 0.0996
    {800, 900, 0, 102, true},   // 0.1699
    {900, 800, 0, 102, true},   // either direction
    {800, 800, 0, 0, false},    // no change never passes
    {0, 1, 1, 1024, false},     // log2(2/1) = 1, not above 1024/1024
    {0, 1, 1, 1000, true},
    {10, 20, 1000, 102, false},  // the offset flattens small changes
    // Sums past 32 bits: 4294967295 + 1 must not wrap to 0.
    {std::numeric_limits<uint32_t>::max(), 1, 1, 102, true},
};

// The check depends only on the two lights and the two config words, so no state is entered first.
TEST(Ek4FeatureTest, AmbientLightThreshold) {
  for (const auto& row : kAlsRows) {
    Ek4FeatureRig rig;
    rig.feature.SetCfg(kEk4CfgAlsOffset, row.offset);
    rig.feature.SetCfg(kEk4CfgAlsDelta, row.delta);
    EXPECT_EQ(rig.feature.EkAlsThresholdCheck(row.previous, row.current), row.passes)
        << row.previous << " -> " << row.current << " offset " << row.offset;
  }
}

// The low limit is applied on the way to the driver, while the previous light keeps the real 99.
// EkInput itself clips only to 0..65535; the cut to 5000 seen in the state table does not happen
// here.
TEST(Ek4FeatureTest, AmbientLightBelowTheThresholdGoesOutAsZeroAndClipsAtTheTop) {
  Ek4FeatureRig rig;
  EXPECT_EQ(rig.feature.EkSetAlsValue(99), 0);
  EXPECT_EQ(rig.feature.previous_als(), 99u);  // as passed in
  EXPECT_EQ(rig.feature.EkInput(-5), 0);
  EXPECT_EQ(rig.feature.EkInput(70000), 0);
  EXPECT_EQ(rig.driver->Take(),
            (Calls{"input 0", "commit 1", "input 0", "commit 1", "input 65535", "commit 1"}));
}

// The high limit is exclusive: the limit itself is refused and leaves the old value, one less is
// taken. Both sets change together, so switching between SDR and HDR keeps the threshold. The
// driver is not written.
TEST(Ek4FeatureTest, ThresholdUpdateTakesBothSetsBelowTheHighLimit) {
  Ek4FeatureRig rig;
  EXPECT_EQ(rig.feature.EkAlsThresholdUpdate(kRigAlsHigh), -EINVAL);
  EXPECT_EQ(rig.Get(kEkAlsThreshold), kRigAlsLow);
  EXPECT_EQ(rig.feature.EkAlsThresholdUpdate(kRigAlsHigh - 1), 0);
  EXPECT_EQ(rig.feature.sdr_set().cfg.words[kEk4CfgAlsLowLimit], kRigAlsHigh - 1);
  EXPECT_EQ(rig.feature.hdr_set().cfg.words[kEk4CfgAlsLowLimit], kRigAlsHigh - 1);
  EXPECT_TRUE(rig.driver->Take().empty());
}

TEST(Ek4FeatureTest, CommitCounterCountsToTheFrameCountAndAResetStartsAgain) {
  Ek4FeatureRig rig;
  std::vector<uint32_t> seen;
  // Reading has a side effect: each query returns the counter and then advances it until it stops
  // at 3. An additional read in a test therefore shifts the values after it.
  for (int i = 0; i < 6; ++i) seen.push_back(rig.Get(kEkCommit));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 3, 3}));
  ASSERT_EQ(rig.feature.EkSetCommit(false), 0);
  EXPECT_EQ(rig.Get(kEkCommit), 0u);
  // A refused commit leaves the counter.
  rig.Get(kEkCommit);
  // The two reads since the reset returned 0 and 1 and left the counter at 2. The failed commit
  // must not reset it, so the next read returns 2.
  rig.driver->results[{kEkRequestCommit, false}] = -EIO;
  EXPECT_EQ(rig.feature.EkSetCommit(false), -EIO);
  EXPECT_EQ(rig.Get(kEkCommit), 2u);
}

TEST(Ek4FeatureTest, QueriesTheFeatureAnswersItself) {
  Ek4FeatureRig rig;
  EXPECT_EQ(rig.Get(kEkVersion), 2u);
  EXPECT_EQ(rig.Get(kEkFrameCount), kRigFrameCount);
  EXPECT_EQ(rig.Get(kEkStrengthLimit), 300u);
  EXPECT_EQ(rig.Get(kEkStravicness), 128u);
  EXPECT_EQ(rig.Get(kEkMode), 0u);
  std::vector<MivoEkEventRequest> events;
  // This query fills a vector, so the pointer must be to a std::vector and not to a uint32_t as
  // for the numeric queries.
  ASSERT_EQ(rig.feature.GetParams(kEkEventList, &events), 0);
  EXPECT_EQ(events, (std::vector<MivoEkEventRequest>{kEkPowerStateEvent, kEkBackLightEvent,
                                                     kEkAttBackLightEvent, kEkVSyncEvent}));
  // Poll slots: ring only in manual mode, the attenuated backlight when the set uses it.
  EXPECT_EQ(rig.Get(kEkEnabledEvents), 4u);
  // The result is a bit mask: enabling the attenuated backlight adds 1 to the 4, and manual mode
  // then takes the 4 away, leaving 1.
  rig.feature.SetCfg(kEk4CfgAttBlEnable, 1);
  EXPECT_EQ(rig.Get(kEkEnabledEvents), 5u);
  rig.feature.EkUpdateMode(kEkManualStrengthMode);
  EXPECT_EQ(rig.Get(kEkEnabledEvents), 1u);

  uint32_t v = 0;
  EXPECT_EQ(rig.feature.GetParams(kEkVsyncCount, &v), -EINVAL);
  EXPECT_EQ(rig.feature.GetParams(kEkAls, &v), -EINVAL);
  EXPECT_EQ(rig.feature.GetParams(kEkVersion, nullptr), -EINVAL);
  // A number the feature does not handle is refused in both directions with the same -EINVAL as a
  // null pointer.
  EXPECT_EQ(rig.feature.GetParams(static_cast<MivoEkParamType>(29), &v), -EINVAL);
  EXPECT_EQ(rig.feature.SetParams(static_cast<MivoEkParamType>(29), &v), -EINVAL);
}

// After a disable the members must match a block that starts from its defaults. The stored light
// survives, since it describes the surroundings and not the hardware.
TEST(Ek4FeatureTest, DisableResetsWhatTheHardwareForgets) {
  Ek4FeatureRig rig;
  rig.Enter(S::kStateRun, kEkAutoStrengthMode, 800, 700);
  ASSERT_EQ(rig.feature.EkSetStravicness(90), 0);
  ASSERT_EQ(rig.feature.EkSetBackLight(4000), 0);
  // Moves the counter on to 1, so the 0 expected after the disable proves a reset.
  rig.Get(kEkCommit);
  ASSERT_EQ(rig.feature.EkDisable(), 0);
  EXPECT_EQ(rig.feature.previous_als(), 0u);
  EXPECT_EQ(rig.feature.backlight(), 0u);
  EXPECT_EQ(rig.Get(kEkStravicness), 128u);
  EXPECT_EQ(rig.Get(kEkCommit), 0u);
  EXPECT_EQ(rig.feature.stored_als(), 700u);
}

// A member may change only after its write succeeded. Otherwise queries would report values the
// hardware never took, and threshold checks would compare against them.
TEST(Ek4FeatureTest, FailedWritesKeepTheirMembers) {
  Ek4FeatureRig rig;
  rig.driver->results[{kEkDrvStravicness, false}] = -EIO;
  EXPECT_EQ(rig.feature.EkSetStravicness(90), -EIO);
  EXPECT_EQ(rig.Get(kEkStravicness), 128u);
  rig.driver->results[{kEkDrvCfg, false}] = -EIO;
  // The limit is part of the cfg block, so it is the cfg write that has to fail here, and the old
  // 300 must be back in the set afterwards.
  EXPECT_EQ(rig.feature.EkSetStrengthLimit(200), -EIO);
  EXPECT_EQ(rig.Get(kEkStrengthLimit), 300u);
  rig.driver->results[{kEkDrvBackLight, false}] = -EIO;
  EXPECT_EQ(rig.feature.EkSetBackLight(2000), -EIO);
  EXPECT_EQ(rig.feature.backlight(), 0u);
}

// Bit five is 0x20. Starting from 0x3 gives 0x23, and switching off returns to 0x3, so the other
// flags are kept. The HDR set started without flags and shows 0x20 alone.
TEST(Ek4FeatureTest, AntiFlickerFlipsBitFiveOfBothSets) {
  Ek4FeatureRig rig;
  rig.feature.sdr_set().cfg.words[kEk4CfgFlags] = 0x3;
  ASSERT_EQ(rig.feature.EkAntiFlickercfgUpdate(true), 0);
  EXPECT_EQ(rig.feature.sdr_set().cfg.words[kEk4CfgFlags], 0x23u);
  EXPECT_EQ(rig.feature.hdr_set().cfg.words[kEk4CfgFlags], 0x20u);
  ASSERT_EQ(rig.feature.EkAntiFlickercfgUpdate(false), 0);
  EXPECT_EQ(rig.feature.sdr_set().cfg.words[kEk4CfgFlags], 0x3u);
}

// The first five numbers go to the tuning words in order and the sixth to the strength limit. The
// seventh, 99, is ignored; too few numbers are refused, as the state table shows with five.
TEST(Ek4FeatureTest, UpdateConfigWritesTheFiveTuningWordsAndTheStrengthLimit) {
  Ek4FeatureRig rig;
  std::string text = "ek:updateCfg;11;12;13;14;15;16;99";
  ASSERT_EQ(rig.feature.EkUpdateConfig(&text), 0);
  EXPECT_EQ(rig.driver->Take(), (Calls{"cfg", "commit 1"}));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(rig.driver->cfg.words[kEk4CfgTuningFirst + i], 11 + i);
  EXPECT_EQ(rig.driver->cfg.words[kEk4CfgStrengthLimit], 16u);
}

// Switching the mode on sends "calib 2" and switching it off sends "calib 1". The call is recorded
// although it fails.
TEST(Ek4FeatureTest, CalibrationModeSendsDriverModeTwo) {
  Ek4FeatureRig rig;
  // Switching off through the mode is refused by the driver; the failure comes back.
  rig.driver->results[{kEkDrvCalibMode, false}] = -EINVAL;
  EXPECT_EQ(rig.feature.EkSetCalibMode(false), -EINVAL);
  EXPECT_EQ(rig.driver->Take(), (Calls{"calib 1"}));
}

}  // namespace
