#pragma once

// A driver probe for the Ek driver and event-poll tests: records every call with the
// payload as it arrived, and answers with a configured result per parameter.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "mivo_driver_probe.h"

class FakeEkProbe : public MivoDriverProbeIntf {
 public:
  struct Call {
    bool get;
    MivoDriverProbeParamsType param;
    void* payload;               // as passed
    MivoProbePayload record{};   // the payload record, for parameters that take one
    std::vector<uint8_t> bytes;  // what the record's data (or the raw payload) held
  };

  int Open(MivoDisplayType) override { return open_result; }
  int Close() override {
    ++closes;
    return 0;
  }
  int SetParams(MivoDriverProbeParamsType param, void* payload) override {
    return Record(false, param, payload);
  }
  int GetParams(MivoDriverProbeParamsType param, void* payload) override {
    int ret = Record(true, param, payload);
    if (get_hook) get_hook(param, payload);
    return ret;
  }

  std::vector<Call> calls;
  std::map<MivoDriverProbeParamsType, int> results;
  int open_result = 0;
  int closes = 0;
  std::function<void(MivoDriverProbeParamsType, void*)> get_hook;

 private:
  // Parameters whose payload is the data itself, with its size.
  static size_t RawSize(MivoDriverProbeParamsType param) {
    if (param == kProbeSetEk4Roi) return kProbeEk4RoiSize;
    if (param == kProbeSetCommit) return kProbeCommitSize;
    return 0;
  }
  int Record(bool get, MivoDriverProbeParamsType param, void* payload) {
    Call c{get, param, payload, {}, {}};
    const auto* bytes = static_cast<const uint8_t*>(payload);
    if (payload != nullptr && RawSize(param) != 0) {
      c.bytes.assign(bytes, bytes + RawSize(param));
    } else if (payload != nullptr && param != kProbeGetDisplayDrmEventInfo) {
      c.record = *static_cast<const MivoProbePayload*>(payload);
      const auto* data = static_cast<const uint8_t*>(c.record.data);
      if (data != nullptr) c.bytes.assign(data, data + c.record.size);
    } else if (payload != nullptr) {
      c.record = *static_cast<const MivoProbePayload*>(payload);
    }
    calls.push_back(c);
    auto it = results.find(param);
    return it == results.end() ? 0 : it->second;
  }
};
