#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ek/calib/ek4_params.h"
#include "mivo_ek_driver_param_type.h"
#include "mivo_ek_feature_types.h"
#include "mivo_interface.h"
#include "mivo_log.h"

// The Ek4 ambient-adaptive contrast of the primary display. It keeps an SDR and an
// HDR calibration set, one of them current, and turns ambient light, backlight and
// tuning into writes of the Ek4 driver. Which input is taken when is up to the
// current state object; the states call the operations below.
class MivoFeatureEk4 : public MivoFeatureInterface<MivoEkParamType> {
 public:
  using DriverIntf = MivoDriverInterface<MivoEkDriverParamType>;
  enum StateIndex : uint32_t {
    kStateOff,
    kStateCalibration,
    kStateInputPending,
    kStateRun,
    kStateOffPending,
    kStateCount,
  };
  static constexpr uint32_t kVersionEk4 = 2;
  static constexpr uint32_t kStravicnessDefault = 128;
  static constexpr uint32_t kStravicnessMax = 255;
  static constexpr uint32_t kStrengthLimitMax = 512;
  static constexpr uint64_t kBacklightMax = 65535;
  static constexpr uint32_t kRoiWords = 6;

  explicit MivoFeatureEk4(std::shared_ptr<DriverIntf> driver);
  ~MivoFeatureEk4() override;
  MivoFeatureEk4(const MivoFeatureEk4&) = delete;
  MivoFeatureEk4& operator=(const MivoFeatureEk4&) = delete;

  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int GetParams(MivoEkParamType param, void* payload) override;
  int Off() override;

  // ---- Operations of the states -----------------------------------------------
  int EkParseCalibData(const char* property, Ek4Params* set);
  int EkSetCalibMode(bool on);
  int EkEnable();
  int EkDisable();
  // After a failed switch-on: the block switched off again, failure returned.
  int EkOffAfterFailure(int failure);
  int EkUpdateBackLight();
  int EkBrightness2Backlight(uint32_t brightness, uint64_t& backlight);
  bool EkBlThresholdCheck(uint64_t previous, uint64_t current) const;
  int EkBlSet(uint64_t value);
  // A panel brightness mapped to backlight, written when it passes the threshold.
  int EkFollowBackLight(uint32_t brightness);
  int EkSetBackLight(uint64_t value);
  int EkSetBlScale(uint64_t scale);
  bool EkAlsThresholdCheck(uint32_t previous, uint32_t current) const;
  int EkSetAlsValue(uint32_t value);
  int EkInput(int64_t value);
  int EkSetStravicness(uint32_t value);
  int EkSetStrengthLimit(uint32_t value);
  int EkAlsThresholdUpdate(uint32_t threshold);
  int EkAntiFlickercfgUpdate(bool on);
  int EkUpdateConfig(const std::string* text);
  int EkUpdateMode(MivoEkMode mode);
  int EkSetManualStrength(const uint32_t* strength);
  int EkSetCommit(bool flag);
  int EkStoreRoiConfg(const void* region);
  int EkGetEnabledEvents(uint32_t* count) const;

  // The init and config blocks of the current set, and the region, to the driver.
  int WriteInit();
  int WriteConfig();
  int WriteRoi(const void* region);

  // ---- What the states read and change --------------------------------------------
  void SetState(StateIndex index);
  StateIndex state() const;
  void SelectSet(bool hdr) { current_set_ = hdr ? &hdr_set_ : &sdr_set_; }
  Ek4Params& sdr_set() { return sdr_set_; }
  Ek4Params& hdr_set() { return hdr_set_; }
  EkConfigType CurrentConfigType() const;
  // A configuration word of the current set, by word index.
  uint32_t Cfg(Ek4CfgWord word) const { return current_set_->cfg.words[word]; }
  void SetCfg(Ek4CfgWord word, uint32_t value) { current_set_->cfg.words[word] = value; }
  bool manual() const { return mode_ == kEkManualStrengthMode; }
  MivoEkMode mode() const { return mode_; }
  uint32_t previous_als() const { return previous_als_; }
  void set_previous_als(uint32_t value) { previous_als_ = value; }
  uint32_t stored_als() const { return stored_als_; }
  void set_stored_als(uint32_t value) { stored_als_ = value; }
  uint64_t backlight() const { return backlight_; }
  void set_stravicness(uint32_t value) { stravicness_ = value; }
  void set_panel_name(const std::string& name) { panel_name_ = name; }
  const MivoLogLevel* log_level() const { return log_level_; }

 private:
  int SwitchOffBlock();
  // The commits between two ticks, at least one.
  uint32_t FrameCount() const;
  int BuildCalibPath(const char* property, char* path, size_t size) const;
  int RequestCommit();
  // A driver parameter that takes a {size, data} payload.
  int SetDriver(MivoEkDriverParamType param, uint32_t size, void* data);
  int GetDriver(MivoEkDriverParamType param, uint32_t size, void* data);
  int AnswerOwn(MivoEkParamType param, void* payload);

  Ek4Params* current_set_;
  Ek4Params hdr_set_{};
  Ek4Params sdr_set_{};
  MivoEkMode mode_ = kEkAutoStrengthMode;
  uint32_t previous_als_ = 0;
  uint32_t stored_als_ = 0;
  uint64_t backlight_ = 0;
  uint32_t commit_counter_ = 0;
  uint32_t stravicness_ = kStravicnessDefault;
  std::shared_ptr<DriverIntf> driver_;
  std::vector<std::unique_ptr<MivoFeatureInterface<MivoEkParamType>>> states_;
  MivoFeatureInterface<MivoEkParamType>* current_state_ = nullptr;
  std::string panel_name_;
  bool region_pending_ = false;
  uint32_t region_[kRoiWords] = {};
  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
};
