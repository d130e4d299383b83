#pragma once

#include "ek/feature/mivo_feature_ek4.h"
#include "mivo_ek_feature_types.h"
#include "mivo_interface.h"
#include "mivo_log.h"

// Common part of the five Ek4 feature states: the feature they act on and the
// answers every state shares. A state decides which inputs it takes, calls the
// feature's operations and moves the feature to its next state.
class MivoEk4State : public MivoFeatureInterface<MivoEkParamType> {
 public:
  explicit MivoEk4State(MivoFeatureEk4* feature);

  // Off and Calibration refuse every query; the others override this.
  int GetParams(MivoEkParamType param, void* payload) override;

 protected:
  // The current calibration set's kind (kEkConfigType), refusing every other id.
  int AnswerConfigType(MivoEkParamType param, void* payload);
  int Refuse(MivoEkParamType param, void* payload);
  int Unhandled(MivoEkParamType param);
  int InvalidPayload(const void* payload);
  // Switches the hardware off and moves to next; the state stays when that fails.
  int DisableTo(MivoFeatureEk4::StateIndex next, const char* line);
  // The threshold update both switched-on states start with; false: ret is the answer.
  bool UpdateThreshold(uint32_t threshold, int& ret);

  MivoFeatureEk4* const feature_;
  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
};

// The states in which Ek is switched on (InputPending, Run, OffPending): they answer
// which calibration set is current.
class MivoEk4OnState : public MivoEk4State {
 public:
  using MivoEk4State::MivoEk4State;
  int GetParams(MivoEkParamType param, void* payload) override {
    return AnswerConfigType(param, payload);
  }
};
