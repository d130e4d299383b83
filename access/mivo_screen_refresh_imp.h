#pragma once

#include <cstdint>

#include "mivo_hx_utils_lib.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_thread_annotations.h"

// Screen refresher over the host utilities library, for a factory that has no host
// interface. It has no enable switch of its own.
class MivoScreenRefesh : public MivoScreenRefreshInft {
 public:
  explicit MivoScreenRefesh(uint32_t display) : display_(display) {}

  // Loads libhxutils.so and its "refreshScreen"; 0 when already loaded.
  int Init();
  int TriggerUpdate() override;
  int ScreenRefreshControl(bool enable) override;

 private:
  using RefreshFn = int (*)(void);

  MivoMutex mutex_;
  // The display it serves; the refresh request itself names none.
  [[maybe_unused]] const uint32_t display_;
  MivoHxUtilsLib lib_ MIVO_GUARDED_BY(mutex_);
  RefreshFn refresh_screen_ MIVO_GUARDED_BY(mutex_) = nullptr;
};
