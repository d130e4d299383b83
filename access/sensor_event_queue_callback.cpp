/*
 * Passes light events to the backend through the gate that Detach closes.
 */
#include "sensor_event_queue_callback.h"

#include "als_native.h"

sensorservice::Return<void> SensorEventQueueCallback::onEvent(const sensorservice::Event& event) {
  gate_.Pass([&] { owner_->AlsEvent(event); });
  return sensorservice::Return<void>();
}
