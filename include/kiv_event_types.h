#pragma once

// What a Kiv context asks its event poll to watch. Each value is also the slot of the
// poll's descriptor table it fills; as the argument of EnableNotifications the same
// type carries a slot count instead: 1 (ring only) or 4 (every slot).

#include <cstdint>

enum MivoKivEventRequest : uint32_t {
  kKivQueueEvent = 0,      // the context's ring descriptor
  kKivPowerEvent = 1,      // display power (driver event kDrvEventPower)
  kKivBackLightEvent = 2,  // backlight level (kDrvEventBacklight)
  kKivHistogramEvent = 3,  // histogram ready (kDrvEventHistogram)
  kKivEventSlots = 4,
};
