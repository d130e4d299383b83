#pragma once

#include "ek/feature/mivo_ek4_state.h"

// Switched on, hardware not yet enabled: waits for ambient light above the low
// limit (auto mode) or a manual strength (manual mode). Tuning is stored for the
// enable.
class MivoEk4InputPendingState : public MivoEk4OnState {
 public:
  using MivoEk4OnState::MivoEk4OnState;
  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int Off() override;

 private:
  int TakeAls(uint32_t lux);
  int TakeThreshold(uint32_t threshold);
  int TakeManualStrength(const uint32_t* strength);
  // Enables the hardware, writes this ambient light and moves to Run.
  int EnableWith(uint32_t lux);
};
