#pragma once

#include "ek/feature/mivo_ek4_state.h"

// Calibration mode: ambient light, backlight and configuration go to the hardware
// directly, without thresholds.
class MivoEk4CalibrationState : public MivoEk4State {
 public:
  using MivoEk4State::MivoEk4State;
  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int Off() override;
};
