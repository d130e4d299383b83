#pragma once

// Automatic tone mapping: the visibility or the DRE software control runs, chosen
// by ambient light. A change of region stops the running control first; a later
// converged frame starts the other one or leaves for InputPending.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmRun : public LtmFeatureStateBase {
 public:
  explicit LtmRun(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);

  int TurnOnFeature(LtmFeatureType type) MIVO_REQUIRES(feature_->mutex_);
  int TurnOffFeature() MIVO_REQUIRES(feature_->mutex_);
  int PreSetRunDre() MIVO_REQUIRES(feature_->mutex_);
  int PreSetRunVisibility() MIVO_REQUIRES(feature_->mutex_);
  int DisableHw() MIVO_REQUIRES(feature_->mutex_);

 private:
  int ApplyPendingMode() MIVO_REQUIRES(feature_->mutex_);
  int FrameWithoutControl(int refused, LtmPayload* out) MIVO_REQUIRES(feature_->mutex_);
  int ConvergedFrame() MIVO_REQUIRES(feature_->mutex_);
  int FollowLux() MIVO_REQUIRES(feature_->mutex_);
  int PreAls(const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  int PreSetRun(LtmFeatureType stop, LtmFeatureType restart, bool restart_needed)
      MIVO_REQUIRES(feature_->mutex_);
  int FollowRegion(bool* handled) MIVO_REQUIRES(feature_->mutex_);
  int PostAls(const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  int PostSuspend(bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  int PostLuxStartPoint(const LtmPayload& payload) MIVO_REQUIRES(feature_->mutex_);
  int PostHdrPresent() MIVO_REQUIRES(feature_->mutex_);
  int RefreshStep(LtmSwParams id) MIVO_REQUIRES(feature_->mutex_);
  int StartRunning(LtmFeatureType type) MIVO_REQUIRES(feature_->mutex_);

  ParamMask refresh_mask_;
  uint64_t new_lux_ = 0;  // the value of the kLtmAlsControl being set
};

}  // namespace ltmfeature
