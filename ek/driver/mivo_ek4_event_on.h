#pragma once

// The event poll's state while the display driver delivers the active driver events.
// Off switches them off again; On has nothing to do.

#include "mivo_interface.h"

class MivoEk4DrmPoll;

class MivoEk4EventOn : public MivoFeatureInterface<bool> {
 public:
  explicit MivoEk4EventOn(MivoEk4DrmPoll* poll) : poll_(poll) {}

  int On() override { return 0; }
  int SetParams(bool, void*) override;
  int GetParams(bool, void*) override;
  int Off() override;

 private:
  MivoEk4DrmPoll* poll_;
};
