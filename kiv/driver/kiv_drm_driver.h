#pragma once

// The adaptive backlight's view of the display driver: histogram collection, the
// histogram blob, the VLUT blob, the backlight scale, event registration and event
// data, the backlight level and the hardware description, over the display's driver
// probe for the Kiv feature. While suspended, the display-facing writes and the
// histogram read do nothing. Used by one display's KIV_THREAD (the factory reads the
// hardware description before that thread exists); no lock.

#include <cstdint>
#include <memory>

#include "kiv_driver_types.h"
#include "mivo_driver_probe.h"
#include "mivo_interface.h"
#include "mivo_log.h"

class KivDrmDriver : public MivoDriverInterface<MivoKivDriverParamType> {
 public:
  explicit KivDrmDriver(std::shared_ptr<MivoDriverProbeIntf> probe);
  ~KivDrmDriver() override;
  KivDrmDriver(const KivDrmDriver&) = delete;
  KivDrmDriver& operator=(const KivDrmDriver&) = delete;

  int Open(MivoDisplayType display) override;
  int SetParams(MivoKivDriverParamType type, void* payload) override;
  int GetParams(MivoKivDriverParamType type, void* payload) override;
  int Close() override;

 private:
  using Handler = int (KivDrmDriver::*)(void*);

  void FillTables();
  int Dispatch(const Handler* table, const char* table_name, MivoKivDriverParamType type,
               void* payload);
  void KivErrorPrint(const char* name, int result) const;
  int ProbeSet(MivoDriverProbeParamsType param, void* payload);
  int ProbeGet(MivoDriverProbeParamsType param, void* payload);
  int ProbeSetU32(MivoDriverProbeParamsType param, uint32_t value);
  int ProbeGetU32(MivoDriverProbeParamsType param, uint32_t* value);
  int SetHistogramCtrl(bool on);

  int KivStartHistogram(void* payload);
  int KivStopHistogram(void* payload);
  int KivGetHistogram(void* payload);
  int ReadHistogram(MivoKivHistRead& read);
  int KivSetBackLightScale(void* payload);
  int KivUpdateLut(void* payload);
  int KivQueryEventType(void* payload);
  int KivGetBacklight(void* payload);
  int KivGetHwInfo(void* payload);
  int KivGetDrmEventInfo(void* payload);
  int KivSetPowerEvent(void* payload);
  int KivSetBackLightEvent(void* payload);
  int KivSetHistEvent(void* payload);
  int SetEvent(MivoDriverProbeParamsType param, void* payload);
  int KivSetSuspend(void* payload);
  int KivSetResume(void* payload);
  int KivDisableProp(void* payload);

  bool hist_enabled_ = false;
  bool suspended_ = false;
  uint8_t lut_blob_[kKivBlobSize] = {};
  Handler set_params_func_[kKivDrvParamMax] = {};
  Handler get_params_func_[kKivDrvParamMax] = {};
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
  std::shared_ptr<MivoDriverProbeIntf> probe_;
};
