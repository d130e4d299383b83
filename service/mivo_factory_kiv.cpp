// The factory's Kiv client and Kiv core feature: which displays run the adaptive
// backlight; the core's choice of features and files is the Kiv core's own.

#include "kiv/context/kiv_context.h"
#include "kiv/core/kiv_core_maker.h"
#include "mivo_dummy_client_imp.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"

// Decides whether a display gets a real Kiv client, and builds the Kiv core feature for both
// factories. The client getter tests its arguments, the registered displays and three properties,
// then starts a context; a refusal at any step returns the placeholder. The feature getters take
// the factory lock that BuildKivCore requires and differ only in the host_backed flag.
#define MIVO_LOG_CLASS "MivoFactoryImp"

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoFactoryImp::GetKivClientInterface(
    MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) {
  auto placeholder = std::make_unique<MivoDummyClientImp>();
  if ((display != kMivoDisplayPrimary && display != kMivoDisplaySecondary) || notify == nullptr)
    return placeholder;
  if (!HasDisplay(display)) {
    MIVO_LOGI(log_level_, "Create dummy client for display %d", display);
    return placeholder;
  }
  // One match is enough: with rilo at 1 and tez at 1, the first test fails and the second allows
  // Kiv.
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

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> MivoFactoryImp::GetKivFeatureInterface(
    MivoDisplayType display) {
  MivoLockGuard guard(lock_);
  return BuildKivCore(display, false);
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> MivoFactoryImp::BuildKivCore(
    MivoDisplayType display, bool host_backed) {
  // Inside this base method kLogClass means the plain factory's name, so the flag has to pick the
  // host-backed one.
  const MivoFactoryOp op{host_backed ? MivoFactoryImpVDX::kLogClass : kLogClass,
                         "GetKivFeatureInterface"};
  // GetKivDriverInterface is virtual, so a host-backed factory supplies its own cached driver
  // here.
  return KivCoreMaker::Make(op, log_level_, GetKivDriverInterface(display), host_backed,
                            PanelNameOf(display));
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>>
MivoFactoryImpVDX::GetKivFeatureInterface(MivoDisplayType display) {
  MivoLockGuard guard(lock_);
  return BuildKivCore(display, true);
}
