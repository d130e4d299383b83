#pragma once

// Stand-in for init's control sockets: the descriptor number that init put into
// the environment variable ANDROID_SOCKET_<name>.

#include "mivo_platform/export.h"

#define ANDROID_SOCKET_ENV_PREFIX "ANDROID_SOCKET_"

#ifdef __cplusplus
extern "C" {
#endif

// The descriptor, or -1 when the variable is unset or not a descriptor number.
MIVO_PLATFORM_EXPORT int android_get_control_socket(const char* name);

#ifdef __cplusplus
}
#endif
