/*
 * Turns sensor service readings into lux values for the subject and keeps one state that decides
 * which calls and events are accepted. AlsInit fetches the service, the sensor and an event queue;
 * AlsEnable starts the events, which come in through AlsEvent, are converted and go on to the
 * stored callback. When the service dies, ServerDead reports -ENODEV and drops the queue, and the
 * next AlsEnable sets the connection up again. The mutex guards the state and the shared pointers;
 * it is released before the callback runs and before a callback object is retired.
 */
#include "als_native.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <utility>

#define MIVO_LOG_CLASS "AlsNative"

namespace ss = sensorservice;

namespace {
// Half a second between readings, as asked of the service.
constexpr int32_t kSamplingPeriodUs = 500000;
constexpr int64_t kBatchLatencyUs = 0;
}  // namespace

void AlsNative::AlsNativeDeathRecipient::serviceDied(uint64_t cookie,
                                                     const std::weak_ptr<ss::ISensorManager>&) {
  // A zero cookie carries no backend address, so there is nothing to forward to.
  if (cookie == 0) return;
  // The cookie is the backend's address, handed to the sensor service at linking.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  gate_.Pass([cookie] { reinterpret_cast<AlsNative*>(cookie)->ServerDead(); });
}

// The callback object is moved out under the mutex but detached after the lock is gone, because an
// event passing through it may itself be waiting for that mutex in AlsEvent. The recipient's gate
// is closed for good, so a death notice that comes later no longer reaches the destroyed backend.
AlsNative::~AlsNative() {
  std::shared_ptr<SensorEventQueueCallback> callback;
  std::shared_ptr<AlsNativeDeathRecipient> recipient;
  {
    MivoLockGuard lock(mutex_);
    callback = std::move(callback_);
    recipient = death_recipient_;
  }
  Retire(std::move(callback));
  if (recipient != nullptr) recipient->Detach();
}

// Takes the caller's reference, so a last one dies here, outside every lock.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void AlsNative::Retire(std::shared_ptr<SensorEventQueueCallback> callback) {
  if (callback != nullptr) callback->Detach();
}

// Adds 0.5 and lets the cast cut off the fraction: 12.4 becomes 12.9 and gives 12, 12.5 becomes
// 13.0 and gives 13. A reading of -7 becomes -6.5 and is raised to 0. When the result is false,
// *lux is left untouched.
bool AlsNative::LuxFromReading(float scalar, int* lux) {
  if (!std::isfinite(scalar)) return false;
  // Computed in double, which holds INT_MAX exactly; a float would round it up to 2147483648, a
  // value the cast to int cannot take.
  double rounded = static_cast<double>(scalar) + 0.5;
  if (rounded < 0.0) rounded = 0.0;
  if (rounded >= static_cast<double>(INT_MAX)) rounded = static_cast<double>(INT_MAX);
  *lux = static_cast<int>(rounded);
  return true;
}

// A failed link is logged and still answered with 0: the sensor can be used without it, but
// ServerDead is then not told of a death.
int AlsNative::LinkToDeath() {
  ss::Return<bool> linked =
      manager_->linkToDeath(death_recipient_, reinterpret_cast<uint64_t>(this));
  if (!linked.isOk())
    MIVO_LOGE("Transaction error in linking to sensor service death: %s",
              linked.description().c_str());
  else if (!linked.value())
    MIVO_LOGE("Unable to link to sensor service death notifications");
  else
    MIVO_LOGI(log_level_, "link to sensor service death notification successful");
  return 0;
}

// The answer comes through the lambda into locals captured by reference. If the lambda was not
// run, answered stays false and the error is -EINVAL; an answer that reports a failure passes the
// service's own result code up.
int AlsNative::GetLightSensor() {
  ss::SensorInfo sensor;
  bool answered = false;
  ss::Result result = ss::Result::OK;
  ss::Return<void> ret =
      manager_->getDefaultSensor(ss::SensorType::LIGHT, [&](const ss::SensorInfo& s, ss::Result r) {
        sensor = s;
        result = r;
        answered = true;
      });
  if (!ret.isOk() || !answered || result != ss::Result::OK) {
    MIVO_LOGE("Failed to get default Light Sensor");
    return ret.isOk() && answered ? static_cast<int>(result) : -EINVAL;
  }
  const char* type = "light";
  MIVO_LOGV(log_level_, "[%s]: name: %s, version: 0x%x", type, sensor.name.c_str(),
            static_cast<unsigned>(sensor.version));
  MIVO_LOGV(log_level_, "[%s]: maxRange: %f, resolution: %f", type,
            static_cast<double>(sensor.maxRange), static_cast<double>(sensor.resolution));
  MIVO_LOGV(log_level_, "[%s]: minDelay: %d, maxDelay: %d", type, sensor.minDelay, sensor.maxDelay);
  MIVO_LOGV(log_level_, "[%s]: handle = 0x%x, flags: 0x%x", type,
            static_cast<unsigned>(sensor.sensorHandle), sensor.flags);
  sensor_handle_ = sensor.sensorHandle;
  return 0;
}

int AlsNative::CreateEventQueue() {
  std::shared_ptr<ss::IEventQueue> queue;
  // Starts as a failure, so a call that returns without running the lambda is not taken for a
  // success.
  ss::Result result = ss::Result::INVALID_OPERATION;
  ss::Return<void> ret = manager_->createEventQueue(
      callback_, [&](const std::shared_ptr<ss::IEventQueue>& q, ss::Result r) {
        queue = q;
        result = r;
      });
  if (!ret.isOk() || result != ss::Result::OK || queue == nullptr) {
    MIVO_LOGE("Failed to create sensor event queue");
    return ret.isOk() && result != ss::Result::OK ? static_cast<int>(result) : -EINVAL;
  }
  // AlsEnable and AlsDisable reach the queue through this member, so callback_ must exist before
  // this method runs.
  callback_->event_q_ = std::move(queue);
  return 0;
}

// Called with the mutex held. The callback object it replaces was already retired
// (by AlsDeinit or ServerDead): nothing can be passing through it any more.
int AlsNative::GetSensorService() {
  std::shared_ptr<ss::ISensorManager> manager = ss::ISensorManager::getService("default");
  if (manager == nullptr) {
    MIVO_LOGE("Failed to get ISensorManager interface");
    return -EINVAL;
  }
  // One link per backend: a link to an earlier incarnation would report twice.
  if (manager_ != nullptr && death_recipient_ != nullptr) manager_->unlinkToDeath(death_recipient_);
  // Replaced only now, since the unlink above needs the old manager.
  manager_ = std::move(manager);
  // The recipient is kept across AlsDeinit and service deaths, so its gate has to stay open until
  // the destructor.
  if (death_recipient_ == nullptr) death_recipient_ = std::make_shared<AlsNativeDeathRecipient>();
  callback_ = std::make_shared<SensorEventQueueCallback>(this);
  LinkToDeath();
  int ret = GetLightSensor();
  if (ret == 0) ret = CreateEventQueue();
  if (ret != 0) callback_.reset();  // it never got a queue, so nothing calls it
  return ret;
}

int AlsNative::AlsInit(void* ctx, AlsCallback cb) {
  MivoLockGuard lock(mutex_);
  if (ctx == nullptr || cb == nullptr) {
    MIVO_LOGE("invalid params cb %d ctx %p", cb != nullptr, ctx);
    return -EINVAL;
  }
  if (state_ != kStateNone) {
    MIVO_LOGE("API called in invalid state: 0x%x", state_);
    return -EINVAL;
  }
  int ret = GetSensorService();
  if (ret != 0) {
    MIVO_LOGE("GetSensorService failed");
    return ret;
  }
  // Stored once the service is set up; a failed AlsInit leaves kStateNone and can be tried again.
  ctx_ = ctx;
  cb_ = cb;
  state_ = kStateInit;
  return 0;
}

// Rebuilds the connection with the ctx_ and cb_ still held from AlsInit. On failure the state
// stays kStateDead, so the next AlsEnable tries again.
int AlsNative::Recover() {
  MIVO_LOGI(log_level_, "Sensor Manager died., re-instantiating");
  if (GetSensorService() != 0) {
    MIVO_LOGE("GetSensorService failed");
    MIVO_LOGE("Failed to recover Light Sensor");
    return -EINVAL;
  }
  state_ = kStateInit;
  return 0;
}

int AlsNative::AlsEnable() {
  MivoLockGuard lock(mutex_);
  // After a successful Recover the state is kStateInit, and the same call goes on to switch the
  // sensor on.
  if (state_ == kStateDead && Recover() != 0) return -EINVAL;
  if (state_ != kStateInit) {
    MIVO_LOGE("API called in invalid state: 0x%x", state_);
    return -EINVAL;
  }
  if (callback_ == nullptr || callback_->event_q_ == nullptr) {
    MIVO_LOGE("event_q_ is NULL, cannot enable sensor");
    return -EINVAL;
  }
  ss::Return<ss::Result> ret =
      callback_->event_q_->enableSensor(sensor_handle_, kSamplingPeriodUs, kBatchLatencyUs);
  if (!ret.isOk()) {
    MIVO_LOGE("Transaction err enable als sensor: %s", ret.description().c_str());
    return -EINVAL;
  }
  if (ret.value() != ss::Result::OK) {
    MIVO_LOGE("Failed to enable als sensor");
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Enable als sensor successful");
  state_ = kStateEnabled;
  return 0;
}

int AlsNative::AlsDisable() {
  MivoLockGuard lock(mutex_);
  // A dead service has no sensor to switch off. The state stays as it is so that the next
  // AlsEnable recovers.
  if (state_ == kStateDead) {
    MIVO_LOGI(log_level_, "Sensor Manager dead.");
    return 0;
  }
  if (state_ != kStateEnabled) {
    MIVO_LOGE("API called in invalid state: 0x%x", state_);
    return -EINVAL;
  }
  if (callback_ == nullptr || callback_->event_q_ == nullptr) {
    MIVO_LOGV(log_level_, "event_q_ is NULL");
    state_ = kStateInit;
    return 0;
  }
  ss::Return<ss::Result> ret = callback_->event_q_->disableSensor(sensor_handle_);
  if (!ret.isOk()) {
    MIVO_LOGE("Transaction err disable als sensor: %s", ret.description().c_str());
    return -EINVAL;
  }
  if (ret.value() != ss::Result::OK) {
    MIVO_LOGE("Failed to disable als sensor");
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Disable als sensor successful");
  state_ = kStateInit;
  return 0;
}

// Whatever path it takes, an event or a death notice that was already on its way
// into the subject has finished when this returns, so the caller may go away.
int AlsNative::AlsDeinit() {
  MivoUniqueLock lock(mutex_);
  if (state_ == kStateNone) {
    MIVO_LOGE("API called in invalid state: 0x%x", state_);
    return -EINVAL;
  }
  if (state_ == kStateEnabled) {
    // AlsDisable takes the mutex itself.
    lock.unlock();
    if (AlsDisable() != 0) {
      MIVO_LOGE("Failed to disable Light Sensor");
      return -EINVAL;
    }
    lock.lock();
  }
  // Set before the mutex is released: an event or a death notice still waiting to enter then finds
  // kStateNone and returns without calling the subject.
  state_ = kStateNone;
  std::shared_ptr<SensorEventQueueCallback> callback = std::move(callback_);
  std::shared_ptr<AlsNativeDeathRecipient> recipient = death_recipient_;
  lock.unlock();
  Retire(std::move(callback));
  // Drain rather than Detach, because a later AlsInit links this same recipient again and a closed
  // gate would swallow its death notices.
  if (recipient != nullptr) recipient->Drain();
  return 0;
}

void AlsNative::AlsEvent(const ss::Event& event) {
  MivoUniqueLock lock(mutex_);
  if (state_ != kStateEnabled) {
    MIVO_LOGE("Als event received in invalid state: 0x%x", state_);
    return;
  }
  if (event.sensorHandle != sensor_handle_) {
    MIVO_LOGE("Invalid sensor_handle: %d, ignoring event", event.sensorHandle);
    return;
  }
  int lux = 0;
  if (!LuxFromReading(event.scalar, &lux)) {
    MIVO_LOGE("Invalid ALS reading %f, ignoring event", static_cast<double>(event.scalar));
    return;
  }
  MIVO_LOGV(log_level_, "ALS value received = %d", lux);
  // Copied while locked and called unlocked: the callback takes the subject's mutex, which the
  // subject already holds when it calls AlsEnable or AlsDisable, so keeping this mutex could
  // deadlock the two threads.
  AlsCallback cb = cb_;
  void* ctx = ctx_;
  lock.unlock();
  if (cb != nullptr && ctx != nullptr) cb(ctx, 0, lux);
}

void AlsNative::ServerDead() {
  MivoUniqueLock lock(mutex_);
  if (state_ == kStateNone) {
    MIVO_LOGE("Received Sensor Death Notification before Inititalization!");
    return;
  }
  AlsCallback cb = cb_;
  void* ctx = ctx_;
  lock.unlock();
  if (cb != nullptr && ctx != nullptr) cb(ctx, -ENODEV, 0);
  lock.lock();
  // De-initialised while the subject was told: it stays not initialised.
  if (state_ == kStateNone) return;
  // Moved out under the mutex and retired after it is released. Recovery creates a new callback
  // object and fetches a new handle.
  std::shared_ptr<SensorEventQueueCallback> callback = std::move(callback_);
  sensor_handle_ = 0;
  state_ = kStateDead;
  lock.unlock();
  Retire(std::move(callback));
}
