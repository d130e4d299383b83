#pragma once

// What the LTM feature's states may do with their feature: switch between
// themselves, read and keep the few values a transition depends on, and call the
// feature's operations on hardware, subjects, software controls and configuration.
// Every call is made with mutex_ held: the feature takes it before it hands a
// command or a frame to its current state.

#include <array>
#include <cstdint>
#include <string>

#include "ltm/feature/ltm_feature_types.h"
#include "ltm_driver_types.h"
#include "ltm_sw_interface.h"
#include "mivo_thread_annotations.h"

namespace ltmfeature {

// The six states of the feature.
enum class LtmStateId : uint32_t { kOff, kInputPending, kOffPending, kRun, kSuspend, kManual };

class LtmFeatureStateOps {
 public:
  LtmFeatureStateOps() = default;
  LtmFeatureStateOps(const LtmFeatureStateOps&) = delete;
  LtmFeatureStateOps& operator=(const LtmFeatureStateOps&) = delete;

  static const char* GetFeatureName(uint32_t type);

  // Transitions.
  virtual void EnterState(LtmStateId id) MIVO_REQUIRES(mutex_) = 0;

  // The feature's own handlers of parameters and operations; *found is false when
  // the feature has none for the id, and nothing is called.
  virtual int CallGetHandler(LtmSwParams id, LtmPayload* payload, bool* found)
      MIVO_REQUIRES(mutex_) = 0;
  virtual int CallSetHandler(LtmSwParams id, const LtmPayload& payload, bool* found)
      MIVO_REQUIRES(mutex_) = 0;
  virtual int CallOpHandler(LtmSwOps op, const LtmPayload& in, LtmPayload* out, bool* found)
      MIVO_REQUIRES(mutex_) = 0;

  // The software controls: which one follows the light, and each of them.
  virtual LtmFeatureType RunningFeature() const MIVO_REQUIRES(mutex_) = 0;
  virtual void SetRunningFeature(LtmFeatureType type) MIVO_REQUIRES(mutex_) = 0;
  virtual LtmSwIntf* Control(LtmFeatureType type) const MIVO_REQUIRES(mutex_) = 0;
  virtual LtmSwIntf* Running() const MIVO_REQUIRES(mutex_) = 0;
  virtual int GetAlgorithmIsOn(std::array<bool, 2>* on) MIVO_REQUIRES(mutex_) = 0;
  virtual int GetAlsRatioValid(bool* valid) MIVO_REQUIRES(mutex_) = 0;
  virtual int GetSwConfig(LtmSwParams id, LtmPayload* config) MIVO_REQUIRES(mutex_) = 0;

  // Ambient light: the last value and the points that select a control.
  virtual uint64_t LastLux() const MIVO_REQUIRES(mutex_) = 0;
  virtual void SetLastLux(uint64_t lux) MIVO_REQUIRES(mutex_) = 0;
  virtual uint64_t LuxStartPoint() const MIVO_REQUIRES(mutex_) = 0;
  virtual uint64_t DreLuxEndPoint() const MIVO_REQUIRES(mutex_) = 0;
  virtual int SetLuxStartPoint(const unsigned long& lux) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetDreLuxEndPoint(const unsigned long& lux) MIVO_REQUIRES(mutex_) = 0;
  virtual void ClearLuxPoints() MIVO_REQUIRES(mutex_) = 0;
  virtual bool AlsInGapRange(unsigned long lux) const MIVO_REQUIRES(mutex_) = 0;
  virtual bool AlsInDreRange(unsigned long lux) const MIVO_REQUIRES(mutex_) = 0;
  virtual bool AlsInVisibilityRange(unsigned long lux) const MIVO_REQUIRES(mutex_) = 0;

  // Content and picture values the states pass on or answer.
  virtual bool HdrPresent() const MIVO_REQUIRES(mutex_) = 0;
  virtual void SetHdrPresent(bool present) MIVO_REQUIRES(mutex_) = 0;
  virtual LtmGammaTransfer GammaTransfer() const MIVO_REQUIRES(mutex_) = 0;
  virtual void SetGammaTransfer(LtmGammaTransfer gamma) MIVO_REQUIRES(mutex_) = 0;
  virtual bool SkipSaturation() const MIVO_REQUIRES(mutex_) = 0;
  virtual int SkipSaturationControl(const LtmPayload& text) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetSatGain(const LtmPayload& value) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetFrameRate(const LtmPayload& rate) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetUserFrameRate(const LtmPayload& rate) MIVO_REQUIRES(mutex_) = 0;

  // User mode, and the mode kept for the next switch-on.
  virtual int CheckUserMode(const LtmPayload& name) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetUserMode(const LtmPayload& name) MIVO_REQUIRES(mutex_) = 0;
  virtual int GetUserMode(std::string* mode) MIVO_REQUIRES(mutex_) = 0;
  virtual const std::string& PendingUserMode() const MIVO_REQUIRES(mutex_) = 0;
  virtual void SetPendingUserMode(const std::string& mode) MIVO_REQUIRES(mutex_) = 0;

  // Hardware, histograms and subjects. The four switches share one signature, so
  // that an undo step can name any of them.
  virtual int HwInit(bool enable) MIVO_REQUIRES(mutex_) = 0;
  virtual int HistogramControl(bool enable) MIVO_REQUIRES(mutex_) = 0;
  virtual int AlsControl(bool enable) MIVO_REQUIRES(mutex_) = 0;
  virtual int PuControl(bool disable) MIVO_REQUIRES(mutex_) = 0;
  virtual bool HistogramOn() const MIVO_REQUIRES(mutex_) = 0;
  virtual int ReleaseHeld() MIVO_REQUIRES(mutex_) = 0;
  virtual int VlutControl(bool enable, unsigned char* lut) MIVO_REQUIRES(mutex_) = 0;
  virtual int ReturnBufferUva(unsigned long* uva) MIVO_REQUIRES(mutex_) = 0;
  virtual int TriggerUpdate() MIVO_REQUIRES(mutex_) = 0;
  virtual int GetVersion(LTMDRIVER::MivoLtmVersion* version) MIVO_REQUIRES(mutex_) = 0;
  virtual int GetSupportedFeatures(std::string* text) MIVO_REQUIRES(mutex_) = 0;

  // Backlight.
  virtual int GetBackLight(unsigned int* level) MIVO_REQUIRES(mutex_) = 0;
  virtual int UpdateBackLight() MIVO_REQUIRES(mutex_) = 0;
  virtual int GetMaxBackLight(unsigned int* level) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetMaxBackLight(const unsigned int& level) MIVO_REQUIRES(mutex_) = 0;
  virtual void SetLastBacklightScale(uint64_t scale) MIVO_REQUIRES(mutex_) = 0;

  // Unsharp gains.
  virtual int SetUnsharpGainLtm(const LtmPayload& value) MIVO_REQUIRES(mutex_) = 0;
  virtual int SetUnsharpGainDre(const LtmPayload& value) MIVO_REQUIRES(mutex_) = 0;
  virtual int ConfigureUnsharpGain(LtmFeatureType type) MIVO_REQUIRES(mutex_) = 0;
  virtual int GetUnsharpGainValue(std::string* text) MIVO_REQUIRES(mutex_) = 0;

  // The user's control record and region of interest.
  virtual int UserControlCheck(const LtmPayload& info, LtmModes expected) MIVO_REQUIRES(mutex_) = 0;
  virtual int UpdateUserControlInfo(const LtmPayload& info) MIVO_REQUIRES(mutex_) = 0;
  virtual void ResetUserControlInfo() MIVO_REQUIRES(mutex_) = 0;
  virtual int SetRoiConfig(const LtmPayload& roi) MIVO_REQUIRES(mutex_) = 0;

  // The feature's lock; its owner takes it, the states run under it.
  MivoMutex mutex_;

 protected:
  ~LtmFeatureStateOps() = default;
};

}  // namespace ltmfeature
