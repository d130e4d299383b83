#include "mivo_subject_pu_imp.h"

#define MIVO_LOG_CLASS "MivoPartialUpdateSubject"

namespace {
constexpr const char* kControlSymbol = "controlPartialUpdate";
}

int MivoPartialUpdateSubject::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lib_.IsOpen()) return 0;
  void* function = nullptr;
  std::string error;
  switch (lib_.Load(kControlSymbol, &function, &error)) {
    case MivoHxUtilsLib::kOpenFailed:
      MIVO_LOGE("failed to open the hxutils lib %s ret %s", MivoHxUtilsLib::kName, error.c_str());
      return -EINVAL;
    case MivoHxUtilsLib::kSymbolMissing:
      MIVO_LOGE("failed to open sym %s", kControlSymbol);
      return -EINVAL;
    case MivoHxUtilsLib::kLoaded:
      break;
  }
  partial_update_control_ = reinterpret_cast<ControlFn>(function);
  return 0;
}

bool MivoPartialUpdateSubject::CanSwitch(const std::string& name) {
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
