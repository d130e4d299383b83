#include "kiv/feature/kiv_oem_rilo.h"

#include "kiv/xml/rilo_hw_params.h"

KivOemRilo::KivOemRilo() : KivOemBase("RILO", {kKivFeatureIdRilo, kKivPanelLcd}) {}

KivOemRilo::~KivOemRilo() {
  if (xml_read_) FreeXmlParams();
}

std::unique_ptr<CP> KivOemRilo::MakeReader() { return std::make_unique<RILOHWParams>(); }

void KivOemRilo::FreeTables() {
  CP::FreeArray(block_.gamma_response_luminance);
  CP::FreeArray(block_.gamma_response_grayscale);
  CP::FreeArray(block_.backlight_response_values);
  CP::FreeArray(block_.backlight_response_luma);
}

KivFeatureLimitParams KivOemRilo::GetFeatureLimitParams() const {
  KivFeatureLimitParams limits{{0, kKivLimitNone}, {0xFFFFFFFF, kKivLimitNone}};
  // The threshold is on the 10-bit scale, the limit on the 8-bit one, rounded; in 64
  // bits, since a file may hold any u32.
  const uint64_t threshold = block_.backlight_threshold;
  if (threshold != 0) limits.backlight = {static_cast<uint32_t>((threshold * 255 + 512) >> 10), 1};
  if (block_.lux_end_point != 0) limits.ambient_light = {block_.lux_end_point, 0};
  return limits;
}
