/*
 * Supplies the Tez reader, frees the tables a file read left in the block and derives the limits
 * from it.
 */
#include "kiv/feature/kiv_oem_tez.h"

#include "kiv/xml/tez_hw_params.h"

KivOemTez::KivOemTez() : KivOemBase("TEZ", {kKivFeatureIdTez, kKivPanelLcd}) {}

KivOemTez::~KivOemTez() {
  // FreeTables is virtual and block_ belongs to this class, so this cannot wait for the base
  // destructor.
  if (xml_read_) FreeXmlParams();
}

std::unique_ptr<CP> KivOemTez::MakeReader() { return std::make_unique<TEZHWParams>(); }

void KivOemTez::FreeTables() {
  CP::FreeArray(block_.sensor_response_reference);
  CP::FreeArray(block_.sensor_response_sensor);
  CP::FreeArray(block_.backlight_response_input);
  CP::FreeArray(block_.backlight_response_output);
  CP::FreeArray(block_.temporal_control_input);
  CP::FreeArray(block_.temporal_control_output);
}

// Tez always follows ambient light, from its lux start point on.
KivFeatureLimitParams KivOemTez::GetFeatureLimitParams() const {
  return {{0, kKivLimitNone}, {block_.lux_start_point, 1}};
}
