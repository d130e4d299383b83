/*
 * The host-backed factory: its probes, drivers, subjects and refreshers come from the host
 * interface of a registered display, found through HostOf. A probe is opened per display and
 * feature, and the LTM and Ek drivers are built over it once the hardware version has been
 * queried. CachedOrMade keeps one shared object per display and leaves failures out, so a later
 * call retries them, for instance after a display has been registered. The cached getters take no
 * lock themselves; GetEkEventInterface takes it before calling them.
 */
#include "service/mivo_factory_vdx.h"

#include "access/mivo_driver_drm_imp_vdx.h"
#include "access/mivo_screen_refresh_imp_vdx.h"
#include "access/mivo_subject_pu_imp_vdx.h"
#include "ek/driver/mivo_ek4_drm_driver_imp.h"
#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "ltm/feature/driver/ltm_drm_driver_imp.h"
#include "mivo_dummy_client_imp.h"
#include "mivo_prop_intf.h"
#include "service/mivo_factory_ek.h"

#define MIVO_LOG_CLASS "MivoFactoryImpVDX"

namespace {

// The host's Ek hardware version of an Ek4 block.
constexpr uint32_t kHostEk4Hardware = 4;

}  // namespace

// Registers the first display at once, so the getters can find its host without a RegisterDisplay
// call.
MivoFactoryImpVDX::MivoFactoryImpVDX(const DisplayInfo& first) { displays_.push_back(first); }

// Only stores its arguments: the display list is still empty when this constructor ends, and
// HostOf gives null until a display is added.
MivoFactoryImpVDX::MivoFactoryImpVDX(vdx::MivoPropIntf* intf, const std::string& panel)
    : intf_arg_(intf), panel_arg_(panel) {}

// Drivers go before the probes they were built over. Clearing drops only the factory's share: an
// object that a caller still holds lives on.
MivoFactoryImpVDX::~MivoFactoryImpVDX() {
  vdx_refreshers_.clear();
  vdx_pu_subjects_.clear();
  vdx_ek_drivers_.clear();
  vdx_ltm_drivers_.clear();
  vdx_kiv_drivers_.clear();
  vdx_ltm_probes_.clear();
  vdx_kiv_probes_.clear();
  vdx_ek_probes_.clear();
}

// Stores a copy and does not look for duplicates. FindDisplay returns the first match, so a second
// entry for the same display type does not replace the first.
void MivoFactoryImpVDX::RegisterDisplay(DisplayInfo& info) { displays_.push_back(info); }

vdx::MivoPropIntf* MivoFactoryImpVDX::HostOf(const MivoFactoryOp& op,
                                             MivoDisplayType display) const {
  // An unregistered display and one registered without a host interface end the same way, with one
  // log line and null.
  const DisplayInfo* info = FindDisplay(display);
  if (info == nullptr || info->intf == nullptr) {
    MIVO_FACTORY_OP_LOGE(op, "Invalid prop_intf is NULL");
    return nullptr;
  }
  return info->intf;
}

std::shared_ptr<MivoNamedSubjectIntf> MivoFactoryImpVDX::GetPuSubjectInterface(uint32_t display) {
  auto key = static_cast<MivoDisplayType>(display);
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, vdx_log_level_, {kPuSubjectHit, true}, vdx_pu_subjects_, key,
                      [&]() -> std::shared_ptr<MivoNamedSubjectIntf> {
                        vdx::MivoPropIntf* host = HostOf(op, key);
                        if (host == nullptr) return nullptr;
                        auto subject = std::make_shared<MivoPartialUpdateSubjectVDX>(display);
                        subject->Init(host);
                        return subject;
                      });
}

std::shared_ptr<MivoScreenRefreshInft> MivoFactoryImpVDX::GetScreenRefreshInterface(
    uint32_t display) {
  // Tested before the cache and the host lookup, so other displays get null without a log line.
  if (display != kMivoDisplayPrimary && display != kMivoDisplaySecondary) return nullptr;
  auto key = static_cast<MivoDisplayType>(display);
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, vdx_log_level_, {kRefresherHit, true}, vdx_refreshers_, key,
                      [&]() -> std::shared_ptr<MivoScreenRefreshInft> {
                        vdx::MivoPropIntf* host = HostOf(op, key);
                        if (host == nullptr) return nullptr;
                        auto refresher = std::make_shared<MivoScreenRefeshVDX>(display);
                        refresher->Init(host);
                        return refresher;
                      });
}

// Only LTM version 1 hardware gets a driver, and only once the probe holds the
// display's histogram buffers.
std::shared_ptr<MivoFactoryImp::LtmDriverIntf> MivoFactoryImpVDX::GetLtmDriverInterface(
    MivoDisplayType display) {
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, vdx_log_level_, {"LTM interface has been registered", false},
                      vdx_ltm_drivers_, display, [&] { return MakeLtmDriver(op, display); });
}

std::shared_ptr<MivoFactoryImp::LtmDriverIntf> MivoFactoryImpVDX::MakeLtmDriver(
    const MivoFactoryOp& op, MivoDisplayType display) {
  auto probe = GetDriverProbe(display, kMivoFeatureLtm);
  if (probe == nullptr) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get driver probe");
    return nullptr;
  }
  uint32_t version = 0;
  int ret = probe->GetParams(kProbeGetLtmVersion, &version);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "Get LTM version failed ret %d", ret);
    return nullptr;
  }
  MIVO_FACTORY_OP_LOG_AT(vdx_log_level_, kMivoLogInfo, op, "LTM version %d", version);
  // Decided before the buffer request, so unsupported hardware, such as version 2, does not cause
  // buffers to be allocated.
  if (version != 1) {
    MIVO_FACTORY_OP_LOG_AT(vdx_log_level_, kMivoLogInfo, op, "Unsupported LTM version %d", version);
    return nullptr;
  }
  uint32_t count = kLtmDriverBufferCount;
  // The request carries the address of the local count, which must therefore stay in scope until
  // GetParams returns.
  MivoProbePayload request{sizeof(count), 0, &count, nullptr};
  if (probe->GetParams(kProbeGetLtmBuffers, &request) != 0) {
    MIVO_FACTORY_OP_LOGE(op, "failed to allocate ION buffers for LTM");
    return nullptr;
  }
  return std::make_shared<LtmDrmDriverImp>(probe);
}

// The display's LTM configuration file, parsed; no store when it cannot be read, and
// the LTM feature then runs on its software controls' own tuning.
std::unique_ptr<ltmdpi::LtmDynamicParamImpl> MivoFactoryImpVDX::GetLtmXmlParser(
    MivoDisplayType display) {
  // Not cached: each call makes and parses a new reader, which the caller owns.
  auto reader = std::make_unique<ltmdpi::DpiXmlImplV1>();
  int ret = reader->Init();
  if (ret != 0) {
    MIVO_LOGE("failed to init DpiXmlImplV1, ret %d", ret);
    return nullptr;
  }
  // The panel name selects the file: "abc" gives /vendor/etc/ltm_config_abc.xml, and an empty name
  // gives /vendor/etc/ltm_config.xml.
  std::string panel = PanelNameOf(display);
  MIVO_LOGI(vdx_log_level_, "panel_name %s", panel.c_str());
  LtmPayload payload;
  std::string* path = nullptr;
  // CreatePayload points path at the payload's own string, so the assignment through path below
  // fills what SetParameter receives.
  ret = payload.CreatePayload(path);
  if (ret != 0) {
    MIVO_LOGE("failed to create payload for ltm xml file, ret %d", ret);
    return nullptr;
  }
  *path = "/vendor/etc/" +
          (panel.empty() ? std::string("ltm_config.xml") : "ltm_config_" + panel + ".xml");
  MIVO_LOGI(vdx_log_level_, "ltm_xml_file %s", path->c_str());
  ret = reader->SetParameter(ltmdpi::kConfigPath, payload);
  if (ret != 0) {
    MIVO_LOGE("failed to set KconfigPath ret %d", ret);
    return nullptr;
  }
  // Parsing needs the path set just before, so these two calls must keep their order.
  ret = reader->ProcessOps(ltmdpi::kParseConfig, payload, nullptr);
  if (ret != 0) {
    MIVO_LOGI(vdx_log_level_, "failed to call ProcessOps(kParseConfig) ret %d", ret);
    return nullptr;
  }
  return reader;
}

std::shared_ptr<MivoFactoryImp::ProbeIntf> MivoFactoryImpVDX::GetDriverProbe(
    MivoDisplayType display, MivoFeature feature) {
  if (static_cast<int32_t>(display) >= 5) {
    MIVO_LOGE("Invalid display_type %d", display);
    return nullptr;
  }
  // Each feature has its own cache, so Kiv and Ek on one display open two separate probes. A
  // feature outside these three leaves the pointer null and is refused.
  Cache<ProbeIntf>* cache = nullptr;
  if (feature == kMivoFeatureKiv) cache = &vdx_kiv_probes_;
  if (feature == kMivoFeatureEk) cache = &vdx_ek_probes_;
  if (feature == kMivoFeatureLtm) cache = &vdx_ltm_probes_;
  if (cache == nullptr) {
    MIVO_LOGE("Invalid feature_type %d", feature);
    return nullptr;
  }
  const MivoFactoryOp op{kLogClass, __func__};
  // The null text keeps cache hits silent; only an attempt to open a probe is logged.
  return CachedOrMade(
      op, vdx_log_level_, {nullptr, false}, *cache, display, [&]() -> std::shared_ptr<ProbeIntf> {
        MIVO_FACTORY_OP_LOG_AT(vdx_log_level_, kMivoLogInfo, op,
                               "Trying to open DRM driver on display %d, feature_type %d", display,
                               feature);
        vdx::MivoPropIntf* host = HostOf(op, display);
        if (host == nullptr) return nullptr;
        // A probe that does not open comes back null and is not cached, so the next call opens a
        // new one.
        return OpenedProbe(op, std::make_shared<MivoDrmDriverProbeVDX>(host), display);
      });
}

// The host reports the Ek hardware as feature information 0; 4 is the Ek4 block.
std::shared_ptr<MivoFactoryImp::EkDriverIntf> MivoFactoryImpVDX::GetEkDriverInterface(
    MivoDisplayType display) {
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, vdx_log_level_, {kEkDriverHit, false}, vdx_ek_drivers_, display,
                      [&] { return BuildEkDriver(op, display); });
}

std::shared_ptr<MivoFactoryImp::EkDriverIntf> MivoFactoryImpVDX::BuildEkDriver(
    const MivoFactoryOp& op, MivoDisplayType display) {
  auto probe = GetDriverProbe(display, kMivoFeatureEk);
  if (!probe) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get driver probe");
    return nullptr;
  }
  vdx::MivoPropIntf* host = HostOf(op, display);
  if (host == nullptr) return nullptr;
  vdx::MivoFeatureInfoPayload request{};
  request.info_id = vdx::kInfoEkVersion;
  // The field serves both ways: it goes in as 4 and is read again after the call, so a host that
  // answers 3 makes the Ek4 test below false.
  request.value = kHostEk4Hardware;
  int ret = host->MivoProcessOps(vdx::kOpGetFeatureInfo, &request, sizeof(request));
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "Get display information failed, error %d", ret);
    return nullptr;
  }
  return MivoFactoryImp::MakeEkDriver(op, probe, request.value == kHostEk4Hardware);
}

std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> MivoFactoryImpVDX::GetEkEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  // MivoBuildEkPoll expects the lock to be held, as it may fill the probe and driver caches.
  MivoLockGuard lock(lock_);
  // Passing *this as the derived type makes the template use this class's getters and log name.
  return MivoBuildEkPoll(*this, notify, display);
}
