/*
 * Builds the panel description the simulated driver answers from: CRTCs, encoders, connectors,
 * their properties and blobs, held in plain vectors. Ids come from one counter, so a number names
 * one object or property whatever its kind. A property is stored twice, its definition in the
 * panel's list and its current value with the object that owns it, so the object has to be added
 * first. DefaultPanel puts these steps together into one DSI display.
 */
#include <utility>

#include "mivo_driver_probe.h"
#include "sim_drm.h"

namespace simdrm {

uint32_t Panel::AddCrtc(bool gettable) {
  Crtc crtc;
  crtc.id = next_id_++;
  crtc.gettable = gettable;
  crtcs.push_back(crtc);
  return crtc.id;
}

// possible_crtcs is the DRM bit mask by CRTC position, not by id: bit 0 is the first CRTC added.
uint32_t Panel::AddEncoder(uint32_t type, uint32_t possible_crtcs) {
  encoders.push_back({next_id_++, type, possible_crtcs});
  return encoders.back().id;
}

// The encoder ids are stored without checking that such encoders exist.
uint32_t Panel::AddConnector(uint32_t type, drmModeConnection connection, int modes,
                             std::vector<uint32_t> encoder_ids) {
  Connector c;
  c.id = next_id_++;
  c.type = type;
  c.connection = connection;
  c.modes = modes;
  c.encoders = std::move(encoder_ids);
  connectors.push_back(std::move(c));
  return connectors.back().id;
}

// The pointer leads into an element of a vector, so adding another object of that kind may
// invalidate it. Encoders carry no properties and give null.
std::vector<PropValue>* Panel::PropsOf(uint32_t object_id) {
  for (auto& c : crtcs)
    if (c.id == object_id) return &c.props;
  for (auto& c : connectors)
    if (c.id == object_id) return &c.props;
  return nullptr;
}

// For an object that is not a CRTC or connector of this panel it returns 0, adds nothing and uses
// up no id. A new property's value starts at 0.
uint32_t Panel::AddProperty(uint32_t object_id, const std::string& name, uint32_t block_size) {
  std::vector<PropValue>* props = PropsOf(object_id);
  if (props == nullptr) return 0;
  Property p;
  p.id = next_id_++;
  p.name = name;
  p.block_size = block_size;
  properties.push_back(p);
  props->push_back({p.id, 0});
  return p.id;
}

uint32_t Panel::AddEnumProperty(uint32_t object_id, const std::string& name,
                                std::vector<EnumEntry> enums) {
  uint32_t id = AddProperty(object_id, name);
  // Must come before back(): after a failed add the last property is some other one, or there is
  // none.
  if (id == 0) return 0;
  properties.back().flags = DRM_MODE_PROP_ENUM;
  properties.back().enums = std::move(enums);
  return id;
}

// Replaces the bytes if the id is known, so an id has one entry at most.
void Panel::SetBlob(uint32_t blob_id, std::vector<uint8_t> bytes) {
  for (auto& b : blobs) {
    if (b.first == blob_id) {
      b.second = std::move(bytes);
      return;
    }
  }
  blobs.emplace_back(blob_id, std::move(bytes));
}

// The order of the calls fixes the ids: CRTC, encoder and connector take three in a row and the
// properties follow. Moving or inserting a line shifts every id after it.
Panel DefaultPanel(DefaultIds* ids, uint32_t first_id) {
  Panel panel(first_id);
  uint32_t crtc = panel.AddCrtc();
  uint32_t encoder = panel.AddEncoder(kDrmEncoderTypeDsi, 1u);
  uint32_t connector = panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 1, {encoder});
  const uint64_t ek = kDefaultEk4EnumBase;
  panel.AddEnumProperty(crtc, kPropEk4Mode,
                        {{kEnumEk4Off, ek},
                         {kEnumEk4AutoStrength, ek + 1},
                         {kEnumEk4Calibration, ek + 2},
                         {kEnumEk4Manual, ek + 3}});
  panel.AddProperty(crtc, kPropEk4Init, kProbeEk4InitSize);
  panel.AddProperty(crtc, kPropEk4Cfg, kProbeEk4CfgSize);
  panel.AddProperty(crtc, kPropEk4Input);
  panel.AddProperty(crtc, kPropEk4Backlight);
  panel.AddProperty(crtc, kPropEk4Stravicness);
  panel.AddProperty(crtc, kPropEk4Strength);
  panel.AddEnumProperty(crtc, kPropHistCtrl,
                        {{kEnumHistOff, kDefaultHistOffValue}, {kEnumHistOn, kDefaultHistOnValue}});
  panel.AddProperty(crtc, kPropHistIrq);
  panel.AddProperty(crtc, kPropVlut, kProbeLutSize);
  panel.AddProperty(connector, kPropSvBlScale);
  panel.AddProperty(connector, kPropBlScale);
  if (ids != nullptr) *ids = {crtc, encoder, connector};
  return panel;
}

}  // namespace simdrm
