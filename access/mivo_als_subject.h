#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "als_core.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_subject_interface.h"
#include "mivo_thread_annotations.h"

// Hands the ambient light of one display to its observers (the Kiv context, the Ek
// context, the LTM feature). The sensor is on exactly while someone observes. Values
// reach the observers synchronously with the subject's mutex held, on the sensor
// service's thread or on the caller's thread for SetVal; an observer's Notify must
// therefore not call back into the subject.
class MivoAlsSubject : public MivoSubjectInterface<std::string, int> {
 public:
  explicit MivoAlsSubject(AlsSensorType type);
  ~MivoAlsSubject() override;
  MivoAlsSubject(const MivoAlsSubject&) = delete;
  MivoAlsSubject& operator=(const MivoAlsSubject&) = delete;

  // Makes the backend for the sensor type; 0 when it already exists.
  int Init();

  int Register(const std::string& name, MivoNotifyInterface<int>* observer) override;
  int DeRegister(const std::string& name) override;
  int SetVal(const int& value) override;
  int GetVal(int& value) override;

  static void LightSensorCallBack(void* ctx, int err, int lux);

 private:
  using Observer = std::pair<std::string, MivoNotifyInterface<int>*>;

  int EnableLightSensor() MIVO_REQUIRES(mutex_);
  int DisableLightSensor() MIVO_REQUIRES(mutex_);
  void PostLightSensorValue(int err, int lux) MIVO_REQUIRES(mutex_);
  void NotifyAll() MIVO_REQUIRES(mutex_);
  bool Known(const std::string& name) const MIVO_REQUIRES(mutex_);

  mutable MivoMutex mutex_;
  std::vector<Observer> observers_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<AlsCore> backend_ MIVO_GUARDED_BY(mutex_);
  int lux_ MIVO_GUARDED_BY(mutex_) = -1;  // -1: no value
  const AlsSensorType sensor_type_;
  MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
};
