#pragma once

// Helpers of the DRE software-control tests: a generator stand-in that records
// what the control hands it and answers as told, payload helpers, and a fixture
// that brings a control to the point where it processes frames.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

namespace dre_sw_test {

using lutgen_test::GetBool;
using lutgen_test::Held;
using lutgen_test::SetEmpty;
using lutgen_test::SwStateName;

// Records every call the control makes; answers 0 unless told otherwise.
class FakeGenerator : public LtmSwIntf {
 public:
  int Init() override {
    ++init_calls;
    return init_ret;
  }
  int DeInit() override {
    ++deinit_calls;
    return 0;
  }
  int SetParameter(LtmSwParams id, const LtmPayload& in) override {
    set_ids.push_back(id);
    if (id == kLtmAlpha) alphas.push_back(*in.As<uint64_t>());
    if (id == kLtmAlphaConverge) alpha_converges.push_back(*in.As<bool>());
    auto it = set_ret.find(id);
    return it == set_ret.end() ? 0 : it->second;
  }
  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    get_ids.push_back(id);
    if (id == kLtmConverged) *out->As<bool>() = converged;
    if (id == kLtmAlgorithmIsOn) *out->As<bool>() = algorithm_on;
    if (id == kLtmRuntimeResult) return runtime_ret;
    auto it = get_ret.find(id);
    return it == get_ret.end() ? 0 : it->second;
  }
  int ProcessOps(LtmSwOps op, const LtmPayload&, LtmPayload* out) override {
    ++frames;
    if (op == kLtmProcessHist) out->As<LtmOutput>()->converged = converged;
    return process_ret;
  }

  size_t CountSet(LtmSwParams id) const {
    size_t n = 0;
    for (LtmSwParams seen : set_ids) n += seen == id;
    return n;
  }

  int init_ret = 0;
  int process_ret = 0;
  int runtime_ret = -ENOENT;
  bool converged = true;
  bool algorithm_on = false;
  std::map<LtmSwParams, int> set_ret;
  std::map<LtmSwParams, int> get_ret;
  int init_calls = 0;
  int deinit_calls = 0;
  int frames = 0;
  std::vector<LtmSwParams> set_ids;
  std::vector<LtmSwParams> get_ids;
  std::vector<uint64_t> alphas;
  std::vector<bool> alpha_converges;
};

// A configuration whose DRE block the generator accepts, with its tables.
struct DreConfig {
  LtmTable speed{{0, 1}, {30, 2}, {256, 4}};
  LtmTable boost{{0, 128}, {500, 128}, {1000, 0}, {30000, 0}};
  Held<LtmSwConfig> record;
  DreConfig() {
    DreSwConfig& dre = record.value->dre_config;
    dre.dre_enable = 1;
    dre.temporal_filter_step_size_one = 8;
    dre.temporal_filter_speed_table = &speed;
    dre.sat_gain = 1.0f;
    dre.als_to_boost_strength_table = &boost;
    dre.als_ratio_thres = 1.2f;
    dre.als_offset = 50;
    dre.tm_ratio_step_size = 5;
    dre.tm_ratio_max_frame_conv = 60;
  }
};

// One frame's records: the input goes to the generator unexamined.
struct Frame {
  std::vector<uint8_t> vlut = std::vector<uint8_t>(32 * 129);
  Held<LtmSwInput> input;
  Held<LtmOutput> output;
  Frame() { output.value->vlut = vlut.data(); }
};

inline int SetU64(LtmSwIntf& control, LtmSwParams id, uint64_t value) {
  return lutgen_test::SetValue(control, id, value);
}

inline int SetU32(LtmSwIntf& control, LtmSwParams id, uint32_t value) {
  return lutgen_test::SetValue(control, id, value);
}

// The control's answer to a runtime key, or the error text "error <ret>".
inline std::string Runtime(LtmSwIntf& control, const std::string& key) {
  int ret = 0;
  const std::string text = lutgen_test::Runtime(control, key, &ret);
  return ret == 0 ? text : "error " + std::to_string(ret);
}

inline int RunFrame(LtmSwIntf& control, LtmOutput* copy = nullptr) {
  Frame frame;
  int ret = control.ProcessOps(kLtmProcessHist, frame.input.payload, &frame.output.payload);
  if (copy != nullptr) *copy = *frame.output.value;
  return ret;
}

inline double BlToNits(LtmSwIntf& control, uint32_t backlight, int* ret = nullptr) {
  Held<uint32_t> in(backlight);
  Held<double> out(-1.0);
  int r = control.ProcessOps(kLtmProcessBlToNits, in.payload, &out.payload);
  if (ret != nullptr) *ret = r;
  return *out.value;
}

inline uint32_t NitsToBl(LtmSwIntf& control, double nits, int* ret = nullptr) {
  Held<double> in(nits);
  Held<uint32_t> out(0xdeadu);
  int r = control.ProcessOps(kLtmProcessNitsToBl, in.payload, &out.payload);
  if (ret != nullptr) *ret = r;
  return *out.value;
}

}  // namespace dre_sw_test
