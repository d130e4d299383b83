#pragma once

// What both driver probes do the same way: they own a DRM descriptor (histogram blobs
// and private events) and the open sysfs brightness file, and answer the same
// getters from them. Each probe logs these under its own class name. The getters sit
// in the probes' dispatch tables as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mivo_dispatch_rows.h"
#include "mivo_driver_drm_imp_unique.h"
#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_log.h"
#include "mivo_types.h"

// True when the payload carries exactly `size` bytes of data.
inline bool MivoProbeHasData(const MivoProbePayload* payload, uint32_t size) {
  return payload != nullptr && payload->data != nullptr && payload->size == size;
}

class MivoDriverDrmImpBase : public MivoDriverProbeIntf {
 public:
  // What a probe answers for each MivoDriverEvent in kProbeGetDisplayEventType, in
  // the events' order: power, backlight, Ek attenuated backlight, vsync, histogram,
  // LTM histogram, LTM write-back, LTM histogram off.
  enum EventSource : uint8_t { kSourceNone, kSourceDrmFd, kSourceInvalid };
  using EventSources = EventSource[kDrvEventMax];

  MivoDriverDrmImpBase(const MivoDriverDrmImpBase&) = delete;
  MivoDriverDrmImpBase& operator=(const MivoDriverDrmImpBase&) = delete;

 protected:
  // sources outlives the probe; ltm_hist_event: kDrmEventLtmHist passes
  // kProbeGetDisplayDrmEventInfo besides the four display events.
  MivoDriverDrmImpBase(const char* log_class, const EventSources& sources, bool ltm_hist_event);

  using SharedGetter = int (MivoDriverDrmImpBase::*)(void*);
  // The getter both probes answer param with, or nullptr.
  static SharedGetter FindSharedGetter(MivoDriverProbeParamsType param);

  // Opens bl_base_path_ + "brightness" (under MIVO_ROOT) into bl_fd_; 0 or -errno.
  int OpenBacklight();

  int GetDriverType(void* payload);
  int GetBackLight(void* payload);
  int GetMaxBrightness(void* payload);
  int GetDisplayIndexType(void* payload);
  int GetDisplayEventType(void* payload);
  int GetDisplayDrmEventInfo(void* payload);
  int GetHistogramData(void* payload);

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  MivoUniqueFd drm_fd_;
  MivoUniqueFd bl_fd_;
  uint32_t display_type_ = kMivoDisplayMax;
  std::string bl_base_path_;
  // The last histogram read, copied in by the driver: a frame allocates nothing.
  alignas(uint64_t) uint8_t hist_data_[kDrmHistogramBlobSize] = {};
  // The host-backed probe names the display in its histogram read line.
  bool hist_log_display_ = false;

 private:
  bool PassesEventInfo(uint32_t type) const;
  int ReadHistogramBlob(uint32_t blob_id, uint32_t* length);
  bool HasU32(const MivoProbePayload* p) const;

  const char* log_class_;
  const EventSources& sources_;
  bool ltm_hist_event_;
};
