#pragma once

// The local tone mapping's view of the display driver, one per display, over that
// display's LTM driver probe: it checks every request's size, keeps the records whose
// addresses it hands on (init, configuration, four VLUT buffers used in turn, colour
// correction), packs tone curves into the display engine's layout, and keeps the set
// of LTM histogram buffers: registered at the first histogram event, resolved into a
// per-frame LtmBufferInfo at every event, translated back into framebuffer id and
// buffer property when the feature returns a buffer.
//
// No lock: the feature and the event poll call it on the display's "LTM_THREAD".
//   auto driver = std::make_shared<LtmDrmDriverImp>(probe);   // probe already open
//   MivoProbePayload p{12, 0, event_words, nullptr};
//   driver->GetParams(LTMDRIVER::kLtmDrvBufferUva, &p);       // p.out -> LtmBufferInfo

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ltm_buffer_info.h"
#include "ltm_driver_types.h"
#include "mivo_driver_probe.h"
#include "mivo_log.h"

// Packs 32 curves of 129 entries (curve-major) into the display engine's layout.
void MivoLtmPackVlut(const uint8_t* curves, LTMDRIVER::LtmVlutRecord* record);

class LtmDrmDriverImp : public MivoDriverInterface<LTMDRIVER::LtmDriverParamType> {
 public:
  static constexpr uint32_t kVlutBuffers = 4;
  // Buffer properties of the host, one per histogram buffer in set order.
  static constexpr uint32_t kBufferProperties[] = {25, 26, 27};

  explicit LtmDrmDriverImp(std::shared_ptr<MivoDriverProbeIntf> probe);
  ~LtmDrmDriverImp() override;

  int Open(MivoDisplayType display) override;
  int SetParams(LTMDRIVER::LtmDriverParamType param, void* payload) override;
  int GetParams(LTMDRIVER::LtmDriverParamType param, void* payload) override;
  int Close() override;

 private:
  using Handler = int (LtmDrmDriverImp::*)(void*);
  using HandlerTable = std::array<Handler, LTMDRIVER::kLtmDrvParamMax>;

  void FillTables();

  bool HasProbe() const;
  // The caller's payload handed to the probe after the size (and null) test of param.
  template <LTMDRIVER::LtmDriverParamType P>
  int SetPassOn(void* payload);
  template <LTMDRIVER::LtmDriverParamType P>
  int GetPassOn(void* payload);
  bool SizeIs(const MivoProbePayload* p, uint32_t size, bool signed_size = false) const;

  int SetInit(void* payload);
  int SetCfg(void* payload);
  int GetCfg(void* payload);
  int SetHistCtrl(void* payload);
  int SetVlut(void* payload);
  int SetDrePcc(void* payload);
  int GetVersion(void* payload);

  // Histogram buffers (ltm_drm_driver_imp_buffers.cpp).
  int GetBufferUva(void* payload);
  int QueueBuffer(void* payload);
  int RegisterBuffers();
  int QueueUva(uint64_t uva);
  void ReadFrameWords(LTMDRIVER::LtmBufferInfo& record);

  const MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;
  HandlerTable set_params_func_{};
  HandlerTable get_params_func_{};
  std::shared_ptr<MivoDriverProbeIntf> probe_;
  LTMDRIVER::LtmInitRecord init_record_{};
  LTMDRIVER::LtmCfgRecord cfg_record_{};
  uint32_t vlut_index_ = 0;
  std::array<LTMDRIVER::LtmVlutRecord, kVlutBuffers> vlut_records_{};
  std::unordered_map<uint32_t, LTMDRIVER::LtmBufferInfo> buffer_info_map_;
  std::unordered_map<uint64_t, uint32_t> uva_fb_id_map_;
  std::unordered_map<uint64_t, uint32_t> uva_feature_id_map_;
  LTMDRIVER::LtmPccRecord pcc_record_{};
  // Bytes of each histogram buffer, from the registered set.
  uint32_t buffer_size_ = 0;
  // The host answered a set without buffers: final, said once.
  bool empty_set_ = false;
};
