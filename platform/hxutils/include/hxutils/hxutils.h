#pragma once

// Stand-in for the host display-utilities library libhxutils.so. The service never
// links it: the direct variants load it with dlopen and look the functions up by
// name, so these types are what they cast the symbols to.

#include "mivo_platform/export.h"

extern "C" {

// Switches the host's partial screen updates of a display off (enable 0) or on (1).
typedef int (*HxControlPartialUpdateFn)(int display, int enable);
// Asks the host for one full refresh of the screen.
typedef int (*HxRefreshScreenFn)(void);
// Blocks until the host compositor runs.
typedef int (*HxWaitForComposerInitFn)(void);

MIVO_PLATFORM_EXPORT int controlPartialUpdate(int display, int enable);
MIVO_PLATFORM_EXPORT int refreshScreen(void);
MIVO_PLATFORM_EXPORT int waitForComposerInit(void);
}
