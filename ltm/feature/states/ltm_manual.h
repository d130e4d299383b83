#pragma once

// User-controlled strengths and region: the running control takes the user's
// record; an off completes at once before any user control, else on the next
// converged frame.

#include "ltm/feature/states/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmManual : public LtmFeatureStateBase {
 public:
  explicit LtmManual(LtmFeatureStateOps* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override
      MIVO_REQUIRES(feature_->mutex_);
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override
      MIVO_REQUIRES(feature_->mutex_);
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override MIVO_REQUIRES(feature_->mutex_);

  int PreHandleUserControl(const LtmPayload& payload, Rollbacks* rollbacks, bool* clear_received)
      MIVO_REQUIRES(feature_->mutex_);

 private:
  int FirstUserControl(Rollbacks* rollbacks) MIVO_REQUIRES(feature_->mutex_);
  int OffCompleted() MIVO_REQUIRES(feature_->mutex_);
  int PostOff(bool algo_on, bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  int PostSuspend(bool algo_on, bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
  void ToOff(bool* clear_received) MIVO_REQUIRES(feature_->mutex_);
};

}  // namespace ltmfeature
