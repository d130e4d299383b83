/*
 * Forwards the free functions of the test interface to the single SensorService, so they all act
 * on one shared state. Call WaitIdle after an injection or a kill before reading the delivery
 * counts, because the callbacks run on dispatchers.
 */
#include "sensorservice/sensor_service_test.h"

#include "sensor_service.h"

namespace sensorservice {
namespace testing {

int32_t LightSensorHandle() { return SensorService::Get().LightSensor().sensorHandle; }
void InjectLux(float lux) { SensorService::Get().InjectLux(lux); }
// Reaches queues whose light sensor is off as well, unlike InjectLux, which skips them.
void InjectEventToAll(const Event& event) { SensorService::Get().InjectToAll(event); }
void KillService() { SensorService::Get().Kill(); }
void RestartService() { SensorService::Get().Restart(); }
void SetResult(Call call, Result result) { SensorService::Get().SetResult(call, result); }
void SetLinkToDeathRefused(bool refused) { SensorService::Get().SetLinkRefused(refused); }
void WaitIdle() { SensorService::Get().WaitIdle(); }
size_t EnableCalls() { return SensorService::Get().enable_calls; }
size_t DisableCalls() { return SensorService::Get().disable_calls; }
size_t DeliveredEvents() { return SensorService::Get().delivered_events; }
size_t DeliveredDeaths() { return SensorService::Get().delivered_deaths; }
size_t LiveQueues() { return SensorService::Get().LiveQueues(); }
bool LightSensorEnabled() { return SensorService::Get().LightSensorEnabled(); }
void Reset() { SensorService::Get().Reset(); }

}  // namespace testing
}  // namespace sensorservice
