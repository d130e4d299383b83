// Defaults, resets, the configuration record and the panel's maximum backlight.

#include <cerrno>
#include <cmath>

#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

// The default tables hold {input, output} rows with the input ascending; for both backlight tables
// the last row's input is the maximum that validation compares.
const LtmTable kAlsToContrastStrength = {
    {0, 0}, {100, 32}, {1000, 128}, {10000, 256}, {30000, 256}};
// Each output is about 85 percent of its input, for example 217 / 255 = 0.851.
const LtmTable kBacklightReduction = {{0, 0}, {128, 109}, {192, 163}, {224, 190}, {255, 217}};
// Every row gives 256, the neutral strength, so this default asks for no contrast change at any
// backlight.
const LtmTable kBacklightToContrastStrength = {
    {0, 256}, {64, 256}, {128, 256}, {192, 256}, {255, 256}};
const LtmTable kAlsWeight = {{0, 70}, {20, 85}, {50, 95}, {1000, 99}, {100000, 100}};

// The filter modes: bit 0 AvgFilt, bit 1 NLTransf, bit 2 LevelFilt; 3 is no mode.
bool ValidAlsTfMode(uint8_t mode) { return mode != 3 && mode <= 4; }

}  // namespace

// The tables are replaced, so that a control initialised again does not carry
// two copies of every row. Init resets the rest right after.
void LtmSwInterfaceImp::DefaultSetParams() {
  ambient_light_to_contrast_strength_table_ = kAlsToContrastStrength;
  backlight_reduction_table_ = kBacklightReduction;
  backlight_to_contrast_strength_table_ = kBacklightToContrastStrength;
  als_weight_table_ = kAlsWeight;
}

void LtmSwInterfaceImp::ResetTunables() { tune_ = Tunables(); }

// Both converged flags restart as false. The scale and its target both restart at 1024, so unless
// the target moves first, the next frame finds no distance and reports the scale converged.
void LtmSwInterfaceImp::ResetFilterState() { filt_ = FilterState(); }

void LtmSwInterfaceImp::ResetUserChoices() {
  // This also puts both phase counts back to 1; n_phase_ itself is kept, and ApplySwConfig or
  // UpdateNPhase copies it in again.
  user_ = UserChoices();
  // The two strengths live outside the struct, so a fresh UserChoices does not reach them.
  user_in_str_ = kNeutralStrength;
  user_out_str_ = kNeutralStrength;
}

void LtmSwInterfaceImp::ResetSwControl() {
  ResetTunables();
  ResetFilterState();
  ResetUserChoices();
}

// A suspended display keeps what the user chose; the tuning returns to its
// defaults until the next configuration.
void LtmSwInterfaceImp::SuspendReset() {
  // The lookup tables and the panel maximum are not touched either, so they outlast a suspend
  // along with the user's choices.
  ResetTunables();
  ResetFilterState();
}

int LtmSwInterfaceImp::SetSwConfig(const LtmPayload& in) {
  uint32_t count = 0;
  const LtmSwConfig* config = Usable<LtmSwConfig>(in, nullptr, &count);
  if (config == nullptr) {
    MIVO_LOGE("Failed to get payload, array_size %u, sw_config %p", count, in.data);
    return -EINVAL;
  }
  // Checking before forwarding means the generator is not handed a record that this control would
  // refuse.
  int ret = ValidateLtmSwConfig(*config);
  if (ret != 0) return ret;
  // The generator takes its part first, so that a record either of the two
  // refuses leaves the whole previous configuration in place.
  ret = Forward(kLtmSwConfig, in);
  if (ret != 0) return ret;
  ApplySwConfig(*config);
  return 0;
}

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
  // back() is undefined on an empty table, so 0 stands in for the log line; the empty() test below
  // still refuses the table, even when the panel maximum is 0 too.
  const uint32_t reduction_max = reduction->empty() ? 0 : reduction->back().first;
  // The table has to end exactly at the panel's maximum: with 1023 set, a table ending at 255 is
  // refused. The maximum must therefore be set before the configuration that goes with it.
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

// Needs a record that ValidateLtmSwConfig has accepted, because the table pointers are
// dereferenced unchecked. The rows are copied, so this control keeps no pointer into the caller's
// tables.
void LtmSwInterfaceImp::ApplySwConfig(const LtmSwConfig& config) {
  ambient_light_to_contrast_strength_table_ = *config.ambient_light_to_contrast_strength_table;
  backlight_reduction_table_ = *config.backlight_reduction_table;
  backlight_to_contrast_strength_table_ = *config.backlight_to_contrast_strength_table;
  tune_.als_thresh_level = config.als_thresh_level;
  // Going through uint32_t keeps the low 32 bits, so a negative bias stored as an unsigned bit
  // pattern comes back negative: 0xFFFFFFCE becomes -50.
  tune_.als_bias_level = static_cast<int32_t>(static_cast<uint32_t>(config.als_bias_level));
  // The phase counts come from n_phase_ and not from the record, which restores the frame-rate
  // timing after a reset has put them to 1.
  user_.bl_scale_step_n_phase = n_phase_;
  tune_.bl_thresh_level = static_cast<uint32_t>(config.bl_thresh_level);
  als_weight_table_ = *config.als_weight_table;
  tune_.gamma = config.als_gamma;
  tune_.max_lux = config.als_max_lux;
  // The four level filter values travel by position; GetSwConfig writes them back in the same
  // order, so the two must change together.
  tune_.level_dead_zone = config.als_level_filter[0];
  tune_.level_count_limit = config.als_level_filter[1];
  tune_.level_threshold = config.als_level_filter[2];
  tune_.level_window = config.als_level_filter[3];
  tune_.alpha_step_size = static_cast<uint32_t>(config.alpha_step_size);
  tune_.alpha_max_frame_conv = static_cast<uint32_t>(config.alpha_max_frame_conv);
  user_.alpha_step_n_phase = n_phase_;
  // The record's three enable flags replace whatever the individual setters or runtime texts chose
  // before.
  user_.bl_reduction_enable = config.bl_reduction_enable != 0;
  user_.als_to_cont_str_enable = config.als_to_cont_str_enable != 0;
  user_.bl_to_cont_str_enable = config.bl_to_cont_str_enable != 0;
  tune_.als_tf_mode = config.als_tf_mode;
  tune_.str_mode = config.str_mode;
}

int LtmSwInterfaceImp::GetSwConfig(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  LtmSwConfig* config = Usable<LtmSwConfig>(*out);
  if (config == nullptr) return -EINVAL;
  LtmTable* tables[] = {config->ambient_light_to_contrast_strength_table,
                        config->backlight_reduction_table,
                        config->backlight_to_contrast_strength_table, config->als_weight_table};
  // The caller supplies all four tables. They are checked before the first write, so a missing one
  // leaves the record as it was.
  for (LtmTable* table : tables)
    if (table == nullptr) return -EINVAL;
  // The generator answers first and this control's values are written over its answer. They are
  // filled in even when the generator fails, and its code is still returned.
  int ret = ltm_lut_gen_->GetParameter(kLtmSwConfig, out);
  *tables[0] = ambient_light_to_contrast_strength_table_;
  *tables[1] = backlight_reduction_table_;
  *tables[2] = backlight_to_contrast_strength_table_;
  *tables[3] = als_weight_table_;
  config->als_thresh_level = tune_.als_thresh_level;
  config->als_bias_level = tune_.als_bias_level;
  config->bl_thresh_level = tune_.bl_thresh_level;
  config->als_gamma = tune_.gamma;
  config->als_max_lux = tune_.max_lux;
  config->als_level_filter[0] = tune_.level_dead_zone;
  config->als_level_filter[1] = tune_.level_count_limit;
  config->als_level_filter[2] = tune_.level_threshold;
  config->als_level_filter[3] = tune_.level_window;
  config->alpha_step_size = tune_.alpha_step_size;
  config->alpha_max_frame_conv = tune_.alpha_max_frame_conv;
  config->als_tf_mode = tune_.als_tf_mode;
  config->str_mode = tune_.str_mode;
  config->bl_reduction_enable = user_.bl_reduction_enable;
  config->als_to_cont_str_enable = user_.als_to_cont_str_enable;
  config->bl_to_cont_str_enable = user_.bl_to_cont_str_enable;
  return ret;
}

// Rescales the backlight columns, which assume a panel range of 0..255, to the
// panel's own range; each reduced backlight keeps its proportion.
int LtmSwInterfaceImp::SetMaxPanelBackLight(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  const uint64_t v = *value;
  // An unchanged maximum must stop here, because the scaling below multiplies the current rows and
  // would stretch them again on a repeated call. The stored value is sign-extended for the
  // comparison, which for the values accepted below is a plain equality test.
  if (v == static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(max_panel_bl_))))
    return 0;
  if (v >= (uint64_t{1} << 31)) return -EINVAL;
  max_panel_bl_ = static_cast<uint32_t>(v);
  if (v == 255) return 0;
  // The factor is 1/256, so s is (v + 1) / 256: a maximum of 1023 gives s = 4, and an input of 128
  // becomes 512.
  const float s = static_cast<float>(v + 1) * 0.00390625f;
  auto scaled = [&](uint32_t x) {
    // The end point is set directly because scaling would miss it: 4 * 255 is 1020, while the
    // table has to end at 1023.
    return x == 255 ? static_cast<uint32_t>(v) : TruncToU32(s * static_cast<float>(x));
  };
  for (auto& row : backlight_reduction_table_) {
    const uint32_t x = scaled(row.first);
    // With a maximum of 1023 the row {128, 109} has x = 512 and gets 109 * 512 / 128 = 436. The
    // product is taken in 64 bits so it cannot overflow, and an input of 0 skips the division. The
    // old input is needed here, so it is replaced only afterwards.
    row.second = row.first == 0 ? 0 : static_cast<uint32_t>(uint64_t{row.second} * x / row.first);
    row.first = x;
  }
  // Only the input column depends on the panel's range; the strengths stay as they are.
  for (auto& row : backlight_to_contrast_strength_table_) row.first = scaled(row.first);
  return 0;
}
