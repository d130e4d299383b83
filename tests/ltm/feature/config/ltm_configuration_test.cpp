/*
 * Checks LtmConfiguration::Validate() one rule at a time. Each row starts from a record that
 * passes, applies one small change and states the return code and the first error line expected.
 * As Validate() may log more than one line, the first one shows which check came first, so the
 * rows also fix the order of the checks. The final test covers a record nobody has filled in.
 */
#include "ltm/feature/config/ltm_configuration.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <string>

#include "log_capture.h"

namespace {

using ltmdpi::LtmConfiguration;

// Every limit met, DRE checked too.
LtmConfiguration ValidDreMode() {
  // The tables and lux_end_point keep their initial values, which the "valid" row shows to be
  // acceptable. A limit that is added to Validate() needs a passing value here, or the rows
  // expecting 0 will fail.
  LtmConfiguration c;
  c.lux_start_point = 4000;
  c.different_scene_update_coeff = 512;
  c.similar_scene_update_coeff = 64;
  c.alpha_step_size = 8;
  c.alpha_max_frame_conv = 60;
  c.als_thresh_level = 1.2f;
  c.als_bias_level = 10;
  c.bl_thresh_level = 16;
  // Switched on so that the DRE limits are checked; with 0 the DRE values set below would be
  // ignored.
  c.dre_enable = 1;
  c.dre_different_scene_update_coeff = 512;
  c.dre_similar_scene_update_coeff = 64;
  c.sat_gain = 1.0f;
  c.als_ratio_thres = 1.2f;
  c.als_offset = 10;
  c.tm_ratio_step_size = 8;
  c.tm_ratio_max_frame_conv = 60;
  return c;
}

// The change is applied to a fresh valid record, so rows do not affect each other and can be added
// in any order.
struct Case {
  const char* name;
  std::function<void(LtmConfiguration&)> change;
  int ret;
  const char* first_error;  // nullptr: no line
};

TEST(LtmConfigurationTest, ChecksInOrderAndLogsTheFirstBrokenRule) {
  const Case cases[] = {
      {"valid", [](LtmConfiguration&) {}, 0, nullptr},
      {"one_entry_table_any_value",
       [](LtmConfiguration& c) {
         // With a single entry there is no neighbour to compare, so neither direction can be
         // broken.
         c.bl_to_contrast_strength_table = {{9}, {0}};
       },
       0, nullptr},
      {"equal_neighbours_pass_both_ways",
       [](LtmConfiguration& c) {
         // Input must not fall and output must not rise; the equal pairs 5, 5 and 3, 3 satisfy
         // both.
         c.bl_to_contrast_strength_table = {{5, 5, 7}, {3, 3, 1}};
       },
       0, nullptr},
      {"rising_contrast_output",
       [](LtmConfiguration& c) {
         // The input still passes, but the output goes from 3 to 4. "ascending 0" in the message
         // marks a column that must not rise.
         c.bl_to_contrast_strength_table = {{5, 5, 7}, {3, 4, 1}};
       },
       -EINVAL, "Invaild output values [3, 4], ascending 0"},
      {"falling_reduction_input",
       [](LtmConfiguration& c) {
         c.bl_reduction_table = {{2, 1}, {1, 1}};
       },
       -EINVAL, "Invaild input values [2, 1], ascending 1"},
      {"index_by_index",
       [](LtmConfiguration& c) {
         // Output falls at the first step (2 to 1) and input only at the second (2 to 1). The
         // output is reported first, so both columns are compared step by step, not one whole
         // column after the other.
         c.temporal_control_table = {{1, 2, 1}, {2, 1, 1}};
       },
       -EINVAL, "Invaild output values [2, 1], ascending 1"},
      {"unequal_sizes",
       [](LtmConfiguration& c) {
         c.bl_reduction_table = {{1, 2}, {1}};
       },
       -EINVAL, "Invaild table size input 2, output 1"},
      {"lux_start_at_limit", [](LtmConfiguration& c) { c.lux_start_point = 100000; }, 0, nullptr},
      {"lux_start_above", [](LtmConfiguration& c) { c.lux_start_point = 100001; }, -EINVAL,
       "Lux start point 100001 was invalid"},
      {"lux_start_negative",
       [](LtmConfiguration& c) {
         c.lux_start_point = -1;
         // Lowered as well, because an end point left at 0 would lie above a start point of -1.
         c.lux_end_point = -1;
       },
       0, nullptr},
      {"coeff_zero", [](LtmConfiguration& c) { c.similar_scene_update_coeff = 0; }, -EINVAL,
       "Invalid different_scene_update_coeff 512, similar_scene_update_coeff 0"},
      {"alpha_step_at_limit", [](LtmConfiguration& c) { c.alpha_step_size = 256; }, 0, nullptr},
      {"alpha_step_above", [](LtmConfiguration& c) { c.alpha_step_size = 257; }, -EINVAL,
       "Invalid alpha_step_size 257"},
      {"als_thresh_nan", [](LtmConfiguration& c) { c.als_thresh_level = std::nanf(""); }, -EINVAL,
       "Invalid als_thresh_level nan"},
      {"bl_thresh_at_limit", [](LtmConfiguration& c) { c.bl_thresh_level = 1023; }, 0, nullptr},
      {"bl_thresh_above", [](LtmConfiguration& c) { c.bl_thresh_level = 1024; }, -EINVAL,
       "Invalid bl_thresh_level 1024"},
      {"dre_off_ignores_dre_zeros",
       [](LtmConfiguration& c) {
         // The three zeros below would each matter with DRE on; switched off, they pass without a
         // line.
         c.dre_enable = 0;
         c.dre_different_scene_update_coeff = 0;
         c.sat_gain = 0.0f;
         c.als_offset = 0;
       },
       0, nullptr},
      {"dre_on_with_dre_zeros",
       [](LtmConfiguration& c) {
         // The main coefficients stay at 512 and 64, so zeros in the message prove that the DRE
         // pair was the one tested.
         c.dre_different_scene_update_coeff = 0;
         c.dre_similar_scene_update_coeff = 0;
         c.sat_gain = 0.0f;  // in range: the coefficients are the first to fail
       },
       -EINVAL, "Invalid different_scene_update_coeff 0, similar_scene_update_coeff 0"},
      {"falling_boost_input",
       [](LtmConfiguration& c) {
         c.als_to_boost_strength_table = {{3, 2}, {1, 1}};
       },
       -EINVAL, "Invaild input values [3, 2], ascending 1"},
      {"lux_end_above_start",
       [](LtmConfiguration& c) {
         // The start is within its own limit; only its relation to the end point, 500 against 400,
         // is broken.
         c.lux_start_point = 400;
         c.lux_end_point = 500;
       },
       -EINVAL, "DRE lux_end_point (500) should not exceed lux_start_point (400)"},
      {"lux_end_negative", [](LtmConfiguration& c) { c.lux_end_point = -5; }, 0, nullptr},
      {"sat_gain_at_limit", [](LtmConfiguration& c) { c.sat_gain = 2.0f; }, 0, nullptr},
      {"sat_gain_above", [](LtmConfiguration& c) { c.sat_gain = 2.5f; }, -EINVAL,
       "Invalid sat_gain 2.500000"},
      {"tm_ratio_frames_above", [](LtmConfiguration& c) { c.tm_ratio_max_frame_conv = 65536; },
       -EINVAL, "Invalid tm_ratio_max_frame_conv 65536"},
      {"als_ratio_below", [](LtmConfiguration& c) { c.als_ratio_thres = 0.5f; }, -EINVAL,
       "Invalid als_ratio_thres 0.500000"},
      {"als_offset_zero", [](LtmConfiguration& c) { c.als_offset = 0; }, -EINVAL,
       "Invalid als_offset 0"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    LtmConfiguration config = ValidDreMode();
    test.change(config);
    // Created after the change and just before Validate(), to hold the lines of this call.
    LogCapture log;
    EXPECT_EQ(config.Validate(), test.ret);
    auto lines = log.Lines();
    if (test.first_error == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
    EXPECT_NE(lines[0].text.find("LtmDynamicParamImpl::"), std::string::npos);
    // A substring match on the first line only; later lines may follow and are not checked.
    EXPECT_NE(lines[0].text.find(test.first_error), std::string::npos) << lines[0].text;
  }
}

TEST(LtmConfigurationTest, FreshRecordHoldsOnlyTheBrightness) {
  LtmConfiguration fresh;
  EXPECT_EQ(fresh.brightness_strength, 256);
  EXPECT_EQ(fresh.lux_end_point, 0);
  EXPECT_TRUE(fresh.bl_reduction_table.input.empty());
  // Zero coefficients: a file must supply them.
  EXPECT_EQ(fresh.Validate(), -EINVAL);
}

}  // namespace
