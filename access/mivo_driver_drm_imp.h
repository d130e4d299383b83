#pragma once

// The driver probe that speaks to the display driver itself through libdrm: it finds
// the panel's DSI connector, encoder and CRTC, writes display-engine features as DRM
// object properties, registers private events with the driver's ioctls, and reads
// histogram blobs and the sysfs backlight. Built only by a factory without a host
// interface; no thread, no lock.
//
// Default-construct, then Open(display) (display below 4):
//   auto probe = std::make_shared<MivoDrmDriverProbe>();
//   int ret = probe->Open(kMivoDisplayPrimary);

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "mivo_driver_drm_imp_base.h"
#include "mivo_driver_probe.h"

class MivoDrmDriverProbe : public MivoDriverDrmImpBase {
 public:
  MivoDrmDriverProbe();
  ~MivoDrmDriverProbe() override;

  int Open(MivoDisplayType display) override;
  int SetParams(MivoDriverProbeParamsType param, void* payload) override;
  int GetParams(MivoDriverProbeParamsType param, void* payload) override;
  int Close() override;

 private:
  using Handler = int (MivoDrmDriverProbe::*)(void*);
  using ComposerWait = int (*)();

  // The handler of param, or nullptr.
  static Handler FindSetter(MivoDriverProbeParamsType param);
  static Handler FindGetter(MivoDriverProbeParamsType param);
  void WaitForComposer();
  int OpenNodes();
  int Discover();
  int GetDrmResources();
  int FindConnector();
  int FindEncoder();
  int FindCrtc();
  int InitCrtcProps();
  int InitConnProps();
  int InitObjectProps(uint32_t object_id, uint32_t object_type);
  void AddProperty(const drmModePropertyRes& prop);
  void IndexPropIds();
  void ReleaseDrmObjects();
  int GetPropInfo(MivoDriverProbeParamsType param, uint32_t* prop_id) const;
  // GetPropInfo, logging a failure as the setters report it.
  int FindPropId(MivoDriverProbeParamsType param, uint32_t* prop_id) const;
  int SetProperty(uint32_t object_id, uint32_t object_type, uint32_t prop_id, uint64_t value);

  // Setters (mivo_driver_drm_imp_setters.cpp).
  template <MivoDriverProbeParamsType P>
  int SetPropertyParam(void* payload);
  template <MivoDriverProbeParamsType P>
  int SetEventParam(void* payload);
  int SetEk4Mode(void* payload);
  int SetHistogramCtrl(void* payload);
  int SetHistogramIrq(void* payload);
  int SetEnumProperty(MivoDriverProbeParamsType param, uint32_t prop_id,
                      const std::string& enum_name, const std::map<std::string, uint64_t>& enums,
                      const char* list_name);

  int GetEkVersion(void* payload);

  ComposerWait composer_wait_ = nullptr;
  MivoUniqueFd drm_ctrl_fd_;
  int32_t conn_id_ = -1;
  int32_t crtc_id_ = -1;
  MivoDrmResources resources_;
  MivoDrmConnector connector_;
  MivoDrmEncoder encoder_;
  MivoDrmCrtc crtc_;
  // Every property of the panel's CRTC and connector by name, read when they are found.
  std::map<std::string, uint32_t, std::less<>> prop_id_map_;
  // The id each parameter writes, taken from prop_id_map_ once the objects are found:
  // a frame's writes index it instead of searching names.
  struct PropSlot {
    uint32_t id = 0;
    bool found = false;
  };
  std::array<PropSlot, kProbeParamsMax> prop_ids_{};
  std::map<std::string, uint64_t> ek4_mode_enum_list_;
  std::map<std::string, uint64_t> kiv_mode_enum_list_;
};
