// No heap allocation per Run frame in the feature and the LTM driver once the first
// frame has run: every allocation of the process is counted around the frames.

#include <gtest/gtest.h>

#include "alloc_count.h"
#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

// Controls that allocate nothing themselves, so that what is counted is the
// feature's and the driver's: unconverged frames with new curves, a moving
// backlight scale and a new colour correction every frame.
TEST(LtmFeatureAllocTest, RunFramesAllocateNothingAfterTheFirst) {
  FeatureRig rig;
  ScriptedControl* visibility = rig.ScriptVisibility();
  ASSERT_EQ(rig.Init(), 0);
  ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig.Lux(1000), 0);
  ASSERT_EQ(rig.State(), "LtmRun");
  visibility->recording = false;
  rig.probe().recording = false;
  rig.log().enabled = false;
  LtmOutput& out = visibility->frame;
  out.needs_apply = 1;
  out.backlight_scale_valid = 1;
  out.pcc_valid = 1;
  ASSERT_EQ(rig.Frame(), 0);
  const unsigned long before = g_alloc_count.load();
  for (int i = 0; i < 32; ++i) {
    out.backlight_scale = 600 + i;
    out.pcc.r.r = i;
    int result = 1;
    ASSERT_EQ(rig.Frame(&result), 0);
    ASSERT_EQ(result, 0);
  }
  EXPECT_EQ(g_alloc_count.load() - before, 0u);
}

}  // namespace
}  // namespace ltm_feature_test
