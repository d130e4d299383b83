/*
 * Routes each Ek driver parameter to a handler through two tables, one for sets and one for gets,
 * both indexed by the parameter and filled by the constructor. SetParams and GetParams share
 * Dispatch, which checks the probe, the parameter and the payload before it calls the handler.
 * Parameters that need no more than a size check are rows of a constant table, each with its own
 * template instance. The remaining handlers copy, validate or repack the payload before they call
 * the probe. Payload types differ: some handlers expect a MivoProbePayload, others the raw value.
 */
#include "ek/driver/mivo_ek4_drm_driver_imp.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "access/mivo_driver_drm_imp_base.h"

#define MIVO_LOG_CLASS "MivoEk4DrmDriverImp"

namespace {

// How a pass-through handler words a refused payload.
enum class SizeLog { kShort, kExpected, kExpectedUnsigned, kExpectedFirst };

// One pass-through parameter: param and get choose the slot and the table, probe is the parameter
// it becomes, size is what the payload is checked against, and log picks the wording of a refusal.
struct PassRow {
  MivoEkDriverParamType param;
  bool get;
  MivoDriverProbeParamsType probe;
  uint32_t size;
  SizeLog log;
};

// A parameter may appear once per direction. kEkDrvBackLight is set with 8 bytes and read with 4,
// and the two rows land in different tables.
constexpr PassRow kPassRows[] = {
    {kEkDrvInput, false, kProbeSetEk4Input, 8, SizeLog::kShort},
    {kEkDrvBackLight, false, kProbeSetEk4Backlight, 8, SizeLog::kShort},
    {kEkDrvBlScale, false, kProbeSetSvBlScale, 8, SizeLog::kShort},
    {kEkDrvStravicness, false, kProbeSetEk4Stravicness, 8, SizeLog::kShort},
    {kEkDrvPowerEvent, false, kProbeSetDisplayPowerEvents, 1, SizeLog::kExpected},
    {kEkDrvBackLight, true, kProbeGetBackLight, 4, SizeLog::kExpected},
    {kEkDrvMaxBrightness, true, kProbeGetMaxBrightness, 4, SizeLog::kExpected},
    {kEkDrvBackLightEvent, false, kProbeSetDisplayBackLightEvent, 1, SizeLog::kExpectedUnsigned},
    {kEkDrvAttBlEvent, false, kProbeSetDisplayEkAttBlEvent, 1, SizeLog::kExpectedUnsigned},
    {kEkDrvEventType, true, kProbeGetDisplayEventType,
     static_cast<uint32_t>(sizeof(MivoDriverEventInfo)), SizeLog::kExpectedFirst},
};

// p is dereferenced here, which holds because Dispatch has already refused a null payload.
void LogBadSize(SizeLog log, const MivoProbePayload* p, uint32_t expected) {
  const size_t exp = expected;
  switch (log) {
    case SizeLog::kShort:
      MIVO_LOGE("invalid params sz %d %p\n", p->size, p->data);
      break;
    case SizeLog::kExpected:
      MIVO_LOGE("invalid params sz %d exp sz %zd param %p", p->size, exp, p->data);
      break;
    case SizeLog::kExpectedUnsigned:
      MIVO_LOGE("invalid params sz %u exp sz %zd param %p", p->size, exp, p->data);
      break;
    case SizeLog::kExpectedFirst:
      MIVO_LOGE("exp sz %zd act sz %d param %p", exp, p->size, p->data);
      break;
  }
}

}  // namespace

// A null probe is accepted at construction; Open, Close and Dispatch each answer -EINVAL for it
// later.
MivoEk4DrmDriverImp::MivoEk4DrmDriverImp(std::shared_ptr<MivoDriverProbeIntf> probe)
    : probe_(std::move(probe)) {
  FillTables();
}

MivoEk4DrmDriverImp::~MivoEk4DrmDriverImp() = default;

// Slots that are not assigned here keep the nullptr from their initializer, and Dispatch reports
// those as not implemented. A new parameter therefore needs a row in kPassRows or a line here.
void MivoEk4DrmDriverImp::FillTables() {
  FillPassThrough(std::make_index_sequence<std::size(kPassRows)>());
  auto& s = set_params_func_;
  s[kEkDrvInit] = &MivoEk4DrmDriverImp::Ek4Init;
  s[kEkDrvCfg] = &MivoEk4DrmDriverImp::Ek4Cfg;
  s[kEkDrvOff] = &MivoEk4DrmDriverImp::Ek4Off;
  s[kEkDrvCalibMode] = &MivoEk4DrmDriverImp::Ek4SetMode;
  s[kEkDrvMode] = &MivoEk4DrmDriverImp::Ek4SetMode;
  s[kEkRequestRoi] = &MivoEk4DrmDriverImp::Ek4SetRoi;
  s[kEkRequestCommit] = &MivoEk4DrmDriverImp::Ek4SetCommit;
  s[kEkDrvManualStrength] = &MivoEk4DrmDriverImp::Ek4SetManualStr;
  get_params_func_[kEkDrvDrmEventInfo] = &MivoEk4DrmDriverImp::Ek4GetDrmEventInfo;
}

// The fold expands to one assignment per row. Row 0 puts PassThrough<0> into
// set_params_func_[kEkDrvInput], and row 5, a get, puts PassThrough<5> into
// get_params_func_[kEkDrvBackLight].
template <size_t... I>
void MivoEk4DrmDriverImp::FillPassThrough(std::index_sequence<I...>) {
  (((kPassRows[I].get ? get_params_func_ : set_params_func_)[kPassRows[I].param] =
        &MivoEk4DrmDriverImp::PassThrough<I>),
   ...);
}

int MivoEk4DrmDriverImp::Open(MivoDisplayType display) {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  int ret = probe_->Open(display);
  if (ret != 0) MIVO_LOGE("Driver open failed ret %d", ret);
  return ret;
}

int MivoEk4DrmDriverImp::Close() {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  int ret = probe_->Close();
  if (ret != 0) MIVO_LOGE("Driver close failed ret %d", ret);
  return ret;
}

int MivoEk4DrmDriverImp::SetParams(MivoEkDriverParamType param, void* payload) {
  return Dispatch(set_params_func_, "set_params_func_", param, payload);
}

int MivoEk4DrmDriverImp::GetParams(MivoEkDriverParamType param, void* payload) {
  return Dispatch(get_params_func_, "get_params_func_", param, payload);
}

// The single gate in front of the handlers, which use probe_ and the payload without testing them
// again in most cases. Null is refused even for kEkDrvOff, whose handler ignores its payload, so
// callers have to pass some non-null pointer.
int MivoEk4DrmDriverImp::Dispatch(const HandlerTable& table, const char* table_name,
                                  MivoEkDriverParamType param, void* payload) {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  // The tables hold kEkDrvParamMax entries, so this test has to come before the lookup below.
  if (param >= kEkDrvParamMax || payload == nullptr) {
    MIVO_LOGE("Invalid payload or param type %d", param);
    return -EINVAL;
  }
  Handler handler = table[param];
  if (handler == nullptr) {
    MIVO_LOGE("%s not implemented for %d", table_name, param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

// The row is a template argument because a handler receives nothing but the payload and could not
// tell otherwise which parameter it serves. The caller's own record is forwarded, not a copy.
template <size_t I>
int MivoEk4DrmDriverImp::PassThrough(void* payload) {
  constexpr const PassRow& row = kPassRows[I];
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (row.probe == kProbeGetDisplayEventType) MIVO_LOGV(log_level_, "Get the display query Events");
  if (!MivoProbeHasData(p, row.size)) {
    LogBadSize(row.log, p, row.size);
    return -EINVAL;
  }
  return row.get ? probe_->GetParams(row.probe, p) : probe_->SetParams(row.probe, p);
}

// The record lives only for the duration of the call, while data is passed on by address: a local
// is passed for the mode, a member for the blocks that have to outlast the call.
int MivoEk4DrmDriverImp::SetProbe(MivoDriverProbeParamsType param, uint32_t size, void* data) {
  MivoProbePayload p{size, 0, data, nullptr};
  return probe_->SetParams(param, &p);
}

// The copy is taken before the probe call: after a failed call it already holds the
// new block, which the next write replaces.
int MivoEk4DrmDriverImp::WriteBlock(MivoDriverProbeParamsType param, void* payload, void* copy,
                                    uint32_t size) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, size)) {
    MIVO_LOGE("exp sz %zd act sz %d param %p", static_cast<size_t>(size), p->size, p->data);
    return -EINVAL;
  }
  // Both callers pass the sizeof of their destination as size, so the copy fills the member
  // exactly.
  memcpy(copy, p->data, size);
  return SetProbe(param, size, copy);
}

int MivoEk4DrmDriverImp::Ek4Init(void* payload) {
  return WriteBlock(kProbeSetEk4Init, payload, &init_copy_, sizeof(init_copy_));
}

int MivoEk4DrmDriverImp::Ek4Cfg(void* payload) {
  return WriteBlock(kProbeSetEk4Cfg, payload, &cfg_copy_, sizeof(cfg_copy_));
}

// Serves kEkDrvMode and kEkDrvCalibMode alike; both end as kProbeSetEk4Mode, so calibration
// chooses between the same two modes.
int MivoEk4DrmDriverImp::Ek4SetMode(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("exp sz %zd act sz %d param %p", sizeof(uint32_t), p->size, p->data);
    return -EINVAL;
  }
  uint32_t mode;
  // The value is copied out because a void pointer promises no alignment for a uint32_t read.
  memcpy(&mode, p->data, sizeof(mode));
  // Only auto and manual pass. The off mode is sent by Ek4Off, which does more than write the
  // mode.
  if (mode != kEk4ModeAutoStrength && mode != kEk4ModeManual) {
    MIVO_LOGE("Invalid EK4 mode %d", mode);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Set EK4 mode %s", mode == kEk4ModeAutoStrength ? "auto" : "manual");
  return SetProbe(kProbeSetEk4Mode, sizeof(mode), &mode);
}

// The payload goes to the probe unchecked and in the caller's format, and the answer is 0 whatever
// the probe returns.
int MivoEk4DrmDriverImp::Ek4SetRoi(void* payload) {
  MIVO_LOGV(log_level_, "Set ROI");
  probe_->SetParams(kProbeSetEk4Roi, payload);
  return 0;
}

// The probe hands the host eight bytes from the address it is given: the flag, then
// seven zero bytes of our own record rather than whatever follows the caller's byte.
int MivoEk4DrmDriverImp::SendCommit(uint8_t flag) {
  uint8_t record[kProbeCommitSize] = {flag};
  return probe_->SetParams(kProbeSetCommit, record);
}

// Here the payload is the flag byte itself, not a MivoProbePayload, and just that one byte is
// read. The probe's result does not reach the caller.
int MivoEk4DrmDriverImp::Ek4SetCommit(void* payload) {
  MIVO_LOGV(log_level_, "Set commit");
  SendCommit(*static_cast<const uint8_t*>(payload));
  return 0;
}

int MivoEk4DrmDriverImp::Ek4GetDrmEventInfo(void* payload) {
  return probe_->GetParams(kProbeGetDisplayDrmEventInfo, payload);
}

// The payload is two raw uint32_t values rather than a MivoProbePayload. No size comes with it, so
// the caller must supply 8 readable bytes.
int MivoEk4DrmDriverImp::Ek4SetManualStr(void* payload) {
  if (payload == nullptr) {
    MIVO_LOGE("invalid payload");
    return -EINVAL;
  }
  memcpy(manual_strength_copy_, payload, sizeof(manual_strength_copy_));
  return SetProbe(kProbeSetEk4ManualStr, sizeof(manual_strength_copy_), manual_strength_copy_);
}

// Every step runs whatever the steps before it answered; the mode write decides the
// result. The driver's own copies stay for the next enable.
int MivoEk4DrmDriverImp::Ek4Off(void*) {
  SendCommit(0);
  constexpr MivoDriverProbeParamsType kCleared[] = {
      kProbeSetEk4Init,      kProbeSetEk4Cfg, kProbeSetEk4Input,       kProbeSetEk4Backlight,
      kProbeSetEk4ManualStr, kProbeSetEk4Roi, kProbeSetEk4Stravicness,
  };
  // These calls bypass SetProbe because the probe must receive a null payload itself, not a record
  // holding a null data pointer.
  for (MivoDriverProbeParamsType param : kCleared) probe_->SetParams(param, nullptr);
  uint32_t off = kEk4ModeOff;
  // The mode goes last, after the commit flag and the cleared parameters, and its result is the
  // one returned.
  return SetProbe(kProbeSetEk4Mode, sizeof(off), &off);
}
