// The overlay of the current mode of the configuration store on the controls'
// configuration record, with the checks of its tables and lux points.

#include <algorithm>
#include <cerrno>

#include "ltm/feature/config/ltm_configuration.h"
#include "ltm/feature/ltm_feature_imp.h"

// Loads the mode named by user_mode_ and lays it over a caller's LtmSwConfig, while the lookup
// tables go into the object's own members. OverlayMode drives the steps: it fetches the mode from
// the store, copies the scalars, converts the tables and checks their order, checks the lux
// points, then sets the enable flags. DRE values and tables are taken when the mode enables DRE;
// otherwise the earlier ones stay. A failing step leaves the work of earlier steps in place, so
// the record and tables must not be used after an error.
#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

namespace {

// A negative lux point of the file means below any light: 0, not a wrapped value
// past the sensor's range.
uint64_t LuxPoint(int64_t lux) { return lux < 0 ? 0 : static_cast<uint64_t>(lux); }

int ParseTables(const ltmdpi::TableStruct& table,
                std::vector<std::pair<unsigned int, unsigned int>>* out) {
  if (out == nullptr) {
    MIVO_LOGE("invalid param out %p", static_cast<void*>(out));
    return -EINVAL;
  }
  // Clearing first means that an empty table in the mode empties the target instead of leaving
  // rows of the previous mode.
  out->clear();
  // The store guarantees as many outputs as inputs; the shorter list bounds the
  // walk all the same.
  const size_t rows = std::min(table.input.size(), table.output.size());
  for (size_t i = 0; i < rows; ++i)
    out->emplace_back(static_cast<unsigned int>(table.input[i]),
                      static_cast<unsigned int>(table.output[i]));
  return 0;
}

// Neighbouring rows are compared and equal values pass in either direction; an empty table or a
// single row is valid. With inputs ascending and outputs descending, (0, 9), (5, 9), (5, 4) passes
// and (0, 4), (5, 9) fails.
template <typename T>
bool ValidateSwConfig(const std::vector<std::pair<T, T>>& table, bool inputs_ascending,
                      bool outputs_ascending) {
  for (size_t i = 1; i < table.size(); ++i) {
    const auto& prev = table[i - 1];
    const auto& next = table[i];
    // A false flag demands descending order; it does not mean that the order is ignored.
    if (inputs_ascending ? prev.first > next.first : prev.first < next.first) return false;
    if (outputs_ascending ? prev.second > next.second : prev.second < next.second) return false;
  }
  return true;
}

// Ties a table of the mode to the member it fills and the order its rows must keep. Both pointers
// are borrowed, so a rule must not outlive the mode it points into.
struct TableRule {
  const ltmdpi::TableStruct* source;
  std::vector<std::pair<unsigned int, unsigned int>>* target;
  bool inputs_ascending;
  bool outputs_ascending;
};

}  // namespace

// Returns 0, the error of the failing step, or 1 when a table is out of order, so callers have to
// test for nonzero and not for negative.
int LtmFeatureImp::OverlayMode(LtmSwConfig* record) {
  LtmPayload mode_payload;
  ltmdpi::LtmConfiguration* mode = nullptr;
  int ret = mode_payload.CreatePayload(mode);
  if (ret != 0) {
    MIVO_LOGE("Failed to create payload for ltm config ret %d", -114);
    return ret;
  }
  LtmPayload name;
  std::string* text = nullptr;
  ret = name.CreatePayload(text);
  if (ret != 0) {
    MIVO_LOGE("Failed to create payload for mode name ret %d", ret);
    return ret;
  }
  *text = user_mode_;
  MIVO_LOGI(log_level_, "mode_name %s", text->c_str());
  ret = xml_parser_->ProcessOps(ltmdpi::kGetModeConfig, name, &mode_payload);
  if (ret != 0) {
    MIVO_LOGE("Failed to get mode ret %d", ret);
    return ret;
  }
  // The pointer from CreatePayload is replaced by what the payload holds after the store has
  // answered, and it is checked before its first use.
  mode = mode_payload.As<ltmdpi::LtmConfiguration>();
  if (mode == nullptr) {
    MIVO_LOGE("Failed to get config payload ret %d", -EINVAL);
    return -EINVAL;
  }
  CopyModeScalars(*mode, record);
  ret = ParseAndValidateTables(*mode);
  if (ret != 0) {
    MIVO_LOGE("parse and validate tables failed ret %d", ret);
    return ret;
  }
  ret = ValidateStartEndPoints(*mode);
  if (ret != 0) {
    MIVO_LOGE("validate start and end points failed ret %d", ret);
    return ret;
  }
  PrintConfigTables();
  // The flag goes to the writer because HwOff and WriteFrame consult it there when they deal with
  // the backlight scale. The record then takes the writer's value, so the two agree.
  hw_writer_.set_bl_reduction_enable(mode->bl_reduction_enable != 0);
  record->bl_reduction_enable = hw_writer_.bl_reduction_enable() ? 1 : 0;
  record->als_to_cont_str_enable = mode->amb_light_to_contrast_strength_enable != 0 ? 1 : 0;
  record->bl_to_cont_str_enable = mode->bl_to_contrast_strength_enable != 0 ? 1 : 0;
  // Set before PrintDreConfig, which prints nothing while this flag is 0.
  record->dre_config.dre_enable = mode->dre_enable;
  PrintDreConfig(record->dre_config);
  return 0;
}

void LtmFeatureImp::CopyModeScalars(const ltmdpi::LtmConfiguration& mode, LtmSwConfig* record) {
  record->lux_start_point = LuxPoint(mode.lux_start_point);
  // The narrowing casts keep the low 16 bits, so 65536 would arrive as 0; values for the 16-bit
  // fields have to stay at or below 65535.
  record->brightness_strength = static_cast<uint16_t>(mode.brightness_strength);
  record->temporal_filter_step_size_one = static_cast<uint16_t>(mode.temporal_filter_step_size_one);
  MIVO_LOGV(log_level_,
            "lux_start_point %lu, brightness_strength %u, temporal_filter_step_size_one %u",
            static_cast<unsigned long>(record->lux_start_point), record->brightness_strength,
            record->temporal_filter_step_size_one);
  record->different_scene_update_coeff = static_cast<uint16_t>(mode.different_scene_update_coeff);
  record->similar_scene_update_coeff = static_cast<uint16_t>(mode.similar_scene_update_coeff);
  record->alpha_step_size = mode.alpha_step_size;
  record->alpha_max_frame_conv = mode.alpha_max_frame_conv;
  MIVO_LOGV(log_level_, "param001 %lu, param002 %lu, param003 %lu, param004 %lu",
            static_cast<unsigned long>(mode.different_scene_update_coeff),
            static_cast<unsigned long>(mode.similar_scene_update_coeff),
            static_cast<unsigned long>(mode.alpha_step_size),
            static_cast<unsigned long>(mode.alpha_max_frame_conv));
  record->als_thresh_level = mode.als_thresh_level;
  record->als_bias_level = static_cast<int64_t>(mode.als_bias_level);
  record->bl_thresh_level = mode.bl_thresh_level;
  MIVO_LOGV(log_level_, "param005 %f, param006 %lu, param007 %lu",
            static_cast<double>(mode.als_thresh_level),
            static_cast<unsigned long>(mode.als_bias_level),
            static_cast<unsigned long>(mode.bl_thresh_level));
  // A mode without DRE leaves the DRE part of the record as it was, apart from dre_enable, which
  // OverlayMode sets later.
  if (mode.dre_enable == 0) return;
  DreSwConfig& dre = record->dre_config;
  dre.different_scene_update_coeff = static_cast<uint16_t>(mode.dre_different_scene_update_coeff);
  dre.similar_scene_update_coeff = static_cast<uint16_t>(mode.dre_similar_scene_update_coeff);
  dre.als_ratio_thres = mode.als_ratio_thres;
  dre.als_offset = static_cast<int64_t>(mode.als_offset);
  dre.tm_ratio_step_size = static_cast<int64_t>(mode.tm_ratio_step_size);
  dre.tm_ratio_max_frame_conv = static_cast<int64_t>(mode.tm_ratio_max_frame_conv);
  dre.temporal_filter_step_size_one = static_cast<uint16_t>(mode.dre_temporal_filter_step_size_one);
  // A negative override means none: -1 takes the mode's gain, while 0 is a real override and gives
  // a gain of 0.
  dre.sat_gain = sat_gain_override_ >= 0.0f ? sat_gain_override_ : mode.sat_gain;
  dre.lux_end_point = LuxPoint(mode.lux_end_point);
}

int LtmFeatureImp::ParseAndValidateTables(const ltmdpi::LtmConfiguration& mode) {
  // The two flags stand for ascending inputs and ascending outputs. In the last row the outputs
  // must not rise as the inputs rise. The targets are members, so ParseTables gets no null target
  // from here.
  std::vector<TableRule> rules = {
      {&mode.temporal_control_table, &temporal_filter_speed_, true, true},
      {&mode.amb_light_to_contrast_strength_table, &als_constr_stren_table_, true, true},
      {&mode.bl_reduction_table, &bl_reduction_table_, true, true},
      {&mode.bl_to_contrast_strength_table, &bl_constr_stren_table_, true, false},
  };
  // With DRE off its two tables are neither replaced nor checked, and the members keep their
  // earlier rows.
  if (mode.dre_enable != 0) {
    rules.push_back(
        {&mode.dre_temporal_filter_speed_table, &dre_temporal_filter_speed_table_, true, true});
    rules.push_back(
        {&mode.als_to_boost_strength_table, &dre_als_to_boost_strength_table_, true, false});
  }
  // The whole set is converted before the first order check, so when a check fails the members
  // already hold the new rows.
  for (const TableRule& rule : rules) {
    int ret = ParseTables(*rule.source, rule.target);
    if (ret != 0) {
      MIVO_LOGE("failed to parse table ret %d", ret);
      return ret;
    }
  }
  for (const TableRule& rule : rules) {
    if (!ValidateSwConfig(*rule.target, rule.inputs_ascending, rule.outputs_ascending)) {
      MIVO_LOGE("failed to validate table ret %d", 1);
      return 1;
    }
  }
  return 0;
}

int LtmFeatureImp::ValidateStartEndPoints(const ltmdpi::LtmConfiguration& mode) {
  if (mode.dre_enable == 0) return 0;
  // Equal points are allowed. With an end of 50 and a start of 20, a lux of 30 would satisfy both
  // AlsInDreRange (30 < 50) and AlsInVisibilityRange (30 > 20). The raw values are compared here;
  // raising negative ones to 0 in LuxPoint cannot reverse their order.
  if (mode.lux_end_point > mode.lux_start_point) {
    MIVO_LOGE("Dre lux_end_point (%ld) should not be greater than visibility lux_start_point(%ld)",
              static_cast<long>(mode.lux_end_point), static_cast<long>(mode.lux_start_point));
    return -EINVAL;
  }
  return 0;
}

void LtmFeatureImp::PrintTable(const char* title, const Table& table) {
  MIVO_LOGV(log_level_, "%s", title);
  for (const auto& row : table) MIVO_LOGV(log_level_, "%d  %d", row.first, row.second);
}

// The level is tested once up front, so the rows are not walked while verbose logging is off.
void LtmFeatureImp::PrintConfigTables() {
  if (!MivoLogEnabled(log_level_, kMivoLogVerbose)) return;
  PrintTable("temporal_filter_speed_ table: ", temporal_filter_speed_);
  PrintTable("als_constr_stren_table_ table: ", als_constr_stren_table_);
  PrintTable("bl_reduction_table_ table: ", bl_reduction_table_);
  PrintTable("bl_constr_stren_table_ table: ", bl_constr_stren_table_);
}

// Also prints the two DRE tables, which PrintConfigTables leaves out. OverlayMode calls it after
// the tables were parsed, so they belong to the same mode as dre.
void LtmFeatureImp::PrintDreConfig(const DreSwConfig& dre) {
  if (dre.dre_enable == 0 || !MivoLogEnabled(log_level_, kMivoLogVerbose)) return;
  MIVO_LOGV(log_level_, "lux_end_point %lu, temporal_filter_step_size_one %u, sat_gain %f",
            static_cast<unsigned long>(dre.lux_end_point), dre.temporal_filter_step_size_one,
            static_cast<double>(dre.sat_gain));
  MIVO_LOGV(log_level_,
            "different_scene_update_coeff(param001) %u, similar_scene_update_coeff(param002) %u",
            dre.different_scene_update_coeff, dre.similar_scene_update_coeff);
  MIVO_LOGV(log_level_, "sat_gain %f, als_ratio_thres(param005) %f",
            static_cast<double>(dre.sat_gain), static_cast<double>(dre.als_ratio_thres));
  MIVO_LOGV(log_level_,
            "als_offset(param006) %ld, tm_ratio_step_size(param003) %ld, "
            "tm_ratio_max_frame_conv(param004) %ld",
            static_cast<long>(dre.als_offset), static_cast<long>(dre.tm_ratio_step_size),
            static_cast<long>(dre.tm_ratio_max_frame_conv));
  PrintTable("dre_temporal_filter_speed_table_: ", dre_temporal_filter_speed_table_);
  PrintTable("dre_als_to_boost_strength_table_: ", dre_als_to_boost_strength_table_);
}

}  // namespace ltmfeature
