#include "mivo_screen_refresh_imp.h"

#include <cerrno>
#include <string>

#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoScreenRefesh"

namespace {
constexpr const char* kRefreshSymbol = "refreshScreen";
}

int MivoScreenRefesh::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lib_.IsOpen()) return 0;
  void* function = nullptr;
  std::string error;
  switch (lib_.Load(kRefreshSymbol, &function, &error)) {
    case MivoHxUtilsLib::kOpenFailed:
      MIVO_LOGE("failed to open the hxutils lib %s ret %s", MivoHxUtilsLib::kName, error.c_str());
      return -EINVAL;
    case MivoHxUtilsLib::kSymbolMissing:
      MIVO_LOGE("failed to open sym %s", kRefreshSymbol);
      return -EINVAL;
    case MivoHxUtilsLib::kLoaded:
      break;
  }
  refresh_screen_ = reinterpret_cast<RefreshFn>(function);
  return 0;
}

int MivoScreenRefesh::TriggerUpdate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refresh_screen_ == nullptr) {
    MIVO_LOGE("invalid screen update %p", reinterpret_cast<void*>(refresh_screen_));
    return -EINVAL;
  }
  return refresh_screen_();
}

int MivoScreenRefesh::ScreenRefreshControl(bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  return 0;
}
