// Defaults, resets, the configuration record and the panel's maximum backlight.

#include <cerrno>
#include <cmath>

#include "ltm_sw_interface_imp.h"

// Fills the control's tables, tunables, filter state and user choices with defaults, and replaces
// the tables and tunables from a configuration record. SetSwConfig validates the record, lets the
// generator accept it and only then applies it; GetSwConfig copies the held values back into a
// record the caller provides. The resets are split by what they touch, so that a suspend can clear
// the filters and keep the user's choices. SetMaxPanelBackLight rewrites the backlight tables in
// place, and later records must end at the maximum it stored.
#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

// Rows are {input, output} in rising input order. The strength reaches its full 256 at 10000 lux
// and stays there.
const LtmTable kAlsToContrastStrength = {
    {0, 0}, {100, 32}, {1000, 128}, {10000, 256}, {30000, 256}};
// The second column is the reduced backlight for the first. It is about 85 percent throughout, as
// in 109/128 and 217/255.
const LtmTable kBacklightReduction = {{0, 0}, {128, 109}, {192, 163}, {224, 190}, {255, 217}};
// Every output is 256, so by default the backlight does not weaken the alpha target.
const LtmTable kBacklightToContrastStrength = {
    {0, 256}, {64, 256}, {128, 256}, {192, 256}, {255, 256}};
// The first column is the spread of the recent lux samples and the second a weight in percent,
// which AlsFilterWeight divides by 100.
const LtmTable kAlsWeight = {{0, 70}, {20, 85}, {50, 95}, {1000, 99}, {100000, 100}};

// The filter modes: bit 0 AvgFilt, bit 1 NLTransf, bit 2 LevelFilt; 3 is no mode.
bool ValidAlsTfMode(uint8_t mode) { return mode != 3 && mode <= 4; }

}  // namespace

// The tables are replaced, so that a control initialised again does not carry
// two copies of every row.
void LtmSwInterfaceImp::DefaultSetParams() {
  ambient_light_to_contrast_strength_table_ = kAlsToContrastStrength;
  backlight_reduction_table_ = kBacklightReduction;
  backlight_to_contrast_strength_table_ = kBacklightToContrastStrength;
  als_weight_table_ = kAlsWeight;
  ResetTunables();
  bl_scale_step_n_phase_ = 1;
  alpha_step_n_phase_ = 1;
}

// Leaves the tables and the enable flags alone. With alpha_step_size_ 5 and a phase count of 1,
// alpha needs 52 frames to climb from 0 to 256, while a fade-out is spread over
// alpha_max_frame_conv_, 60 frames.
void LtmSwInterfaceImp::ResetTunables() {
  als_thresh_level_ = 1.2f;
  als_bias_level_ = 50;
  bl_thresh_level_ = 8;
  alpha_step_size_ = 5;
  alpha_max_frame_conv_ = 60;
  als_tf_wt_mode_ = 0;
  als_tf_mode_ = 0;
  str_mode_ = 1;
  gamma_ = 2.2f;
  max_lux_ = 100000;
  level_dead_zone_ = 20;
  level_count_limit_ = 5;
  level_threshold_ = 50;
  level_window_ = 4;
}

// Returns the filters to a neutral start: strengths of 256 and a scale of 1024 change nothing, and
// an applied alpha of 0 makes the effect fade in from nothing.
void LtmSwInterfaceImp::ResetFilterState() {
  als_window_.Fill(0);
  als_transformed_history_.Fill(0);
  als_filtered_ = 0.0f;
  als_fixed_weight_ = 0.975f;
  level_recorded_ = 0;
  level_ref_ = 0;
  level_latched_ = false;
  level_count_ = 0;
  level_out_ = 0;
  als_final_ = 0;
  alpha_target_history_.Fill(256);
  alpha_history_.Fill(0);
  // A held lux of 0 makes SetAls accept the next sample whatever the ratio, so the first reading
  // after a reset is not dropped.
  als_history_.Fill(0);
  bl_history_.Fill(0);
  bl_scale_history_.Fill(1024);
  out_backlight_ = 0;
  target_bl_scale_ = 1024;
  bl_scale_delta_ = 0;
  bl_scale_step_acc_ = 0.0f;
  bl_scale_max_delta_ = 0;
  als_cont_str_ = 256;
  bl_cont_str_ = 256;
  alpha_target_ = 0;
  alpha_changed_ = false;
  alpha_delta_ = 0;
  alpha_step_acc_ = 0.0f;
  alpha_max_delta_ = 0;
  alpha_out_ = 0;
  // These are inverted strengths, so 256 means no effect, which matches the applied alpha of 0.
  in_alpha_ = 256;
  out_alpha_ = 256;
  bl_scale_converged_ = false;
  alpha_converged_ = false;
  in_alpha_valid_ = false;
  out_alpha_valid_ = false;
  bl_scale_valid_ = true;
  bl_scale_ = 1024;
}

void LtmSwInterfaceImp::ResetUserChoices() {
  bl_reduction_enable_ = true;
  bl_to_cont_str_enable_ = true;
  als_to_cont_str_enable_ = true;
  // Mode 1 takes the filtered alpha and backlight scale; mode 0 would use the two fixed strengths
  // instead.
  user_ctrl_mode_ = 1;
  user_in_str_ = 256;
  user_out_str_ = 256;
  // The history and user_str_ have to start equal. SetUserControlValue ignores a value equal to
  // the newest entry, so a different user_str_ would survive a request for 256.
  user_history_.Fill(256);
  user_str_ = 256;
  bl_scale_step_n_phase_ = 1;
  alpha_step_n_phase_ = 1;
}

void LtmSwInterfaceImp::ResetSwControl() {
  ResetTunables();
  ResetFilterState();
  ResetUserChoices();
}

// A suspended display keeps what the user chose; the tuning returns to its
// defaults until the next configuration.
void LtmSwInterfaceImp::SuspendReset() {
  ResetTunables();
  ResetFilterState();
}

// The steps run from the one without side effects to the one that cannot fail: validation changes
// nothing, the generator may still refuse, and ApplySwConfig returns no error.
int LtmSwInterfaceImp::SetSwConfig(const LtmPayload& in) {
  uint32_t count = 0;
  const LtmSwConfig* config = Usable<LtmSwConfig>(in, nullptr, &count);
  if (config == nullptr) {
    MIVO_LOGE("Failed to get payload, array_size %u, sw_config %p", count, in.data);
    return -EINVAL;
  }
  int ret = ValidateLtmSwConfig(*config);
  if (ret != 0) return ret;
  // The generator takes its part first, so that a record either of the two
  // refuses leaves the whole previous configuration in place.
  ret = Forward(kLtmSwConfig, in);
  if (ret != 0) return ret;
  ApplySwConfig(*config);
  return 0;
}

// Has to pass before ApplySwConfig, which dereferences the table pointers without testing them.
// Nothing is modified here, so a refused record leaves no trace.
int LtmSwInterfaceImp::ValidateLtmSwConfig(const LtmSwConfig& config) const {
  const LtmTable* als = config.ambient_light_to_contrast_strength_table;
  const LtmTable* reduction = config.backlight_reduction_table;
  const LtmTable* contrast = config.backlight_to_contrast_strength_table;
  if (als == nullptr || reduction == nullptr || contrast == nullptr) {
    MIVO_LOGE(
        "Invalid ambient_light_to_contrast_strength_table %p, backlight_reduction_table "
        "%p, backlight_to_contrast_strength_table %p",
        static_cast<const void*>(als), static_cast<const void*>(reduction),
        static_cast<const void*>(contrast));
    MIVO_LOGE("Invalid Sw config");
    return -EINVAL;
  }
  if (config.als_weight_table == nullptr) {
    MIVO_LOGE("Invalid Sw config");
    return -EINVAL;
  }
  // The last row must sit exactly at the panel maximum, so a panel whose maximum is not 255 needs
  // SetMaxPanelBackLight before its record is accepted. Emptiness is tested separately because the
  // substitute 0 could equal a maximum of 0.
  const uint32_t reduction_max = reduction->empty() ? 0 : reduction->back().first;
  if (reduction->empty() || reduction_max != max_panel_bl_) {
    MIVO_LOGE("mode max bl %u and panel max bl %d dont match", reduction_max, max_panel_bl_);
    return -EINVAL;
  }
  const uint32_t contrast_max = contrast->empty() ? 0 : contrast->back().first;
  if (contrast->empty() || contrast_max != reduction_max) {
    MIVO_LOGE("mode max bl %u and panel max bl %d dont match", contrast_max, reduction_max);
    return -EINVAL;
  }
  if (!ValidAlsTfMode(config.als_tf_mode)) {
    MIVO_LOGE("Invalid als_tf_mode %u", config.als_tf_mode);
    return -EINVAL;
  }
  // Both feed the filters' float arithmetic, whose results end in integers.
  if (!std::isfinite(config.als_gamma) || !std::isfinite(config.als_thresh_level)) {
    MIVO_LOGE("Invalid als_gamma %f or als_thresh_level %f", config.als_gamma,
              config.als_thresh_level);
    return -EINVAL;
  }
  // The fade-out divides by this frame count.
  if (static_cast<uint32_t>(config.alpha_max_frame_conv) == 0) {
    MIVO_LOGE("Invalid alpha_max_frame_conv %llu",
              static_cast<unsigned long long>(config.alpha_max_frame_conv));
    return -EINVAL;
  }
  return 0;
}

// Copies the tables, so the record's own tables are not needed afterwards. The filter state is not
// reset: the histories carry on and the new values act from the next sample or frame.
void LtmSwInterfaceImp::ApplySwConfig(const LtmSwConfig& config) {
  ambient_light_to_contrast_strength_table_ = *config.ambient_light_to_contrast_strength_table;
  backlight_reduction_table_ = *config.backlight_reduction_table;
  backlight_to_contrast_strength_table_ = *config.backlight_to_contrast_strength_table;
  als_thresh_level_ = config.als_thresh_level;
  als_bias_level_ = static_cast<int32_t>(static_cast<uint32_t>(config.als_bias_level));
  // Both phase counts come from the control's n_phase_, not from the record. StepSize spreads a
  // step over that many frames.
  bl_scale_step_n_phase_ = n_phase_;
  bl_thresh_level_ = static_cast<uint32_t>(config.bl_thresh_level);
  als_weight_table_ = *config.als_weight_table;
  gamma_ = config.als_gamma;
  max_lux_ = config.als_max_lux;
  level_dead_zone_ = config.als_level_filter[0];
  level_count_limit_ = config.als_level_filter[1];
  level_threshold_ = config.als_level_filter[2];
  level_window_ = config.als_level_filter[3];
  alpha_step_size_ = static_cast<uint32_t>(config.alpha_step_size);
  alpha_max_frame_conv_ = static_cast<uint32_t>(config.alpha_max_frame_conv);
  alpha_step_n_phase_ = n_phase_;
  bl_reduction_enable_ = config.bl_reduction_enable != 0;
  als_to_cont_str_enable_ = config.als_to_cont_str_enable != 0;
  bl_to_cont_str_enable_ = config.bl_to_cont_str_enable != 0;
  als_tf_mode_ = config.als_tf_mode;
  str_mode_ = config.str_mode;
}

// The caller provides all four tables, and the pointers are tested before anything is written, so
// a missing one leaves the record untouched.
int LtmSwInterfaceImp::GetSwConfig(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  LtmSwConfig* config = Usable<LtmSwConfig>(*out);
  if (config == nullptr) return -EINVAL;
  LtmTable* tables[] = {config->ambient_light_to_contrast_strength_table,
                        config->backlight_reduction_table,
                        config->backlight_to_contrast_strength_table, config->als_weight_table};
  for (LtmTable* table : tables)
    if (table == nullptr) return -EINVAL;
  // The generator writes first, so the fields below end up with this class's values. Its result is
  // returned only at the end, and the software part is filled in even when it reports an error.
  int ret = ltm_lut_gen_->GetParameter(kLtmSwConfig, out);
  *tables[0] = ambient_light_to_contrast_strength_table_;
  *tables[1] = backlight_reduction_table_;
  *tables[2] = backlight_to_contrast_strength_table_;
  *tables[3] = als_weight_table_;
  config->als_thresh_level = als_thresh_level_;
  config->als_bias_level = als_bias_level_;
  config->bl_thresh_level = bl_thresh_level_;
  config->als_gamma = gamma_;
  config->als_max_lux = max_lux_;
  config->als_level_filter[0] = level_dead_zone_;
  config->als_level_filter[1] = level_count_limit_;
  config->als_level_filter[2] = level_threshold_;
  config->als_level_filter[3] = level_window_;
  config->alpha_step_size = alpha_step_size_;
  config->alpha_max_frame_conv = alpha_max_frame_conv_;
  config->als_tf_mode = als_tf_mode_;
  config->str_mode = str_mode_;
  config->bl_reduction_enable = bl_reduction_enable_;
  config->als_to_cont_str_enable = als_to_cont_str_enable_;
  config->bl_to_cont_str_enable = bl_to_cont_str_enable_;
  return ret;
}

// Rescales the backlight columns, which assume a panel range of 0..255, to the
// panel's own range; each reduced backlight keeps its proportion.
int LtmSwInterfaceImp::SetMaxPanelBackLight(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  const uint64_t v = *value;
  if (v == static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(max_panel_bl_))))
    return 0;
  // The maximum is used as a signed 32-bit value elsewhere, so it has to stay below 2^31.
  if (v >= (uint64_t{1} << 31)) return -EINVAL;
  max_panel_bl_ = static_cast<uint32_t>(v);
  if (v == 255) return 0;
  const float s = static_cast<float>(v + 1) * 0.00390625f;
  // Plain scaling would turn 255 into 1020 on a 1023 panel. Mapping it to v puts the last row at
  // the panel maximum, which ValidateLtmSwConfig also demands of new tables.
  auto scaled = [&](uint32_t x) {
    return x == 255 ? static_cast<uint32_t>(v) : TruncToU32(s * static_cast<float>(x));
  };
  for (auto& row : backlight_reduction_table_) {
    const uint32_t x = scaled(row.first);
    // Uses the row's old input as the divisor, so it has to run before row.first is overwritten.
    // Input 0 is handled apart to avoid dividing by it.
    row.second = row.first == 0
                     ? 0
                     : static_cast<uint32_t>(uint64_t{row.second} * x / row.first);
    row.first = x;
  }
  for (auto& row : backlight_to_contrast_strength_table_) row.first = scaled(row.first);
  return 0;
}
