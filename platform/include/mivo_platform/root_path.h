#pragma once

#include <string>

#include "mivo_platform/export.h"

namespace mivo_platform {

// Device paths such as "/vendor/etc/ltm_config.xml" stay as they are in the code;
// this places them under the directory named by MIVO_ROOT when it is set.
MIVO_PLATFORM_EXPORT std::string ResolvePath(const std::string& device_path);

}  // namespace mivo_platform
