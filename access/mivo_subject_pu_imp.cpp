/*
 * Switches partial update for one display through a function loaded from the host utilities
 * library. Init loads the function and CanSwitch tests that it is there; PartialUpdateOff and
 * PartialUpdateOn call it unchecked, so CanSwitch must have passed first.
 */
#include "mivo_subject_pu_imp.h"

#define MIVO_LOG_CLASS "MivoPartialUpdateSubject"

namespace {
constexpr const char* kControlSymbol = "controlPartialUpdate";
}

int MivoPartialUpdateSubject::Init() {
  MivoLockGuard lock(mutex_);
  std::string failure;
  if (lib_.Load(kControlSymbol, &partial_update_control_, &failure)) return 0;
  MIVO_LOGE("%s", failure.c_str());
  return -EINVAL;
}

bool MivoPartialUpdateSubject::CanSwitch(const std::string& name) {
  // An empty name is refused as well, and shares the log line with a function that is not loaded.
  if (partial_update_control_ != nullptr && !name.empty()) return true;
  MIVO_LOGE("invalid param partial_update_control_ %p observer.size() %d",
            reinterpret_cast<void*>(partial_update_control_), static_cast<int>(name.size()));
  return false;
}

void MivoPartialUpdateSubject::PartialUpdateOff() {
  int ret = partial_update_control_(static_cast<int>(display_), 0);
  if (ret != 0) MIVO_LOGE("failed to disable partial update ret %d", ret);
}

void MivoPartialUpdateSubject::PartialUpdateOn() {
  MIVO_LOGV(log_level_, "partial update enabled");
  partial_update_control_(static_cast<int>(display_), 1);
}
