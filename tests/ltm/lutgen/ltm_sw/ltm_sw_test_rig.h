/*
 * Puts the control on top of a scripted generator and drives it through typed payloads. A value
 * set on the rig goes into the control, which may pass it on; the fake notes the id in the rig's
 * calls and returns the scripted result. Frame sends the rig's input through the control and keeps
 * the output in last. Construction initialises nothing, so a test calls Init or Start before
 * anything else.
 */
#pragma once

// A LTM software control over a generator that records what it is asked and
// answers as a test configures it, with helpers that build payloads.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

using lutgen_test::ConfigRecord;
using lutgen_test::Held;

class FakeLutGen : public LtmSwIntf {
 public:
  struct Calls {
    std::vector<LtmSwParams> set;
    std::vector<LtmSwParams> get;
    int frames = 0;
  };

  explicit FakeLutGen(Calls* calls) : calls_(calls) {}

  int Init() override { return init_ret; }
  int DeInit() override { return 0; }
  // The id is noted before the result is looked up, so refused calls are counted too. The payload
  // itself is not kept.
  int SetParameter(LtmSwParams id, const LtmPayload&) override {
    calls_->set.push_back(id);
    auto it = set_ret.find(id);
    return it == set_ret.end() ? 0 : it->second;
  }
  // A scripted result returns before anything is written, even when it is 0. Otherwise the
  // payload's type decides which fields are filled.
  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    calls_->get.push_back(id);
    auto it = get_ret.find(id);
    if (it != get_ret.end()) return it->second;
    if (id == kLtmRuntimeResult) return -ENOENT;
    if (bool* b = out->As<bool>()) *b = id == kLtmConverged ? converged : algorithm_on;
    if (LtmSwInfo* info = out->As<LtmSwInfo>()) {
      info->name = "LTM Lutgen Algorithm";
      info->vlut_len = 4128;
    }
    if (LtmSwConfig* config = out->As<LtmSwConfig>()) config->brightness_strength = 256;
    return 0;
  }
  // The caller must pass an LtmOutput payload. converged is written even when process_ret is an
  // error.
  int ProcessOps(LtmSwOps, const LtmPayload&, LtmPayload* out) override {
    ++calls_->frames;
    out->As<LtmOutput>()->converged = converged;
    return process_ret;
  }

  int init_ret = 0;
  int process_ret = 0;
  bool converged = true;
  bool algorithm_on = false;
  // An id without an entry gets the default answer, so clearing the map removes all scripted
  // failures.
  std::map<LtmSwParams, int> set_ret;
  std::map<LtmSwParams, int> get_ret;

 private:
  Calls* calls_;
};

class LtmSwRig {
 public:
  LtmSwRig() {
    auto gen = std::make_unique<FakeLutGen>(&calls);
    // Ownership moves to the control in the next step; this plain pointer stays valid only as long
    // as ctl holds the fake.
    gen_ = gen.get();
    ctl = std::make_unique<LtmSwInterfaceImp>(std::move(gen));
  }
  // Over another generator; gen() is then not available.
  explicit LtmSwRig(std::unique_ptr<LtmSwIntf> generator)
      : ctl(std::make_unique<LtmSwInterfaceImp>(std::move(generator))) {}

  FakeLutGen& gen() { return *gen_; }

  int Set(LtmSwParams id) { return ctl->SetParameter(id, empty); }
  template <typename T>
  int Set(LtmSwParams id, const T& value) {
    return lutgen_test::SetValue(*ctl, id, value);
  }
  // Fixes the payload type at uint64_t, since a bare literal would be sent as an int.
  int SetU64(LtmSwParams id, uint64_t value) { return Set<uint64_t>(id, value); }
  int SetUser(uint32_t mode, uint32_t in, uint32_t out) {
    return Set(kLtmUserControl, LtmUserCtrlInfo{mode, in, out, 0, 0, 65535, 65535});
  }

  // The control's current configuration, as the LTM feature reads it.
  int GetConfig(ConfigRecord& record) {
    return ctl->GetParameter(kLtmSwConfig, &record.held.payload);
  }
  int SetConfig(ConfigRecord& record) {
    return ctl->SetParameter(kLtmSwConfig, record.held.payload);
  }

  // Init, the default configuration handed back, and the turn-on.
  void Start() {
    // A failed ASSERT leaves Start only; the calling test runs on.
    ASSERT_EQ(ctl->Init(), 0);
    ConfigRecord record;
    ASSERT_EQ(GetConfig(record), 0);
    ASSERT_EQ(SetConfig(record), 0);
    ASSERT_EQ(Set(kLtmOn), 0);
  }

  bool GetBool(LtmSwParams id, int* ret = nullptr) { return lutgen_test::GetBool(*ctl, id, ret); }

  std::string Runtime(const std::string& key, int* ret = nullptr) {
    return lutgen_test::Runtime(*ctl, key, ret);
  }

  int Frame() {
    Held<LtmOutput> out;
    out.value->vlut = vlut;
    int ret = ctl->ProcessOps(kLtmProcessHist, input.payload, &out.payload);
    // The output is copied even when the frame failed, so check the result before relying on last.
    last = *out.value;
    return ret;
  }

  std::string State() { return lutgen_test::SwStateName(*ctl, log); }

  LogCapture log;  // one rig at a time: the capture is process-wide
  // Declared before ctl, so it outlives the control and the fake that writes to it.
  FakeLutGen::Calls calls;
  std::unique_ptr<LtmSwInterfaceImp> ctl;
  LtmPayload empty;
  Held<LtmSwInput> input;
  LtmOutput last{};
  // 32 x 129 = 4128 bytes, the vlut_len that the fake reports.
  uint8_t vlut[32 * 129] = {};

 private:
  FakeLutGen* gen_ = nullptr;
};
