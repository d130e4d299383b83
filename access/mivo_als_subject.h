#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "als_core.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_subject_interface.h"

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

  int EnableLightSensor();
  int DisableLightSensor();
  void PostLightSensorValue(int err, int lux);
  void NotifyAll();
  bool Known(const std::string& name) const;

  std::vector<Observer> observers_;
  std::unique_ptr<AlsCore> backend_;
  int lux_ = -1;  // -1: no value
  const AlsSensorType sensor_type_;
  std::mutex mutex_;
  MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
};
