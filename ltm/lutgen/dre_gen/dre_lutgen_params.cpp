// Parameter handlers of the DRE generator: configuration, tone-mapping ratio, alpha,
// gamma transfer, log mask, frame rates, and the queries.

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_log.h"

namespace dre {

namespace {

// The handler a line is written for: payload checks log with its name and line.
struct Caller {
  // Filled with __func__ and __LINE__ at the call in the handler; taken inside the view templates
  // they would name the template instead.
  const char* func;
  int line;
};

#define DRE_LOGE_AT(at, fmt, ...)                                                            \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "DreLutGen::%s():%d " fmt, (at).func, \
                      (at).line, ##__VA_ARGS__)

// A payload as a handler sees it: usable when it holds exactly one T. ret is -EINVAL
// for a wrong size, else 0, as the log lines report it.
template <typename T>
struct PayloadView {
  // Points at the caller's own record, which is how the getters below write their answers through
  // it.
  T* value = nullptr;
  uint32_t count = 0;
  int ret = 0;
  bool ok() const { return ret == 0 && count == 1 && value != nullptr; }
};

// Does not log, for handlers that word their own message; ViewIn adds the common one.
template <typename T>
PayloadView<T> View(const LtmPayload& payload) {
  PayloadView<T> v;
  v.ret = payload.GetPayload(v.value, v.count);
  return v;
}

// The payload of a setter; an unusable one is logged as the handler's.
template <typename T>
PayloadView<T> ViewIn(const LtmPayload& payload, Caller at, const char* name,
                      const char* count_word = "array_size") {
  PayloadView<T> v = View<T>(payload);
  if (!v.ok()) {
    DRE_LOGE_AT(at, "Failed to get payload, ret %d, %s %u, %s %p", v.ret, count_word, v.count, name,
                static_cast<void*>(v.value));
  }
  return v;
}

// The record a getter fills, which may also be missing.
template <typename T>
PayloadView<T> ViewOut(LtmPayload* out, Caller at, const char* name,
                       const char* count_word = "array_size") {
  // The default view returned here has ret 0 but count 0 and a null value, so ok() is still false
  // and the getter stops.
  if (out == nullptr) {
    DRE_LOGE_AT(at, "Invalid payload nullptr");
    return PayloadView<T>{};
  }
  return ViewIn<T>(*out, at, name, count_word);
}

constexpr uint32_t kMaxFrameRate = 240;

}  // namespace

// Starts a new cycle: with frame_count_ at 0 the next ProcessHistogram call lands on the analyse
// phase, and the rebuild state makes MainProcess run the curve stages. Used when a setting changes
// the curves themselves.
void DreLutGen::Restart() {
  converged_ = false;
  scene_.update_state = lutgen::kUpdateRebuild;
  frame_count_ = 0;
}

// The lighter request: the phase schedule and curves stay as they are, and sat_update alone makes
// MainProcess call DreSatAdjustment at the next output phase, where the flag is cleared.
void DreLutGen::SaturationRefresh() {
  converged_ = false;
  scene_.sat_update = 1;
}

// Fills both luminance curves through the free function of the same name. The dre:: prefix is
// required, since an unqualified call would find this member first.
int DreLutGen::GenerateLumPreservedCurve(uint32_t gamma_transfer, float ratio) {
  const int ret = dre::GenerateLumPreservedCurve(gamma_transfer, ratio, lum_curve_.data(),
                                                 lum_curve_tf_.data());
  if (ret != 0) DRE_LOGE("invalid gamma space %d", static_cast<int>(gamma_transfer));
  return ret;
}

int DreLutGen::GenerateInverseGammaCurve(uint32_t gamma_transfer) {
  const int ret = dre::GenerateInverseGammaCurve(gamma_transfer, inverse_gamma_.data());
  if (ret != 0) DRE_LOGE("invalid gamma space %d", static_cast<int>(gamma_transfer));
  return ret;
}

// These four accept the request without reading the payload or touching current_state_.
int DreLutGen::SetLtmOn(const LtmPayload&) { return 0; }
int DreLutGen::SetLtmOff(const LtmPayload&) { return 0; }
int DreLutGen::SetLtmSuspend(const LtmPayload&) { return 0; }
int DreLutGen::SetLtmResume(const LtmPayload&) { return 0; }

// Runs before SetSwConfig stores anything, so a config refused here leaves the generator as it
// was. The gain test is written as a negated comparison because NaN fails every comparison and
// would slip through a plain "less than zero".
int DreLutGen::CheckSwConfig(const DreSwConfig& config) const {
  if (config.temporal_filter_step_size_one == 0) {
    DRE_LOGE("invalid sw_config temporal_filter_step_size_one %d",
             config.temporal_filter_step_size_one);
    return -EINVAL;
  }
  if (config.temporal_filter_speed_table == nullptr ||
      config.temporal_filter_speed_table->empty()) {
    DRE_LOGE("invalid sw_config temporal_filter_speed_table %p",
             static_cast<void*>(config.temporal_filter_speed_table));
    return -EINVAL;
  }
  // A non-finite gain would carry NaN into every colour-correction row.
  if (!(config.sat_gain >= 0.0f) || std::isinf(config.sat_gain)) {
    DRE_LOGE("invalid sw_config sat_gain %.3f", static_cast<double>(config.sat_gain));
    return -EINVAL;
  }
  return 0;
}

int DreLutGen::SetSwConfig(const LtmPayload& in) {
  const auto v = ViewIn<LtmSwConfig>(in, {__func__, __LINE__}, "sw_config");
  if (!v.ok()) return -EINVAL;
  const DreSwConfig& config = v.value->dre_config;
  int ret = CheckSwConfig(config);
  if (ret != 0) {
    DRE_LOGE("Failed to check sw config, ret %d", ret);
    return -EINVAL;
  }
  // Cleared for each config that passes the check, even one with unchanged values, so GetConverged
  // reports false until CheckConvergence has decided again.
  converged_ = false;
  temporal_filter_speed_table_.clear();
  temporal_filter_step_size_one_ = config.temporal_filter_step_size_one;
  uint32_t prev = 0;
  for (const auto& row : *config.temporal_filter_speed_table) {
    // Rows must come in non-descending order of their first value; equal values are accepted. At
    // the first smaller one copying stops: for 10, 10, 5 two rows are stored and the result is
    // -EINVAL, while the fields below are still taken over.
    if (row.first < prev) {
      DRE_LOGE("Invalid temporal_filter_speed_table, prev_val %u, curr val %u", prev, row.first);
      ret = -EINVAL;
      break;
    }
    temporal_filter_speed_table_.push_back(row);
    prev = row.first;
  }
  different_scene_update_coeff_ = config.different_scene_update_coeff;
  similar_scene_update_coeff_ = config.similar_scene_update_coeff;
  // Only a changed gain asks for new colour-correction rows; resending the same config does not.
  if (config.sat_gain != sat_gain_) {
    sat_gain_ = config.sat_gain;
    scene_.sat_update = 1;
  }
  return ret;
}

int DreLutGen::SetLtmLutLogLevel(const LtmPayload& in) {
  const auto v = ViewIn<uint64_t>(in, {__func__, __LINE__}, "val");
  if (!v.ok()) return -EINVAL;
  // Bits from kLogBits upward are dropped. Each remaining bit selects one dump or check, tested by
  // its index in MainProcess and PublishOutput.
  lut_log_mask_ = std::bitset<kLogBits>(*v.value & ((1u << kLogBits) - 1));
  return 0;
}

int DreLutGen::SetGammaTransfer(const LtmPayload& in) {
  const auto v = ViewIn<uint32_t>(in, {__func__, __LINE__}, "gamma_transfer");
  if (!v.ok()) return -EINVAL;
  const uint32_t value = *v.value;
  if (value > kLtmGamma22) {
    DRE_LOGE("invalid gamma_transfer %d", static_cast<int>(value));
    return -EINVAL;
  }
  // Returning before Restart matters: a caller that repeats the same value would otherwise keep
  // throwing the cycle back to its start.
  if (value == gamma_transfer_) return 0;
  Restart();
  gamma_transfer_ = value;
  // Both curve sets depend on the transfer, so both are rebuilt here, the first with the current
  // ratio. SetTmRatio needs only the first.
  GenerateLumPreservedCurve(gamma_transfer_, tm_ratio_);
  GenerateInverseGammaCurve(gamma_transfer_);
  return 0;
}

int DreLutGen::SetTmRatio(const LtmPayload& in) {
  const auto v = ViewIn<uint64_t>(in, {__func__, __LINE__}, "sw_tm_ratio");
  if (!v.ok()) return -EINVAL;
  const uint64_t value = *v.value;
  // The raw integer is compared, not the float, so the test for "unchanged" is exact.
  if (value == tm_ratio_q8_) return 0;
  // The luminance-preserving curves divide by the ratio.
  if (value == 0) {
    DRE_LOGE("invalid tm_ratio %" PRIu64, value);
    return -EINVAL;
  }
  Restart();
  tm_ratio_q8_ = value;
  // The payload is fixed point with 8 fraction bits: 256 becomes 1.0 and 384 becomes 1.5.
  tm_ratio_ = static_cast<float>(value) / 256.0f;
  GenerateLumPreservedCurve(gamma_transfer_, tm_ratio_);
  return 0;
}

int DreLutGen::SetAlpha(const LtmPayload& in) {
  const auto v = ViewIn<uint64_t>(in, {__func__, __LINE__}, "sw_alpha");
  if (!v.ok()) return -EINVAL;
  if (*v.value == alpha_q8_) return 0;
  // Alpha needs no curve rebuild, so the cheaper refresh is used instead of Restart. The scale is
  // the same as for the ratio: 128 becomes 0.5.
  SaturationRefresh();
  alpha_q8_ = *v.value;
  alpha_ = static_cast<float>(alpha_q8_) / 256.0f;
  return 0;
}

int DreLutGen::SetAlphaConverge(const LtmPayload& in) {
  const auto v = ViewIn<bool>(in, {__func__, __LINE__}, "alpha_converge");
  if (!v.ok()) return -EINVAL;
  // Only false has an effect: it requests a saturation refresh. True is accepted and changes
  // nothing.
  if (!*v.value) SaturationRefresh();
  return 0;
}

int DreLutGen::SetFrameRate(const LtmPayload& in) {
  const auto v = View<uint32_t>(in);
  if (!v.ok()) {
    DRE_LOGE("failed to GetPayload array_size %u ret %d tmp_frame_rate %p", v.count, v.ret,
             static_cast<void*>(v.value));
    return -EINVAL;
  }
  const uint32_t value = *v.value;
  if (value < 1 || value > kMaxFrameRate) {
    DRE_LOGE("invalid frame rate value %u", value);
    return -EINVAL;
  }
  // Frames per cycle, rounded up: 120 over a user rate of 30 gives 149 / 30 = 4, and 100 over 30
  // gives 129 / 30 = 4. Since value is at least 1 the result is never 0, which SetPhase would
  // refuse.
  n_phase_ = (value + user_frame_rate_ - 1) / user_frame_rate_;
  frame_rate_ = value;
  return 0;
}

int DreLutGen::SetUserFrameRate(const LtmPayload& in) {
  const auto v = View<uint32_t>(in);
  if (v.ret != 0) {
    DRE_LOGE("failed to GetPayload ret %d", v.ret);
    return -EINVAL;
  }
  if (!v.ok()) return -EINVAL;
  const uint32_t value = *v.value;
  bool supported = false;
  // Membership test over the whole list; an empty list supports no rate.
  for (uint32_t rate : supported_user_frame_rates_) supported = supported || rate == value;
  if (!supported) {
    DRE_LOGE("Unsupported val %u", value);
    return -EINVAL;
  }
  if (value == user_frame_rate_) return 0;
  // Same rounding as in SetFrameRate with the other operand new, so the two setters may come in
  // either order. A frame rate of 90 with 60 here gives 149 / 60 = 2.
  n_phase_ = (frame_rate_ + value - 1) / value;
  user_frame_rate_ = value;
  return 0;
}

int DreLutGen::GetSwInfo(LtmPayload* out) {
  const auto v = ViewOut<LtmSwInfo>(out, {__func__, __LINE__}, "sw_info");
  if (!v.ok()) return -EINVAL;
  LtmSwInfo& info = *v.value;
  // The histogram and tile lengths are element counts and must match kGlbLen, kLocLen and kTileLen
  // in the pipeline, which reads that many from the caller's arrays.
  info.sw_control = 0;
  info.reserved = 0;
  info.name = "LTM Lutgen Algorithm";
  info.hist_glb_len = 256;
  info.hist_loc_len = 4096;
  info.tile_sum_len = 32;
  info.tile_cnt_len = 32;
  info.tile_cnt_diff_len = 32;
  info.vlut_len = 4128;
  return 0;
}

// Writes the DRE block, the one SetSwConfig reads, so that a record read here and
// handed back changes nothing (the LTM block belongs to the LTM generator).
int DreLutGen::GetSwConfig(LtmPayload* out) {
  const auto v = ViewOut<LtmSwConfig>(out, {__func__, __LINE__}, "sw_config");
  if (!v.ok()) return -EINVAL;
  DreSwConfig& config = v.value->dre_config;
  // The caller supplies the vector that receives the table. It is checked before the first write,
  // so a refused record stays unchanged; otherwise its previous contents are replaced.
  if (config.temporal_filter_speed_table == nullptr) return -EINVAL;
  config.temporal_filter_step_size_one = static_cast<uint16_t>(temporal_filter_step_size_one_);
  *config.temporal_filter_speed_table = temporal_filter_speed_table_;
  config.different_scene_update_coeff = different_scene_update_coeff_;
  config.similar_scene_update_coeff = similar_scene_update_coeff_;
  config.sat_gain = sat_gain_;
  return 0;
}

// Reads the flag that the setters clear, the same one PublishOutput copies into the frame's
// output.
int DreLutGen::GetConverged(LtmPayload* out) {
  const auto v = ViewOut<bool>(out, {__func__, __LINE__}, "converged");
  if (!v.ok()) return -EINVAL;
  *v.value = converged_;
  return 0;
}

// Compares state objects by address. Anything but the off state counts as on, including
// off-pending, where MainProcess still filters towards its end.
int DreLutGen::GetAlgorithmIsOn(LtmPayload* out) {
  const auto v = ViewOut<bool>(out, {__func__, __LINE__}, "is_on", "sz");
  if (!v.ok()) return -EINVAL;
  *v.value = current_state_ != states_[ltm::kLtmStateOff].get();
  return 0;
}

// The string is both question and answer: it arrives holding a key and leaves holding the value.
// Keys are matched as substrings in the order below, so a text with both "n_phase" and "sat_gain"
// gets the phase count. An unknown key leaves the text untouched.
int DreLutGen::GetRuntimeResult(LtmPayload* out) {
  const auto v = ViewOut<std::string>(out, {__func__, __LINE__}, "val");
  if (!v.ok()) return -EINVAL;
  std::string& text = *v.value;
  // Large enough for the longest "%f" of a float: sign, 39 digits, point, 6 decimals and the
  // terminator make 48.
  char value[48];
  if (text.find("lut_sum") != std::string::npos) {
    // The value stored by the last PublishOutput that ran with the checksum bit set; it is not
    // recomputed here.
    std::snprintf(value, sizeof(value), "%u", scene_.lut_checksum);
  } else if (text.find("pcc_value") != std::string::npos) {
    std::snprintf(value, sizeof(value), "%f", static_cast<double>(CheckPccGain()));
  } else if (text.find("lut_converged") != std::string::npos) {
    std::snprintf(value, sizeof(value), "%d", converged_ ? 1 : 0);
  } else if (text.find("n_phase") != std::string::npos) {
    std::snprintf(value, sizeof(value), "%u", n_phase_);
  } else if (text.find("sat_gain") != std::string::npos) {
    std::snprintf(value, sizeof(value), "%f", static_cast<double>(sat_gain_));
  } else {
    DRE_LOG_ALWAYS("Invalid val %s", text.c_str());
    return -ENOENT;
  }
  text = value;
  return 0;
}

}  // namespace dre
