#pragma once

// User-controlled strengths and region: the running control takes the user's
// record; an off completes at once before any user control, else on the next
// converged frame.

#include "ltm/feature/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmManual : public LtmFeatureStateBase {
 public:
  explicit LtmManual(LtmFeatureImp* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override;
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override;

  int PreHandleUserControl(const LtmPayload& payload, Rollbacks* rollbacks, bool* clear_received);

 private:
  int FirstUserControl(Rollbacks* rollbacks);
  int OffCompleted();
  int PostOff(bool algo_on, bool* clear_received);
  int PostSuspend(bool algo_on, bool* clear_received);
  void ToOff(bool* clear_received);
};

}  // namespace ltmfeature
