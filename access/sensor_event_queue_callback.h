#pragma once

#include <memory>

#include "als_callback_gate.h"
#include "sensorservice/sensor_manager.h"

class AlsNative;

// The light backend's event callback. The service keeps it weakly; the backend holds
// it, and it holds the event queue, so releasing it releases the queue.
class SensorEventQueueCallback : public sensorservice::IEventQueueCallback {
 public:
  explicit SensorEventQueueCallback(AlsNative* owner) : owner_(owner) {}

  sensorservice::Return<void> onEvent(const sensorservice::Event& event) override;
  // After Detach no event reaches the backend any more; waits for one in flight.
  void Detach() { gate_.Close(); }
  void Drain() { gate_.Drain(); }

  std::shared_ptr<sensorservice::IEventQueue> event_q_;

 private:
  AlsNative* const owner_;
  AlsCallbackGate gate_;
};
