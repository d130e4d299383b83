#pragma once

#include "mivo_platform/export.h"

extern "C" {
// Forgets every property; the next property_get reads MIVO_PROP_FILE again.
MIVO_PLATFORM_EXPORT void MivoPropertiesReset();
}
