/*
 * Opens the display driver, follows the path from connector over encoder to CRTC and looks up the
 * properties through which parameters are later written. Open runs these steps in order, and a
 * failure in one of them ends in Close. SetParams and GetParams then find a handler by parameter
 * and run it on the payload; both need the control descriptor that Open leaves behind. The names
 * and ids gathered by Discover are shared state for the handlers and are rebuilt each time it
 * runs.
 */
#include "mivo_driver_drm_imp.h"

#include <dlfcn.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstring>

#include "mivo_driver_drm_imp_props.h"
#include "mivo_driver_probe_drm.h"

#define MIVO_LOG_CLASS "MivoDrmDriverProbe"

namespace {

using Probe = MivoDriverDrmImpBase;

// Vsync and histogram arrive on the DRM descriptor; the LTM events are not this probe's.
constexpr Probe::EventSources kEventSources = {
    Probe::kSourceNone,  Probe::kSourceNone,    Probe::kSourceNone,    Probe::kSourceDrmFd,
    Probe::kSourceDrmFd, Probe::kSourceInvalid, Probe::kSourceInvalid, Probe::kSourceInvalid};

constexpr char kHostUtilsLibrary[] = "libhxutils.so";
constexpr char kComposerWaitSymbol[] = "waitForComposerInit";

// DRM_MODE_PROP_PENDING and DRM_MODE_PROP_IMMUTABLE do not change a property's kind.
constexpr uint32_t kPropKindMask = 0xfffa;

}  // namespace

MivoDrmDriverProbe::MivoDrmDriverProbe()
    : MivoDriverDrmImpBase(MIVO_LOG_CLASS, kEventSources, false) {
  bl_base_path_ = kBacklightBasePath;
}

// Named with its class, since a virtual call in a destructor does not reach a derived override
// anyway.
MivoDrmDriverProbe::~MivoDrmDriverProbe() { MivoDrmDriverProbe::Close(); }

// The probe's own table is searched first, so a row here takes precedence over a shared getter for
// the same param.
MivoDrmDriverProbe::Handler MivoDrmDriverProbe::FindGetter(MivoDriverProbeParamsType param) {
  static constexpr MivoDispatchRow<MivoDriverProbeParamsType, Handler> kGetters[] = {
      {kDisplayEkVersion, &MivoDrmDriverProbe::GetEkVersion},
  };
  static_assert(MivoRowsDistinct(kGetters), "one row a param");
  Handler handler = MivoFindHandler(kGetters, param);
  return handler != nullptr ? handler : FindSharedGetter(param);
}

// Opening the same display again succeeds without effect; another display is refused while the
// descriptor is open, so Close has to come first. display_type_ is set last, and a failed attempt
// goes through Close, which puts it back to kMivoDisplayMax, so the next try is not mistaken for a
// display already open.
int MivoDrmDriverProbe::Open(MivoDisplayType display) {
  if (display >= kMivoDisplayMax) {
    MIVO_LOGE("Invalid display_type %d", display);
    return -EINVAL;
  }
  if (display == display_type_) {
    MIVO_LOGI(log_level_, "DRM has been opened with %d already, cannot open again with %d",
              display_type_, display);
    return 0;
  }
  if (drm_fd_.Valid()) {
    MIVO_LOGE("drm_fd_ has already been opened %d", drm_fd_.Get());
    return -EINVAL;
  }
  // Reports no outcome: without the library or the symbol, opening simply goes on.
  WaitForComposer();
  int ret = OpenNodes();
  if (ret == 0) ret = OpenBacklight();
  if (ret == 0) ret = Discover();
  if (ret != 0) {
    Close();
    return ret;
  }
  display_type_ = display;
  return 0;
}

// Blocks until the host compositor runs, when the host utilities are there.
void MivoDrmDriverProbe::WaitForComposer() {
  MivoDlHandle lib(dlopen(kHostUtilsLibrary, RTLD_NOW | RTLD_GLOBAL));
  if (!lib) {
    // dlerror may return null, and a null must not be printed with %s, hence the empty string.
    const char* error = dlerror();
    MIVO_LOGI(log_level_, "failed to open:%s ret %s", kHostUtilsLibrary, error ? error : "");
    return;
  }
  composer_wait_ = reinterpret_cast<ComposerWait>(dlsym(lib.get(), kComposerWaitSymbol));
  if (composer_wait_ == nullptr) {
    const char* error = dlerror();
    MIVO_LOGI(log_level_, "dlerror: %s", error ? error : "");
    return;
  }
  MIVO_LOGI(log_level_, "Waiting for composer service init");
  composer_wait_();
  composer_wait_ = nullptr;  // the library is closed below
}

int MivoDrmDriverProbe::OpenNodes() {
  int fd = drmOpen(kDisplayDriverName, nullptr);
  if (fd < 0) {
    MIVO_LOGE("failed to open the display driver");
    return -EINVAL;
  }
  // drmClose is handed over with the descriptor because libdrm opened it. If the control node
  // fails next, the Close call in Open releases this one.
  drm_fd_.Reset(fd, drmClose);
  // drmOpenControl answers a failure with its negative errno.
  int ctrl = drmOpenControl(kDisplayDriverControlMinor);
  if (ctrl < 0) {
    MIVO_LOGE("Failed to open drm control node %s", MivoStrError(-ctrl).text);
    return ctrl;
  }
  drm_ctrl_fd_.Reset(ctrl, drmClose);
  return 0;
}

// Finds the panel's objects and reads their properties afresh: ids of a previous
// panel must not survive into this one.
int MivoDrmDriverProbe::Discover() {
  prop_id_map_.clear();
  prop_ids_.fill(PropSlot{});
  ek4_mode_enum_list_.clear();
  kiv_mode_enum_list_.clear();
  int ret = GetDrmResources();
  if (ret != 0) {
    MIVO_LOGE("failed to get DRM resources %d", ret);
    return ret;
  }
  ret = InitCrtcProps();
  if (ret != 0) {
    MIVO_LOGE("failed to initialize crtc properties %d", ret);
    return ret;
  }
  ret = InitConnProps();
  if (ret != 0) {
    MIVO_LOGE("failed to initialize conn properties %d", ret);
    return ret;
  }
  // Comes last because it reads the names that the two steps above put into prop_id_map_.
  IndexPropIds();
  return 0;
}

// The Ek version is a name prefix, found by walking the names; it has no id.
void MivoDrmDriverProbe::IndexPropIds() {
  // A parameter without a name, or whose property the driver does not offer, keeps found false;
  // GetPropInfo turns that into -EINVAL instead of handing out id 0.
  for (size_t i = 0; i < prop_ids_.size(); i++) {
    const auto param = static_cast<MivoDriverProbeParamsType>(i);
    const char* name = MivoDrmPropNameOf(param);
    if (name == nullptr || param == kDisplayEkVersion) continue;
    auto it = prop_id_map_.find(name);
    if (it != prop_id_map_.end()) prop_ids_[i] = PropSlot{it->second, true};
  }
}

int MivoDrmDriverProbe::GetDrmResources() {
  if (!drm_ctrl_fd_.Valid()) return -EINVAL;
  resources_.reset(drmModeGetResources(drm_ctrl_fd_.Get()));
  if (!resources_) {
    // Saved before the log call, which could change errno.
    int err = errno;
    MIVO_LOGE("drmModeGetResources failed %s", MivoStrError(err).text);
    return -ENOMEM;
  }
  // The order matters: the encoder is sought among the connector's encoders, and the CRTC through
  // the encoder's mask. A failure part way drops what was already found, so no half-built path
  // remains.
  int ret = FindConnector();
  if (ret == 0) ret = FindEncoder();
  if (ret == 0) ret = FindCrtc();
  if (ret != 0) ReleaseDrmObjects();
  return ret;
}

int MivoDrmDriverProbe::FindConnector() {
  for (int i = 0; i < resources_->count_connectors; i++) {
    MivoDrmConnector c(drmModeGetConnector(drm_ctrl_fd_.Get(), resources_->connectors[i]));
    // A DSI connector counts only when it is connected and reports at least one mode; the first
    // such one is taken.
    if (c && c->connector_type == kDrmConnectorTypeDsi && c->count_modes > 0 &&
        c->connection == DRM_MODE_CONNECTED) {
      connector_ = std::move(c);
      conn_id_ = static_cast<int32_t>(connector_->connector_id);
      MIVO_LOGI(log_level_, "Found connector %d", conn_id_);
      return 0;
    }
  }
  MIVO_LOGE("Cannot find valid connector");
  return -EINVAL;
}

int MivoDrmDriverProbe::FindEncoder() {
  for (int i = 0; i < connector_->count_encoders; i++) {
    MivoDrmEncoder e(drmModeGetEncoder(drm_ctrl_fd_.Get(), connector_->encoders[i]));
    if (e && e->encoder_type == kDrmEncoderTypeDsi) {
      encoder_ = std::move(e);
      MIVO_LOGI(log_level_, "Found encoder %d", encoder_->encoder_id);
      return 0;
    }
  }
  MIVO_LOGE("Cannot find valid encoder");
  return -EINVAL;
}

// possible_crtcs holds one bit per index of the resources' CRTC list.
int MivoDrmDriverProbe::FindCrtc() {
  // The bound of 32 keeps the shift within the 32-bit mask. With possible_crtcs 0x6, index 0 is
  // skipped, index 1 is tried first, and index 2 is tried only if the CRTC at index 1 cannot be
  // read.
  for (int i = 0; i < resources_->count_crtcs && i < 32; i++) {
    if ((encoder_->possible_crtcs & (1u << i)) == 0) continue;
    MivoDrmCrtc c(drmModeGetCrtc(drm_ctrl_fd_.Get(), resources_->crtcs[i]));
    if (c) {
      crtc_ = std::move(c);
      crtc_id_ = static_cast<int32_t>(crtc_->crtc_id);
      MIVO_LOGI(log_level_, "Found crtc %d", crtc_id_);
      return 0;
    }
  }
  MIVO_LOGE("Cannot find valid crtc");
  return -EINVAL;
}

int MivoDrmDriverProbe::InitCrtcProps() {
  if (!drm_ctrl_fd_.Valid() || crtc_id_ < 0) {
    MIVO_LOGE("Invalid drm_ctrl_fd_ %d or crtc_id_ %d", drm_ctrl_fd_.Get(), crtc_id_);
    return -EINVAL;
  }
  return InitObjectProps(static_cast<uint32_t>(crtc_id_), DRM_MODE_OBJECT_CRTC);
}

int MivoDrmDriverProbe::InitConnProps() {
  if (!drm_ctrl_fd_.Valid() || conn_id_ < 0) {
    MIVO_LOGE("Invalid drm_ctrl_fd_ %d or conn_id_ %d", drm_ctrl_fd_.Get(), conn_id_);
    return -EINVAL;
  }
  return InitObjectProps(static_cast<uint32_t>(conn_id_), DRM_MODE_OBJECT_CONNECTOR);
}

// Fails when the object's property list cannot be read. A single unreadable property is skipped
// and later shows up as not found.
int MivoDrmDriverProbe::InitObjectProps(uint32_t object_id, uint32_t object_type) {
  MivoDrmObjectProperties props(
      drmModeObjectGetProperties(drm_ctrl_fd_.Get(), object_id, object_type));
  if (!props || props->props == nullptr || props->prop_values == nullptr) return -EINVAL;
  for (uint32_t i = 0; i < props->count_props; i++) {
    MivoDrmProperty prop(drmModeGetProperty(drm_ctrl_fd_.Get(), props->props[i]));
    if (prop) AddProperty(*prop);
  }
  return 0;
}

void MivoDrmDriverProbe::AddProperty(const drmModePropertyRes& prop) {
  std::string name = MivoDrmPropName(prop.name);
  // CRTC and connector share this map and the connector is read second, so its id stays if both
  // have a property of the same name.
  prop_id_map_[name] = prop.prop_id;
  MIVO_LOGV(log_level_, "prop_name %s: prop_id %d", name.c_str(), prop.prop_id);
  // Flags of 0x0c, enum plus immutable, are masked to 0x08, which equals DRM_MODE_PROP_ENUM, so an
  // immutable enum is still recognised.
  if ((prop.flags & kPropKindMask) != DRM_MODE_PROP_ENUM || prop.count_enums <= 0 ||
      prop.enums == nullptr)
    return;
  // The numeric values of an enum come from the driver, so they are kept by name for the two
  // properties that are set by enum name.
  std::map<std::string, uint64_t>* list = nullptr;
  if (name == kPropEk4Mode) list = &ek4_mode_enum_list_;
  if (name == kPropHistCtrl) list = &kiv_mode_enum_list_;
  if (list == nullptr) return;
  for (int i = 0; i < prop.count_enums; i++) {
    std::string enum_name = MivoDrmPropName(prop.enums[i].name);
    (*list)[enum_name] = prop.enums[i].value;
    MIVO_LOGV(log_level_, "enum_name %s: enum_value %llu", enum_name.c_str(),
              static_cast<unsigned long long>(prop.enums[i].value));
  }
}

void MivoDrmDriverProbe::ReleaseDrmObjects() {
  crtc_.reset();
  encoder_.reset();
  connector_.reset();
  resources_.reset();
  // A negative id means no object; InitCrtcProps and InitConnProps test for it before they cast
  // the id to unsigned.
  conn_id_ = -1;
  crtc_id_ = -1;
}

// Also runs from the destructor and after a failed Open, so it has to cope with descriptors that
// were never opened.
int MivoDrmDriverProbe::Close() {
  drm_fd_.Reset();
  drm_ctrl_fd_.Reset();
  bl_fd_.Reset();
  // Without this reset, Open for the same display would return early and open nothing.
  display_type_ = kMivoDisplayMax;
  ReleaseDrmObjects();
  return 0;
}

// The range check comes before the handler because GetPropInfo uses param as an index into
// prop_ids_. The payload goes to the handler as it is, null included.
int MivoDrmDriverProbe::SetParams(MivoDriverProbeParamsType param, void* payload) {
  if (param >= kProbeParamsMax || !drm_ctrl_fd_.Valid()) {
    MIVO_LOGE("Invalid param(s): param %d drm_ctrl_fd_ %d", param, drm_ctrl_fd_.Get());
    return -EINVAL;
  }
  Handler handler = FindSetter(param);
  if (handler == nullptr) {
    MIVO_LOGE("Invalid set_params_func_ for param %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

int MivoDrmDriverProbe::GetParams(MivoDriverProbeParamsType param, void* payload) {
  if (param >= kProbeParamsMax || payload == nullptr || !drm_ctrl_fd_.Valid()) {
    MIVO_LOGE("Invalid param(s): param %d payload %p drm_ctrl_fd_ %d", param, payload,
              drm_ctrl_fd_.Get());
    return -EINVAL;
  }
  Handler handler = FindGetter(param);
  if (handler == nullptr) {
    MIVO_LOGE("Invalid get_params_func_ for param %d", param);
    return -EINVAL;
  }
  return (this->*handler)(payload);
}

int MivoDrmDriverProbe::GetPropInfo(MivoDriverProbeParamsType param, uint32_t* prop_id) const {
  const char* name = MivoDrmPropNameOf(param);
  if (name == nullptr) {
    MIVO_LOGE("Cannot find matching prop name for param %d", param);
    return -EINVAL;
  }
  const PropSlot& slot = prop_ids_[param];
  if (!slot.found) {
    MIVO_LOGE("No prop info found for param %d", param);
    return -EINVAL;
  }
  *prop_id = slot.id;
  return 0;
}

// The driver names one CRTC property after the Ek hardware: the prefix, then its
// version digit.
int MivoDrmDriverProbe::GetEkVersion(void* payload) {
  // Takes the first name in map order that contains the prefix with something after it, and reads
  // one character there: 3 gives kProbeEkVersion1, 4 gives kProbeEkVersion2. Another digit, or a
  // character that is no digit, gives kProbeEkVersionUnknown, still with a return of 0; -EINVAL
  // means that no such name was found.
  const std::string prefix = MivoDrmPropNameOf(kDisplayEkVersion);
  for (const auto& entry : prop_id_map_) {
    size_t at = entry.first.find(prefix);
    // A name that ends with the prefix has no character left to read.
    if (at == std::string::npos || at + prefix.size() >= entry.first.size()) continue;
    char digit = entry.first[at + prefix.size()];
    int version = (digit >= '0' && digit <= '9') ? digit - '0' : -1;
    MIVO_LOGI(log_level_, "EK version found %d", version);
    uint32_t ek = version == 3 ? kProbeEkVersion1
                               : (version == 4 ? kProbeEkVersion2 : kProbeEkVersionUnknown);
    *static_cast<uint32_t*>(payload) = ek;
    return 0;
  }
  MIVO_LOGE("Cannot find version info for EK");
  return -EINVAL;
}
