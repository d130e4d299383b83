#pragma once

// A driver probe for the tests of the feature drivers (Kiv, Ek, LTM) and their users:
// it records every call with a copy of the bytes it was given and answers the getters
// from the values below, as the real probes shape their answers. Any parameter can be
// made to fail with a chosen result.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mivo_driver_probe.h"

class RecordingProbe : public MivoDriverProbeIntf {
 public:
  struct Call {
    bool set;
    MivoDriverProbeParamsType param;
    bool null_payload;
    uint32_t size;              // the MivoProbePayload's in size (0 for a u32* getter)
    std::vector<uint8_t> data;  // a setter's in bytes at call time
  };

  int Open(MivoDisplayType display) override;
  int SetParams(MivoDriverProbeParamsType param, void* payload) override;
  int GetParams(MivoDriverProbeParamsType param, void* payload) override;
  int Close() override;

  // Every later call of param answers result (after recording it) and does nothing.
  void Fail(MivoDriverProbeParamsType param, int result) { results_[param] = result; }
  void Heal(MivoDriverProbeParamsType param) { results_.erase(param); }

  std::vector<Call> Calls() const { return calls_; }
  // The newest call, null before the first.
  const Call* LastCall() const { return calls_.empty() ? nullptr : &calls_.back(); }
  std::vector<Call> CallsOf(MivoDriverProbeParamsType param) const;
  size_t Count(MivoDriverProbeParamsType param) const { return CallsOf(param).size(); }
  // The u32 the last set of param carried (0 when none).
  uint32_t LastU32(MivoDriverProbeParamsType param) const;
  void Clear() { calls_.clear(); }
  // A set histogram blob: 8 header bytes, then 256 u32 bins.
  void SetHistogram(const std::vector<uint32_t>& bins);

  int open_result = 0;
  int close_result = 0;
  int open_calls = 0;
  int close_calls = 0;
  MivoDisplayType opened = kMivoDisplayMax;
  uint32_t display_index = 0;     // kProbeGetDisplayIndexType
  uint32_t backlight = 120;       // kProbeGetBackLight
  uint32_t max_brightness = 255;  // kProbeGetMaxBrightness
  uint32_t driver_type = kProbeDriverTypeDrm;
  int drm_fd = -1;  // the descriptor kProbeGetDisplayEventType hands out
  uint32_t event_type = kDrvEventTypeDrmFd;
  std::vector<uint8_t> hist_blob;  // kProbeGetHistogramData's answer

 private:
  int Answer(MivoDriverProbeParamsType param, void* payload);
  int AnswerDrmEventInfo(MivoProbePayload* p);

  std::vector<Call> calls_;
  std::map<MivoDriverProbeParamsType, int> results_;
};
