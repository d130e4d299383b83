#pragma once

// The common base of the LTM feature's six states: which parameters and
// operations a state accepts, the set protocol every state runs (a hook before,
// the base setter, a hook after, and undo closures run when a step fails), the
// parameters the base answers itself, and the per-frame operation step.

#include <array>
#include <bitset>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ltm/feature/ltm_feature_types.h"
#include "ltm/feature/states/ltm_feature_state_ops.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"

namespace ltmfeature {

using ParamMask = std::bitset<kLtmSwParamsCount>;
using OpsMask = std::bitset<3>;
// Undo steps run by RollBackParams with the feature's mutex held; the analysis cannot
// see that from inside a closure, so each one that reaches the feature is exempt.
using Rollbacks = std::vector<std::function<int()>>;

class LtmFeatureStateBase {
 public:
  explicit LtmFeatureStateBase(LtmFeatureStateOps* feature);
  virtual ~LtmFeatureStateBase() = default;
  LtmFeatureStateBase(const LtmFeatureStateBase&) = delete;
  LtmFeatureStateBase& operator=(const LtmFeatureStateBase&) = delete;

  virtual int Init() MIVO_REQUIRES(feature_->mutex_);
  virtual int DeInit() MIVO_REQUIRES(feature_->mutex_);
  virtual int SetParameter(LtmSwParams id, const LtmPayload& payload)
      MIVO_REQUIRES(feature_->mutex_);
  virtual int GetParameter(LtmSwParams id, LtmPayload* payload) MIVO_REQUIRES(feature_->mutex_);
  virtual int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out)
      MIVO_REQUIRES(feature_->mutex_);
  virtual int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                          bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  virtual int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                           bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  virtual int RollBackParams(Rollbacks* rollbacks) MIVO_REQUIRES(feature_->mutex_);

  const std::string& name() const { return state_name_; }
  uint32_t event_level() const { return event_level_; }

 protected:
  static constexpr uint32_t kLastParam = kLtmSwParamsCount - 1;

  // Which error lines the set protocol writes: Off words its base-step line
  // differently, Suspend writes none.
  enum class ProtocolLines { kCommon, kOff, kNone };
  int RunSetProtocol(LtmSwParams id, const LtmPayload& payload,
                     ProtocolLines lines = ProtocolLines::kCommon) MIVO_REQUIRES(feature_->mutex_);
  // The base setter, not virtual.
  int BaseSetParameter(LtmSwParams id, const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  int BaseGetParameter(LtmSwParams id, LtmPayload* payload) MIVO_REQUIRES(feature_->mutex_);
  int BaseProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out)
      MIVO_REQUIRES(feature_->mutex_);

  int GetAlgorithmIsOn(std::array<bool, 2>* on) MIVO_REQUIRES(feature_->mutex_);
  // GetAlgorithmIsOn with the hooks' common failure line.
  int AlgoOn(std::array<bool, 2>* on) MIVO_REQUIRES(feature_->mutex_);
  // A frame's tone curves to the driver when it marks them new, then a refresh.
  int ApplyCurves(const LtmOutput& output) MIVO_REQUIRES(feature_->mutex_);
  int GetConverged(bool* converged) MIVO_REQUIRES(feature_->mutex_);
  int SetBitMask(ParamMask* mask, uint32_t id);
  int ClearBitMask(ParamMask* mask, uint32_t id);
  // Closures over this state's skip mask.
  std::function<int()> SetSkipLater(uint32_t id);
  std::function<int()> ClearSkipLater(uint32_t id);
  // A closure that switches a feature step (HwInit, AlsControl, ...) off again.
  std::function<int()> SwitchOffLater(int (LtmFeatureStateOps::*step)(bool));
  // Sets a parameter with an empty payload on this state's base setter.
  int BaseSetEmpty(LtmSwParams id) MIVO_REQUIRES(feature_->mutex_);
  // The frame's output record, or null when the payload holds none.
  static LtmOutput* OutputOf(LtmPayload* out);
  // Hands a buffer named by an 8-byte payload back to the driver; a driver failure is
  // only logged. `what` names the payload in the refusal line.
  int QueueBuffer(const LtmPayload& payload, const char* what) MIVO_REQUIRES(feature_->mutex_);
  // Feature to Off: lux points, last lux, pending mode and user control reset, and
  // what a refused switch-off on the way left held given back (its first error).
  int OffReset() MIVO_REQUIRES(feature_->mutex_);
  // A user mode chosen while no control follows the light: checked and kept, so
  // that the next switch-on starts with it.
  int SetUserModeNow(const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  // Stops a control at once, without a fade-out: kLtmOff, then kLtmSuspend.
  int StopControlNow(LtmFeatureType type) MIVO_REQUIRES(feature_->mutex_);
  // Whether the running control's algorithm is on; false when it cannot be asked.
  bool RunningOn() MIVO_REQUIRES(feature_->mutex_);
  // A frame no control processed: converged, nothing in it to write.
  static void MarkNothingValid(LtmOutput* output);
  // The fade-out is over: light observer, hardware and histograms off; the
  // histogram-off event completes the switch-off. The histogram result is returned.
  int StopForHistOff() MIVO_REQUIRES(feature_->mutex_);
  void AddMasks(std::initializer_list<uint32_t> get, std::initializer_list<uint32_t> set,
                std::initializer_list<uint32_t> skip, std::initializer_list<uint32_t> ops,
                std::initializer_list<uint32_t> ignored);

  ParamMask get_mask_;
  ParamMask set_mask_;
  OpsMask supported_ops_;
  OpsMask ignored_ops_;
  ParamMask received_mask_;
  ParamMask skip_mask_;
  LtmFeatureStateOps* feature_;
  std::string state_name_;
  uint32_t event_level_ = 0;
  MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;

 private:
  int HandleOwnSet(LtmSwParams id, const LtmPayload& payload, bool* done)
      MIVO_REQUIRES(feature_->mutex_);
  int SetOnControls(LtmSwParams id, const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  int AnswerText(LtmSwParams id, std::string* text) MIVO_REQUIRES(feature_->mutex_);
  int AnswerStatus(std::string* text) MIVO_REQUIRES(feature_->mutex_);
  int AnswerRuntimeResult(const LtmPayload& payload, std::string* text, bool* done)
      MIVO_REQUIRES(feature_->mutex_);
  int AnswerAlgoState(std::string* text) MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
