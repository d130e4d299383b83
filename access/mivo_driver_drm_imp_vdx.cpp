/*
 * Serves the probe interface by sending version, display and feature requests to a host through
 * prop_intf_, while events, histogram blobs and brightness use local descriptors. SetParams and
 * GetParams check their arguments, find a member handler for the parameter and run it; getters not
 * listed here fall back to those of the base class. Open acquires the DRM descriptor and the
 * brightness file and records the display last, and Close returns the probe to its closed state.
 * Requests answered by the host alone need prop_intf_ but not a prior Open.
 */
#include "mivo_driver_drm_imp_vdx.h"

#include <xf86drm.h>

#include <cerrno>
#include <cstdint>

#include "mivo_driver_probe_drm.h"

#define MIVO_LOG_CLASS "MivoDrmDriverProbeVDX"

namespace {

using Probe = MivoDriverDrmImpBase;

// Vsync, histogram and LTM histogram arrive on the DRM descriptor; the host delivers
// no other kind to the service.
constexpr Probe::EventSources kEventSources = {
    Probe::kSourceNone,  Probe::kSourceNone,  Probe::kSourceNone, Probe::kSourceDrmFd,
    Probe::kSourceDrmFd, Probe::kSourceDrmFd, Probe::kSourceNone, Probe::kSourceNone};

// Hardware version 3 maps to kProbeEkVersion1 and 4 to kProbeEkVersion2. Other values, including
// the 0 that GetEkVersion passes after a failed request, give unknown.
uint32_t EkVersionOf(uint32_t hardware_version) {
  if (hardware_version == 3) return kProbeEkVersion1;
  if (hardware_version == 4) return kProbeEkVersion2;
  return kProbeEkVersionUnknown;
}

}  // namespace

// A null intf is accepted here and refused later by Open, SetParams and GetParams. The base keeps
// a reference to kEventSources, which has static storage and so outlives the probe. The true
// argument lets LTM histogram events through GetDisplayDrmEventInfo.
MivoDrmDriverProbeVDX::MivoDrmDriverProbeVDX(vdx::MivoPropIntf* intf)
    : MivoDriverDrmImpBase(MIVO_LOG_CLASS, kEventSources, true),
      prop_intf_(intf),
      ltm_buffer_info_(MivoEmptyLtmBufferSet()) {
  hist_log_display_ = true;
}

// The qualified call names this class's Close outright, as virtual dispatch no longer reaches a
// derived class during destruction.
MivoDrmDriverProbeVDX::~MivoDrmDriverProbeVDX() { MivoDrmDriverProbeVDX::Close(); }

MivoDrmDriverProbeVDX::Handler MivoDrmDriverProbeVDX::FindGetter(MivoDriverProbeParamsType param) {
  static constexpr MivoDispatchRow<MivoDriverProbeParamsType, Handler> kGetters[] = {
      {kDisplayEkVersion, &MivoDrmDriverProbeVDX::GetEkVersion},
      {kProbeGetLtmVersion, &MivoDrmDriverProbeVDX::GetLtmVersion},
      {kProbeGetLtmBuffers, &MivoDrmDriverProbeVDX::GetLtmBuffers},
      {kProbeGetLtmBufferInfo, &MivoDrmDriverProbeVDX::GetLtmBufferInfo},
      {kProbeGetDisplayInfo, &MivoDrmDriverProbeVDX::GetDisplayInfo},
  };
  static_assert(MivoRowsDistinct(kGetters), "one row a param");
  // This table is searched first, so a row here would take precedence over a shared getter for the
  // same parameter.
  Handler handler = MivoFindHandler(kGetters, param);
  return handler != nullptr ? handler : FindSharedGetter(param);
}

int MivoDrmDriverProbeVDX::Open(MivoDisplayType display) {
  if (prop_intf_ == nullptr) {
    MIVO_LOGE("Invalid prop intf %p", static_cast<void*>(prop_intf_));
    return -EINVAL;
  }
  // kMivoDisplayMax marks a closed probe; it is never a display to open.
  if (display >= kMivoDisplayMax) {
    MIVO_LOGE("Invalid display_type %d", display);
    return -EINVAL;
  }
  // Opening the same display again succeeds and changes nothing; asking for a different one while
  // open fails at the descriptor check below.
  if (display == display_type_) {
    MIVO_LOGI(log_level_, "DRM has been opened with %d already, cannot open again", display);
    return 0;
  }
  if (drm_fd_.Valid()) {
    MIVO_LOGE("drm_fd_ has already been opened with drm_fd_ %d", drm_fd_.Get());
    return -EINVAL;
  }
  int fd = drmOpen(kDisplayDriverName, nullptr);
  if (fd < 0) {
    MIVO_LOGE("failed to open the display driver kvr_drm");
    return -EINVAL;
  }
  // The descriptor came from drmOpen, so its owner is told to release it with drmClose.
  drm_fd_.Reset(fd, drmClose);
  // Close leaves the path in place, so a later Open skips the host request.
  int ret = bl_base_path_.empty() ? ReadBacklightBasePath() : 0;
  if (ret == 0) ret = OpenBacklight();
  if (ret != 0) {
    // Without this, a retry would be refused because drm_fd_ is still valid. display_type_ has not
    // been set yet, so the probe still counts as closed.
    drm_fd_.Reset();
    return ret;
  }
  display_type_ = display;
  return 0;
}

// Calls GetDisplayInfo with a local payload, the same way an outside caller would. An empty
// directory counts as failure, since the brightness file name is appended to it.
int MivoDrmDriverProbeVDX::ReadBacklightBasePath() {
  vdx::MivoDisplayInfoPayload info{};
  MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
  int ret = GetDisplayInfo(&payload);
  if (ret != 0 || info.backlight_dir.empty()) {
    MIVO_LOGE("failed to get display info, ret %d, base path empty %d", ret,
              info.backlight_dir.empty() ? 1 : 0);
    return -EINVAL;
  }
  bl_base_path_ = info.backlight_dir;
  MIVO_LOGV(log_level_, "panel brightness base path is %s", bl_base_path_.c_str());
  return 0;
}

int MivoDrmDriverProbeVDX::Close() {
  drm_fd_.Reset();
  bl_fd_.Reset();
  display_type_ = kMivoDisplayMax;
  ReleaseLtmBuffers();
  return 0;
}

// A null payload is passed on to the setter, unlike in GetParams, where null is refused before
// dispatch.
int MivoDrmDriverProbeVDX::SetParams(MivoDriverProbeParamsType param, void* payload) {
  if (param >= kProbeParamsMax || prop_intf_ == nullptr) {
    MIVO_LOGE("Invalid param(s): param %d, prop_intf_ %p", param, static_cast<void*>(prop_intf_));
    return -EINVAL;
  }
  Handler handler = FindSetter(param);
  if (handler == nullptr) {
    MIVO_LOGE("Invalid set_params_func_ for param %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

int MivoDrmDriverProbeVDX::GetParams(MivoDriverProbeParamsType param, void* payload) {
  // Getters such as GetEkVersion write straight through payload, so null has to be stopped here.
  if (param >= kProbeParamsMax || payload == nullptr || prop_intf_ == nullptr) {
    MIVO_LOGE("Invalid param(s): param %d, payload %p, prop_intf_ %p", param, payload,
              static_cast<void*>(prop_intf_));
    return -EINVAL;
  }
  Handler handler = FindGetter(param);
  if (handler == nullptr) {
    MIVO_LOGE("Invalid get_params_func_ for param %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

// Passes one feature value to the host and returns its result unchanged. Only success is logged
// here, so reporting a failure is left to the caller.
int MivoDrmDriverProbeVDX::SendFeature(uint32_t object, uint32_t feature, uint64_t value) {
  vdx::MivoFeaturePayload record{object, feature, value};
  int ret = prop_intf_->MivoProcessOps(vdx::kOpSetFeature, &record, sizeof(record));
  if (ret == 0)
    MIVO_LOGV(log_level_, "feature %u value 0x%llx set", feature,
              static_cast<unsigned long long>(value));
  return ret;
}

// Here payload points directly at a uint32_t, not at a MivoProbePayload, so there is no size to
// check.
int MivoDrmDriverProbeVDX::GetEkVersion(void* payload) {
  vdx::MivoFeatureInfoPayload request{};
  request.info_id = vdx::kInfoEkVersion;
  int ret = prop_intf_->MivoProcessOps(vdx::kOpGetFeatureInfo, &request, sizeof(request));
  // Without an answer the version is unknown, which is not an error.
  *static_cast<uint32_t*>(payload) = EkVersionOf(ret == 0 ? request.value : 0);
  return 0;
}

// Also writes to a bare uint32_t. A host value of 1 gives 1 and another value, say 3, gives 2. A
// failed request stores 2 as well, but its error is returned, so check the result before using the
// number.
int MivoDrmDriverProbeVDX::GetLtmVersion(void* payload) {
  vdx::MivoFeatureInfoPayload request{};
  request.info_id = vdx::kInfoLtmVersion;
  int ret = prop_intf_->MivoProcessOps(vdx::kOpGetFeatureInfo, &request, sizeof(request));
  if (ret != 0) MIVO_LOGE("failed to get LTM version, ret %d", ret);
  *static_cast<uint32_t*>(payload) = (ret == 0 && request.value == 1) ? 1 : 2;
  return ret;
}

int MivoDrmDriverProbeVDX::GetDisplayInfo(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(vdx::MivoDisplayInfoPayload))) {
    MIVO_LOGE("exp sz %zd act sz %d param %p", sizeof(vdx::MivoDisplayInfoPayload), p->size,
              payload);
    return -EINVAL;
  }
  // The host fills the caller's structure in place; its own error code goes to the log and the
  // caller gets -EINVAL.
  int ret = prop_intf_->MivoProcessOps(vdx::kOpGetDisplayInfo, p->data, p->size);
  if (ret != 0) {
    MIVO_LOGE("failed to get display info, ret %d", ret);
    return -EINVAL;
  }
  return 0;
}
