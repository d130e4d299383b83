#pragma once

// Display powered off while LTM was on: waits for resume or off.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmSuspend : public LtmFeatureStateBase {
 public:
  explicit LtmSuspend(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
