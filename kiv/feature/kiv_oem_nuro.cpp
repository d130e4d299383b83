/*
 * Supplies what is special to Nuro in the holder: its reader, the mode records, the freeing of
 * tables and the limits. ReadDynamicParams needs the reader that InitXMLConfigParameters creates
 * first.
 */
#include "kiv/feature/kiv_oem_nuro.h"

#include "kiv/xml/nuro_hw_params.h"

KivOemNuro::KivOemNuro() : KivOemBase("NURO", {kKivFeatureIdNuro, kKivPanelOled}) {}

KivOemNuro::~KivOemNuro() {
  // Done here because the base destructor could no longer reach this class's FreeTables.
  if (xml_read_) FreeXmlParams();
}

std::unique_ptr<CP> KivOemNuro::MakeReader() { return std::make_unique<NUROHWParams>(); }

int KivOemNuro::ReadDynamicParams() { return reader_->DynamicConfigureParameters(modes_); }

void KivOemNuro::FreeTables() {
  CP::FreeArray(block_.power_profile_input);
  CP::FreeArray(block_.power_profile_output);
  CP::FreeArray(block_.power_save_ratio_input);
  CP::FreeArray(block_.power_save_ratio_output);
  CP::FreeArray(block_.lut_update_speed_input);
  CP::FreeArray(block_.lut_update_speed_output);
  for (auto& m : modes_) {
    if (m.op_mode == kNuroOpModeUndefined) continue;
    CP::FreeArray(m.power_save_ratio_input);
    CP::FreeArray(m.power_save_ratio_output);
  }
}

KivFeatureLimitParams KivOemNuro::GetFeatureLimitParams() const {
  KivFeatureLimitParams limits{{0, kKivLimitNone}, {0xFFFFFFFF, kKivLimitNone}};
  // A cutoff of 40 gives the limit {40, 1}; zero keeps {0, kKivLimitNone}.
  if (block_.low_brightness_cutoff != 0) limits.backlight = {block_.low_brightness_cutoff, 1};
  if (block_.lux_end_point != 0) limits.ambient_light = {block_.lux_end_point, 0};
  return limits;
}
