#pragma once

// The per-display screen refresher: asks the host for one full refresh, so that a
// new LUT or backlight scale shows on a static screen.

class MivoScreenRefreshInft {
 public:
  virtual int TriggerUpdate() = 0;
  // "refresh:on" / "refresh:off": while off, TriggerUpdate asks for nothing.
  virtual int ScreenRefreshControl(bool enable) = 0;
  virtual ~MivoScreenRefreshInft() = default;
};
