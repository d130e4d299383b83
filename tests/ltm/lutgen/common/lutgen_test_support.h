#pragma once

// Payloads, parameters and frame records that the tests and benchmarks of the LTM and
// DRE generators and of their software controls share. Header-only and free of the
// test framework, so that the benchmarks use it too.

#include <cstdint>
#include <string>
#include <vector>

#include "ltm_sw_interface.h"

namespace lutgen_test {

// A payload that holds one T.
template <typename T>
struct Held {
  explicit Held(const T& initial = T()) {
    payload.CreatePayload(value);
    *value = initial;
  }
  LtmPayload payload;
  T* value = nullptr;
};

// Parameter id of a generator or a software control, set through a fresh payload.
template <typename T>
int SetValue(LtmSwIntf& target, LtmSwParams id, const T& value) {
  Held<T> held(value);
  return target.SetParameter(id, held.payload);
}

inline int SetEmpty(LtmSwIntf& target, LtmSwParams id) {
  LtmPayload empty;
  return target.SetParameter(id, empty);
}

inline bool GetBool(LtmSwIntf& target, LtmSwParams id, int* ret = nullptr) {
  Held<bool> held(false);
  const int r = target.GetParameter(id, &held.payload);
  if (ret != nullptr) *ret = r;
  return *held.value;
}

// The text a runtime key comes back as (the key itself when nothing answers it).
inline std::string Runtime(LtmSwIntf& target, const std::string& key, int* ret = nullptr) {
  Held<std::string> held(key);
  const int r = target.GetParameter(kLtmRuntimeResult, &held.payload);
  if (ret != nullptr) *ret = r;
  return *held.value;
}

// A software control's state, from the line its status query logs into logs (the
// test's LogCapture); "" when the query fails or logs no state.
template <typename Logs>
std::string SwStateName(LtmSwIntf& control, const Logs& logs) {
  const size_t seen = logs.Lines().size();
  Held<std::string> text;
  if (control.GetParameter(kLtmStatus, &text.payload) != 0) return "";
  const std::string marker = "state of sw control is ";
  const auto lines = logs.Lines();
  for (size_t i = seen; i < lines.size(); ++i) {
    const size_t at = lines[i].text.find(marker);
    if (at != std::string::npos) return lines[i].text.substr(at + marker.size());
  }
  return "";
}

// The five histogram arrays of a frame, sized as the generators take them.
struct FrameArrays {
  std::vector<uint32_t> glb = std::vector<uint32_t>(256);
  std::vector<uint32_t> loc = std::vector<uint32_t>(32 * 128);
  std::vector<uint32_t> sum = std::vector<uint32_t>(32);
  std::vector<uint32_t> cnt = std::vector<uint32_t>(32);
  std::vector<uint32_t> diff = std::vector<uint32_t>(32);

  // Points the input's arrays at these (call again after a copy), with their lengths
  // and the length of 32 curves.
  void Point(LtmSwInput* in) const {
    in->hist_glb = glb.data();
    in->hist_glb_len = 256;
    in->hist_loc = loc.data();
    in->hist_loc_len = 4096;
    in->tile_sum = sum.data();
    in->tile_sum_len = 32;
    in->tile_cnt = cnt.data();
    in->tile_cnt_len = 32;
    in->tile_cnt_diff = diff.data();
    in->tile_cnt_diff_len = 32;
    in->vlut_len = 32 * 129;
  }
};

// An input and an output record made once, for loops that run many frames.
struct FrameRecords {
  FrameRecords() {
    in.CreatePayload(input);
    out.CreatePayload(output);
    output->vlut = vlut.data();
  }
  // A fresh output record over the same curves.
  void ClearOutput() {
    *output = LtmOutput{};
    output->vlut = vlut.data();
  }

  std::vector<uint8_t> vlut = std::vector<uint8_t>(32 * 129);
  LtmPayload in, out;
  LtmSwInput* input = nullptr;
  LtmOutput* output = nullptr;
};

// A 64-bit FNV-1a hash of what a generator hands out, field by field (never a whole
// record, whose padding holds no value), and a small deterministic generator of test
// inputs whose sequence is the same with every compiler and library.
class OutputHash {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  // The return code, every field of the output record and the curves it names.
  void Frame(int ret, const LtmOutput& out, const uint8_t* vlut, size_t vlut_len) {
    Value(ret);
    Value(out.converged);
    Value(out.checksum);
    Value(out.in_alpha_valid);
    Value(out.in_alpha);
    Value(out.out_alpha_valid);
    Value(out.out_alpha);
    Value(out.backlight_scale_valid);
    Value(out.backlight_scale);
    Value(out.pcc_valid);
    Value(out.pcc);  // 33 doubles, no padding
    Value(out.needs_apply);
    Bytes(vlut, vlut_len);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

// splitmix64: the same numbers everywhere, unlike the standard distributions.
class TestRng {
 public:
  explicit TestRng(uint64_t seed) : s_(seed) {}
  uint64_t operator()() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((*this)() % n); }

 private:
  uint64_t s_;
};

// The LTM control's configuration record with the five tables it names.
struct ConfigRecord {
  ConfigRecord() {
    LtmSwConfig* c = held.value;
    c->temporal_filter_speed_table = &speed;
    c->ambient_light_to_contrast_strength_table = &als;
    c->backlight_reduction_table = &reduction;
    c->backlight_to_contrast_strength_table = &contrast;
    c->als_weight_table = &weight;
  }
  LtmSwConfig& operator*() { return *held.value; }
  LtmSwConfig* operator->() { return held.value; }
  LtmTable speed, als, reduction, contrast, weight;
  Held<LtmSwConfig> held;
};

}  // namespace lutgen_test
