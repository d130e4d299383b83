#pragma once

#include <memory>

#include "als_callback_gate.h"
#include "als_core.h"
#include "sensor_event_queue_callback.h"
#include "sensorservice/sensor_manager.h"

// The platform light sensor through the sensor service. Events and death notices
// arrive on the service's threads; the callback to the subject always runs with the
// backend's mutex released, so the subject may hold its own mutex and call back in.
class AlsNative : public AlsCore {
 public:
  // Told by the service when it dies; the cookie is the AlsNative.
  class AlsNativeDeathRecipient : public sensorservice::DeathRecipient {
   public:
    void serviceDied(uint64_t cookie,
                     const std::weak_ptr<sensorservice::ISensorManager>& who) override;
    void Detach() { gate_.Close(); }
    void Drain() { gate_.Drain(); }

   private:
    AlsCallbackGate gate_;
  };

  AlsNative() = default;
  ~AlsNative() override;
  AlsNative(const AlsNative&) = delete;
  AlsNative& operator=(const AlsNative&) = delete;

  int AlsInit(void* ctx, AlsCallback cb) override;
  int AlsDeinit() override;
  int AlsEnable() override;
  int AlsDisable() override MIVO_EXCLUDES(mutex_);

  void AlsEvent(const sensorservice::Event& event);
  void ServerDead();

  // A reading in lux rounded to the nearest integer, clamped to 0 and above and to
  // the int range; false for a reading that is not a number or not finite.
  static bool LuxFromReading(float scalar, int* lux);

 private:
  enum State : uint32_t {
    kStateNone = 0,
    kStateInit = 1,     // service, sensor and queue present, sensor off
    kStateEnabled = 2,  // events flow
    kStateDead = 3,     // service dead: queue and callback object dropped
  };

  int GetSensorService() MIVO_REQUIRES(mutex_);
  int LinkToDeath() MIVO_REQUIRES(mutex_);
  int GetLightSensor() MIVO_REQUIRES(mutex_);
  int CreateEventQueue() MIVO_REQUIRES(mutex_);
  int Recover() MIVO_REQUIRES(mutex_);
  // Drops the callback object (and with it the queue) and waits for an event that
  // is passing through it. Called with the mutex released.
  static void Retire(std::shared_ptr<SensorEventQueueCallback> callback);

  int32_t sensor_handle_ MIVO_GUARDED_BY(mutex_) = 0;
  uint32_t state_ MIVO_GUARDED_BY(mutex_) = kStateNone;
  std::shared_ptr<AlsNativeDeathRecipient> death_recipient_ MIVO_GUARDED_BY(mutex_);
  std::shared_ptr<SensorEventQueueCallback> callback_ MIVO_GUARDED_BY(mutex_);
  std::shared_ptr<sensorservice::ISensorManager> manager_ MIVO_GUARDED_BY(mutex_);
};
