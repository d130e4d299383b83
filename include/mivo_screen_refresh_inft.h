#pragma once

// The per-display screen refresher: asks the host (or the host utilities) for one
// screen update, and switches refreshing on or off.
class MivoScreenRefreshInft {
 public:
  virtual int TriggerUpdate() = 0;
  virtual int ScreenRefreshControl(bool enable) = 0;
  virtual ~MivoScreenRefreshInft() = default;
};
