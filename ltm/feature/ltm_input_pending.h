#pragma once

// Switched on and waiting: ambient light (or the lux start point, or the end of HDR
// content) selects the software control that runs, which this state switches on
// before it hands over to Run.

#include "ltm/feature/ltm_feature_state_base.h"

namespace ltmfeature {

class LtmInputPending : public LtmFeatureStateBase {
 public:
  explicit LtmInputPending(LtmFeatureImp* feature);

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override;
  int PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                  bool* clear_received) override;
  int PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                   bool* clear_received) override;

  int TurnOnFeature(LtmFeatureType type, Rollbacks* rollbacks, bool algo_running);
  int TurnOffFeature(LtmFeatureType type);
  int UpdateAls();

 private:
  int PreLux(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks);
  int SelectControl(const std::array<bool, 2>& on, Rollbacks* rollbacks);
  int PreOff(Rollbacks* rollbacks);
  int PreSuspend(bool* clear_received);
  int PreHdrPresent(const LtmPayload& payload, Rollbacks* rollbacks);
  int StartControl(LtmFeatureType type, bool algo_running);
  int SendGamma(LtmFeatureType type);
  void ToRun(bool* clear_received);
};

}  // namespace ltmfeature
