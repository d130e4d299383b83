/*
 * Turns the panel type and system properties into a list of features with parameter sources, then
 * builds a core from it. The driver is queried first because the panel type decides which features
 * qualify. Each failure along the way is logged and yields null, so a caller receives either an
 * initialised core or nothing.
 */
#include "kiv/core/kiv_core_maker.h"

#include <cutils/properties.h>

#include "kiv/core/kiv_core_feature.h"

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
std::string KivFeaturePath(const MivoFactoryOp& op, const KivFeatureFiles& files, bool host_backed,
                           bool per_panel, const std::string& panel) {
  // Without this switch the other sources are not consulted, whichever factory asks.
  if (!MivoPropertyIs(files.config, 1)) return "default";
  // The panel name takes precedence over the path property here: panel "abc" with the Rilo prefix
  // gives /vendor/etc/RILO_calib_abc.xml.
  if (host_backed && per_panel) return std::string("/vendor/etc/") + files.prefix + panel + ".xml";
  char value[PROPERTY_VALUE_MAX];
  // property_get returns the value's length, and with no default an unset property gives 0, so
  // this accepts only a non-empty path.
  if (property_get(files.config_path, value, nullptr) >= 1) return value;
  if (!host_backed) return "default";
  MIVO_FACTORY_OP_LOGE(op, "%s", files.path_error);
  return std::string();
}

}  // namespace

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> KivCoreMaker::Make(
    const MivoFactoryOp& op, const MivoLogLevel* level,
    const std::shared_ptr<KivDriverIntf>& driver, bool host_backed, const std::string& panel) {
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
  // Stays false for a factory that is not host-backed, whatever the property says.
  const bool per_panel = host_backed && MivoPropertyIs("ro.vendor.display.panelbased.config", 1);
  // The panel name becomes part of the file name, so an empty one is refused before any path is
  // built.
  if (per_panel && panel.empty()) {
    MIVO_FACTORY_OP_LOGE(op, "Invalid panel name is empty");
    return nullptr;
  }
  KivCoreFeature::FeatureList features;
  // Rilo needs an LCD panel and Nuro an OLED one, so the two are never listed together; Tez can
  // join either.
  if (MivoPropertyIs("ro.vendor.display.rilo", 2) && hw.panel_type == kKivPanelTypeLcd)
    features.emplace_back(kRilo, KivFeaturePath(op, kRiloFiles, host_backed, per_panel, panel));
  if (MivoPropertyIs("ro.vendor.display.nuro", 1) && hw.panel_type == kKivPanelTypeOled)
    features.emplace_back(kNuro, KivFeaturePath(op, kNuroFiles, host_backed, per_panel, panel));
  if (MivoPropertyIs("ro.vendor.display.tez", 1))
    features.emplace_back(kTez, KivFeaturePath(op, kTezFiles, host_backed, per_panel, panel));
  if (features.empty()) {
    MIVO_FACTORY_OP_LOG_AT(level, kMivoLogInfo, op, "No KIV features allowed");
    return nullptr;
  }
  auto core = std::make_unique<KivCoreFeature>();
  // Succeeds when at least one listed feature starts, so the returned core may be running fewer
  // features than were chosen.
  ret = core->Init(hw, features);
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "failed to initialize KIV interface, ret %d", ret);
    return nullptr;
  }
  return core;
}
