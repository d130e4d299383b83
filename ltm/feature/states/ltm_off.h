/*
 * Declares the idle state, which overrides the set path but not ProcessOps, so frames get the base
 * class's answer. A switch-on passes through PreSetParam for the hardware and then PostSetParam
 * for the change of state.
 */
#pragma once

// Feature off: nothing runs, only the switch-on commands are taken.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmOff : public LtmFeatureStateBase {
 public:
  explicit LtmOff(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);

 private:
  // Called by PreSetParam for kLtmOn only, after HwInit; its error becomes the result of the hook.
  int PrepareOn() MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
