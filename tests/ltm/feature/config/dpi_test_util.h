#pragma once

// Shared pieces of the LTM configuration store tests: fixture paths, parsing a
// fixture into a store, reading a mode back, and every field of a mode for
// comparisons.

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "ltm/feature/config/ltm_dynamic_param_impl.h"

inline std::string LtmFixture(const std::string& name) {
  const char* dir = getenv("MIVO_TEST_DATA");
  return std::string(dir ? dir : "tests/data") + "/ltm/" + name;
}

inline int SetPath(ltmdpi::LtmDynamicParamImpl& store, const std::string& path) {
  LtmPayload payload;
  std::string* text = nullptr;
  payload.CreatePayload(text);
  *text = path;
  return store.SetParameter(ltmdpi::kConfigPath, payload);
}

// Sets the path and parses with no output payload, as the factory does.
inline int ParseFile(ltmdpi::LtmDynamicParamImpl& store, const std::string& path) {
  int ret = SetPath(store, path);
  if (ret != 0) return ret;
  LtmPayload in;
  return store.ProcessOps(ltmdpi::kParseConfig, in, nullptr);
}

inline std::vector<std::string> ModeIds(ltmdpi::LtmDynamicParamImpl& store) {
  LtmPayload payload;
  std::vector<std::string>* ids = nullptr;
  payload.CreatePayload(ids);
  store.GetParameter(ltmdpi::kModeList, &payload);
  return *ids;
}

// 0 and the mode in *config, or the store's error.
inline int GetMode(ltmdpi::LtmDynamicParamImpl& store, const std::string& id,
                   ltmdpi::LtmConfiguration* config) {
  LtmPayload in;
  std::string* text = nullptr;
  in.CreatePayload(text);
  *text = id;
  LtmPayload out;
  ltmdpi::LtmConfiguration* held = nullptr;
  out.CreatePayload(held);
  int ret = store.ProcessOps(ltmdpi::kGetModeConfig, in, &out);
  if (ret == 0) *config = *held;
  return ret;
}

inline auto Fields(const ltmdpi::LtmConfiguration& c) {
  auto table = [](const ltmdpi::TableStruct& t) { return std::tie(t.input, t.output); };
  return std::make_tuple(
      c.brightness_strength, c.temporal_filter_step_size_one, table(c.bl_reduction_table),
      c.bl_reduction_enable, table(c.amb_light_to_contrast_strength_table),
      c.amb_light_to_contrast_strength_enable, table(c.bl_to_contrast_strength_table),
      c.bl_to_contrast_strength_enable, table(c.temporal_control_table), c.lux_start_point,
      c.different_scene_update_coeff, c.similar_scene_update_coeff, c.alpha_step_size,
      c.alpha_max_frame_conv, c.als_thresh_level, c.als_bias_level, c.bl_thresh_level, c.dre_enable,
      c.dre_temporal_filter_step_size_one, table(c.dre_temporal_filter_speed_table),
      c.dre_different_scene_update_coeff, c.dre_similar_scene_update_coeff, c.sat_gain,
      table(c.als_to_boost_strength_table), c.als_ratio_thres, c.als_offset, c.tm_ratio_step_size,
      c.tm_ratio_max_frame_conv, c.lux_end_point);
}
