// Backlight and ambient light of the Ek4 feature: mapping, thresholds, limits, and
// the hardware writes that follow them.

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ek/feature/mivo_feature_ek4.h"

// Turns panel brightness and ambient light into writes of the Ek4 driver. A brightness reading is
// scaled to the 0 to 65535 backlight range, optionally tested against the last backlight written,
// limited and sent; an ambient value is limited and sent as the driver input. Both paths end in a
// commit request. The limits and thresholds come from the current calibration set, so the same
// reading can act differently once the other set is selected. The last values taken are kept in
// backlight_ and previous_als_, which the next threshold checks compare against.
#define MIVO_LOG_CLASS "MivoFeatureEk4"

int MivoFeatureEk4::EkUpdateBackLight() {
  uint32_t brightness = 0;
  int ret = GetDriver(kEkDrvBackLight, sizeof(brightness), &brightness);
  if (ret != 0) {
    MIVO_LOGE("Failed to get brightness, ret %d", ret);
    return ret;
  }
  uint64_t backlight = 0;
  ret = EkBrightness2Backlight(brightness, backlight);
  if (ret != 0) {
    MIVO_LOGE("Failed to mapping brightness to BL, ret %d", ret);
    return ret;
  }
  // No threshold check on this path: a reading close to the last written backlight is still sent,
  // unlike in EkFollowBackLight.
  return EkBlSet(backlight);
}

int MivoFeatureEk4::EkBrightness2Backlight(uint32_t brightness, uint64_t& backlight) {
  uint32_t max_brightness = 0;  // the probe leaves it as it is when it reads nothing
  int ret = GetDriver(kEkDrvMaxBrightness, sizeof(max_brightness), &max_brightness);
  if (ret != 0) {
    MIVO_LOGE("Failed to get max brightness, ret %d", ret);
    return ret;
  }
  // Widened to 64 bits before multiplying, since a 32-bit product would overflow for large
  // brightness values. With a maximum of 255, brightness 128 gives 128 * 65535 / 255 = 32896. An
  // unknown maximum of 0 maps to 0, which EkBlSet then ignores instead of dividing by zero here.
  backlight =
      max_brightness == 0 ? 0 : static_cast<uint64_t>(brightness) * kBacklightMax / max_brightness;
  MIVO_LOGV(log_level_, "brightness %d, max_brightness %d, backlight %d", brightness,
            max_brightness, static_cast<int>(backlight));
  return 0;
}

// The step needed grows with the new backlight: the delta word counts 1/1024 parts of it. With a
// delta word of 64 and a current value of 16384 the difference must exceed 1024; exactly 1024
// fails.
bool MivoFeatureEk4::EkBlThresholdCheck(uint64_t previous, uint64_t current) const {
  const double delta = static_cast<double>(current) * Cfg(kEk4CfgBlDelta) / 1024.0;
  const double diff = std::fabs(static_cast<double>(current) - static_cast<double>(previous));
  const bool ret = diff > delta;
  MIVO_LOGV(log_level_, "prev_bl =%d, curr_bl = %d, delta = %f, diff = %f, ret = %d",
            static_cast<int>(previous), static_cast<int>(current), delta, diff, ret);
  return ret;
}

int MivoFeatureEk4::EkFollowBackLight(uint32_t brightness) {
  uint64_t mapped = 0;
  int ret = EkBrightness2Backlight(brightness, mapped);
  if (ret != 0) {
    MIVO_LOGE("Failed to mapping brightness to BL, ret %d", ret);
    return ret;
  }
  if (!EkBlThresholdCheck(backlight_, mapped)) {
    MIVO_LOGV(log_level_, "Input bl didn't pass the bl threshold check");
    return 0;
  }
  return EkBlSet(mapped);
}

int MivoFeatureEk4::EkBlSet(uint64_t value) {
  const uint64_t low = Cfg(kEk4CfgBlLowLimit);
  // Zero is accepted but not written, so the hardware and backlight_ keep their last value.
  if (value == 0) {
    MIVO_LOGV(log_level_, "BL value is 0");
    return 0;
  }
  if (value <= low) {
    MIVO_LOGV(log_level_, "BL value lower than low limit");
    // The limit is written only when coming from above it. With a low limit of 1000 and a last
    // value of 5000, 400 writes 1000; a following 300 writes nothing, as backlight_ is already
    // 1000.
    return backlight_ > low ? EkSetBackLight(low) : 0;
  }
  if (value > kBacklightMax) {
    MIVO_LOGV(log_level_, "BL value higher than high limit");
    return backlight_ < kBacklightMax ? EkSetBackLight(kBacklightMax) : 0;
  }
  return EkSetBackLight(value);
}

int MivoFeatureEk4::EkSetBackLight(uint64_t value) {
  int ret = SetDriver(kEkDrvBackLight, sizeof(value), &value);
  if (ret != 0) {
    MIVO_LOGE("Failed to set backlight %d", ret);
    return ret;
  }
  // Recorded before the commit request: the driver has taken the value even if the commit then
  // fails.
  backlight_ = value;
  ret = RequestCommit();
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestCommit ret %d", ret);
  MIVO_LOGV(log_level_, "set backlight to %u ret %d", static_cast<unsigned>(value), ret);
  return ret;
}

int MivoFeatureEk4::EkSetBlScale(uint64_t scale) {
  int ret = SetDriver(kEkDrvBlScale, sizeof(scale), &scale);
  if (ret != 0) MIVO_LOGE("Failed to set EK backlight scale %d", ret);
  MIVO_LOGV(log_level_, "set EK backlight scale to %u ret %d", static_cast<unsigned>(scale), ret);
  return ret;
}

bool MivoFeatureEk4::EkAlsThresholdCheck(uint32_t previous, uint32_t current) const {
  const uint64_t offset = Cfg(kEk4CfgAlsOffset);
  const double delta = Cfg(kEk4CfgAlsDelta) / 1024.0;
  const double prev = static_cast<double>(previous + offset);
  const double curr = static_cast<double>(current + offset);
  // Compares the light levels as a ratio in powers of two, so equal ratios count the same in dim
  // and bright light. With offset 10, going from 90 to 190 is log2(200 / 100) = 1, which passes a
  // delta word of 512 (0.5). The offset damps changes near darkness and, when nonzero, keeps the
  // logarithm away from zero.
  const double diff = std::fabs(std::log(prev) - std::log(curr)) / std::log(2.0);
  const bool ret = diff > delta;
  MIVO_LOGV(log_level_, "prev_als =%d, curr_als = %d, delta = %f, diff = %f, ret = %d", previous,
            current, delta, diff, ret);
  return ret;
}

int MivoFeatureEk4::EkSetAlsValue(uint32_t value) {
  MIVO_LOGV(log_level_, "al_value %d", value);
  // Below the low limit the driver gets 0, but previous_als_ later takes the unmodified value, so
  // the next threshold check compares real light levels.
  const uint32_t sent = value < Cfg(kEk4CfgAlsLowLimit) ? 0 : value;
  int ret = EkInput(sent);
  if (ret != 0) {
    MIVO_LOGE("EKInput() Failed ret = %d", ret);
    return ret;
  }
  previous_als_ = value;
  return 0;
}

// Clips to 0 to 65535 before the write, so 100000 is sent as 65535. The signed 64-bit parameter
// lets a negative value be recognised and raised to 0 instead of wrapping to a huge one.
int MivoFeatureEk4::EkInput(int64_t value) {
  MIVO_LOGV(log_level_, "EK input with al value %d", static_cast<int>(value));
  uint64_t input = static_cast<uint64_t>(value);
  if (value < 0) {
    input = 0;
    MIVO_LOGV(log_level_,
              "Input ALS value %d is smaller than minimum ALS allowed, clip to min ALS %d",
              static_cast<int>(value), 0);
  } else if (value > static_cast<int64_t>(kBacklightMax)) {
    input = kBacklightMax;
    MIVO_LOGV(log_level_,
              "Input ALS value %d is larger than maximum ALS allowed, clip to max ALS %d",
              static_cast<int>(value), static_cast<int>(kBacklightMax));
  }
  int ret = SetDriver(kEkDrvInput, sizeof(input), &input);
  if (ret != 0) {
    MIVO_LOGE("Setting ALS failed, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Setting ALS success val %d", static_cast<int>(input));
  ret = RequestCommit();
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestCommit event ret %d", ret);
  return ret;
}

int MivoFeatureEk4::EkAlsThresholdUpdate(uint32_t threshold) {
  const uint32_t high = Cfg(kEk4CfgAlsHighLimit);
  if (high <= threshold) {
    MIVO_LOGE("ek threshold %d over high limit %d", threshold, high);
    return -EINVAL;
  }
  if (threshold == Cfg(kEk4CfgAlsLowLimit)) {
    MIVO_LOGV(log_level_, "ek threshold is already %d", threshold);
    return 0;
  }
  // Written to both sets so that the threshold survives a switch between SDR and HDR. Nothing goes
  // to the driver: EkSetAlsValue reads the word at its next call.
  sdr_set_.cfg.words[kEk4CfgAlsLowLimit] = threshold;
  hdr_set_.cfg.words[kEk4CfgAlsLowLimit] = threshold;
  MIVO_LOGV(log_level_, "ek threshold updated %d", threshold);
  return 0;
}
