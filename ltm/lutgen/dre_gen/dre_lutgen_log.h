#pragma once

// Log lines of the DRE generator: errors always; information lines when the LTM log
// level asks for them; the detailed "LtmLog" lines and a few answers whatever the
// level (their own mask selects them).

#include <android/log.h>

#include "mivo_log.h"

#define DRE_LOGE(fmt, ...) MIVO_CLOGE("DreLutGen", fmt, ##__VA_ARGS__)
#define DRE_LOGI(fmt, ...) MIVO_CLOGI(&MivoLog::ltm_debug_level, "DreLutGen", fmt, ##__VA_ARGS__)
#define DRE_LOG_ALWAYS(fmt, ...)                                                           \
  __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "DreLutGen::%s():%d " fmt, __func__, \
                      __LINE__, ##__VA_ARGS__)
