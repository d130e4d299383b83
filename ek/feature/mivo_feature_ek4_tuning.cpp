// Tuning of the Ek4 feature: stravicness, strength limit, anti-flicker, the
// configuration text update, mode, manual strength, region and commit.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ek/feature/mivo_feature_ek4.h"

// Applies tuning requests to the Ek4 feature. Some take effect at once, by a driver write that is
// usually followed by a commit request; others only change the calibration sets, the mode or the
// stored region, for later operations to pick up. Configuration words are edited in the current
// set first, because WriteConfig sends the block from there.
#define MIVO_LOG_CLASS "MivoFeatureEk4"

namespace {

constexpr uint32_t kAntiFlickerBit = 1u << 5;
constexpr int kUpdateCfgValues = 6;

}  // namespace

int MivoFeatureEk4::EkSetStravicness(uint32_t value) {
  MIVO_LOGV(log_level_, "Setting stravicness %d", value);
  if (value > kStravicnessMax) return -EINVAL;
  // The driver parameter is sent as eight bytes, hence the wider copy.
  uint64_t wide = value;
  int ret = SetDriver(kEkDrvStravicness, sizeof(wide), &wide);
  if (ret != 0) {
    MIVO_LOGE("Failed to set stravicness ret %d", ret);
    return ret;
  }
  stravicness_ = value;
  ret = RequestCommit();
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestCommit ret %d", ret);
  MIVO_LOGV(log_level_, "set stravicness ret %d", ret);
  return ret;
}

int MivoFeatureEk4::EkSetStrengthLimit(uint32_t value) {
  MIVO_LOGV(log_level_, "Setting strength limit %d", value);
  if (value > kStrengthLimitMax) return -EINVAL;
  // Kept so that a failed write can be undone and the set still holds the earlier limit. A failed
  // commit request does not undo it, as the block has been written by then.
  const uint32_t old = Cfg(kEk4CfgStrengthLimit);
  SetCfg(kEk4CfgStrengthLimit, value);
  int ret = WriteConfig();
  if (ret != 0) {
    SetCfg(kEk4CfgStrengthLimit, old);
    return ret;
  }
  ret = RequestCommit();
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestCommit ret %d", ret);
  return ret;
}

int MivoFeatureEk4::EkAntiFlickercfgUpdate(bool on) {
  const bool now = (Cfg(kEk4CfgFlags) & kAntiFlickerBit) != 0;
  if (now == on) {
    MIVO_LOGV(log_level_, "Anti Flicker is already %s", on ? "enabled" : "disabled");
    return 0;
  }
  // Both sets change together, so the setting holds across an SDR and HDR switch; the other flag
  // bits stay as they are. Flags 0x21 become 0x01 when it is turned off. Only memory changes here,
  // with no driver write.
  for (Ek4Params* set : {&sdr_set_, &hdr_set_}) {
    uint32_t& flags = set->cfg.words[kEk4CfgFlags];
    flags = on ? (flags | kAntiFlickerBit) : (flags & ~kAntiFlickerBit);
  }
  MIVO_LOGV(log_level_, "Anti Flicker set to %s", on ? "enable" : "disable");
  return 0;
}

int MivoFeatureEk4::EkUpdateConfig(const std::string* text) {
  const char* semicolon = text != nullptr ? strchr(text->c_str(), ';') : nullptr;
  if (semicolon == nullptr) {
    MIVO_LOGE("Invalid format for input command");
    return -EINVAL;
  }
  // A copy, because strtok_r overwrites the separators and the caller's text is const. Everything
  // up to the first semicolon is dropped: "x;1;2;3;4;5;6" puts 1 to 5 into the tuning words and 6
  // into the strength limit. Empty fields are skipped and fields after the sixth ignored.
  std::string rest(semicolon + 1);
  int values[kUpdateCfgValues] = {};
  int count = 0;
  char* save = nullptr;
  for (char* tok = strtok_r(&rest[0], ";", &save); tok != nullptr && count < kUpdateCfgValues;
       tok = strtok_r(nullptr, ";", &save))
    values[count++] = atoi(tok);
  // Checked before the first SetCfg, so a short command leaves the set untouched.
  if (count < kUpdateCfgValues) {
    MIVO_LOGE("invalid number of params: (required %d) != (given %d)", kUpdateCfgValues, count);
    return -EINVAL;
  }
  for (int i = 0; i < 5; ++i)
    SetCfg(static_cast<Ek4CfgWord>(kEk4CfgTuningFirst + i), static_cast<uint32_t>(values[i]));
  SetCfg(kEk4CfgStrengthLimit, static_cast<uint32_t>(values[5]));
  MIVO_LOGV(log_level_, "Update cfg %d %d %d %d %d %d", values[0], values[1], values[2], values[3],
            values[4], values[5]);
  int ret = WriteConfig();
  if (ret != 0) return ret;
  ret = RequestCommit();
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestCommit ret %d", ret);
  return ret;
}

int MivoFeatureEk4::EkUpdateMode(MivoEkMode mode) {
  if (mode == mode_) {
    MIVO_LOGV(log_level_, "EK4 mode already %u", mode);
    return 0;
  }
  // Only recorded; EkSetManualStrength tests it, so manual mode has to be set before a strength is
  // accepted.
  mode_ = mode;
  MIVO_LOGV(log_level_, "EK mode set to %d", mode);
  return 0;
}

int MivoFeatureEk4::EkSetManualStrength(const uint32_t* strength) {
  if (strength == nullptr) {
    MIVO_LOGE("invalid payload %p", static_cast<const void*>(strength));
    return -EINVAL;
  }
  if (!manual()) {
    MIVO_LOGV(log_level_, "Invalid manual strength in EK mode %d", mode_);
    return -EINVAL;
  }
  // The cast is needed because the driver interface takes a non-const payload. The pointer goes
  // through bare, without the {size, data} wrapper of SetDriver, and no commit is requested here.
  int ret = driver_->SetParams(kEkDrvManualStrength, const_cast<uint32_t*>(strength));
  if (ret != 0) {
    MIVO_LOGE("Setting manual strength failed, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Setting manual strength success");
  return 0;
}

// Sends the flag as a single byte. The count of commits since the last tick restarts only when the
// driver accepts it, whether the flag is on or off.
int MivoFeatureEk4::EkSetCommit(bool flag) {
  uint8_t byte = flag ? 1 : 0;
  int ret = driver_->SetParams(kEkRequestCommit, &byte);
  if (ret != 0)
    MIVO_LOGE("Failed to set kEkRequestCommit ret %d", ret);
  else
    commit_counter_ = 0;
  MIVO_LOGV(log_level_, "set EK Commit enable %d ret %d", flag, ret);
  return ret;
}

int MivoFeatureEk4::EkStoreRoiConfg(const void* region) {
  if (region == nullptr) {
    MIVO_LOGE("invalid payload %p", region);
    return -EINVAL;
  }
  // Copies six words, so the caller must supply at least 24 bytes and may release them afterwards.
  // A newer region replaces one still pending.
  memcpy(region_, region, sizeof(region_));
  region_pending_ = true;
  return 0;
}
