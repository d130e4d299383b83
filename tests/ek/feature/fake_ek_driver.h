#pragma once

// An Ek4 driver for the feature, state and context tests: records each call in a
// short readable form ("mode 2", "init", "cfg", "input 150", "commit 1", "bl 900",
// "scale 65535", "strav 100", "roi 1,2,3,4,5,6", "manual 7,8", "off", "get bl",
// "get max") and answers the two readings and each parameter's result as set.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ek/calib/ek4_params.h"
#include "mivo_driver_probe.h"
#include "mivo_ek_driver_param_type.h"
#include "mivo_interface.h"

class FakeEkDriver : public MivoDriverInterface<MivoEkDriverParamType> {
 public:
  int Open(MivoDisplayType) override { return 0; }
  int Close() override { return 0; }
  int SetParams(MivoEkDriverParamType param, void* payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (payload == nullptr) return -EINVAL;
    ++sets;
    calls.push_back(DescribeSet(param, payload));
    if (param == kEkDrvInit) init = *static_cast<MivoEk4Init*>(Data(payload));
    if (param == kEkDrvCfg) cfg = *static_cast<MivoEk4Cfg*>(Data(payload));
    const int ret = ResultOf(param, false);
    if (ret == 0) Model(param, payload);
    return ret;
  }
  int GetParams(MivoEkDriverParamType param, void* payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (payload == nullptr) return -EINVAL;
    auto* p = static_cast<MivoProbePayload*>(payload);
    if (param == kEkDrvBackLight) {
      calls.push_back("get bl");
      *static_cast<uint32_t*>(p->data) = brightness;
    } else if (param == kEkDrvMaxBrightness) {
      calls.push_back("get max");
      if (max_brightness_answers) *static_cast<uint32_t*>(p->data) = max_brightness;
    } else {
      calls.push_back("get " + std::to_string(param));
    }
    return ResultOf(param, true);
  }

  // The next call of param (a get when get) fails once with ret.
  void FailOnce(MivoEkDriverParamType param, bool get, int ret) {
    std::lock_guard<std::mutex> lock(mutex_);
    once_ = {param, get};
    once_ret_ = ret;
  }
  // True while a failure set with FailOnce waits for its call.
  bool FailurePending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return once_ret_ != 0;
  }
  // What the display engine holds after the calls that succeeded: the Ek4 block is
  // on from a mode write until the off sequence, and the last backlight scale.
  bool HardwareOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hw_on_;
  }
  uint64_t Scale() {
    std::lock_guard<std::mutex> lock(mutex_);
    return scale_;
  }

  // The calls since the last Take, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls, {});
  }

  std::vector<std::string> calls;
  std::atomic<uint64_t> sets{0};                                  // SetParams calls so far
  std::map<std::pair<MivoEkDriverParamType, bool>, int> results;  // (param, get)
  uint32_t brightness = 0;
  uint32_t max_brightness = 1023;
  bool max_brightness_answers = true;  // false: as a probe that reads nothing
  MivoEk4Init init{};
  MivoEk4Cfg cfg{};

 private:
  std::mutex mutex_;
  static void* Data(void* payload) { return static_cast<MivoProbePayload*>(payload)->data; }
  static uint64_t U64(void* payload) {
    uint64_t v = 0;
    memcpy(&v, Data(payload), sizeof(v));
    return v;
  }
  static std::string Words(const uint32_t* w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(w[i]);
    return s;
  }
  int ResultOf(MivoEkDriverParamType param, bool get) {
    if (once_ret_ != 0 && once_ == std::make_pair(param, get)) return std::exchange(once_ret_, 0);
    auto it = results.find({param, get});
    return it == results.end() ? 0 : it->second;
  }
  void Model(MivoEkDriverParamType param, void* payload) {
    if (param == kEkDrvMode || param == kEkDrvCalibMode) hw_on_ = true;
    if (param == kEkDrvOff) hw_on_ = false;
    if (param == kEkDrvBlScale) scale_ = U64(payload);
  }
  std::pair<MivoEkDriverParamType, bool> once_{};
  int once_ret_ = 0;
  bool hw_on_ = false;
  uint64_t scale_ = 65535;
  static std::string DescribeSet(MivoEkDriverParamType param, void* payload) {
    switch (param) {
      case kEkDrvMode:
      case kEkDrvCalibMode:
        return std::string(param == kEkDrvMode ? "mode " : "calib ") +
               std::to_string(*static_cast<uint32_t*>(Data(payload)));
      case kEkDrvInit:
        return "init";
      case kEkDrvCfg:
        return "cfg";
      case kEkDrvInput:
        return "input " + std::to_string(U64(payload));
      case kEkDrvBackLight:
        return "bl " + std::to_string(U64(payload));
      case kEkDrvBlScale:
        return "scale " + std::to_string(U64(payload));
      case kEkDrvStravicness:
        return "strav " + std::to_string(U64(payload));
      case kEkRequestCommit:
        return "commit " + std::to_string(*static_cast<uint8_t*>(payload));
      case kEkRequestRoi:
        return "roi " + Words(static_cast<uint32_t*>(payload), 6);
      case kEkDrvManualStrength:
        return "manual " + Words(static_cast<uint32_t*>(payload), 2);
      case kEkDrvOff:
        return "off";
      default:
        return "set " + std::to_string(param);
    }
  }
};
