#pragma once

// The event poll's state while the display driver delivers none of the active driver
// events. On switches them on; Off has nothing to do.

#include "mivo_interface.h"

class MivoEk4DrmPoll;

class MivoEk4EventOff : public MivoFeatureInterface<bool> {
 public:
  explicit MivoEk4EventOff(MivoEk4DrmPoll* poll) : poll_(poll) {}

  int On() override;
  int SetParams(bool, void*) override;
  int GetParams(bool, void*) override;
  int Off() override { return 0; }

 private:
  MivoEk4DrmPoll* poll_;
};
