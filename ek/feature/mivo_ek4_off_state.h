#pragma once

#include "ek/feature/mivo_ek4_state.h"

// Hardware off. On() loads the calibration sets and waits for input; calibration
// mode starts from here.
class MivoEk4OffState : public MivoEk4State {
 public:
  using MivoEk4State::MivoEk4State;
  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int Off() override;
};
