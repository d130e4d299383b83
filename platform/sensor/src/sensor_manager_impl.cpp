/*
 * Creates managers stamped with the service's current generation and forwards their calls to the
 * one SensorService. Each call compares the stamp first, so a manager from an earlier generation
 * gets a transport failure, its callback is not run, and the client has to call getService again.
 */
#include "sensor_manager_impl.h"

#include "sensor_event_queue_impl.h"
#include "sensor_service.h"

namespace sensorservice {

std::shared_ptr<ISensorManager> ISensorManager::getService(const std::string& name) {
  if (name != "default") return nullptr;
  uint64_t generation = SensorService::Get().AliveGeneration();
  // Generation 0 stands for no living service, so no manager carries it.
  if (generation == 0) return nullptr;
  return std::make_shared<SensorManagerImpl>(generation);
}

Return<bool> SensorManagerImpl::linkToDeath(const std::shared_ptr<DeathRecipient>& recipient,
                                            uint64_t cookie) {
  SensorService& service = SensorService::Get();
  if (!service.IsCurrent(generation_)) return Return<bool>::Dead();
  // A refusal is a delivered answer: isOk is true and the value is false, unlike the dead return
  // above.
  if (recipient == nullptr || service.LinkRefused()) return false;
  return service.Link(generation_, recipient, cookie);
}

Return<bool> SensorManagerImpl::unlinkToDeath(const std::shared_ptr<DeathRecipient>& recipient) {
  SensorService& service = SensorService::Get();
  if (!service.IsCurrent(generation_)) return Return<bool>::Dead();
  return service.Unlink(generation_, recipient);
}

Return<void> SensorManagerImpl::getDefaultSensor(SensorType type, getDefaultSensor_cb cb) {
  SensorService& service = SensorService::Get();
  if (!service.IsCurrent(generation_)) return Return<void>::Dead();
  Result configured = service.ResultOf(testing::Call::kGetDefaultSensor);
  if (configured != Result::OK)
    cb(SensorInfo{}, configured);
  else if (type != SensorType::LIGHT)
    cb(SensorInfo{}, Result::BAD_VALUE);
  else
    cb(service.LightSensor(), Result::OK);
  return Return<void>();
}

Return<void> SensorManagerImpl::createEventQueue(
    const std::shared_ptr<IEventQueueCallback>& callback, createEventQueue_cb cb) {
  SensorService& service = SensorService::Get();
  if (!service.IsCurrent(generation_)) return Return<void>::Dead();
  Result configured = service.ResultOf(testing::Call::kCreateEventQueue);
  if (configured != Result::OK || callback == nullptr) {
    // A null callback gives BAD_VALUE even when another failure is configured.
    cb(nullptr, callback == nullptr ? Result::BAD_VALUE : configured);
    return Return<void>();
  }
  auto queue = std::make_shared<SensorEventQueueImpl>(generation_, callback);
  // Added before cb runs, so a client that enables the sensor inside cb does so on a queue already
  // handed to the service.
  service.AddQueue(generation_, queue);
  cb(queue, Result::OK);
  return Return<void>();
}

}  // namespace sensorservice
