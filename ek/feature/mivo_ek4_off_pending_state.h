#pragma once

#include "ek/feature/mivo_ek4_state.h"

// Ambient light 0 was written for a smooth off; the hardware fades out until the
// frame-count tick switches it off.
class MivoEk4OffPendingState : public MivoEk4OnState {
 public:
  using MivoEk4OnState::MivoEk4OnState;
  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  int Off() override;
};
