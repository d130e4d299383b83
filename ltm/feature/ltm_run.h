#pragma once

// Automatic tone mapping: the visibility or the DRE software control runs, chosen
// by ambient light. A change of region stops the running control first; a later
// converged frame starts the other one or leaves for InputPending.

#include "ltm/feature/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmRun : public LtmFeatureStateBase {
 public:
  explicit LtmRun(LtmFeatureImp* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override;
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override;

  int TurnOnFeature(LtmFeatureType type);
  int TurnOffFeature();
  int PreSetRunDre();
  int PreSetRunVisibility();
  int DisableHw();

 private:
  int ApplyPendingMode();
  int ConvergedFrame();
  int PreAls(const LtmPayload& payload);
  int PreSetRun(LtmFeatureType stop, LtmFeatureType restart, bool restart_needed);
  int FollowRegion(bool* handled);
  int PostAls(const LtmPayload& payload);
  int PostSuspend(bool* clear_received);
  int PostLuxStartPoint(const LtmPayload& payload);
  int PostHdrPresent();
  int RefreshStep(LtmSwParams id);
  int StartRunning(LtmFeatureType type);

  ParamMask refresh_mask_;
  uint64_t new_lux_ = 0;  // the value of the kLtmAlsControl being set
};

}  // namespace ltmfeature
