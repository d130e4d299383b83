#pragma once

#include "ek/feature/mivo_ek4_state.h"

// Hardware enabled: ambient light, backlight and tuning go to the hardware as they
// come, within the current set's limits and thresholds.
class MivoEk4RunState : public MivoEk4OnState {
 public:
  using MivoEk4OnState::MivoEk4OnState;
  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int Off() override;

 private:
  // Light between the limits goes out when it passes the threshold.
  int SetInRange(uint32_t lux);
  int TakeAls(uint32_t lux);
  int TakeThreshold(uint32_t threshold);
  int TakeCommitTick();
  int TakeSmoothOff();
  int TakeBackLight(uint32_t brightness);
  int TakeAntiFlicker(bool on);
  int SelectSet(bool hdr);
};
