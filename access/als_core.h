#pragma once

// The ambient-light backend behind the subject: initialised with a context and a
// callback, switched on and off, it reports each new lux value, or the loss of the
// sensor, through the callback.

#include <cstdint>

#include "mivo_log.h"
#include "mivo_thread_annotations.h"

enum AlsSensorType : uint32_t {
  kAlsSensorSimulation = 1,  // values arrive only through the subject's SetVal
  kAlsSensorNative = 2,      // the platform light sensor
};

// err is 0 with a lux value, or a negative errno (-ENODEV: the sensor service died).
// Called on the sensor service's threads with no lock of the backend held.
using AlsCallback = void (*)(void* ctx, int err, int lux);

class AlsCore {
 public:
  virtual ~AlsCore() = default;
  virtual int AlsInit(void* ctx, AlsCallback cb) = 0;
  // Returns only once no callback is running any more. Must not be called with a lock
  // that the callback takes.
  virtual int AlsDeinit() = 0;
  virtual int AlsEnable() = 0;
  virtual int AlsDisable() = 0;

 protected:
  MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  MivoMutex mutex_;
  void* ctx_ MIVO_GUARDED_BY(mutex_) = nullptr;
  AlsCallback cb_ MIVO_GUARDED_BY(mutex_) = nullptr;
};
