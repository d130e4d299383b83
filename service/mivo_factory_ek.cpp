// The factories' Ek client and Ek feature getters, in both variants.

#include "service/mivo_factory_ek.h"

#include <cstdint>

#include "ek/context/stravic_display.h"
#include "ek/feature/mivo_feature_ek4.h"
#include "mivo_dummy_client_imp.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"

// Builds the Ek client and the Ek feature for both factories. The client getters check the
// display, the notifier and a property, then let MakeEkClient start a context; each refusal there
// yields a placeholder client, so callers get an object rather than null. The feature getters take
// the factory lock, check the display and go through BuildEkFeature, where a refusal yields null.
// Plain log lines take their class name from a macro that changes halfway down, while the shared
// template uses the factory's own kLogClass.
#define MIVO_LOG_CLASS "MivoFactoryImp"

namespace {

// The Ek4 feature over the display's Ek probe and driver, when the probe reports Ek4
// hardware. The caller holds the factory lock; its own probe and driver getters are used.
template <typename Factory>
std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> BuildEkFeature(Factory& factory,
                                                                      MivoDisplayType display) {
  // GetDriverProbe is not virtual in MivoFactoryImp, so the Factory type, not a base reference,
  // decides whose probe and cache are used.
  auto probe = factory.GetDriverProbe(display, kMivoFeatureEk);
  if (!probe) {
    MIVO_EK_FACTORY_LOGE("GetEkFeatureInterface", "failed to get driver probe");
    return nullptr;
  }
  uint32_t version = 0;
  int ret = probe->GetParams(kDisplayEkVersion, &version);
  if (ret != 0) {
    MIVO_EK_FACTORY_LOGE("GetEkFeatureInterface", "Get EK version failed ret %d", ret);
    return nullptr;
  }
  uint32_t type = 0;
  ret = probe->GetParams(kProbeGetDriverType, &type);
  if (ret != 0) {
    MIVO_EK_FACTORY_LOGE("GetEkFeatureInterface", "Get driver type failed ret %d", ret);
    return nullptr;
  }
  // The match is exact: a newer version is refused just like an older one, and before any driver
  // is built or cached.
  if (version != kProbeEkVersion2) {
    MIVO_EK_FACTORY_LOGE("GetEkFeatureInterface", "Invalid EK version %d", version);
    return nullptr;
  }
  if (type != kProbeDriverTypeDrm) return nullptr;
  auto driver = factory.GetEkDriverInterface(display);
  if (!driver) return nullptr;
  return std::make_unique<MivoFeatureEk4>(std::move(driver));
}

}  // namespace

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoFactoryImp::MakeEkClient(
    MivoNotifyInterface<MivoQueuePayload>* notify, const std::string& panel) {
  auto context = std::make_unique<StravicDisplay>();
  MivoInitFeature init;
  // Fixed to the primary display, so callers must have turned away the others first.
  init.display_type = kMivoDisplayPrimary;
  init.notify = notify;
  init.panel_name = panel;
  // A context that fails to start is destroyed here and the caller gets the placeholder instead.
  if (context->InitContext(init) != 0) return std::make_unique<MivoDummyClientImp>();
  return context;
}

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoFactoryImp::GetEkClientInterface(
    MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) {
  if (display != kMivoDisplayPrimary || notify == nullptr)
    return std::make_unique<MivoDummyClientImp>();
  if (!MivoPropertyIs("ro.vendor.display.ek", 1)) {
    MIVO_LOGI(log_level_, "EK not supported");
    return std::make_unique<MivoDummyClientImp>();
  }
  return MakeEkClient(notify, std::string());
}

std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> MivoFactoryImp::GetEkFeatureInterface(
    MivoDisplayType display) {
  // Held for the whole build, because the probe and driver getters may add to the factory's shared
  // caches.
  MivoLockGuard lock(lock_);
  if (display >= kMivoDisplayMax) {
    MIVO_LOGE("Invalid display_type %d", display);
    return nullptr;
  }
  return BuildEkFeature(*this, display);
}

#undef MIVO_LOG_CLASS
#define MIVO_LOG_CLASS "MivoFactoryImpVDX"

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoFactoryImpVDX::GetEkClientInterface(
    MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) {
  if (display != kMivoDisplayPrimary || notify == nullptr)
    return std::make_unique<MivoDummyClientImp>();
  if (!MivoPropertyIs("ro.vendor.display.ek", 1)) {
    MIVO_LOGI(vdx_log_level_, "EK not supported, EK_PROP = %s", "ro.vendor.display.ek");
    return std::make_unique<MivoDummyClientImp>();
  }
  const std::string panel = PanelNameOf(kMivoDisplayPrimary);
  // Checked before a context exists, so without a panel name InitContext is not run at all.
  if (panel.empty()) {
    MIVO_LOGE("Invalid panel name is empty");
    return std::make_unique<MivoDummyClientImp>();
  }
  return MakeEkClient(notify, panel);
}

std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> MivoFactoryImpVDX::GetEkFeatureInterface(
    MivoDisplayType display) {
  MivoLockGuard lock(lock_);
  // Narrower than the plain factory, which lets through displays below kMivoDisplayMax.
  if (display != kMivoDisplayPrimary) {
    MIVO_LOGE("Invalid display_type %d", display);
    return nullptr;
  }
  return BuildEkFeature(*this, display);
}
