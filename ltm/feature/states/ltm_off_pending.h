#pragma once

// Switched off while a control ran: the control fades its output out, then the hardware goes off
// and the state waits for the driver's histogram-off event.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmOffPending : public LtmFeatureStateBase {
 public:
  explicit LtmOffPending(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);

 private:
  int HistOff(bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  int SuspendToOff() MIVO_REQUIRES(feature_->mutex_);
  int OnAgain(Rollbacks* rollbacks, bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
