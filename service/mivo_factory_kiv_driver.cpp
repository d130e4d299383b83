// The Kiv driver and the Kiv event poll of a display, for both factory variants: each
// passes its own driver cache and its own probe getter.

#include <cerrno>

#include "kiv/driver/kiv_drm_driver.h"
#include "kiv/driver/mivo_kiv_event_drm_imp.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"

// Builds the Kiv driver and the Kiv event poll once for both factories; each getter passes in its
// log identity and probe getter, and the driver getters their cache too. A probe is fetched and
// asked for its driver type, a display driver is built over it and cached, and the event poll is
// then made over that driver. KivEventOf takes the factory lock itself, while the driver path
// takes none, since the feature getters and KivEventOf call it with the lock already held.
#define MIVO_LOG_CLASS "MivoFactoryImp"

// Reports two failures differently: null means there is no probe, while a probe with a nonzero
// *ret means the type query failed. Without a probe, *type and *ret stay untouched, so callers set
// them beforehand.
std::shared_ptr<MivoFactoryImp::ProbeIntf> MivoFactoryImp::ProbeWithType(
    const MivoFactoryOp& op, const ProbeGetter& probe_of, uint32_t* type, int* ret) {
  std::shared_ptr<ProbeIntf> probe = probe_of();
  if (!probe) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get driver probe");
    return nullptr;
  }
  *ret = probe->GetParams(kProbeGetDriverType, type);
  return probe;
}

std::shared_ptr<MivoFactoryImp::KivDriverIntf> MivoFactoryImp::KivDriverOf(
    const MivoFactoryOp& op, Cache<KivDriverIntf>& cache, MivoDisplayType display,
    const ProbeGetter& probe_of) {
  // On a cache hit the lambda does not run and the type is not asked again. A null from any of its
  // checks is not cached, so the next call tries afresh.
  return CachedOrMade(op, log_level_, {"KIV driver interface already registered", true}, cache,
                      display, [&]() -> std::shared_ptr<KivDriverIntf> {
                        uint32_t type = 0;
                        int ret = 0;
                        std::shared_ptr<ProbeIntf> probe = ProbeWithType(op, probe_of, &type, &ret);
                        if (!probe) return nullptr;
                        if (ret != 0) {
                          MIVO_FACTORY_OP_LOGE(op, "failed to get driver type, ret %d", ret);
                          return nullptr;
                        }
                        if (type != kProbeDriverTypeDrm) {
                          MIVO_FACTORY_OP_LOGE(op, "invalid driver type %d", type);
                          return nullptr;
                        }
                        return std::make_shared<KivDrmDriver>(probe);
                      });
}

std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> MivoFactoryImp::KivEventOf(
    const MivoFactoryOp& op, MivoNotifyInterface<MivoEventRespPayload>* notify,
    MivoDisplayType display, const ProbeGetter& probe_of) {
  // Taken before the driver getter is reached, because that getter may add to the driver cache
  // without locking.
  MivoLockGuard guard(MivoFactoryIntf::lock_);
  if (notify == nullptr || display >= kMivoDisplayMax) {
    MIVO_FACTORY_OP_LOGE(op, "Invalid input: notify intf %p display type %d",
                         static_cast<void*>(notify), display);
    return nullptr;
  }
  // Until a driver is cached, one call reads the type twice, here and while the driver is built;
  // afterwards it is read only here.
  uint32_t type = 0;
  int ret = 0;
  if (!ProbeWithType(op, probe_of, &type, &ret)) return nullptr;
  if (ret != 0) {
    MIVO_FACTORY_OP_LOGE(op, "Get driver type failed ret %d", ret);
    return nullptr;
  }
  // The virtual call brings in the calling variant's driver cache, although this method belongs to
  // the base.
  std::shared_ptr<KivDriverIntf> driver = GetKivDriverInterface(display);
  if (!driver) {
    MIVO_FACTORY_OP_LOGE(op, "failed to get kiv driver interface");
    return nullptr;
  }
  if (type != kProbeDriverTypeDrm) return nullptr;
  return std::make_unique<MivoKivEventDrmImp>(notify, driver);
}

std::shared_ptr<MivoFactoryImp::KivDriverIntf> MivoFactoryImp::GetKivDriverInterface(
    MivoDisplayType display) {
  // __func__ is taken here so that log lines name this getter and not the shared helper.
  return KivDriverOf({kLogClass, __func__}, kiv_drivers_, display,
                     [this, display] { return GetDriverProbe(display, kMivoFeatureKiv); });
}

std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> MivoFactoryImp::GetKivEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  return KivEventOf({kLogClass, __func__}, notify, display,
                    [this, display] { return GetDriverProbe(display, kMivoFeatureKiv); });
}

std::shared_ptr<MivoFactoryImp::KivDriverIntf> MivoFactoryImpVDX::GetKivDriverInterface(
    MivoDisplayType display) {
  // The lambda is written in this class so that GetDriverProbe means the host-backed one, which
  // opens its probe through the display's host interface.
  return KivDriverOf({kLogClass, __func__}, vdx_kiv_drivers_, display,
                     [this, display] { return GetDriverProbe(display, kMivoFeatureKiv); });
}

std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> MivoFactoryImpVDX::GetKivEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  return KivEventOf({kLogClass, __func__}, notify, display,
                    [this, display] { return GetDriverProbe(display, kMivoFeatureKiv); });
}
