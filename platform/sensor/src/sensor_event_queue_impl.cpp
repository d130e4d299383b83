/*
 * Switches one queue's light sensor on and off after checks in a fixed order. A queue from an
 * older generation answers with a transport failure, then a configured test result wins, and only
 * then are the arguments checked. When all of them pass, the flag that LightEnabled reads changes
 * under the queue's mutex.
 */
#include "sensor_event_queue_impl.h"

#include "sensor_service.h"

namespace sensorservice {

SensorEventQueueImpl::SensorEventQueueImpl(uint64_t generation,
                                           const std::shared_ptr<IEventQueueCallback>& callback)
    : generation_(generation), callback_(callback) {}

Return<Result> SensorEventQueueImpl::enableSensor(int32_t sensorHandle, int32_t samplingPeriodUs,
                                                  int64_t maxBatchReportLatencyUs) {
  SensorService& service = SensorService::Get();
  // Counted before the checks, so failed calls count too.
  service.enable_calls++;
  if (!service.IsCurrent(generation_)) return Return<Result>::Dead();
  Result configured = service.ResultOf(testing::Call::kEnableSensor);
  if (configured != Result::OK) return configured;
  // Zero is accepted for both the period and the latency.
  if (sensorHandle != service.LightSensor().sensorHandle || samplingPeriodUs < 0 ||
      maxBatchReportLatencyUs < 0)
    return Result::BAD_VALUE;
  MivoLockGuard lock(mutex_);
  light_enabled_ = true;
  return Result::OK;
}

Return<Result> SensorEventQueueImpl::disableSensor(int32_t sensorHandle) {
  SensorService& service = SensorService::Get();
  service.disable_calls++;
  if (!service.IsCurrent(generation_)) return Return<Result>::Dead();
  Result configured = service.ResultOf(testing::Call::kDisableSensor);
  if (configured != Result::OK) return configured;
  if (sensorHandle != service.LightSensor().sensorHandle) return Result::BAD_VALUE;
  MivoLockGuard lock(mutex_);
  light_enabled_ = false;
  return Result::OK;
}

bool SensorEventQueueImpl::LightEnabled() {
  MivoLockGuard lock(mutex_);
  return light_enabled_;
}

}  // namespace sensorservice
