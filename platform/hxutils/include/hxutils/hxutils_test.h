#pragma once

// Test controls of the host-utilities stand-in: call counters and the results the
// next calls give (0 unless set).

#include "mivo_platform/export.h"

extern "C" {

MIVO_PLATFORM_EXPORT void HxUtilsSetPartialUpdateResult(int result);
MIVO_PLATFORM_EXPORT void HxUtilsSetRefreshResult(int result);
MIVO_PLATFORM_EXPORT void HxUtilsSetComposerWaitResult(int result);

MIVO_PLATFORM_EXPORT int HxUtilsPartialUpdateCalls(void);
// Arguments of the last controlPartialUpdate call (-1 before the first).
MIVO_PLATFORM_EXPORT int HxUtilsLastPartialUpdateDisplay(void);
MIVO_PLATFORM_EXPORT int HxUtilsLastPartialUpdateEnable(void);
MIVO_PLATFORM_EXPORT int HxUtilsRefreshCalls(void);
MIVO_PLATFORM_EXPORT int HxUtilsComposerWaitCalls(void);

// Zero counters, default results.
MIVO_PLATFORM_EXPORT void HxUtilsReset(void);
}
