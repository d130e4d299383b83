// Setters of the host-backed probe: each becomes host operation 0 (set feature),
// except the commit (operation 4) and the LTM colour correction (operation 6).

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "mivo_driver_drm_imp_vdx.h"
#include "mivo_driver_probe_drm.h"

#define MIVO_LOG_CLASS "MivoDrmDriverProbeVDX"

namespace {

using vdx::kObjectTypeConnector;
using vdx::kObjectTypeCrtc;

// What a null payload pointer means for a row: kClears sends the value 0 to the host, kClearsVlut
// does the same and adds a verbose log line, and kInvalid refuses with -EINVAL. A payload that is
// present but too small is refused whichever of these the row has.
enum class NullPayload { kClears, kClearsVlut, kInvalid };
// kU64 copies eight bytes out of the payload and sends them as the number itself. kAddress sends
// the payload's data pointer, so the host is given the caller's own block and no copy is made
// here.
enum class ValueKind { kU64, kAddress };

// A setter whose value is a number or a block address taken from a MivoProbePayload.
struct ValueRow {
  MivoDriverProbeParamsType key;
  // Bytes the payload must carry. A kU64 row needs 8 here, because U64Of copies eight bytes with
  // no check of its own.
  uint32_t size;
  NullPayload null_payload;
  // Stays nullptr in the clearing rows; RequirePayload prints it just for a null payload, and
  // those rows do not call it with one.
  const char* null_text;  // kInvalid: the line logged for a null payload
  uint32_t object;
  uint32_t feature;
  ValueKind kind;
  const char* what;  // "failed to set <what>, ret %d"
};

// SetValueParam<P> takes its whole behaviour from the row whose key is P. A new value setter
// therefore needs a row here and an entry in FindSetter's table; the row alone makes nothing
// reachable.
constexpr ValueRow kValueRows[] = {
    {kProbeSetEk4Init, kProbeEk4InitSize, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureEk4Init, ValueKind::kAddress, "Ek Init"},
    {kProbeSetEk4Cfg, kProbeEk4CfgSize, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureEk4Config, ValueKind::kAddress, "EK cfg"},
    {kProbeSetEk4Input, 8, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureEk4AmbientInput, ValueKind::kU64, "EK Input"},
    {kProbeSetEk4Backlight, 8, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureEk4Backlight, ValueKind::kU64, "EK backlight"},
    {kProbeSetEk4Stravicness, 8, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureEk4Stravicness, ValueKind::kU64, "EK stravicness"},
    {kProbeSetEk4ManualStr, kProbeEk4ManualStrSizeHost, NullPayload::kClears, nullptr,
     kObjectTypeCrtc, vdx::kFeatureEk4ManualStrength, ValueKind::kAddress, "EK manual strength"},
    {kProbeUpdateLut, kProbeLutSize, NullPayload::kClearsVlut, nullptr, kObjectTypeCrtc,
     vdx::kFeaturePictureLut, ValueKind::kAddress, "KIV Lut"},
    {kProbeSetSvBlScale, 8, NullPayload::kInvalid, "SetSvBlScale: Invalid NULL payload",
     kObjectTypeConnector, vdx::kFeatureSunlightBlScale, ValueKind::kU64, "SV BL scale"},
    {kProbeSetLtmInit, kProbeLtmInitSize, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureLtmInit, ValueKind::kAddress, "LTM Init"},
    {kProbeSetLtmCfg, kProbeLtmCfgSize, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureLtmConfig, ValueKind::kAddress, "LTM Config"},
    {kProbeSetLtmVlut, kProbeLtmVlutSize, NullPayload::kClears, nullptr, kObjectTypeCrtc,
     vdx::kFeatureLtmToneCurveLut, ValueKind::kAddress, "LTM VLut"},
};
static_assert(MivoRowsDistinct(kValueRows), "one row a param");

// Selects the log line for a refused event payload; the result is -EINVAL in all three cases.
// kExpSize uses one line for null and short payloads alike, while the other two give null a line
// of its own and differ in the wording for a short one.
enum class BadPayload { kExpSize, kNullThenExpSize, kNullThenInputSize };

// Registration of one private event for the probe's DRM descriptor.
struct EventRow {
  MivoDriverProbeParamsType key;
  // Index into event_records_, so these literals have to follow the order of EventSlot: the
  // histogram row has 3, which is kSlotHistogram. Two rows sharing a slot would overwrite a record
  // whose address the host still holds.
  uint32_t slot;
  uint32_t event;
  uint32_t object;
  uint32_t feature;
  BadPayload bad_payload;
  bool with_enable;  // "Failed to set <what> event %d, ret %d", else "failed to set ..."
  const char* what;
};

// As with kValueRows, a row takes effect through a SetEventParam<P> entry in FindSetter's table.
constexpr EventRow kEventRows[] = {
    {kProbeSetDisplayPowerEvents, 0, kDrmEventPower, kObjectTypeCrtc, vdx::kFeaturePowerEvent,
     BadPayload::kExpSize, false, "power"},
    {kProbeSetDisplayBackLightEvent, 1, kDrmEventBacklight, kObjectTypeConnector,
     vdx::kFeatureBacklightEvent, BadPayload::kExpSize, false, "backlight"},
    {kProbeSetDisplayEkAttBlEvent, 2, kDrmEventEkBacklight, kObjectTypeCrtc,
     vdx::kFeatureEkAttBlEvent, BadPayload::kExpSize, false, "backlight"},
    {kProbeSetDisplayHistEvent, 3, kDrmEventHistogram, kObjectTypeCrtc, vdx::kFeatureHistEvent,
     BadPayload::kNullThenExpSize, true, "histogram"},
    {kProbeSetLtmHistEvent, 4, kDrmEventLtmHist, kObjectTypeCrtc, vdx::kFeatureLtmHistEvent,
     BadPayload::kNullThenInputSize, true, "LTM hist"},
    {kProbeSetLtmWbPbEvent, 5, kDrmEventLtmWbPb, kObjectTypeCrtc, vdx::kFeatureLtmWbEvent,
     BadPayload::kNullThenInputSize, true, "LTM WB_PB"},
    {kProbeSetLtmHistOffEvent, 6, kDrmEventLtmOff, kObjectTypeCrtc, vdx::kFeatureLtmHistOffEvent,
     BadPayload::kNullThenInputSize, true, "hist off"},
};
static_assert(MivoRowsDistinct(kEventRows), "one row a param");

// A setter that refuses a null payload: 0 when the payload carries `size` bytes,
// else -EINVAL with the setter's line for a null payload or the size line (with the
// payload's address when with_param).
int RequirePayload(const MivoProbePayload* p, uint32_t size, const char* null_text,
                   bool with_param) {
  // Null has to be handled first, since both size lines below read p->size.
  if (p == nullptr) {
    MIVO_LOGE("%s", null_text);
    return -EINVAL;
  }
  if (MivoProbeHasData(p, size)) return 0;
  if (with_param)
    MIVO_LOGE("Invalid input size %d expected size %zd param %p", p->size,
              static_cast<size_t>(size), static_cast<const void*>(p));
  else
    MIVO_LOGE("Invalid input size %d expected size %zd", p->size, static_cast<size_t>(size));
  return -EINVAL;
}

// Widens a pointer to the 64-bit value SendFeature takes. Nothing is copied, so the block must
// stay valid for as long as the host uses the address.
uint64_t AddressOf(const void* block) { return reinterpret_cast<uintptr_t>(block); }

// Reads in place without a check; callers first confirm that the payload holds four bytes.
uint32_t U32Of(const MivoProbePayload* p) { return *static_cast<const uint32_t*>(p->data); }

// Copies with memcpy, so the data need not be aligned for a 64-bit read. The eight bytes must have
// been checked before.
uint64_t U64Of(const MivoProbePayload* p) {
  uint64_t v;
  memcpy(&v, p->data, sizeof(v));
  return v;
}

}  // namespace

MivoDrmDriverProbeVDX::Handler MivoDrmDriverProbeVDX::FindSetter(MivoDriverProbeParamsType param) {
  // Naming a SetValueParam or SetEventParam specialisation here is also what instantiates it,
  // which is why the templates can be defined further down in this same source file.
  static constexpr MivoDispatchRow<MivoDriverProbeParamsType, Handler> kSetters[] = {
      {kProbeSetEk4Mode, &MivoDrmDriverProbeVDX::SetEk4Mode},
      {kProbeSetEk4Init, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4Init>},
      {kProbeSetEk4Cfg, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4Cfg>},
      {kProbeSetEk4Input, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4Input>},
      {kProbeSetEk4Backlight, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4Backlight>},
      {kProbeSetSvBlScale, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetSvBlScale>},
      {kProbeSetEk4Stravicness, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4Stravicness>},
      {kProbeSetEk4Roi, &MivoDrmDriverProbeVDX::SetEk4Roi},
      {kProbeSetCommit, &MivoDrmDriverProbeVDX::SetCommit},
      {kProbeSetDisplayPowerEvents,
       &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetDisplayPowerEvents>},
      {kProbeSetDisplayBackLightEvent,
       &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetDisplayBackLightEvent>},
      {kProbeSetDisplayEkAttBlEvent,
       &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetDisplayEkAttBlEvent>},
      {kProbeSetEk4ManualStr, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetEk4ManualStr>},
      {kProbeSetHistogramCtrl, &MivoDrmDriverProbeVDX::SetHistogramCtrl},
      {kProbeSetHistogramIrq, &MivoDrmDriverProbeVDX::SetHistogramIrq},
      {kProbeUpdateLut, &MivoDrmDriverProbeVDX::SetValueParam<kProbeUpdateLut>},
      {kProbeSetBacklightScale, &MivoDrmDriverProbeVDX::SetBacklightScale},
      {kProbeSetDisplayHistEvent, &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetDisplayHistEvent>},
      {kProbeSetLtmInit, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetLtmInit>},
      {kProbeSetLtmCfg, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetLtmCfg>},
      {kProbeSetLtmNoiseThresh, &MivoDrmDriverProbeVDX::SetLtmNoiseThresh},
      {kProbeLtmQueueBuffer, &MivoDrmDriverProbeVDX::LtmQueueBuffer},
      {kProbeSetLtmHistCtrl, &MivoDrmDriverProbeVDX::SetLtmHistCtrl},
      {kProbeSetLtmVlut, &MivoDrmDriverProbeVDX::SetValueParam<kProbeSetLtmVlut>},
      {kProbeSetLtmHistEvent, &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetLtmHistEvent>},
      {kProbeSetLtmWbPbEvent, &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetLtmWbPbEvent>},
      {kProbeSetLtmHistOffEvent, &MivoDrmDriverProbeVDX::SetEventParam<kProbeSetLtmHistOffEvent>},
      {kProbeSetLtmPcc, &MivoDrmDriverProbeVDX::SetLtmPcc},
  };
  static_assert(MivoRowsDistinct(kSetters), "one row a param");
  return MivoFindHandler(kSetters, param);
}

template <MivoDriverProbeParamsType P>
int MivoDrmDriverProbeVDX::SetValueParam(void* payload) {
  // The row is a compile-time constant, so no table search happens when the setter runs.
  constexpr const ValueRow& row = MivoRowOf(kValueRows, P);
  auto* p = static_cast<MivoProbePayload*>(payload);
  uint64_t value = 0;
  // A null payload on a clearing row skips the check and leaves value at 0, which is then sent. A
  // kInvalid row enters the branch even for null, so that RequirePayload logs null_text and
  // returns -EINVAL.
  if (p != nullptr || row.null_payload == NullPayload::kInvalid) {
    int ret = RequirePayload(p, row.size, row.null_text, false);
    if (ret != 0) return ret;
    // For kProbeSetEk4Input, eight bytes holding 300 send the value 300; for kProbeSetEk4Init the
    // value is the address of the caller's block.
    value = row.kind == ValueKind::kAddress ? AddressOf(p->data) : U64Of(p);
  } else if (row.null_payload == NullPayload::kClearsVlut) {
    MIVO_LOGV(log_level_, "Disable VLUT with payload NULL for prop id %d", row.feature);
  }
  int ret = SendFeature(row.object, row.feature, value);
  if (ret != 0) MIVO_LOGE("failed to set %s, ret %d", row.what, ret);
  return ret;
}

// Registers or unregisters one private event: the first payload byte goes into the event's record
// in the probe, and the host is sent the address of that record as the feature value.
template <MivoDriverProbeParamsType P>
int MivoDrmDriverProbeVDX::SetEventParam(void* payload) {
  constexpr const EventRow& row = MivoRowOf(kEventRows, P);
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, 1)) {
    // The order of the tests protects p->size. Null on a kNullThen row stops at the first branch,
    // so the second sees a real payload; null on a kExpSize row reaches the last one, which
    // substitutes 0 for the size.
    if (p == nullptr && row.bad_payload != BadPayload::kExpSize)
      MIVO_LOGE("invalid payload NULL");
    else if (row.bad_payload == BadPayload::kNullThenInputSize)
      MIVO_LOGE("Invalid input size %d expected size %zd param %p", p->size, size_t{1}, payload);
    else
      MIVO_LOGE("exp sz %zd act sz %d param %p", size_t{1}, p ? p->size : 0u, payload);
    return -EINVAL;
  }
  // The byte is passed on as it is, without being reduced to 0 or 1.
  uint8_t enable = *static_cast<const uint8_t*>(p->data);
  vdx::MivoEventPayload& record = event_records_[row.slot];
  // A repeated call rewrites the same slot, so the address the host already has stays valid and
  // shows the new enable byte and the current descriptor. Disabling takes this same path with
  // enable 0.
  record = {row.object, row.event, drm_fd_.Get(), enable};
  int ret = SendFeature(row.object, row.feature, AddressOf(&record));
  if (ret != 0 && row.with_enable)
    MIVO_LOGE("Failed to set %s event %d, ret %d", row.what, enable, ret);
  else if (ret != 0)
    MIVO_LOGE("failed to set %s event, ret %d", row.what, ret);
  return ret;
}

int MivoDrmDriverProbeVDX::SetEk4Mode(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("Invalid input(s) data %p size %d expected size %zd", p ? p->data : nullptr,
              p ? p->size : 0u, sizeof(uint32_t));
    return -EINVAL;
  }
  uint32_t mode = U32Of(p);
  // Both ends of the range are accepted. The check has to precede the subtraction below, which is
  // unsigned and would not go negative.
  if (mode < kEk4ModeOff || mode > kEk4ModeManual) {
    MIVO_LOGE("Invalid input mode %d", mode);
    return -EINVAL;
  }
  // The host numbers the modes one lower than the probe does, so an accepted mode 3 goes out as 2.
  // The failure line prints the host's number, not the caller's.
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureEk4Mode, mode - 1);
  if (ret != 0) MIVO_LOGE("failed to set EK mode: val %d, ret %d", mode - 1, ret);
  return ret;
}

// The argument is the region itself; the host gets the address of the probe's copy,
// which lives as long as the probe.
int MivoDrmDriverProbeVDX::SetEk4Roi(void* payload) {
  // A null region sends the value 0 instead of an address and leaves the previous copy in roi_
  // untouched.
  uint64_t value = 0;
  if (payload != nullptr) {
    // The argument carries no size, so the caller must supply at least kProbeEk4RoiSize readable
    // bytes. It may release them after the call, but the next region overwrites this same copy,
    // which the host may still be reading.
    memcpy(roi_.data(), payload, roi_.size());
    value = AddressOf(roi_.data());
  }
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureEk4Roi, value);
  if (ret != 0) MIVO_LOGE("failed to set EK roi, ret %d", ret);
  return ret;
}

// Here payload points straight at a single byte, not at a MivoProbePayload, so there is no size to
// verify.
int MivoDrmDriverProbeVDX::SetCommit(void* payload) {
  if (payload == nullptr) {
    MIVO_LOGE("Invalid payload");
    return -EINVAL;
  }
  // The caller's byte becomes the first byte and the rest of the record is zero: an input of 1
  // gives 1, 0, 0 and so on up to kProbeCommitSize. The record lives on the stack and is gone once
  // this method returns.
  uint8_t record[kProbeCommitSize] = {*static_cast<const uint8_t*>(payload)};
  int ret = prop_intf_->MivoProcessOps(vdx::kOpCommit, record, sizeof(record));
  if (ret != 0) MIVO_LOGE("failed to set mivo process ops %d, ret %d", vdx::kOpCommit, ret);
  return ret;
}

int MivoDrmDriverProbeVDX::SetHistogramCtrl(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("Invalid input data %p size %d expected size %zd", p ? p->data : nullptr,
              p ? p->size : 0u, sizeof(uint32_t));
    return -EINVAL;
  }
  uint32_t mode = U32Of(p);
  // The mode is unsigned, so one upper bound is enough; values from 0 to kKivHistOn pass through
  // unchanged.
  if (mode > kKivHistOn) {
    MIVO_LOGE("Invalid KIV Hist Mode %d", mode);
    return -EINVAL;
  }
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureHistControl, mode);
  if (ret != 0) MIVO_LOGE("failed to set KIV hist mode, mode %d, ret %d", mode, ret);
  return ret;
}

// The payload is ignored and may be null. The value sent is fixed at 1, so this setter cannot turn
// the interrupt off.
int MivoDrmDriverProbeVDX::SetHistogramIrq(void*) {
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureHistIrq, 1);
  if (ret != 0) MIVO_LOGE("failed to set KIV hist irq, ret %d", ret);
  return ret;
}

// Addressed to the connector, whereas most setters here address the CRTC. The scale is forwarded
// without a range check, and null is an error, not a request to clear.
int MivoDrmDriverProbeVDX::SetBacklightScale(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  int check = RequirePayload(p, sizeof(uint32_t), "SetBacklightScale: Invalid NULL payload", false);
  if (check != 0) return check;
  uint32_t scale = U32Of(p);
  int ret = SendFeature(kObjectTypeConnector, vdx::kFeatureBlScale, scale);
  if (ret != 0)
    MIVO_LOGE("failed to set backlight scale, bl_scale %zd, ret %d", static_cast<ssize_t>(scale),
              ret);
  return ret;
}

// Unlike the LTM init, config and VLUT rows, a null payload does not clear the setting but returns
// -EINVAL. The threshold itself is not range checked.
int MivoDrmDriverProbeVDX::SetLtmNoiseThresh(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  int check = RequirePayload(p, sizeof(uint32_t), "Invalid NULL payload", true);
  if (check != 0) return check;
  uint32_t threshold = U32Of(p);
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureLtmNoiseThreshold, threshold);
  if (ret != 0)
    MIVO_LOGE("failed to set LTM noise thresh %zd, ret %d", static_cast<ssize_t>(threshold), ret);
  return ret;
}

// {u32 framebuffer id, u32 host feature id}: the buffer goes back to the display
// driver through the host feature of its slot, one of the three LTM buffer features.
int MivoDrmDriverProbeVDX::LtmQueueBuffer(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  int check = RequirePayload(p, kProbeLtmQueueBufferSize, "Invalid NULL payload", true);
  if (check != 0) return check;
  uint32_t words[2];
  memcpy(words, p->data, sizeof(words));
  // The feature id comes from the caller and is used directly, so this check is what keeps a
  // payload from addressing some other host feature. It relies on the ids from queue 0 to queue 2
  // being consecutive.
  if (words[1] < vdx::kFeatureLtmBufferQueue0 || words[1] > vdx::kFeatureLtmBufferQueue2) {
    MIVO_LOGE("Invalid LTM buffer feature id %u", words[1]);
    return -EINVAL;
  }
  // The words swap roles here: {41, kFeatureLtmBufferQueue1} sends the value 41 to the feature
  // kFeatureLtmBufferQueue1.
  int ret = SendFeature(kObjectTypeCrtc, words[1], words[0]);
  if (ret != 0) MIVO_LOGE("failed to set LTM buffers, ret %d", ret);
  return ret;
}

int MivoDrmDriverProbeVDX::SetLtmHistCtrl(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  int check = RequirePayload(p, sizeof(uint32_t), "Invalid NULL payload", true);
  if (check != 0) return check;
  uint32_t mode = U32Of(p);
  // Just 0 and 1 are accepted, and they reach the host unchanged.
  if (mode > 1) {
    MIVO_LOGE("Invalid LTM Hist Mode %d", mode);
    return -EINVAL;
  }
  int ret = SendFeature(kObjectTypeCrtc, vdx::kFeatureLtmHistControl, mode);
  if (ret != 0) MIVO_LOGE("failed to set LTM hist mode, mode %d, ret %d", mode, ret);
  return ret;
}

int MivoDrmDriverProbeVDX::SetLtmPcc(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  int check = RequirePayload(p, kProbeLtmPccSize, "Invalid NULL payload", false);
  if (check != 0) return check;
  // The host receives the caller's data pointer, with the fixed size and not p->size, so bytes
  // beyond kProbeLtmPccSize are not announced to it.
  int ret = prop_intf_->MivoProcessOps(vdx::kOpSetLtmPcc, p->data, kProbeLtmPccSize);
  if (ret != 0) MIVO_LOGE("failed to set LTM PCC config, ret %d", ret);
  return ret;
}
