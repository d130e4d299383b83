// The factory's Kiv client and Kiv core feature: which displays run the adaptive
// backlight, which of Rilo, Tez and Nuro they get and from which parameter files.

#include <cutils/properties.h>

#include "kiv/context/kiv_context.h"
#include "kiv/core/kiv_core_feature.h"
#include "mivo_dummy_client_imp.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"

#define MIVO_LOG_CLASS "MivoFactoryImp"

namespace {

// The properties and file names of one feature's parameters.
struct KivFeatureFiles {
  KivFeatures feature;
  const char* config;       // "1": read a parameter file
  const char* config_path;  // the file, when not chosen by panel
  const char* prefix;       // of the per-panel file
  const char* path_error;
};

constexpr KivFeatureFiles kRiloFiles = {kRilo, "vendor.display.rilo.config",
                                        "vendor.display.rilo.config_path", "RILO_calib_",
                                        "failed to get rilo config path prop"};
constexpr KivFeatureFiles kNuroFiles = {kNuro, "vendor.display.nuro.config",
                                        "vendor.display.nuro.config_path", "NURO_calib_",
                                        "failed to get nuro config path prop"};
constexpr KivFeatureFiles kTezFiles = {kTez, "vendor.display.tez.config",
                                       "vendor.display.tez.config_path", "TEZ_calib_",
                                       "failed to get tez config path prop"};

// "default", a file, or (host-backed, no file named) empty, which the feature reads
// as "default".
std::string KivFeaturePath(const MivoFactoryOp& op, const KivFeatureFiles& files,
                           bool host_backed, bool per_panel, const std::string& panel) {
  if (!MivoPropertyIs(files.config, 1)) return "default";
  if (host_backed && per_panel) return std::string("/vendor/etc/") + files.prefix + panel + ".xml";
  char value[PROPERTY_VALUE_MAX];
  if (property_get(files.config_path, value, nullptr) >= 1) return value;
  if (!host_backed) return "default";
  MIVO_FACTORY_OP_LOGE(op, "%s", files.path_error);
  return std::string();
}

}  // namespace

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoFactoryImp::GetKivClientInterface(
    MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) {
  auto placeholder = std::make_unique<MivoDummyClientImp>();
  if ((display != kMivoDisplayPrimary && display != kMivoDisplaySecondary) || notify == nullptr)
    return placeholder;
  if (!HasDisplay(display)) {
    MIVO_LOGI(log_level_, "Create dummy client for display %d", display);
    return placeholder;
  }
  bool allowed = MivoPropertyIs("ro.vendor.display.rilo", 2) ||
                 MivoPropertyIs("ro.vendor.display.tez", 1) ||
                 MivoPropertyIs("ro.vendor.display.nuro", 1);
  if (!allowed) {
    MIVO_LOGI(log_level_, "Kiv not supported");
    return placeholder;
  }
  auto context = std::make_unique<KivContext>();
  MivoInitFeature init;
  init.display_type = display;
  init.notify = notify;
  int ret = context->InitContext(init);
  if (ret != 0) {
    MIVO_LOGE("Kiv context initialization failed, ret %d", ret);
    return placeholder;
  }
  return context;
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>>
MivoFactoryImp::GetKivFeatureInterface(MivoDisplayType display) {
  MivoLockGuard guard(lock_);
  return BuildKivCore(display, false);
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> MivoFactoryImp::BuildKivCore(
    MivoDisplayType display, bool host_backed) {
  const MivoFactoryOp op{host_backed ? MivoFactoryImpVDX::kLogClass : kLogClass,
                         "GetKivFeatureInterface"};
  auto driver = GetKivDriverInterface(display);
  if (!driver) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get driver interface");
    return nullptr;
  }
  MivoKivHwInfo hw{};
  int ret = driver->GetParams(kKivDrvHwInfo, &hw);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get kiv hardware info, ret %d", ret);
    return nullptr;
  }
  const bool per_panel = host_backed && MivoPropertyIs("ro.vendor.display.panelbased.config", 1);
  const std::string panel = per_panel ? PanelNameOf(display) : std::string();
  if (per_panel && panel.empty()) {
    MIVO_FACTORY_OP_LOGE(op, "Invalid panel name is empty");
    return nullptr;
  }
  KivCoreFeature::FeatureList features;
  if (MivoPropertyIs("ro.vendor.display.rilo", 2) && hw.panel_type == kKivPanelTypeLcd)
    features.emplace_back(kRilo, KivFeaturePath(op, kRiloFiles, host_backed, per_panel, panel));
  if (MivoPropertyIs("ro.vendor.display.nuro", 1) && hw.panel_type == kKivPanelTypeOled)
    features.emplace_back(kNuro, KivFeaturePath(op, kNuroFiles, host_backed, per_panel, panel));
  if (MivoPropertyIs("ro.vendor.display.tez", 1))
    features.emplace_back(kTez, KivFeaturePath(op, kTezFiles, host_backed, per_panel, panel));
  if (features.empty()) {
    MIVO_FACTORY_OP_LOG_AT(log_level_, kMivoLogInfo, op, "No KIV features allowed");
    return nullptr;
  }
  auto core = std::make_unique<KivCoreFeature>();
  ret = core->Init(hw, features);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "failed to initialize KIV interface, ret %d", ret);
    return nullptr;
  }
  return core;
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>>
MivoFactoryImpVDX::GetKivFeatureInterface(MivoDisplayType display) {
  MivoLockGuard guard(lock_);
  return BuildKivCore(display, true);
}
