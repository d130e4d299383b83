#pragma once

// Test controls of the sensor-service stand-in. Everything here acts on the one
// "default" service of the process.

#include <cstddef>
#include <cstdint>

#include "mivo_platform/export.h"
#include "sensorservice/sensor_manager.h"

namespace sensorservice {
namespace testing {

// The light sensor's handle as getDefaultSensor reports it.
MIVO_PLATFORM_EXPORT int32_t LightSensorHandle();

// Queues one light reading for every queue that has the light sensor enabled.
MIVO_PLATFORM_EXPORT void InjectLux(float lux);
// Queues an event as given for every live queue, enabled or not, as a faulty
// service might.
MIVO_PLATFORM_EXPORT void InjectEventToAll(const Event& event);

// The service dies: every call on its objects fails with a transport error, and
// each linked death recipient that still exists is told on the death thread.
MIVO_PLATFORM_EXPORT void KillService();
// A fresh service comes up: no queues, no recipients, the sensor off.
MIVO_PLATFORM_EXPORT void RestartService();

// Results the next calls give (Result::OK restores the normal answer).
enum class Call { kGetDefaultSensor, kCreateEventQueue, kEnableSensor, kDisableSensor };
MIVO_PLATFORM_EXPORT void SetResult(Call call, Result result);
// linkToDeath answers false while set.
MIVO_PLATFORM_EXPORT void SetLinkToDeathRefused(bool refused);

// Blocks until everything queued on the event and death threads was delivered.
MIVO_PLATFORM_EXPORT void WaitIdle();

// Counters since the last Reset.
MIVO_PLATFORM_EXPORT size_t EnableCalls();
MIVO_PLATFORM_EXPORT size_t DisableCalls();
MIVO_PLATFORM_EXPORT size_t DeliveredEvents();
MIVO_PLATFORM_EXPORT size_t DeliveredDeaths();
// Queues of the running service whose owner still holds them.
MIVO_PLATFORM_EXPORT size_t LiveQueues();
// Whether some live queue has the light sensor enabled.
MIVO_PLATFORM_EXPORT bool LightSensorEnabled();

// Back to a running service with default answers and zero counters; waits for the
// threads to go idle first.
MIVO_PLATFORM_EXPORT void Reset();

}  // namespace testing
}  // namespace sensorservice
