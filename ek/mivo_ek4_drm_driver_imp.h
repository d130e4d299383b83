#pragma once

// The Ek4 feature's view of the display driver: turns the Ek driver vocabulary into
// calls of the display's Ek driver probe. The probe hands the host only the address
// of the init, configuration and manual-strength blocks, so the driver keeps its own
// copy of each until the next write of the same parameter.
//
// No lock: the factory builds it before "AL_THREAD" starts; afterwards only that
// thread (the feature and the event poll) uses it.

#include <array>
#include <cstdint>
#include <memory>

#include "ek/ek4_params.h"
#include "ek/mivo_ek_driver_param_type.h"
#include "mivo_driver_probe.h"
#include "mivo_interface.h"
#include "mivo_log.h"

class MivoEk4DrmDriverImp : public MivoDriverInterface<MivoEkDriverParamType> {
 public:
  explicit MivoEk4DrmDriverImp(std::shared_ptr<MivoDriverProbeIntf> probe);
  ~MivoEk4DrmDriverImp() override;
  MivoEk4DrmDriverImp(const MivoEk4DrmDriverImp&) = delete;
  MivoEk4DrmDriverImp& operator=(const MivoEk4DrmDriverImp&) = delete;

  int Open(MivoDisplayType display) override;
  int SetParams(MivoEkDriverParamType param, void* payload) override;
  int GetParams(MivoEkDriverParamType param, void* payload) override;
  int Close() override;

 private:
  using Handler = int (MivoEk4DrmDriverImp::*)(void*);
  using HandlerTable = std::array<Handler, kEkDrvParamMax>;

  // Size-checked pass-through of the caller's payload to one probe parameter.
  int PassThrough(MivoDriverProbeParamsType param, void* payload, uint32_t size,
                  const char* fmt);
  int Dispatch(const HandlerTable& table, MivoEkDriverParamType param, void* payload,
               const char* direction);
  int SetProbe(MivoDriverProbeParamsType param, uint32_t size, void* data);

  int Ek4Init(void* payload);
  int Ek4Cfg(void* payload);
  int Ek4SetInput(void* payload);
  int Ek4Off(void* payload);
  int Ek4SetMode(void* payload);
  int Ek4SetBackLight(void* payload);
  int Ek4GetBackLight(void* payload);
  int Ek4SetBlScale(void* payload);
  int Ek4GetMaxBrightness(void* payload);
  int Ek4GetEventType(void* payload);
  int Ek4SetStravicness(void* payload);
  int Ek4SetRoi(void* payload);
  int Ek4SetCommit(void* payload);
  int Ek4SetPowerEvents(void* payload);
  int Ek4GetDrmEventInfo(void* payload);
  int Ek4SetBackLightEvent(void* payload);
  int Ek4SetAttBlEvent(void* payload);
  int Ek4SetManualStr(void* payload);

  HandlerTable set_params_func_{};
  HandlerTable get_params_func_{};
  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
  std::shared_ptr<MivoDriverProbeIntf> probe_;
  MivoEk4Init init_copy_{};
  MivoEk4Cfg cfg_copy_{};
  uint32_t manual_strength_copy_[2] = {0, 0};
};
