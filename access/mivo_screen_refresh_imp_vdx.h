#pragma once

#include <cstdint>

#include "mivo_log.h"
#include "mivo_prop_intf.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_thread_annotations.h"

// Screen refresher through the host's property interface (operation 2). Refresh
// requests go out only while enabled ("refresh:on", the initial setting).
class MivoScreenRefeshVDX : public MivoScreenRefreshInft {
 public:
  explicit MivoScreenRefeshVDX(uint32_t display) : display_(display) {}

  // Keeps the first interface it is given.
  int Init(vdx::MivoPropIntf* intf);
  int TriggerUpdate() override;
  int ScreenRefreshControl(bool enable) override;

 private:
  MivoMutex mutex_;
  MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  // The display it serves; the refresh request itself names none.
  [[maybe_unused]] const uint32_t display_;
  bool enabled_ MIVO_GUARDED_BY(mutex_) = true;
  vdx::MivoPropIntf* prop_intf_ MIVO_GUARDED_BY(mutex_) = nullptr;
};
