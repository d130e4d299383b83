/*
 * Ties a client's callback to the service generation its queue was created in. Both are const and
 * read without the lock; the enabled flag needs the mutex.
 */
#pragma once

#include <memory>

#include "mivo_thread_annotations.h"
#include "sensorservice/sensor_manager.h"

namespace sensorservice {

// One client's event queue. It keeps its callback weakly: the client owns it.
class SensorEventQueueImpl : public IEventQueue {
 public:
  SensorEventQueueImpl(uint64_t generation, const std::shared_ptr<IEventQueueCallback>& callback);

  Return<Result> enableSensor(int32_t sensorHandle, int32_t samplingPeriodUs,
                              int64_t maxBatchReportLatencyUs) override;
  Return<Result> disableSensor(int32_t sensorHandle) override;

  uint64_t generation() const { return generation_; }
  bool LightEnabled();
  // Null once the client has dropped its callback; otherwise the result keeps it alive while held.
  std::shared_ptr<IEventQueueCallback> Callback() const { return callback_.lock(); }

 private:
  const uint64_t generation_;
  const std::weak_ptr<IEventQueueCallback> callback_;
  MivoMutex mutex_;
  bool light_enabled_ MIVO_GUARDED_BY(mutex_) = false;
};

}  // namespace sensorservice
