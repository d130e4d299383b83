#pragma once

// Stand-in for the platform sensor service: the manager, its event queues, their
// callbacks and the death notice, with the calls the light-sensor backend makes.
//
// As on the device, the service talks back only from its own threads: events reach
// IEventQueueCallback::onEvent on the service's event thread and death notices reach
// DeathRecipient::serviceDied on its death thread, never inside a caller's call.
// It keeps callbacks and death recipients weakly: the client that made them decides
// how long they live; the service only holds one strongly while it is calling it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mivo_platform/export.h"

namespace sensorservice {

enum class Result : int32_t {
  OK = 0,
  PERMISSION_DENIED = 1,
  NO_MEMORY = 2,
  BAD_VALUE = 3,
  INVALID_OPERATION = 4,
};

enum class SensorType : int32_t {
  ACCELEROMETER = 1,
  LIGHT = 5,
};

struct SensorInfo {
  int32_t sensorHandle = 0;
  std::string name;
  std::string vendor;
  int32_t version = 0;
  SensorType type = SensorType::LIGHT;
  float maxRange = 0.0f;
  float resolution = 0.0f;
  int32_t minDelay = 0;
  int32_t maxDelay = 0;
  uint32_t flags = 0;
};

struct Event {
  int64_t timestamp = 0;
  int32_t sensorHandle = 0;
  SensorType sensorType = SensorType::LIGHT;
  float scalar = 0.0f;  // the light sensor's lux
};

// The transport status of a call: not ok when the service is gone.
template <typename T>
class Return {
 public:
  Return(T value) : ok_(true), value_(value) {}  // NOLINT: implicit, as results read
  static Return Dead() { return Return(); }
  bool isOk() const { return ok_; }
  std::string description() const { return ok_ ? "OK" : "DEAD_OBJECT: sensor service died"; }
  T value() const { return value_; }
  operator T() const { return value_; }  // NOLINT

 private:
  Return() : ok_(false), value_() {}
  bool ok_;
  T value_;
};

template <>
class Return<void> {
 public:
  Return() : ok_(true) {}
  static Return Dead() {
    Return r;
    r.ok_ = false;
    return r;
  }
  bool isOk() const { return ok_; }
  std::string description() const { return ok_ ? "OK" : "DEAD_OBJECT: sensor service died"; }

 private:
  bool ok_;
};

class ISensorManager;

class IEventQueueCallback {
 public:
  virtual ~IEventQueueCallback() = default;
  virtual Return<void> onEvent(const Event& event) = 0;
};

class DeathRecipient {
 public:
  virtual ~DeathRecipient() = default;
  virtual void serviceDied(uint64_t cookie, const std::weak_ptr<ISensorManager>& who) = 0;
};

class IEventQueue {
 public:
  virtual ~IEventQueue() = default;
  virtual Return<Result> enableSensor(int32_t sensorHandle, int32_t samplingPeriodUs,
                                      int64_t maxBatchReportLatencyUs) = 0;
  virtual Return<Result> disableSensor(int32_t sensorHandle) = 0;
};

class MIVO_PLATFORM_EXPORT ISensorManager {
 public:
  using getDefaultSensor_cb = std::function<void(const SensorInfo& sensor, Result result)>;
  using createEventQueue_cb =
      std::function<void(const std::shared_ptr<IEventQueue>& queue, Result result)>;

  virtual ~ISensorManager() = default;

  // The running service of that name ("default"), or null while it is down.
  static std::shared_ptr<ISensorManager> getService(const std::string& name = "default");

  virtual Return<bool> linkToDeath(const std::shared_ptr<DeathRecipient>& recipient,
                                   uint64_t cookie) = 0;
  virtual Return<bool> unlinkToDeath(const std::shared_ptr<DeathRecipient>& recipient) = 0;
  // Both answer through the callback, before they return.
  virtual Return<void> getDefaultSensor(SensorType type, getDefaultSensor_cb cb) = 0;
  virtual Return<void> createEventQueue(const std::shared_ptr<IEventQueueCallback>& callback,
                                        createEventQueue_cb cb) = 0;
};

}  // namespace sensorservice
