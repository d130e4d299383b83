/*
 * Answers 0 to every call and stores nothing, so no callback ever fires.
 */
#include "als_simulation_sensor.h"

int AlsSimulationSensor::AlsInit(void*, AlsCallback) { return 0; }

int AlsSimulationSensor::AlsDeinit() { return 0; }

int AlsSimulationSensor::AlsEnable() { return 0; }

int AlsSimulationSensor::AlsDisable() { return 0; }
