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
#include <utility>

#include "ek/calib/ek4_params.h"
#include "mivo_driver_probe.h"
#include "mivo_ek_driver_param_type.h"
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

  void FillTables();
  template <size_t... I>
  void FillPassThrough(std::index_sequence<I...>);
  // Row I of the pass-through table: the caller's payload, size-checked, to one probe
  // parameter.
  template <size_t I>
  int PassThrough(void* payload);
  int Dispatch(const HandlerTable& table, const char* table_name, MivoEkDriverParamType param,
               void* payload);
  // A probe set with a payload of our own {size, 0, data}.
  int SetProbe(MivoDriverProbeParamsType param, uint32_t size, void* data);
  // Copies a calibration block, then hands the probe the copy.
  int WriteBlock(MivoDriverProbeParamsType param, void* payload, void* copy, uint32_t size);
  // The commit flag as the probe's eight-byte commit record.
  int SendCommit(uint8_t flag);

  int Ek4Init(void* payload);
  int Ek4Cfg(void* payload);
  int Ek4Off(void* payload);
  int Ek4SetMode(void* payload);
  int Ek4SetRoi(void* payload);
  int Ek4SetCommit(void* payload);
  int Ek4GetDrmEventInfo(void* payload);
  int Ek4SetManualStr(void* payload);

  HandlerTable set_params_func_{};
  HandlerTable get_params_func_{};
  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
  std::shared_ptr<MivoDriverProbeIntf> probe_;
  MivoEk4Init init_copy_{};
  MivoEk4Cfg cfg_copy_{};
  uint32_t manual_strength_copy_[2] = {0, 0};
};
