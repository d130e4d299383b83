#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mivo_thread_annotations.h"
#include "sensor_dispatcher.h"
#include "sensorservice/sensor_manager.h"
#include "sensorservice/sensor_service_test.h"

namespace sensorservice {

class SensorEventQueueImpl;

// The process's one "default" service. Each incarnation has its own generation;
// objects handed out by an earlier one answer with a transport error.
class SensorService {
 public:
  static SensorService& Get();

  // Current generation while alive, 0 while dead.
  uint64_t AliveGeneration();
  bool IsCurrent(uint64_t generation);
  SensorInfo LightSensor() const;
  // The configured answer of a call (OK when none is set).
  Result ResultOf(testing::Call call);
  bool LinkRefused();

  bool Link(uint64_t generation, const std::shared_ptr<DeathRecipient>& recipient, uint64_t cookie);
  bool Unlink(uint64_t generation, const std::shared_ptr<DeathRecipient>& recipient);
  void AddQueue(uint64_t generation, const std::shared_ptr<SensorEventQueueImpl>& queue);

  void InjectLux(float lux);
  void InjectToAll(const Event& event);
  void Kill();
  void Restart();
  void SetResult(testing::Call call, Result result);
  void SetLinkRefused(bool refused);
  void WaitIdle();
  size_t LiveQueues();
  bool LightSensorEnabled();
  void Reset();

  std::atomic<size_t> enable_calls{0};
  std::atomic<size_t> disable_calls{0};
  std::atomic<size_t> delivered_events{0};
  std::atomic<size_t> delivered_deaths{0};

 private:
  struct DeathLink {
    std::weak_ptr<DeathRecipient> recipient;
    uint64_t cookie;
  };

  SensorService() = default;
  std::vector<std::shared_ptr<SensorEventQueueImpl>> QueuesLocked() MIVO_REQUIRES(mutex_);
  void Deliver(const std::vector<std::shared_ptr<SensorEventQueueImpl>>& queues, const Event& event,
               bool only_enabled);

  MivoMutex mutex_;
  bool alive_ MIVO_GUARDED_BY(mutex_) = true;
  uint64_t generation_ MIVO_GUARDED_BY(mutex_) = 1;
  std::vector<std::weak_ptr<SensorEventQueueImpl>> queues_ MIVO_GUARDED_BY(mutex_);
  std::vector<DeathLink> links_ MIVO_GUARDED_BY(mutex_);
  std::map<testing::Call, Result> results_ MIVO_GUARDED_BY(mutex_);
  bool link_refused_ MIVO_GUARDED_BY(mutex_) = false;
  // Declared last: destroyed (and joined) first, while the state above still exists.
  SensorDispatcher events_;
  SensorDispatcher deaths_;
};

}  // namespace sensorservice
