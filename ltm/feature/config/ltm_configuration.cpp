/*
 * Checks one mode's record against the limits of its fields without changing it. The visibility
 * part is checked first, the DRE part only when it is enabled, and the first broken rule is logged
 * and ends the check with -EINVAL. Tables are judged by TableStruct::Validate on length and order,
 * plain numbers by inclusive ranges.
 */
#include "ltm/feature/config/ltm_configuration.h"

#include <cerrno>

#include "mivo_log.h"

#define MIVO_LOG_CLASS "LtmDynamicParamImpl"

namespace ltmdpi {
namespace {

// Inclusive: 100000 passes, 100001 does not.
constexpr int64_t kMaxLux = 100000;

// Both ends count as inside: for 1 to 1024, the values 1 and 1024 pass while 0 and 1025 fail. A
// negative number converted to uint64_t becomes huge and fails the upper limit.
bool InRange(uint64_t value, uint64_t low, uint64_t high) { return value >= low && value <= high; }

// Written so that a NaN is out of range too.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

// Compared signed: a negative lux point is taken (the feature reads it as 0, below
// any light); one above the sensor's range is not.
bool LuxInRange(int64_t lux) { return lux <= kMaxLux; }

}  // namespace

// With dre_enable at 0 the DRE fields may hold anything, so a caller that wants them checked must
// set the flag first.
int LtmConfiguration::Validate() const {
  int ret = ValidateLtm();
  if (ret != 0 || dre_enable == 0) return ret;
  return ValidateDre();
}

// A fresh record does not pass: its empty tables do, but its zero coefficients fall below the
// lower limit of 1, so they have to be filled in before this check.
int LtmConfiguration::ValidateLtm() const {
  if (!bl_reduction_table.Validate(true, true)) {
    MIVO_LOGE("Invalid backlight reduction table");
    return -EINVAL;
  }
  if (!amb_light_to_contrast_strength_table.Validate(true, true)) {
    MIVO_LOGE("Invalid ambient light to contrast strength table");
    return -EINVAL;
  }
  // Here the outputs must not rise as the inputs grow: inputs 10, 20 with outputs 80, 60 pass,
  // with outputs 60, 80 they fail.
  if (!bl_to_contrast_strength_table.Validate(true, false)) {
    MIVO_LOGE("Invalid backlight to contrast strength");
    return -EINVAL;
  }
  if (!temporal_control_table.Validate(true, true)) {
    MIVO_LOGE("Invalid temporal control table");
    return -EINVAL;
  }
  if (!LuxInRange(lux_start_point)) {
    MIVO_LOGE("Lux start point %ld was invalid", static_cast<long>(lux_start_point));
    return -EINVAL;
  }
  // One message covers both coefficients, so either printed value may be the one out of range.
  if (!InRange(different_scene_update_coeff, 1, 1024) ||
      !InRange(similar_scene_update_coeff, 1, 1024)) {
    MIVO_LOGE("Invalid different_scene_update_coeff %lu, similar_scene_update_coeff %lu",
              static_cast<unsigned long>(different_scene_update_coeff),
              static_cast<unsigned long>(similar_scene_update_coeff));
    return -EINVAL;
  }
  if (!InRange(alpha_step_size, 1, 256)) {
    MIVO_LOGE("Invalid alpha_step_size %ld", static_cast<long>(alpha_step_size));
    return -EINVAL;
  }
  if (!InRange(alpha_max_frame_conv, 1, 65535)) {
    MIVO_LOGE("Invalid alpha_max_frame_conv %ld", static_cast<long>(alpha_max_frame_conv));
    return -EINVAL;
  }
  if (!InRange(als_thresh_level, 1.0f, 100000.0f)) {
    MIVO_LOGE("Invalid als_thresh_level %f", static_cast<double>(als_thresh_level));
    return -EINVAL;
  }
  if (!InRange(als_bias_level, 1, 65535)) {
    MIVO_LOGE("Invalid als_bias_level %ld", static_cast<long>(als_bias_level));
    return -EINVAL;
  }
  if (!InRange(bl_thresh_level, 1, 1023)) {
    MIVO_LOGE("Invalid bl_thresh_level %ld", static_cast<long>(bl_thresh_level));
    return -EINVAL;
  }
  return 0;
}

int LtmConfiguration::ValidateDre() const {
  if (!dre_temporal_filter_speed_table.Validate(true, true)) {
    MIVO_LOGE("Invalid dre temporal filter speed table");
    return -EINVAL;
  }
  // Falling outputs again, as for the backlight to contrast table.
  if (!als_to_boost_strength_table.Validate(true, false)) {
    MIVO_LOGE("Invalid dre als to boost strength table");
    return -EINVAL;
  }
  // Validate has already held lux_start_point to the sensor's limit, so this comparison bounds the
  // end point too. With a start of 200, an end of 50 or 200 passes and 201 fails.
  if (lux_end_point > lux_start_point) {
    MIVO_LOGE("DRE lux_end_point (%ld) should not exceed lux_start_point (%ld)",
              static_cast<long>(lux_end_point), static_cast<long>(lux_start_point));
    return -EINVAL;
  }
  if (!LuxInRange(lux_end_point)) {
    MIVO_LOGE("Dre lux end point %ld was invalid", static_cast<long>(lux_end_point));
    return -EINVAL;
  }
  // Zero is allowed here, unlike for the step sizes and coefficients below, so a record that never
  // set sat_gain passes this test.
  if (!InRange(sat_gain, 0.0f, 2.0f)) {
    MIVO_LOGE("Invalid sat_gain %f", static_cast<double>(sat_gain));
    return -EINVAL;
  }
  if (!InRange(dre_different_scene_update_coeff, 1, 1024) ||
      !InRange(dre_similar_scene_update_coeff, 1, 1024)) {
    MIVO_LOGE("Invalid different_scene_update_coeff %lu, similar_scene_update_coeff %lu",
              static_cast<unsigned long>(dre_different_scene_update_coeff),
              static_cast<unsigned long>(dre_similar_scene_update_coeff));
    return -EINVAL;
  }
  if (!InRange(tm_ratio_step_size, 1, 256)) {
    MIVO_LOGE("Invalid tm_ratio_step_size %ld", static_cast<long>(tm_ratio_step_size));
    return -EINVAL;
  }
  if (!InRange(tm_ratio_max_frame_conv, 1, 65535)) {
    MIVO_LOGE("Invalid tm_ratio_max_frame_conv %ld", static_cast<long>(tm_ratio_max_frame_conv));
    return -EINVAL;
  }
  if (!InRange(als_ratio_thres, 1.0f, 100000.0f)) {
    MIVO_LOGE("Invalid als_ratio_thres %f", static_cast<double>(als_ratio_thres));
    return -EINVAL;
  }
  if (!InRange(als_offset, 1, 65535)) {
    MIVO_LOGE("Invalid als_offset %ld", static_cast<long>(als_offset));
    return -EINVAL;
  }
  return 0;
}

}  // namespace ltmdpi
