#pragma once

// Switched on and waiting: ambient light (or the lux start point, or the end of HDR
// content) selects the software control that runs, which this state switches on
// before it hands over to Run.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmInputPending : public LtmFeatureStateBase {
 public:
  explicit LtmInputPending(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);

  int TurnOnFeature(LtmFeatureType type, Rollbacks* rollbacks, bool algo_running)
      MIVO_REQUIRES(feature_->mutex_);
  int TurnOffFeature(LtmFeatureType type) MIVO_REQUIRES(feature_->mutex_);
  int UpdateAls() MIVO_REQUIRES(feature_->mutex_);

 private:
  int PreLux(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks)
      MIVO_REQUIRES(feature_->mutex_);
  int SelectControl(const std::array<bool, 2>& on, Rollbacks* rollbacks)
      MIVO_REQUIRES(feature_->mutex_);
  int PreOff(Rollbacks* rollbacks) MIVO_REQUIRES(feature_->mutex_);
  int PreSuspend(bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  int PreHdrPresent(const LtmPayload& payload, Rollbacks* rollbacks)
      MIVO_REQUIRES(feature_->mutex_);
  int StartControl(LtmFeatureType type, bool algo_running) MIVO_REQUIRES(feature_->mutex_);
  int SendGamma(LtmFeatureType type) MIVO_REQUIRES(feature_->mutex_);
  void ToRun(bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
