#pragma once

// A driver probe for the LTM driver's tests: records every call with a copy of the
// bytes the payload's data held (in size of them), answers a configured result per
// parameter, hands out a configured LTM buffer set and event descriptor.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ltm_buffer_set.h"
#include "mivo_driver_probe.h"

class RecordingProbe : public MivoDriverProbeIntf {
 public:
  struct Call {
    bool set;
    MivoDriverProbeParamsType param;
    void* payload;  // as given
    uint32_t size;  // in size, 0 without a payload
    void* data;     // in pointer, null without a payload
    std::vector<uint8_t> bytes;
    bool refused = false;  // the answer was an error
  };

  int Open(MivoDisplayType) override {
    opens++;
    return open_result;
  }
  int Close() override {
    closes++;
    return close_result;
  }
  int SetParams(MivoDriverProbeParamsType param, void* payload) override {
    return Record(true, param, payload);
  }
  int GetParams(MivoDriverProbeParamsType param, void* payload) override {
    int ret = Record(false, param, payload);
    if (ret != 0 || payload == nullptr) return ret;
    auto* p = static_cast<MivoProbePayload*>(payload);
    if (param == kProbeGetLtmBufferInfo) memcpy(p->data, &buffers, sizeof(buffers));
    if (param == kProbeGetDisplayEventType) {
      auto* info = static_cast<MivoDriverEventInfo*>(p->data);
      info->event_type = kDrvEventTypeDrmFd;
      info->fd = event_fd;
    }
    if (param == kProbeGetLtmVersion) *static_cast<uint32_t*>(payload) = 1;
    return 0;
  }

  std::vector<Call> CallsOf(MivoDriverProbeParamsType param) const {
    std::vector<Call> out;
    for (const auto& c : calls)
      if (c.param == param) out.push_back(c);
    return out;
  }

  std::map<MivoDriverProbeParamsType, int> results;
  std::vector<Call> calls;
  LtmBufferSet buffers = MivoEmptyLtmBufferSet();
  int event_fd = -1;
  int open_result = 0;
  int close_result = 0;
  int opens = 0;
  int closes = 0;

 private:
  int Record(bool set, MivoDriverProbeParamsType param, void* payload) {
    Call call{set, param, payload, 0, nullptr, {}};
    // kProbeGetLtmVersion takes a bare u32.
    if (payload != nullptr && param != kProbeGetLtmVersion) {
      auto* p = static_cast<MivoProbePayload*>(payload);
      call.size = p->size;
      call.data = p->data;
      if (p->data != nullptr && param != kProbeGetDisplayEventType) {
        const auto* b = static_cast<const uint8_t*>(p->data);
        call.bytes.assign(b, b + p->size);
      }
    }
    calls.push_back(std::move(call));
    auto it = results.find(param);
    return it == results.end() ? 0 : it->second;
  }
};
