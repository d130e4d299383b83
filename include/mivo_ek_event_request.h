#pragma once

// What the Ek context asks its event poll to watch: each value is a slot of the
// poll's wait. As the argument of EnableNotifications the same type carries how many
// leading slots a wait covers (1 ring only, 4 without, 5 with the attenuated
// backlight).

#include <cstdint>

enum MivoEkEventRequest : uint32_t {
  kEkQueueEvent = 0,         // the context's ring descriptor
  kEkPowerStateEvent = 1,    // display power
  kEkBackLightEvent = 2,     // panel backlight
  kEkVSyncEvent = 3,         // vertical blank; the descriptor every DRM event arrives on
  kEkAttBackLightEvent = 4,  // attenuated backlight
  kEkEventMax = 5,
};
