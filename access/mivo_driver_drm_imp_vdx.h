#pragma once

// The driver probe of the running service: every display-engine setting, event
// registration and LTM buffer registration goes to the host's property interface;
// the probe itself opens only the DRM descriptor (histogram blobs, private events)
// and the sysfs backlight files. One per display and feature; no thread, no lock.
//
// Construct with the host interface of the display, then Open(display):
//   auto probe = std::make_shared<MivoDrmDriverProbeVDX>(intf);
//   int ret = probe->Open(kMivoDisplayPrimary);

#include <array>
#include <cstdint>

#include "ltm_buffer_set.h"
#include "mivo_driver_drm_imp_base.h"
#include "mivo_driver_probe.h"
#include "mivo_prop_intf.h"

class MivoDrmDriverProbeVDX : public MivoDriverDrmImpBase {
 public:
  explicit MivoDrmDriverProbeVDX(vdx::MivoPropIntf* intf);
  ~MivoDrmDriverProbeVDX() override;

  int Open(MivoDisplayType display) override;
  int SetParams(MivoDriverProbeParamsType param, void* payload) override;
  int GetParams(MivoDriverProbeParamsType param, void* payload) override;
  int Close() override;

 private:
  using Handler = int (MivoDrmDriverProbeVDX::*)(void*);

  // The private events, in the order of event_records_.
  enum EventSlot : uint32_t {
    kSlotPower,
    kSlotBacklight,
    kSlotEkAttBacklight,
    kSlotHistogram,
    kSlotLtmHist,
    kSlotLtmWbPb,
    kSlotLtmHistOff,
    kSlotCount,
  };

  // The handler of param, or nullptr.
  static Handler FindSetter(MivoDriverProbeParamsType param);
  static Handler FindGetter(MivoDriverProbeParamsType param);
  int SendFeature(uint32_t object, uint32_t feature, uint64_t value);
  int ReadBacklightBasePath();

  // Setters (mivo_driver_drm_imp_vdx_setters.cpp).
  template <MivoDriverProbeParamsType P>
  int SetValueParam(void* payload);
  template <MivoDriverProbeParamsType P>
  int SetEventParam(void* payload);
  int SetEk4Mode(void* payload);
  int SetEk4Roi(void* payload);
  int SetCommit(void* payload);
  int SetHistogramCtrl(void* payload);
  int SetHistogramIrq(void* payload);
  int SetBacklightScale(void* payload);
  int SetLtmNoiseThresh(void* payload);
  int LtmQueueBuffer(void* payload);
  int SetLtmHistCtrl(void* payload);
  int SetLtmPcc(void* payload);

  // Getters of the host.
  int GetEkVersion(void* payload);
  int GetLtmVersion(void* payload);
  int GetDisplayInfo(void* payload);

  // LTM histogram buffers (mivo_driver_drm_imp_vdx_ltm.cpp).
  int GetLtmBuffers(void* payload);
  int GetLtmBufferInfo(void* payload);
  int AllocateLtmBuffers(uint32_t count);
  int RegisterLtmBuffers();
  void ReleaseLtmBuffers();

  // The host keeps the addresses of these records and of roi_ after the call returns.
  std::array<vdx::MivoEventPayload, kSlotCount> event_records_{};
  std::array<uint8_t, kProbeEk4RoiSize> roi_{};
  vdx::MivoPropIntf* prop_intf_;
  LtmBufferSet ltm_buffer_info_;
  std::array<MivoUniqueFd, kProbeLtmBufferMax> ltm_buffer_fds_;
};
