/*
 * Carries out the Kiv feature's set and get requests by calling a display driver probe. Both
 * request paths meet in Dispatch, which checks the probe, the type and the payload and then calls
 * the member function that the set or get table holds for that type. The handlers reach the probe
 * through ProbeSet and ProbeGet, so Dispatch's probe check covers them. Two flags steer them:
 * SetHistogramCtrl records in hist_enabled_ the last switch the probe took from it, and suspended_
 * makes the histogram, backlight scale and LUT requests return 0 without touching the probe.
 */
#include "kiv/driver/kiv_drm_driver.h"

#include <cutils/properties.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mivo_driver_probe_drm.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "KivDrmDriver"

// The tables are filled here rather than in Open, so a request finds its handler even before Open.
// A null probe is accepted and shows up as -EINVAL from the later calls.
KivDrmDriver::KivDrmDriver(std::shared_ptr<MivoDriverProbeIntf> probe) : probe_(std::move(probe)) {
  FillTables();
}

KivDrmDriver::~KivDrmDriver() {
  for (auto& slot : set_params_func_) slot = nullptr;
  for (auto& slot : get_params_func_) slot = nullptr;
  // Skipped after an explicit Close, which has already reset probe_ and would log an error here.
  // The qualified name fits what a virtual call does in a destructor: it stays in this class.
  if (probe_) KivDrmDriver::Close();
}

// One enum indexes both tables, and a type missing from a table keeps the null set by the member
// initializer. kKivDrvLut, for example, has a setter only, so GetParams with it ends in Dispatch's
// not-implemented branch with -EINVAL. A new type needs its entry here to be reachable.
void KivDrmDriver::FillTables() {
  auto& s = set_params_func_;
  s[kKivDrvStartHistogram] = &KivDrmDriver::KivStartHistogram;
  s[kKivDrvStopHistogram] = &KivDrmDriver::KivStopHistogram;
  s[kKivDrvBackLightScale] = &KivDrmDriver::KivSetBackLightScale;
  s[kKivDrvLut] = &KivDrmDriver::KivUpdateLut;
  s[kKivDrvPowerEvent] = &KivDrmDriver::KivSetPowerEvent;
  s[kKivDrvBackLightEvent] = &KivDrmDriver::KivSetBackLightEvent;
  s[kKivDrvHistEvent] = &KivDrmDriver::KivSetHistEvent;
  s[kKivDrvSuspend] = &KivDrmDriver::KivSetSuspend;
  s[kKivDrvResume] = &KivDrmDriver::KivSetResume;
  s[kKivDrvDisableProps] = &KivDrmDriver::KivDisableProp;
  auto& g = get_params_func_;
  g[kKivDrvHistogram] = &KivDrmDriver::KivGetHistogram;
  g[kKivDrvEventType] = &KivDrmDriver::KivQueryEventType;
  g[kKivDrvBackLight] = &KivDrmDriver::KivGetBacklight;
  g[kKivDrvHwInfo] = &KivDrmDriver::KivGetHwInfo;
  g[kKivDrvDrmEventInfo] = &KivDrmDriver::KivGetDrmEventInfo;
}

int KivDrmDriver::Open(MivoDisplayType display) {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  int ret = probe_->Open(display);
  if (ret != 0) {
    MIVO_LOGE("Driver open failed ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "successfully opened KIV driver interface");
  return 0;
}

int KivDrmDriver::SetParams(MivoKivDriverParamType type, void* payload) {
  return Dispatch(set_params_func_, "set_params_func_", type, payload);
}

int KivDrmDriver::GetParams(MivoKivDriverParamType type, void* payload) {
  return Dispatch(get_params_func_, "get_params_func_", type, payload);
}

int KivDrmDriver::Dispatch(const Handler* table, const char* table_name,
                           MivoKivDriverParamType type, void* payload) {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  // The range check has to come before the table lookup below. Null is refused for all types, even
  // for start, stop, suspend, resume and disable, whose handlers ignore the pointer, so their
  // callers must still pass a non-null one; in return no handler tests payload itself for null.
  if (type >= kKivDrvParamMax || payload == nullptr) {
    MIVO_LOGE("Invalid payload or param type %d", type);
    return -EINVAL;
  }
  Handler handler = table[type];
  if (handler == nullptr) {
    MIVO_LOGE("%s not implemented for %d", table_name, type);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

// A second Close finds no probe and answers -EINVAL, as every later call does.
int KivDrmDriver::Close() {
  if (!probe_) {
    MIVO_LOGE("Invalid driver interface");
    return -EINVAL;
  }
  int ret = probe_->Close();
  if (ret != 0) MIVO_LOGE("Driver close failed ret %d", ret);
  // Released even when the probe's close failed: this object gives up its share, and the error is
  // reported once through ret.
  probe_.reset();
  return ret;
}

// The probe's "not allowed" is quiet.
void KivDrmDriver::KivErrorPrint(const char* name, int result) const {
  if (result == 0) return;
  if (result == kMivoNotConfigured)
    MIVO_LOGV(log_level_, "Param %s failed, ret %d", name, result);
  else
    MIVO_LOGE("Param %s failed, ret %d", name, result);
}

int KivDrmDriver::ProbeSet(MivoDriverProbeParamsType param, void* payload) {
  return probe_->SetParams(param, payload);
}

int KivDrmDriver::ProbeGet(MivoDriverProbeParamsType param, void* payload) {
  return probe_->GetParams(param, payload);
}

int KivDrmDriver::ProbeSetU32(MivoDriverProbeParamsType param, uint32_t value) {
  MivoProbePayload p{sizeof(value), 0, &value, nullptr};
  return ProbeSet(param, &p);
}

// The answer comes back through the data pointer, not through the payload's out field, so *value
// keeps its old content if the probe writes nothing.
int KivDrmDriver::ProbeGetU32(MivoDriverProbeParamsType param, uint32_t* value) {
  MivoProbePayload p{sizeof(*value), 0, value, nullptr};
  return ProbeGet(param, &p);
}

// ---- Histogram collection and read --------------------------------------------------

int KivDrmDriver::SetHistogramCtrl(bool on) {
  int ret = ProbeSetU32(kProbeSetHistogramCtrl, on ? kKivHistOn : kKivHistOff);
  KivErrorPrint("kProbeSetHistogramCtrl", ret);
  // The flag moves only when the probe accepted the switch. After a failed start it stays false,
  // so the next start request tries again instead of being answered as already enabled.
  if (ret == 0) hist_enabled_ = on;
  return ret;
}

// A start skipped by suspend is not remembered: KivSetResume only clears the flag, so the caller
// has to ask again after resuming.
int KivDrmDriver::KivStartHistogram(void*) {
  if (suspended_) {
    MIVO_LOGV(log_level_, "Device suspend, no need to start histogram");
    return 0;
  }
  if (hist_enabled_) {
    MIVO_LOGV(log_level_, "Histogram already enabled!");
    return 0;
  }
  return SetHistogramCtrl(true);
}

int KivDrmDriver::KivStopHistogram(void*) {
  if (suspended_) {
    MIVO_LOGV(log_level_, "Device suspend, no need to stop histogram");
    return 0;
  }
  if (!hist_enabled_) {
    MIVO_LOGV(log_level_, "Histogram already disabled!");
    return 0;
  }
  return SetHistogramCtrl(false);
}

// Every read that reaches the display re-arms the histogram interrupt, whatever it
// gave, so the next frame's histogram still comes.
int KivDrmDriver::KivGetHistogram(void* payload) {
  // This 0 leaves the caller's buffer as it was, so during suspend success does not mean fresh
  // bins.
  if (suspended_) {
    MIVO_LOGV(log_level_, "Device suspend, no need to read histogram");
    return 0;
  }
  int ret = ReadHistogram(*static_cast<MivoKivHistRead*>(payload));
  MivoProbePayload unused{};
  int rearm = ProbeSet(kProbeSetHistogramIrq, &unused);
  KivErrorPrint("kProbeSetHistogramIrq", rearm);
  return ret;
}

int KivDrmDriver::ReadHistogram(MivoKivHistRead& read) {
  if (!hist_enabled_) {
    MIVO_LOGV(log_level_, "Histogram is not enabled!");
    return kMivoNotConfigured;
  }
  // The copy below writes kKivHwHistBins words whatever the caller declared, so the buffer must be
  // announced with exactly that many bins.
  if (read.bins != kKivHwHistBins || read.histogram == nullptr) {
    MIVO_LOGV(log_level_, "Histogram data length mismatch!");
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "KivGetHistogram");
  // blob_id goes in as the data, and the probe answers with a pointer and a size in out and
  // out_size, which is why both are checked even after a successful return.
  MivoProbePayload p{sizeof(read.blob_id), 0, &read.blob_id, nullptr};
  int ret = ProbeGet(kProbeGetHistogramData, &p);
  if (ret != 0) {
    KivErrorPrint("kProbeGetHistogramData", ret);
    return ret;
  }
  if (p.out == nullptr || p.out_size != kKivBlobSize) {
    MIVO_LOGE("Invalid outparams %p, outsize %d, expected size %zd", p.out, p.out_size,
              kKivBlobSize);
    return -EINVAL;
  }
  memcpy(read.histogram, static_cast<const uint8_t*>(p.out) + kKivBlobHeaderSize,
         kKivHwHistBins * sizeof(uint32_t));
  return 0;
}

// ---- Backlight scale and LUT -------------------------------------------------------

int KivDrmDriver::KivSetBackLightScale(void* payload) {
  if (suspended_) {
    MIVO_LOGV(log_level_, "Device suspend, no need to set backlight scale");
    return 0;
  }
  uint32_t scale = *static_cast<const uint32_t*>(payload);
  MIVO_LOGV(log_level_, "KivSetBackLightScale, scale = %d", scale);
  return ProbeSetU32(kProbeSetBacklightScale, scale);
}

int KivDrmDriver::KivUpdateLut(void* payload) {
  if (suspended_) {
    MIVO_LOGV(log_level_, "Device suspend, no need to update LUT");
    return 0;
  }
  const auto* lut = static_cast<const MivoKivLutData*>(payload);
  // Checked before length and lut, so a request to disable may leave both unset. A null payload is
  // the form that turns the LUT off, here and in KivDisableProp.
  if (lut->disable) {
    MIVO_LOGV(log_level_, "LUT data is disabled");
    return ProbeSet(kProbeUpdateLut, nullptr);
  }
  if (lut->length != kKivHwLutSize || lut->lut == nullptr) {
    MIVO_LOGE("invalid LUT len %d", lut->length);
    return -EINVAL;
  }
  // The header stays as it was made, zero: only the entries change from frame to frame.
  memcpy(lut_blob_ + kKivBlobHeaderSize, lut->lut, kKivHwLutSize * sizeof(uint32_t));
  MIVO_LOGV(log_level_, "KivUpdateLut");
  MivoProbePayload p{static_cast<uint32_t>(sizeof(lut_blob_)), 0, lut_blob_, nullptr};
  return ProbeSet(kProbeUpdateLut, &p);
}

// ---- Events, backlight, hardware ---------------------------------------------------

int KivDrmDriver::KivQueryEventType(void* payload) {
  MIVO_LOGV(log_level_, "KivQueryEventType");
  // The caller passes a ready probe payload here, not a plain value. Its size must match
  // MivoDriverEventInfo, since SetupPollFd reads the answer from that struct. Suspend is not
  // consulted, so the poll can be set up during it.
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->size != sizeof(MivoDriverEventInfo) || p->data == nullptr) {
    MIVO_LOGE("exp sz %zd act sz %d param %p", sizeof(MivoDriverEventInfo), p->size, p->data);
    return -EINVAL;
  }
  return ProbeGet(kProbeGetDisplayEventType, p);
}

int KivDrmDriver::KivGetBacklight(void* payload) {
  return ProbeGetU32(kProbeGetBackLight, static_cast<uint32_t*>(payload));
}

int KivDrmDriver::KivGetDrmEventInfo(void* payload) {
  MIVO_LOGV(log_level_, "KivGetDrmEventInfo");
  return ProbeGet(kProbeGetDisplayDrmEventInfo, payload);
}

// Shared by the power, backlight and histogram switches, whose payload carries one bool.
// suspended_ is not looked at, so event delivery can be switched while the device is suspended.
int KivDrmDriver::SetEvent(MivoDriverProbeParamsType param, void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->size != sizeof(bool) || p->data == nullptr) {
    MIVO_LOGE("invalid params sz %u exp sz %zd param %p", p->size, sizeof(bool), p->data);
    return -EINVAL;
  }
  return ProbeSet(param, p);
}

int KivDrmDriver::KivSetPowerEvent(void* payload) {
  MIVO_LOGV(log_level_, "KivSetPowerEvent");
  return SetEvent(kProbeSetDisplayPowerEvents, payload);
}

int KivDrmDriver::KivSetBackLightEvent(void* payload) {
  MIVO_LOGV(log_level_, "KivSetBackLightEvent");
  return SetEvent(kProbeSetDisplayBackLightEvent, payload);
}

int KivDrmDriver::KivSetHistEvent(void* payload) {
  MIVO_LOGV(log_level_, "KivSetHistEvent");
  return SetEvent(kProbeSetDisplayHistEvent, payload);
}

// Only the flag changes: the probe is not told, and hist_enabled_ keeps its value across suspend
// and resume.
int KivDrmDriver::KivSetSuspend(void*) {
  suspended_ = true;
  return 0;
}

int KivDrmDriver::KivSetResume(void*) {
  suspended_ = false;
  return 0;
}

int KivDrmDriver::KivGetHwInfo(void* payload) {
  uint32_t display = kMivoDisplayMax;
  int ret = ProbeGetU32(kProbeGetDisplayIndexType, &display);
  if (ret != 0) {
    MIVO_LOGE("Failed to get display type, ret = %d", ret);
    return ret;
  }
  auto* hw = static_cast<MivoKivHwInfo*>(payload);
  hw->hist_bins = kKivHwHistBins;
  hw->components = kKivHwComponents;
  hw->lut_size = kKivHwLutSize;
  hw->lut_bit_depth = kKivHwLutBitDepth;
  hw->panel_type = kKivPanelTypeLcd;
  hw->display_type = display;
  if (display == kMivoDisplayPrimary || display == kMivoDisplaySecondary) {
    // The property is asked only for the primary and secondary display; others stay LCD. With a
    // null default an unset property gives length 0, so LCD also holds there, and only a number
    // equal to kKivPanelTypeOled changes it.
    char value[PROPERTY_VALUE_MAX];
    if (property_get("ro.vendor.display.paneltype", value, nullptr) > 0 &&
        atoi(value) == static_cast<int>(kKivPanelTypeOled))
      hw->panel_type = kKivPanelTypeOled;
  }
  ret = ProbeGetU32(kProbeGetMaxBrightness, &hw->max_brightness);
  // Unlike the display type, brightness is not required: its failure is logged and the call still
  // returns 0.
  if (ret != 0) MIVO_LOGE("failed to get max brightness, ret %d", ret);
  MIVO_LOGV(log_level_,
            "KIV hw info: hist bins %d components %d lut size %d lut bit depth %d max "
            "brightness %d",
            hw->hist_bins, hw->components, hw->lut_size, hw->lut_bit_depth, hw->max_brightness);
  return 0;
}

// Collection off, LUT off, full backlight: each attempted whatever the one before gave.
int KivDrmDriver::KivDisableProp(void*) {
  // suspended_ is not consulted, so this reset reaches the probe even during suspend.
  MIVO_LOGV(log_level_, "Kiv disable properties");
  int ret = ProbeSetU32(kProbeSetHistogramCtrl, kKivHistOff);
  if (ret != 0) MIVO_LOGE("failed to disable histogram property, ret %d", ret);
  ret = ProbeSet(kProbeUpdateLut, nullptr);
  if (ret != 0) MIVO_LOGE("failed to disable LUT property, ret %d", ret);
  ret = ProbeSetU32(kProbeSetBacklightScale, kKivFullBacklightScale);
  if (ret != 0) MIVO_LOGE("failed to set max backlight scale, ret %d", ret);
  return ret;
}
