#pragma once

// Stand-in for Android system properties, backed by an in-process table that is
// filled on first use from the file named by MIVO_PROP_FILE ("key=value" lines).

#include "mivo_platform/export.h"

#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of key (or default_value when unset) into value, a buffer of
// PROPERTY_VALUE_MAX bytes, and returns its length.
MIVO_PLATFORM_EXPORT int property_get(const char* key, char* value, const char* default_value);
// 0, or -1 for a null or empty key or a value of PROPERTY_VALUE_MAX bytes or more.
// Key length is not limited: vendor keys are longer than the old 32-byte limit.
MIVO_PLATFORM_EXPORT int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
