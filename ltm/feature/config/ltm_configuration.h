#pragma once

#include <cstdint>

#include "ltm/feature/config/table_struct.h"

namespace ltmdpi {

// One mode of the LTM configuration file: the visibility (LTM) tuning, then the DRE
// tuning, which only counts when dre_enable is set. A fresh record is the start of
// every file's "default": brightness 256, everything else zero, every table empty.
struct LtmConfiguration {
  int64_t brightness_strength = 256;
  int64_t temporal_filter_step_size_one = 0;
  TableStruct bl_reduction_table;
  uint64_t bl_reduction_enable = 0;
  TableStruct amb_light_to_contrast_strength_table;
  uint64_t amb_light_to_contrast_strength_enable = 0;
  TableStruct bl_to_contrast_strength_table;
  uint64_t bl_to_contrast_strength_enable = 0;
  TableStruct temporal_control_table;
  int64_t lux_start_point = 0;
  uint64_t different_scene_update_coeff = 0;
  uint64_t similar_scene_update_coeff = 0;
  uint64_t alpha_step_size = 0;
  uint64_t alpha_max_frame_conv = 0;
  float als_thresh_level = 0.0f;
  uint64_t als_bias_level = 0;
  uint64_t bl_thresh_level = 0;
  uint8_t dre_enable = 0;
  int64_t dre_temporal_filter_step_size_one = 0;
  TableStruct dre_temporal_filter_speed_table;
  uint64_t dre_different_scene_update_coeff = 0;
  uint64_t dre_similar_scene_update_coeff = 0;
  float sat_gain = 0.0f;
  TableStruct als_to_boost_strength_table;
  float als_ratio_thres = 0.0f;
  uint64_t als_offset = 0;
  uint64_t tm_ratio_step_size = 0;
  uint64_t tm_ratio_max_frame_conv = 0;
  int64_t lux_end_point = 0;

  // 0 when every limit and table order holds, else -EINVAL after logging the first
  // rule that breaks.
  int Validate() const;

 private:
  int ValidateLtm() const;
  int ValidateDre() const;
};

}  // namespace ltmdpi
