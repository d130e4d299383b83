/*
 * Forwards refresh requests to a function loaded from the host utilities library; Init must
 * succeed before TriggerUpdate can work, and one mutex covers both.
 */
#include "mivo_screen_refresh_imp.h"

#include <cerrno>
#include <string>

#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoScreenRefesh"

namespace {
constexpr const char* kRefreshSymbol = "refreshScreen";
}

int MivoScreenRefesh::Init() {
  MivoLockGuard lock(mutex_);
  std::string failure;
  if (lib_.Load(kRefreshSymbol, &refresh_screen_, &failure)) return 0;
  MIVO_LOGE("%s", failure.c_str());
  return -EINVAL;
}

int MivoScreenRefesh::TriggerUpdate() {
  MivoLockGuard lock(mutex_);
  if (refresh_screen_ == nullptr) {
    MIVO_LOGE("invalid screen update %p", reinterpret_cast<void*>(refresh_screen_));
    return -EINVAL;
  }
  return refresh_screen_();
}

// The switch is ignored yet reported as success, so TriggerUpdate still calls the library after a
// false.
int MivoScreenRefesh::ScreenRefreshControl(bool) {
  MivoLockGuard lock(mutex_);
  return 0;
}
