#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_subject_interface.h"
#include "mivo_thread_annotations.h"

// Keeps the host's partial screen updates of one display off while at least one
// named client needs full frames. The clients' notify pointers are kept, never
// called; they may be null. The two variants differ only in how they reach the host.
class MivoPartialUpdateSubjectBase : public MivoSubjectInterface<std::string, int> {
 public:
  explicit MivoPartialUpdateSubjectBase(uint32_t display) : display_(display) {}

  int Register(const std::string& name, MivoNotifyInterface<int>* notify) override;
  int DeRegister(const std::string& name) override;
  // Partial update carries no value.
  int SetVal(const int&) override { return -EINVAL; }
  int GetVal(int&) override { return -EINVAL; }

 protected:
  // Each is called with the mutex held. CanSwitch logs why it cannot.
  virtual bool CanSwitch(const std::string& name) MIVO_REQUIRES(mutex_) = 0;
  virtual void PartialUpdateOff() MIVO_REQUIRES(mutex_) = 0;
  virtual void PartialUpdateOn() MIVO_REQUIRES(mutex_) = 0;

  MivoMutex mutex_;
  std::vector<std::pair<std::string, MivoNotifyInterface<int>*>> clients_ MIVO_GUARDED_BY(mutex_);
  MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  const uint32_t display_;
};
