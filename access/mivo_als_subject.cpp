/*
 * Creates the backend for the configured sensor type and passes its lux values on to the
 * registered observers. The first Register switches the sensor on and the last DeRegister switches
 * it off; in between, readings arrive through LightSensorCallBack, or by hand through SetVal, and
 * NotifyAll spreads them. Init has to succeed before the first Register, which otherwise fails for
 * want of a backend. One mutex covers the list, the backend and the last value.
 */
#include "mivo_als_subject.h"

#include <algorithm>
#include <cerrno>

#include "als_native.h"
#include "als_simulation_sensor.h"

#define MIVO_LOG_CLASS "MivoAlsSubject"

MivoAlsSubject::MivoAlsSubject(AlsSensorType type) : sensor_type_(type) {}

// The backend goes first and waits for a callback in flight, so none can reach the
// list below once it is being released. It runs without the mutex, which that
// callback takes.
MivoAlsSubject::~MivoAlsSubject() {
  std::unique_ptr<AlsCore> backend;
  {
    MivoLockGuard lock(mutex_);
    backend = std::move(backend_);
  }
  if (backend != nullptr) backend->AlsDeinit();
  backend.reset();
}

int MivoAlsSubject::Init() {
  MivoLockGuard lock(mutex_);
  if (backend_ != nullptr) return 0;
  std::unique_ptr<AlsCore> backend;
  if (sensor_type_ == kAlsSensorSimulation) {
    backend = std::make_unique<AlsSimulationSensor>();
  } else if (sensor_type_ == kAlsSensorNative) {
    backend = std::make_unique<AlsNative>();
  } else {
    MIVO_LOGE("failed to get the sensor type %d", sensor_type_);
    return -EINVAL;
  }
  int ret = backend->AlsInit(this, &MivoAlsSubject::LightSensorCallBack);
  if (ret != 0) {
    MIVO_LOGE("failed to initilize light sensor ret %d", ret);
    return ret;
  }
  // Kept only on success: after a failure backend_ is still null and Init can be called again.
  backend_ = std::move(backend);
  return 0;
}

bool MivoAlsSubject::Known(const std::string& name) const {
  return std::any_of(observers_.begin(), observers_.end(),
                     [&](const Observer& o) { return o.first == name; });
}

int MivoAlsSubject::EnableLightSensor() {
  int ret = backend_ != nullptr ? backend_->AlsEnable() : -EINVAL;
  if (ret != 0) MIVO_LOGE("Light sensor enable failed ret %d sensor type %d", ret, sensor_type_);
  return ret;
}

int MivoAlsSubject::DisableLightSensor() {
  int ret = backend_ != nullptr ? backend_->AlsDisable() : -EINVAL;
  if (ret != 0) MIVO_LOGE("Light sensor disable failed ret %d sensor type %d", ret, sensor_type_);
  return ret;
}

// A known name succeeds without a second entry: it is handed the current value, if there is one,
// and the pointer stored first stays in use. If the sensor cannot be switched on, the first
// observer is not added, so the next Register tries again.
int MivoAlsSubject::Register(const std::string& name, MivoNotifyInterface<int>* observer) {
  MivoLockGuard lock(mutex_);
  if (name.empty() || observer == nullptr) {
    MIVO_LOGE("invalid observer params name size %d notify %p", static_cast<int>(name.size()),
              static_cast<void*>(observer));
    return -EINVAL;
  }
  if (observers_.empty()) {
    int ret = EnableLightSensor();
    if (ret != 0) return ret;
  } else if (lux_ != -1) {
    observer->Notify(lux_);
  }
  if (Known(name)) {
    MIVO_LOGV(log_level_, "observer %s already registered", name.c_str());
    return 0;
  }
  observers_.emplace_back(name, observer);
  return 0;
}

int MivoAlsSubject::DeRegister(const std::string& name) {
  MivoLockGuard lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [&](const Observer& o) { return o.first == name; });
  if (it == observers_.end()) return 0;
  observers_.erase(it);
  if (!observers_.empty()) return 0;
  int ret = DisableLightSensor();
  // Forgotten even if switching off failed, so a later observer is not greeted with an old
  // reading.
  lux_ = -1;
  return ret;
}

void MivoAlsSubject::NotifyAll() {
  for (const auto& o : observers_) o.second->Notify(lux_);
}

// Does not involve the backend, so it works with either sensor type; the next reading overwrites
// the value.
int MivoAlsSubject::SetVal(const int& value) {
  MivoLockGuard lock(mutex_);
  lux_ = value;
  MIVO_LOGV(log_level_, "Als value %d", lux_);
  NotifyAll();
  return 0;
}

int MivoAlsSubject::GetVal(int& value) {
  MivoLockGuard lock(mutex_);
  value = lux_;
  return 0;
}

// An error leaves lux_ as it was and is not passed to the observers, who keep the last value they
// were given.
void MivoAlsSubject::PostLightSensorValue(int err, int lux) {
  if (err != 0) {
    MIVO_LOGE("Sensor error reported ret %d", err);
    return;
  }
  lux_ = lux;
  MIVO_LOGV(log_level_, "Als value %d", lux_);
  NotifyAll();
}

void MivoAlsSubject::LightSensorCallBack(void* ctx, int err, int lux) {
  auto* self = static_cast<MivoAlsSubject*>(ctx);
  MivoLockGuard lock(self->mutex_);
  self->PostLightSensorValue(err, lux);
}
