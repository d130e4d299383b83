#pragma once

#include "als_core.h"

// A backend without a sensor: values reach the subject only through SetVal
// ("als:input;%d", "ek:input;%d").
class AlsSimulationSensor : public AlsCore {
 public:
  int AlsInit(void* ctx, AlsCallback cb) override;
  int AlsDeinit() override;
  int AlsEnable() override;
  int AlsDisable() override;
};
