// Setters of the direct probe: display-engine features become DRM object properties
// on the control node; private events are registered with the driver's ioctls on the
// DRM descriptor.

#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstring>

#include "mivo_driver_drm_imp.h"
#include "mivo_driver_drm_imp_props.h"
#include "mivo_driver_probe_drm.h"

#define MIVO_LOG_CLASS "MivoDrmDriverProbe"

namespace {

// What a null payload means for a row. kClears writes 0 to the property, kClearsVlut does the same
// and adds a verbose log line, and kInvalid refuses the call with -EINVAL. A payload that exists
// but has null data is a different case: the size check refuses it whatever the row says.
enum class NullPayload { kClears, kClearsVlut, kInvalid };
// How ValueOf makes the 64-bit property value: from a 4-byte number, from an 8-byte number, or
// from the data pointer itself.
enum class ValueKind { kU32, kU64, kAddress };

// A property whose value is a number or a block address from a MivoProbePayload.
struct PropRow {
  MivoDriverProbeParamsType key;
  bool connector;  // else the CRTC
  // Names the object id in the failure log and has no effect on the write.
  const char* id_label;
  // The exact byte count the payload must report; a larger block is refused as well as a smaller
  // one.
  uint32_t size;
  NullPayload null_payload;
  // Has to agree with size: ValueOf reads 4 bytes for kU32 and 8 for kU64 without checking again.
  ValueKind kind;
};

// SetPropertyParam picks its row from here at compile time, so a new number or block property
// needs a row here and an entry in FindSetter. The two connector rows are also the two that refuse
// a null payload; the CRTC rows take null as a request to write 0.
constexpr PropRow kPropRows[] = {
    {kProbeSetEk4Init, false, "crtc_id", kProbeEk4InitSize, NullPayload::kClears,
     ValueKind::kAddress},
    {kProbeSetEk4Cfg, false, "crtc_id", kProbeEk4CfgSize, NullPayload::kClears,
     ValueKind::kAddress},
    {kProbeSetEk4Input, false, "crtc_id", 8, NullPayload::kClears, ValueKind::kU64},
    {kProbeSetEk4Backlight, false, "crtc_id", 8, NullPayload::kClears, ValueKind::kU64},
    {kProbeSetSvBlScale, true, "conn_id", 8, NullPayload::kInvalid, ValueKind::kU64},
    {kProbeSetEk4Stravicness, false, "crtc_id", 8, NullPayload::kClears, ValueKind::kU64},
    {kProbeSetEk4ManualStr, false, "crtc_id", kProbeEk4ManualStrSizeDirect, NullPayload::kClears,
     ValueKind::kU32},
    {kProbeUpdateLut, false, "crtc_id", kProbeLutSize, NullPayload::kClearsVlut,
     ValueKind::kAddress},
    {kProbeSetBacklightScale, true, "conn_id_", 4, NullPayload::kInvalid, ValueKind::kU32},
};
static_assert(MivoRowsDistinct(kPropRows), "one row a param");

// One private driver event: the object it is registered on and the event code sent with the
// request.
struct EventRow {
  MivoDriverProbeParamsType key;
  bool connector;  // else the CRTC
  uint32_t event;
};

// Backlight is the one event tied to the connector; the other three are registered on the CRTC.
constexpr EventRow kEventRows[] = {
    {kProbeSetDisplayPowerEvents, false, kDrmEventPower},
    {kProbeSetDisplayBackLightEvent, true, kDrmEventBacklight},
    {kProbeSetDisplayEkAttBlEvent, false, kDrmEventEkBacklight},
    {kProbeSetDisplayHistEvent, false, kDrmEventHistogram},
};
static_assert(MivoRowsDistinct(kEventRows), "one row a param");

// Expects a payload whose presence and size were already checked. For kAddress the result is the
// caller's own pointer and nothing is copied, so the block must stay in place until the property
// call has returned.
uint64_t ValueOf(const MivoProbePayload* p, ValueKind kind) {
  if (kind == ValueKind::kAddress) return reinterpret_cast<uintptr_t>(p->data);
  if (kind == ValueKind::kU32) return *static_cast<const uint32_t*>(p->data);
  // Copied bytewise because data need not be aligned for a 64-bit read.
  uint64_t v;
  memcpy(&v, p->data, sizeof(v));
  return v;
}

}  // namespace

// Maps a parameter to its setter. Plain properties and events share two templates driven by
// kPropRows and kEventRows; the Ek4 mode and the two histogram controls have handlers of their
// own, since they write an enum value or a constant.
MivoDrmDriverProbe::Handler MivoDrmDriverProbe::FindSetter(MivoDriverProbeParamsType param) {
  static constexpr MivoDispatchRow<MivoDriverProbeParamsType, Handler> kSetters[] = {
      {kProbeSetEk4Mode, &MivoDrmDriverProbe::SetEk4Mode},
      {kProbeSetEk4Init, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4Init>},
      {kProbeSetEk4Cfg, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4Cfg>},
      {kProbeSetEk4Input, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4Input>},
      {kProbeSetEk4Backlight, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4Backlight>},
      {kProbeSetSvBlScale, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetSvBlScale>},
      {kProbeSetEk4Stravicness, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4Stravicness>},
      {kProbeSetDisplayPowerEvents,
       &MivoDrmDriverProbe::SetEventParam<kProbeSetDisplayPowerEvents>},
      {kProbeSetDisplayBackLightEvent,
       &MivoDrmDriverProbe::SetEventParam<kProbeSetDisplayBackLightEvent>},
      {kProbeSetDisplayEkAttBlEvent,
       &MivoDrmDriverProbe::SetEventParam<kProbeSetDisplayEkAttBlEvent>},
      {kProbeSetEk4ManualStr, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetEk4ManualStr>},
      {kProbeSetHistogramCtrl, &MivoDrmDriverProbe::SetHistogramCtrl},
      {kProbeSetHistogramIrq, &MivoDrmDriverProbe::SetHistogramIrq},
      {kProbeUpdateLut, &MivoDrmDriverProbe::SetPropertyParam<kProbeUpdateLut>},
      {kProbeSetBacklightScale, &MivoDrmDriverProbe::SetPropertyParam<kProbeSetBacklightScale>},
      {kProbeSetDisplayHistEvent, &MivoDrmDriverProbe::SetEventParam<kProbeSetDisplayHistEvent>},
  };
  static_assert(MivoRowsDistinct(kSetters), "one row a param");
  return MivoFindHandler(kSetters, param);
}

// Folds whatever error GetPropInfo gives into -EINVAL, so callers can't tell why the lookup
// failed. Use prop_id only after a 0 return.
int MivoDrmDriverProbe::FindPropId(MivoDriverProbeParamsType param, uint32_t* prop_id) const {
  if (GetPropInfo(param, prop_id) == 0) return 0;
  MIVO_LOGE("Failed to get prop id %d ret = %d", param, -EINVAL);
  return -EINVAL;
}

// Properties are written through drm_ctrl_fd_, while the event ioctls in SetEventParam use
// drm_fd_. The libdrm result is passed on as it is, 0 on success.
int MivoDrmDriverProbe::SetProperty(uint32_t object_id, uint32_t object_type, uint32_t prop_id,
                                    uint64_t value) {
  return drmModeObjectSetProperty(drm_ctrl_fd_.Get(), object_id, object_type, prop_id, value);
}

// Looks up the property, settles the null case, checks the size, then writes. For
// kProbeSetSvBlScale with 8 bytes holding 512, the row selects conn_id_ and the connector type,
// and 512 is written; a null payload for the same parameter gives -EINVAL.
template <MivoDriverProbeParamsType P>
int MivoDrmDriverProbe::SetPropertyParam(void* payload) {
  constexpr const PropRow& row = MivoRowOf(kPropRows, P);
  uint32_t prop_id = 0;
  if (FindPropId(P, &prop_id) != 0) return -EINVAL;
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p == nullptr && row.null_payload == NullPayload::kInvalid) {
    MIVO_LOGE("Invalid NULL payload for prop id %d", prop_id);
    return -EINVAL;
  }
  if (p == nullptr && row.null_payload == NullPayload::kClearsVlut)
    MIVO_LOGV(log_level_, "Disable VLUT with payload NULL for prop id %d", prop_id);
  // Null has to be let through first: MivoProbeHasData answers false for it, which would turn a
  // valid clear request into an error and make the log line read p->size through a null pointer.
  if (p != nullptr && !MivoProbeHasData(p, row.size)) {
    MIVO_LOGE("Invalid input size %d expected size %zd", p->size, static_cast<size_t>(row.size));
    return -EINVAL;
  }
  // Null gets this far for the clearing rows alone, and becomes 0: a zero number, or a null block
  // address.
  uint64_t value = p != nullptr ? ValueOf(p, row.kind) : 0;
  int32_t object = row.connector ? conn_id_ : crtc_id_;
  uint32_t type = row.connector ? DRM_MODE_OBJECT_CONNECTOR : DRM_MODE_OBJECT_CRTC;
  int ret = SetProperty(static_cast<uint32_t>(object), type, prop_id, value);
  if (ret != 0)
    MIVO_LOGE("SetPropery failed: drm_ctrl_fd_ = %d, %s = %d, prop_id = %d, ret %d",
              drm_ctrl_fd_.Get(), row.id_label, object, prop_id, ret);
  return ret;
}

// Writes the value the driver lists for enum_name, never the mode number itself.
int MivoDrmDriverProbe::SetEnumProperty(MivoDriverProbeParamsType param, uint32_t prop_id,
                                        const std::string& enum_name,
                                        const std::map<std::string, uint64_t>& enums,
                                        const char* list_name) {
  // A mode with a known name still fails here if the driver did not list that name. As an example,
  // if the list pairs kEnumEk4Off with 0, mode 1 ends up writing 0.
  auto it = enums.find(enum_name);
  if (it == enums.end()) {
    MIVO_LOGE("Faild to find %s in %s", enum_name.c_str(), list_name);
    return -EINVAL;
  }
  uint32_t crtc = static_cast<uint32_t>(crtc_id_);
  int ret = SetProperty(crtc, DRM_MODE_OBJECT_CRTC, prop_id, it->second);
  if (ret != 0 && param == kProbeSetEk4Mode)
    MIVO_LOGE("SetPropery failed: drm_ctrl_fd_ = %d, crtc_id = %d, prop_id = %d, val = %d, ret %d",
              drm_ctrl_fd_.Get(), crtc_id_, prop_id, static_cast<int>(it->second), ret);
  else if (ret != 0)
    MIVO_LOGE("SetPropery failed: drm_ctrl_fd_ = %d, crtc_id = %d, prop_id = %d, ret %d",
              drm_ctrl_fd_.Get(), crtc_id_, prop_id, ret);
  return ret;
}

// The property is looked up before the payload is checked, as for every property setter.
int MivoDrmDriverProbe::SetEk4Mode(void* payload) {
  uint32_t prop_id = 0;
  if (FindPropId(kProbeSetEk4Mode, &prop_id) != 0) return -EINVAL;
  auto* p = static_cast<MivoProbePayload*>(payload);
  // Unlike the clearing properties, a mode has no null form: the payload must hold exactly one
  // uint32_t.
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("Invalid input(s) data %p size %d expected size %zd", p ? p->data : nullptr,
              p ? p->size : 0u, sizeof(uint32_t));
    return -EINVAL;
  }
  uint32_t mode = *static_cast<const uint32_t*>(p->data);
  if (mode > kEk4ModeManual) {
    MIVO_LOGE("Invalid input mode %d", mode);
    return -EINVAL;
  }
  // Mode 0 passes the upper bound above, but its slot in the name table is null, so it is refused
  // here.
  const char* name = MivoEk4ModeName(mode);
  if (name == nullptr) {
    MIVO_LOGE("Failed to find mode %d in ek4_mode_map", mode);
    return -EINVAL;
  }
  return SetEnumProperty(kProbeSetEk4Mode, prop_id, name, ek4_mode_enum_list_,
                         "ek4_mode_enum_list_");
}

// Same steps as SetEk4Mode without a separate range check, because MivoKivHistModeName already
// returns null for a mode other than kKivHistOff and kKivHistOn.
int MivoDrmDriverProbe::SetHistogramCtrl(void* payload) {
  uint32_t prop_id = 0;
  if (FindPropId(kProbeSetHistogramCtrl, &prop_id) != 0) return -EINVAL;
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("Invalid input data %p size %d expected size %zd", p ? p->data : nullptr,
              p ? p->size : 0u, sizeof(uint32_t));
    return -EINVAL;
  }
  uint32_t mode = *static_cast<const uint32_t*>(p->data);
  const char* name = MivoKivHistModeName(mode);
  if (name == nullptr) {
    MIVO_LOGE("Failed to find mode %d in kiv_hist_mode_map", mode);
    return -EINVAL;
  }
  return SetEnumProperty(kProbeSetHistogramCtrl, prop_id, name, kiv_mode_enum_list_,
                         "kiv_mode_enum_list_");
}

// The payload is ignored and may be null: each call writes 1 to the CRTC property.
int MivoDrmDriverProbe::SetHistogramIrq(void*) {
  uint32_t prop_id = 0;
  if (FindPropId(kProbeSetHistogramIrq, &prop_id) != 0) return -EINVAL;
  int ret = SetProperty(static_cast<uint32_t>(crtc_id_), DRM_MODE_OBJECT_CRTC, prop_id, 1);
  if (ret != 0)
    MIVO_LOGE("SetPropery failed: drm_ctrl_fd_ = %d, crtc_id = %d, prop_id = %d, ret %d",
              drm_ctrl_fd_.Get(), crtc_id_, prop_id, ret);
  return ret;
}

// Registers or drops one driver event according to a one-byte flag. For
// kProbeSetDisplayBackLightEvent with a byte of 1, the request carries conn_id_, the connector
// type and kDrmEventBacklight, and goes out as kDrmIoctlRegisterEvent.
template <MivoDriverProbeParamsType P>
int MivoDrmDriverProbe::SetEventParam(void* payload) {
  constexpr const EventRow& row = MivoRowOf(kEventRows, P);
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, 1)) {
    if (p == nullptr && P == kProbeSetDisplayHistEvent)
      MIVO_LOGE("invalid payload NULL");
    else
      MIVO_LOGE("exp sz %zd act sz %d param %p", size_t{1}, p ? p->size : 0u, payload);
    return -EINVAL;
  }
  // A nonzero byte registers, so 2 acts like 1; 0 deregisters.
  uint8_t enable = *static_cast<const uint8_t*>(p->data);
  // Zeroed first, so a field not filled in below reaches the driver as 0.
  DrmEventRequest request{};
  request.object_id = static_cast<uint32_t>(row.connector ? conn_id_ : crtc_id_);
  request.object_type = row.connector ? kDrmObjectConnector : kDrmObjectCrtc;
  request.event = row.event;
  unsigned long code = enable != 0 ? kDrmIoctlRegisterEvent : kDrmIoctlDeregisterEvent;
  int ret = drmIoctl(drm_fd_.Get(), code, &request);
  // The driver refuses to drop a histogram event it does not hold; nothing is lost.
  if (P == kProbeSetDisplayHistEvent && enable == 0 && ret != 0) {
    MIVO_LOGV(log_level_, "SetDisplayHistEvent %d ret %d", enable, ret);
    return 0;
  }
  // Other failures, including a refused histogram registration, return drmIoctl's own -1 with the
  // cause in errno; they are not logged here.
  return ret;
}
