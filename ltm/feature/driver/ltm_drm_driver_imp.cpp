/*
 * Forwards LTM driver parameters to a probe. SetParams and GetParams check the probe, the
 * parameter and the payload, then jump through a table of member handlers that the constructor
 * fills. Simple parameters are checked against a size in kPassOn and sent on with the caller's own
 * payload, while init, configuration, tone curves and PCC are first copied into member records, so
 * the address the probe receives outlives the call. Close drops the probe, after which these entry
 * points return -EINVAL.
 */
#include "ltm/feature/driver/ltm_drm_driver_imp.h"

#include <cerrno>
#include <cstring>

#define MIVO_LOG_CLASS "LtmDrmDriver"

using namespace LTMDRIVER;

namespace {

// What each parameter becomes at the probe, and for the pass-on ones the in size
// it must carry (0: any size, the probe checks). The rows of parameters with a
// handler of their own only name the probe parameter that handler sends.
struct PassOnRow {
  MivoDriverProbeParamsType probe;
  uint32_t size;
};

// Rows are found by position, so their order must follow LtmDriverParamType; a row out of place
// would send a parameter to the wrong probe call. Sizes are compared for equality: kNoiseThresh
// needs exactly 4, the event switches exactly 1.
constexpr PassOnRow kPassOn[kLtmDrvParamMax] = {
    /* kInit */ {kProbeSetLtmInit, 0},
    /* kCfg */ {kProbeSetLtmCfg, 0},
    /* kNoiseThresh */ {kProbeSetLtmNoiseThresh, sizeof(uint32_t)},
    /* kLtmDrvQueueBuffer */ {kProbeLtmQueueBuffer, 0},
    /* kLtmDrvHistCtrl */ {kProbeSetLtmHistCtrl, sizeof(uint32_t)},
    /* kLtmDrvVlut */ {kProbeSetLtmVlut, 0},
    /* kLtmDrvBufferUva */ {kProbeGetLtmBufferInfo, 0},
    /* kLtmDrvHistEvent */ {kProbeSetLtmHistEvent, 1},
    /* kLtmDrvWbPbEvent */ {kProbeSetLtmWbPbEvent, 1},
    /* kLtmDrvDrmEventInfo */ {kProbeGetDisplayDrmEventInfo, 0},
    /* kBacklightScale */ {kProbeSetSvBlScale, sizeof(uint64_t)},
    /* kLtmDrvEventType */ {kProbeGetDisplayEventType, sizeof(MivoDriverEventInfo)},
    /* kLtmDrvBackLightEvent */ {kProbeSetDisplayBackLightEvent, 1},
    /* kLtmDrvPowerEvent */ {kProbeSetDisplayPowerEvents, 1},
    /* kLtmDrvBackLight */ {kProbeGetBackLight, sizeof(uint32_t)},
    /* kLtmDrvMaxBackLight */ {kProbeGetMaxBrightness, sizeof(uint32_t)},
    /* kLtmDrvDisplayInfo */ {kProbeGetDisplayInfo, 0},
    /* kLtmDrvVersion */ {kProbeGetLtmVersion, 0},
    /* kLtmDrvHistOffEvent */ {kProbeSetLtmHistOffEvent, 1},
    /* kLtmDrePcc */ {kProbeSetLtmPcc, 0},
};

constexpr uint32_t kVlutLutCount = 1;  // in size of kLtmDrvVlut: one set of curves

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "tone curves are packed by copying bytes into little-endian words");

}  // namespace

// Packs entries four to a word, the first in the low byte: 1, 2, 3, 4 become 0x04030201. The last
// entry is assigned as a whole word, so the three bytes above it are zero. curves must hold
// kLtmVlutCurves runs of kLtmVlutEntries bytes, one after another.
void MivoLtmPackVlut(const uint8_t* curves, LtmVlutRecord* record) {
  for (uint32_t r = 0; r < kLtmVlutCurves; r++) {
    const uint8_t* src = curves + r * kLtmVlutEntries;
    uint32_t* row = record->rows[r];
    memcpy(row, src, kLtmVlutEntries - 1);
    row[kLtmVlutRowWords - 1] = src[kLtmVlutEntries - 1];
  }
}

LtmDrmDriverImp::LtmDrmDriverImp(std::shared_ptr<MivoDriverProbeIntf> probe)
    : probe_(std::move(probe)) {
  // The record carries its own size, set once here; SetDrePcc later changes only the enable flag
  // and the coefficients.
  pcc_record_.size = sizeof(LtmPccRecord);
  pcc_record_.enable = 0;
  FillTables();
}

LtmDrmDriverImp::~LtmDrmDriverImp() = default;

// Registers handlers by direction: kCfg can be set and read, kLtmDrvVlut only set. SetParams and
// GetParams refuse a parameter whose slot is null. The template argument must equal the slot's
// index, since it selects the kPassOn row.
void LtmDrmDriverImp::FillTables() {
  auto& set = set_params_func_;
  auto& get = get_params_func_;
  set[kInit] = &LtmDrmDriverImp::SetInit;
  set[kCfg] = &LtmDrmDriverImp::SetCfg;
  get[kCfg] = &LtmDrmDriverImp::GetCfg;
  set[kNoiseThresh] = &LtmDrmDriverImp::SetPassOn<kNoiseThresh>;
  set[kLtmDrvQueueBuffer] = &LtmDrmDriverImp::QueueBuffer;
  set[kLtmDrvHistCtrl] = &LtmDrmDriverImp::SetHistCtrl;
  set[kLtmDrvVlut] = &LtmDrmDriverImp::SetVlut;
  get[kLtmDrvBufferUva] = &LtmDrmDriverImp::GetBufferUva;
  set[kLtmDrvHistEvent] = &LtmDrmDriverImp::SetPassOn<kLtmDrvHistEvent>;
  set[kLtmDrvWbPbEvent] = &LtmDrmDriverImp::SetPassOn<kLtmDrvWbPbEvent>;
  get[kLtmDrvDrmEventInfo] = &LtmDrmDriverImp::GetPassOn<kLtmDrvDrmEventInfo>;
  set[kBacklightScale] = &LtmDrmDriverImp::SetPassOn<kBacklightScale>;
  get[kLtmDrvEventType] = &LtmDrmDriverImp::GetPassOn<kLtmDrvEventType>;
  set[kLtmDrvBackLightEvent] = &LtmDrmDriverImp::SetPassOn<kLtmDrvBackLightEvent>;
  set[kLtmDrvPowerEvent] = &LtmDrmDriverImp::SetPassOn<kLtmDrvPowerEvent>;
  get[kLtmDrvBackLight] = &LtmDrmDriverImp::GetPassOn<kLtmDrvBackLight>;
  get[kLtmDrvMaxBackLight] = &LtmDrmDriverImp::GetPassOn<kLtmDrvMaxBackLight>;
  get[kLtmDrvDisplayInfo] = &LtmDrmDriverImp::GetPassOn<kLtmDrvDisplayInfo>;
  get[kLtmDrvVersion] = &LtmDrmDriverImp::GetVersion;
  set[kLtmDrvHistOffEvent] = &LtmDrmDriverImp::SetPassOn<kLtmDrvHistOffEvent>;
  set[kLtmDrePcc] = &LtmDrmDriverImp::SetDrePcc;
}

bool LtmDrmDriverImp::HasProbe() const {
  if (probe_ != nullptr) return true;
  MIVO_LOGE("Invalid driver interface");
  return false;
}

int LtmDrmDriverImp::Open(MivoDisplayType display) {
  if (!HasProbe()) return -EINVAL;
  int ret = probe_->Open(display);
  if (ret != 0) MIVO_LOGE("Driver open failed ret %d", ret);
  return ret;
}

int LtmDrmDriverImp::Close() {
  if (!HasProbe()) return -EINVAL;
  int ret = probe_->Close();
  if (ret != 0) MIVO_LOGE("Driver close failed ret %d", ret);
  // The probe is released even when its close failed, so a second Close does not retry but returns
  // -EINVAL.
  probe_.reset();
  return ret;
}

// Handlers rely on the checks made here and use probe_ and payload without testing them again. To
// pass "no data", a caller gives a payload whose data is null, not a null payload.
int LtmDrmDriverImp::SetParams(LtmDriverParamType param, void* payload) {
  if (!HasProbe()) return -EINVAL;
  if (param >= kLtmDrvParamMax || payload == nullptr) {
    MIVO_LOGE("Invalid payload or param type %d", param);
    return -EINVAL;
  }
  Handler handler = set_params_func_[param];
  if (handler == nullptr) {
    MIVO_LOGE("set_params_func_ not implemented for %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

int LtmDrmDriverImp::GetParams(LtmDriverParamType param, void* payload) {
  if (!HasProbe()) return -EINVAL;
  // The range test has to precede the table lookup, which uses param as an index.
  if (param >= kLtmDrvParamMax || payload == nullptr) {
    MIVO_LOGE("Invalid payload or param type %d", param);
    return -EINVAL;
  }
  Handler handler = get_params_func_[param];
  if (handler == nullptr) {
    MIVO_LOGE("get_params_func_ not implemented for %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

// Null data fails even when the size matches, so handlers that accept null data must deal with it
// before calling this. signed_size changes only how the size is printed.
bool LtmDrmDriverImp::SizeIs(const MivoProbePayload* p, uint32_t size, bool signed_size) const {
  if (p->data != nullptr && p->size == size) return true;
  if (signed_size)
    MIVO_LOGE("invalid params sz %d exp sz %zd param %p", static_cast<int>(p->size),
              static_cast<size_t>(size), p->data);
  else
    MIVO_LOGE("invalid params sz %u exp sz %zd param %p", p->size, static_cast<size_t>(size),
              p->data);
  return false;
}

template <LtmDriverParamType P>
int LtmDrmDriverImp::SetPassOn(void* payload) {
  constexpr PassOnRow row = kPassOn[P];
  // A row size of 0 skips the check, so even null data reaches the probe. The payload is forwarded
  // as it is, without a copy.
  if (row.size != 0 && !SizeIs(static_cast<MivoProbePayload*>(payload), row.size)) return -EINVAL;
  return probe_->SetParams(row.probe, payload);
}

// The backlight readings word their size line with a signed size.
template <LtmDriverParamType P>
int LtmDrmDriverImp::GetPassOn(void* payload) {
  constexpr PassOnRow row = kPassOn[P];
  constexpr bool kSignedSize = P == kLtmDrvBackLight || P == kLtmDrvMaxBackLight;
  // For a row of size 0, such as kLtmDrvDisplayInfo, the payload goes on without being read here.
  if (row.size != 0 && !SizeIs(static_cast<MivoProbePayload*>(payload), row.size, kSignedSize))
    return -EINVAL;
  return probe_->GetParams(row.probe, payload);
}

// The payload is the caller's u32, which the probe overwrites.
int LtmDrmDriverImp::GetVersion(void* payload) {
  // SizeIs cannot be used, as it would read the caller's u32 as a MivoProbePayload.
  return probe_->GetParams(kProbeGetLtmVersion, payload);
}

int LtmDrmDriverImp::SetInit(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  // Null data is passed on as a null payload, and init_record_ keeps its last contents.
  if (p->data == nullptr) return probe_->SetParams(kProbeSetLtmInit, nullptr);
  if (!SizeIs(p, sizeof(init_record_))) return -EINVAL;
  memcpy(&init_record_, p->data, sizeof(init_record_));
  // Only this small header is local; its data pointer refers to the member record, which stays in
  // place after the return.
  MivoProbePayload out{sizeof(init_record_), 0, &init_record_, nullptr};
  return probe_->SetParams(kProbeSetLtmInit, &out);
}

int LtmDrmDriverImp::SetCfg(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->data == nullptr) return probe_->SetParams(kProbeSetLtmCfg, nullptr);
  if (!SizeIs(p, sizeof(cfg_record_))) return -EINVAL;
  // GetCfg answers from this copy and not from the probe. A call with null data returns earlier
  // and leaves the copy alone, so GetCfg then still reports the last configuration copied here.
  memcpy(&cfg_record_, p->data, sizeof(cfg_record_));
  MivoProbePayload out{sizeof(cfg_record_), 0, &cfg_record_, nullptr};
  return probe_->SetParams(kProbeSetLtmCfg, &out);
}

int LtmDrmDriverImp::GetCfg(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!SizeIs(p, sizeof(cfg_record_))) return -EINVAL;
  memcpy(p->data, &cfg_record_, sizeof(cfg_record_));
  const LtmCfgRecord& c = cfg_record_;
  MIVO_LOGV(log_level_, "get current cfg %u %u %u %u %u %u", c.x, c.y, c.width, c.height,
            c.in_alpha, c.out_alpha);
  return 0;
}

int LtmDrmDriverImp::SetHistCtrl(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!SizeIs(p, sizeof(uint32_t))) return -EINVAL;
  uint32_t mode = 0;
  // Copied rather than read through a cast pointer, so data needs no particular alignment.
  memcpy(&mode, p->data, sizeof(mode));
  // Only 0 and 1 go on to the probe.
  if (mode >= 2) {
    MIVO_LOGE("invalid mode for LTM hist ctrl %d", mode);
    return -EINVAL;
  }
  return probe_->SetParams(kProbeSetLtmHistCtrl, payload);
}

// The host keeps the address of the record it is given; with four records in turn,
// one handed over is not rewritten before three further writes.
int LtmDrmDriverImp::SetVlut(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->data == nullptr) return probe_->SetParams(kProbeSetLtmVlut, nullptr);
  // The size counts sets of curves, not bytes, so the caller must supply the full set that
  // MivoLtmPackVlut reads.
  if (!SizeIs(p, kVlutLutCount)) return -EINVAL;
  LtmVlutRecord& record = vlut_records_[vlut_index_];
  MivoLtmPackVlut(static_cast<const uint8_t*>(p->data), &record);
  // Moves on before the probe is called, so a send that fails uses up its record too. The index
  // runs 0, 1, 2, 3 and back to 0; calls with null data do not advance it.
  vlut_index_ = (vlut_index_ + 1) % kVlutBuffers;
  MivoProbePayload out{sizeof(record), 0, &record, nullptr};
  return probe_->SetParams(kProbeSetLtmVlut, &out);
}

int LtmDrmDriverImp::SetDrePcc(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  // Checked by hand because SizeIs refuses null data, which is valid here. The size must be right
  // even when data is null.
  if (p->size != sizeof(MivoPccCoeff)) {
    MIVO_LOGE("invalid params sz %u exp sz %zd param %p", p->size, sizeof(MivoPccCoeff), p->data);
    return -EINVAL;
  }
  // Null data switches the correction off by sending the full record with enable 0, where the
  // other setters send a null payload. The coefficients of the previous call stay in the record.
  pcc_record_.enable = p->data != nullptr ? 1 : 0;
  if (p->data != nullptr) memcpy(&pcc_record_.coeff, p->data, sizeof(MivoPccCoeff));
  MivoProbePayload out{sizeof(pcc_record_), 0, &pcc_record_, nullptr};
  return probe_->SetParams(kProbeSetLtmPcc, &out);
}
