#pragma once

// What both factories do the same way to build the Ek driver's users; each passes
// itself, so that its own probe and Ek driver getters are the ones called.

#include <memory>

#include "ek/driver/mivo_ek4_drm_poll.h"
#include "mivo_driver_probe.h"
#include "mivo_log.h"
#include "service/mivo_factory.h"

// Error lines under the calling factory's class name and the getter's name.
#define MIVO_EK_FACTORY_LOGE(getter, fmt, ...) \
  MIVO_FACTORY_OP_LOGE((MivoFactoryOp{Factory::kLogClass, getter}), fmt, ##__VA_ARGS__)

// The Ek event poll of the display over its shared Ek4 driver, or null. The caller
// holds the factory lock.
template <typename Factory>
std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> MivoBuildEkPoll(
    Factory& factory, MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  if (notify == nullptr || display >= kMivoDisplayMax) {
    MIVO_EK_FACTORY_LOGE("GetEkEventInterface", "Invalid input: intf %p display_type %d",
                         static_cast<void*>(notify), display);
    return nullptr;
  }
  auto probe = factory.GetDriverProbe(display, kMivoFeatureEk);
  if (!probe) {
    MIVO_EK_FACTORY_LOGE("GetEkEventInterface", "failed to get driver probe");
    return nullptr;
  }
  uint32_t type = 0;
  int ret = probe->GetParams(kProbeGetDriverType, &type);
  if (ret != 0) {
    MIVO_EK_FACTORY_LOGE("GetEkEventInterface", "Get driver type failed ret %d", ret);
    return nullptr;
  }
  if (type != kProbeDriverTypeDrm) return nullptr;
  auto driver = factory.GetEkDriverInterface(display);
  if (!driver) {
    MIVO_EK_FACTORY_LOGE("GetEkEventInterface", "Failed to get ek_driver_intf");
    return nullptr;
  }
  return std::make_unique<MivoEk4DrmPoll>(notify, driver);
}
