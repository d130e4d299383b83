#pragma once

// The service's log levels and the one line format every class uses:
// "<Class>::<function>():<line> <message>" with the tag "Mivo".
//
// A .cpp file names its class once before it logs:
//   #define MIVO_LOG_CLASS "MivoServer"
// and then writes MIVO_LOGE("Poll iteration failed, ret %d", ret). Information and
// verbose lines take the pointer to the level that governs the object, read at each
// statement so a "debug:" command takes effect at once.

#include <android/log.h>

#include <atomic>
#include <cstdint>

using MivoLogLevel = std::atomic<uint32_t>;

struct MivoLog {
  static MivoLogLevel common_debug_level;
  static MivoLogLevel kiv_debug_level;
  static MivoLogLevel ek_debug_level;
  static MivoLogLevel ltm_debug_level;
};

enum : uint32_t {
  kMivoLogError = 0,
  kMivoLogInfo = 1,
  kMivoLogVerbose = 2,
};

#define MIVO_LOG_TAG "Mivo"

// The text of an errno value for a log line, from any thread: strerror may keep it
// in a buffer that every thread shares, this keeps it in the returned object.
//   MIVO_LOGE("read failed, %s", MivoStrError(err).text);
struct MivoErrnoText {
  char text[96];
};
MivoErrnoText MivoStrError(int err);

inline bool MivoLogEnabled(const MivoLogLevel* level, uint32_t at_least) {
  return level != nullptr && level->load(std::memory_order_relaxed) >= at_least;
}

#define MIVO_CLOGE(cls, fmt, ...)                                                                \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, cls "::%s():%d " fmt, __func__, __LINE__, \
                      ##__VA_ARGS__)

#define MIVO_CLOG_AT(level, at_least, cls, fmt, ...)                                      \
  do {                                                                                    \
    if (MivoLogEnabled((level), (at_least)))                                              \
      __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, cls "::%s():%d " fmt, __func__, \
                          __LINE__, ##__VA_ARGS__);                                       \
  } while (0)

#define MIVO_CLOGI(level, cls, fmt, ...) MIVO_CLOG_AT(level, kMivoLogInfo, cls, fmt, ##__VA_ARGS__)
#define MIVO_CLOGV(level, cls, fmt, ...) \
  MIVO_CLOG_AT(level, kMivoLogVerbose, cls, fmt, ##__VA_ARGS__)

#define MIVO_LOGE(fmt, ...) MIVO_CLOGE(MIVO_LOG_CLASS, fmt, ##__VA_ARGS__)
#define MIVO_LOGI(level, fmt, ...) MIVO_CLOGI(level, MIVO_LOG_CLASS, fmt, ##__VA_ARGS__)
#define MIVO_LOGV(level, fmt, ...) MIVO_CLOGV(level, MIVO_LOG_CLASS, fmt, ##__VA_ARGS__)
