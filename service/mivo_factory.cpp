/*
 * Creates and hands out the parts of the display service: subjects, refreshers, drivers and their
 * probes, event polls, and the LTM and DRE generators and controls. Per-display subjects,
 * refreshers, probes and EK drivers go through CachedOrMade, each kind with its own map and a
 * lambda that builds a missing object. One light-sensor subject and the LTM parser are kept in
 * members, and the remaining getters build anew on each call. An EK driver needs an opened probe
 * that reports a fitting version and driver type. Failures show as null pointers, so callers must
 * test the result.
 */
#include "mivo_factory.h"

#include <cutils/properties.h>

#include <cstdlib>

#include "access/mivo_als_subject.h"
#include "access/mivo_driver_drm_imp.h"
#include "access/mivo_screen_refresh_imp.h"
#include "access/mivo_subject_pu_imp.h"
#include "ek/driver/mivo_ek4_drm_driver_imp.h"
#include "ltm/client/ltm_client_cmd_parse.h"
#include "ltm/client/mivo_ltm_client_maker.h"
#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "ltm/feature/driver/ltm_driver_imp.h"
#include "ltm/feature/driver/ltm_event_imp.h"
#include "ltm/feature/ltm_feature_imp.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"
#include "mivo_dummy_client_imp.h"
#include "service/mivo_factory_ek.h"

#define MIVO_LOG_CLASS "MivoFactoryImp"

MivoFactoryImp::MivoFactoryImp() = default;

MivoFactoryImp::~MivoFactoryImp() {
  // Release order of the shared objects; holders elsewhere keep theirs alive.
  ek_probes_.clear();
  kiv_probes_.clear();
  // An EK driver was given a shared reference to its probe at creation, so clearing the probe maps
  // first takes away only the factory's own reference.
  ek_drivers_.clear();
  kiv_drivers_.clear();
  als_subjects_.clear();
  pu_subjects_.clear();
  als_subject_.reset();
  refreshers_.clear();
  displays_.clear();
  ltm_parser_.reset();
}

// The result points into displays_ and is valid only while that container is unchanged. An unknown
// display gives null, which callers here pass on or turn into an empty name.
const DisplayInfo* MivoFactoryImp::FindDisplay(MivoDisplayType display) const {
  for (const auto& info : displays_)
    if (info.display_type == display) return &info;
  return nullptr;
}

std::string MivoFactoryImp::PanelNameOf(MivoDisplayType display) const {
  const DisplayInfo* info = FindDisplay(display);
  return info ? info->panel_name : std::string();
}

void MivoFactoryImp::RegisterDisplay(DisplayInfo&) {}

// ---- Clients ---------------------------------------------------------------------

std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> MivoFactoryImp::GetLtmClientInterface(
    MivoDisplayType display) {
  return MivoLtmClientMaker::Make({kLogClass, __func__}, log_level_, FindDisplay(display), display);
}

// ---- Ambient light ---------------------------------------------------------------

std::shared_ptr<MivoNamedSubjectIntf> MivoFactoryImp::BuildAlsSubject() {
  char value[PROPERTY_VALUE_MAX];
  // Sensor type 1 applies unless the property holds a number from 1 to 3: "2" selects 2, while "7"
  // and "abc", which atoi reads as 0, keep 1.
  int type = 1;
  if (property_get("ro.vendor.display.sensortype", value, nullptr) >= 1) {
    int v = atoi(value);
    if (v >= 1 && v <= 3) type = v;
  }
  auto subject = std::make_shared<MivoAlsSubject>(static_cast<AlsSensorType>(type));
  if (subject->Init() != 0) {
    // Names the public getter by hand, because __func__ would give BuildAlsSubject, the helper
    // that both getters use.
    MIVO_FACTORY_OP_LOGE((MivoFactoryOp{kLogClass, "GetAlsSubjectInterface"}),
                         "sensor subject init failed");
    return nullptr;
  }
  return subject;
}

std::shared_ptr<MivoNamedSubjectIntf> MivoFactoryImp::GetAlsSubjectInterface() {
  // This subject is separate from those in als_subjects_, so the overload with a display hands out
  // another object. A failed build leaves the member null, and the next call tries again.
  if (!als_subject_) als_subject_ = BuildAlsSubject();
  return als_subject_;
}

std::shared_ptr<MivoNamedSubjectIntf> MivoFactoryImp::GetAlsSubjectInterface(
    MivoDisplayType display) {
  return CachedOrMade({kLogClass, __func__}, log_level_,
                      {"ALS subject interface already registered", true}, als_subjects_, display,
                      [this] { return BuildAlsSubject(); });
}

// ---- Partial update and refresh ----------------------------------------------------

std::shared_ptr<MivoNamedSubjectIntf> MivoFactoryImp::GetPuSubjectInterface(uint32_t display) {
  // Taken outside the lambda, where __func__ still names this getter; inside, it would name the
  // lambda's call operator.
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, log_level_, {kPuSubjectHit, true}, pu_subjects_,
                      static_cast<MivoDisplayType>(display),
                      [&]() -> std::shared_ptr<MivoNamedSubjectIntf> {
                        auto subject = std::make_shared<MivoPartialUpdateSubject>(display);
                        if (subject->Init() != 0) {
                          MIVO_FACTORY_OP_LOGE(op, "failed to initialize pu subject");
                          return nullptr;
                        }
                        return subject;
                      });
}

std::shared_ptr<MivoScreenRefreshInft> MivoFactoryImp::GetScreenRefreshInterface(uint32_t display) {
  if (display != kMivoDisplayPrimary && display != kMivoDisplaySecondary) return nullptr;
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, log_level_, {kRefresherHit, true}, refreshers_,
                      static_cast<MivoDisplayType>(display),
                      [&]() -> std::shared_ptr<MivoScreenRefreshInft> {
                        auto refresher = std::make_shared<MivoScreenRefesh>(display);
                        if (refresher->Init() != 0) {
                          MIVO_FACTORY_OP_LOGE(op, "failed to intialize the screen refresh");
                          return nullptr;
                        }
                        return refresher;
                      });
}

// ---- Driver probes and drivers -----------------------------------------------------

std::shared_ptr<MivoFactoryImp::ProbeIntf> MivoFactoryImp::GetDriverProbe(MivoDisplayType display,
                                                                          MivoFeature feature) {
  if (display >= kMivoDisplayMax) {
    MIVO_LOGE("Invalid display_type %d", display);
    return nullptr;
  }
  // Probes are kept per feature as well as per display, so KIV and EK on one display do not share
  // an opened probe. A feature other than these two leaves cache null and is refused.
  Cache<ProbeIntf>* cache = nullptr;
  if (feature == kMivoFeatureKiv) cache = &kiv_probes_;
  if (feature == kMivoFeatureEk) cache = &ek_probes_;
  if (cache == nullptr) {
    MIVO_LOGE("Invalid feature_type %d", feature);
    return nullptr;
  }
  const MivoFactoryOp op{kLogClass, __func__};
  // The null hit text makes LogCacheHit return at once, so reuse of a probe is not logged.
  return CachedOrMade(op, log_level_, {nullptr, false}, *cache, display, [&] {
    MIVO_FACTORY_OP_LOG_AT(log_level_, kMivoLogInfo, op,
                           "Trying to open DRM driver on display %d, feature %d ", display,
                           feature);
    return OpenedProbe(op, std::make_shared<MivoDrmDriverProbe>(), display);
  });
}

std::shared_ptr<MivoFactoryImp::ProbeIntf> MivoFactoryImp::OpenedProbe(
    const MivoFactoryOp& op, std::shared_ptr<ProbeIntf> probe, MivoDisplayType display) {
  // The probe is opened before it is handed out. On failure the reference held by this call is the
  // last one, so the probe is destroyed on return.
  int ret = probe->Open(display);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "failed to open DRM driver on display %d ret %d", display, ret);
    return nullptr;
  }
  return probe;
}

std::shared_ptr<MivoFactoryImp::EkDriverIntf> MivoFactoryImp::GetEkDriverInterface(
    MivoDisplayType display) {
  const MivoFactoryOp op{kLogClass, __func__};
  return CachedOrMade(op, log_level_, {kEkDriverHit, false}, ek_drivers_, display,
                      [&]() -> std::shared_ptr<EkDriverIntf> {
                        // The driver is built on the display's shared EK probe, which is opened
                        // now if no earlier call has done so.
                        auto probe = GetDriverProbe(display, kMivoFeatureEk);
                        if (!probe) {
                          MIVO_FACTORY_OP_LOGE(op, "failed to get driver probe");
                          return nullptr;
                        }
                        uint32_t version = 0;
                        int ret = probe->GetParams(kDisplayEkVersion, &version);
                        if (ret != 0) {
                          MIVO_FACTORY_OP_LOGE(op, "Get EK version failed ret %d", ret);
                          return nullptr;
                        }
                        // kProbeEkVersion2 is the one version that yields a driver; for others the
                        // flag is false and MakeEkDriver returns null.
                        return MakeEkDriver(op, probe, version == kProbeEkVersion2);
                      });
}

std::shared_ptr<MivoFactoryImp::EkDriverIntf> MivoFactoryImp::MakeEkDriver(
    const MivoFactoryOp& op, std::shared_ptr<ProbeIntf> probe, bool ek4) {
  uint32_t type = 0;
  // Asked before the version flag is tested, so a failing query is logged even for a version that
  // would be refused. An unsupported version or a driver type other than DRM gives null without a
  // log line here.
  int ret = probe->GetParams(kProbeGetDriverType, &type);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "Get driver type failed ret %d", ret);
    return nullptr;
  }
  if (!ek4 || type != kProbeDriverTypeDrm) return nullptr;
  return std::make_shared<MivoEk4DrmDriverImp>(std::move(probe));
}

void MivoFactoryImp::LogCacheHit(const MivoFactoryOp& op, const MivoLogLevel* level,
                                 const CacheHit& hit, long use_count) {
  if (hit.what == nullptr) return;
  if (hit.with_count)
    MIVO_FACTORY_OP_LOG_AT(level, kMivoLogVerbose, op, "%s, use count %ld", hit.what, use_count);
  else
    MIVO_FACTORY_OP_LOG_AT(level, kMivoLogVerbose, op, "%s", hit.what);
}

std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> MivoFactoryImp::GetEkEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  // Held for the whole build, so two threads cannot build EK polls through this factory at once.
  MivoLockGuard lock(lock_);
  return MivoBuildEkPoll(*this, notify, display);
}

std::shared_ptr<MivoFactoryImp::LtmDriverIntf> MivoFactoryImp::GetLtmDriverInterface(
    MivoDisplayType) {
  // Makes a new driver on each call, whatever the display, so event polls do not share one.
  return std::make_shared<LtmDriverImp>();
}

// ---- LTM feature, event poll and configuration ----------------------------------

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetLtmFeatureInterface(
    MivoClientInterface<MivoLtmCommandRecord>* client) {
  // Without a display argument the feature is bound to the primary display.
  return std::make_unique<ltmfeature::LtmFeatureImp>(kMivoDisplayPrimary, client);
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetLtmFeatureInterface(
    MivoClientInterface<MivoLtmCommandRecord>* client, MivoDisplayType display) {
  return std::make_unique<ltmfeature::LtmFeatureImp>(display, client);
}

// No test of notify or the display: the poll's Init refuses a null target.
std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> MivoFactoryImp::GetLtmEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  std::shared_ptr<LtmDriverIntf> driver = GetLtmDriverInterface(display);
  if (driver == nullptr) return nullptr;
  return std::make_unique<LtmEventImp>(notify, std::move(driver));
}

// Without registered displays there is no panel and no file: the reader comes empty.
std::unique_ptr<ltmdpi::LtmDynamicParamImpl> MivoFactoryImp::GetLtmXmlParser(MivoDisplayType) {
  auto reader = std::make_unique<ltmdpi::DpiXmlImplV1>();
  // A reader that fails Init is freed here, so the caller gets null and not one that is half set
  // up.
  if (reader->Init() != 0) return nullptr;
  return reader;
}

// ---- Generators and software controls --------------------------------------------

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetLtmLutGenInterface() {
  return std::make_unique<ltm::LtmLutGen>();
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetDreLutGenInterface() {
  return std::make_unique<dre::DreLutGen>();
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetLtmSwControlInterface() {
  auto generator = GetLtmLutGenInterface();
  if (!generator) return nullptr;
  // The control takes sole ownership of its generator, so two controls do not share one.
  return std::make_unique<LtmSwInterfaceImp>(std::move(generator));
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::BuildDreSwControl(const std::string& panel) {
  auto generator = GetDreLutGenInterface();
  if (!generator) return nullptr;
  return std::make_unique<DreSwInterfaceImp>(std::move(generator), panel);
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetDreSwControlInterface() {
  return BuildDreSwControl(std::string());
}

std::unique_ptr<LtmSwIntf> MivoFactoryImp::GetDreSwControlInterface(MivoDisplayType display) {
  // An unknown display gives an empty name, which makes the result the same as from the overload
  // without a display.
  std::string panel = PanelNameOf(display);
  MIVO_LOGI(log_level_, "panel name %s", panel.c_str());
  return BuildDreSwControl(panel);
}

std::shared_ptr<MivoFactoryImp::LtmParserIntf> MivoFactoryImp::GetLtmSocketParser() {
  // Created on the first request and then shared: later calls return the same parser for as long
  // as the factory lives.
  if (!ltm_parser_) ltm_parser_ = std::make_shared<MivoLtmSocketCmdParse>();
  return ltm_parser_;
}
