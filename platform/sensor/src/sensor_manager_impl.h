#pragma once

#include "sensorservice/sensor_manager.h"

namespace sensorservice {

// The manager a client gets from getService, bound to the incarnation it came from.
class SensorManagerImpl : public ISensorManager {
 public:
  explicit SensorManagerImpl(uint64_t generation) : generation_(generation) {}

  Return<bool> linkToDeath(const std::shared_ptr<DeathRecipient>& recipient,
                           uint64_t cookie) override;
  Return<bool> unlinkToDeath(const std::shared_ptr<DeathRecipient>& recipient) override;
  Return<void> getDefaultSensor(SensorType type, getDefaultSensor_cb cb) override;
  Return<void> createEventQueue(const std::shared_ptr<IEventQueueCallback>& callback,
                                createEventQueue_cb cb) override;

 private:
  const uint64_t generation_;
};

}  // namespace sensorservice
