#pragma once

// Log lines of the LTM generator: errors always; information lines when the LTM
// log level asks for them; the "LtmLog" dumps whenever the generator's own log mask
// selects them, whatever the level.

#include <android/log.h>

#include "mivo_log.h"

#define LTMGEN_LOGE(fmt, ...) MIVO_CLOGE("LtmLutGen", fmt, ##__VA_ARGS__)
#define LTMGEN_LOGI(fmt, ...) MIVO_CLOGI(&MivoLog::ltm_debug_level, "LtmLutGen", fmt, ##__VA_ARGS__)
#define LTMGEN_LOG_ALWAYS(fmt, ...)                                                        \
  __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "LtmLutGen::%s():%d " fmt, __func__, \
                      __LINE__, ##__VA_ARGS__)
