#pragma once

// Lines of a factory operation written by a helper that several operations share, and
// the property test the factory's choices are made of. Pieces of a feature that make
// the feature's objects for the factory log under the factory operation they serve.

#include <cutils/properties.h>

#include <cstdlib>

#include "mivo_log.h"

// A line of a factory operation written by a helper: it names the operation and the
// class that defines it, not the helper.
struct MivoFactoryOp {
  const char* cls;
  const char* name;
};

#define MIVO_FACTORY_OP_LOGE(op, fmt, ...)                                                      \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "%s::%s():%d " fmt, (op).cls, (op).name, \
                      __LINE__, ##__VA_ARGS__)

#define MIVO_FACTORY_OP_LOG_AT(level, at_least, op, fmt, ...)                                      \
  do {                                                                                             \
    if (MivoLogEnabled((level), (at_least)))                                                       \
      __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s::%s():%d " fmt, (op).cls, (op).name, \
                          __LINE__, ##__VA_ARGS__);                                                \
  } while (0)

// "is N": set, non-empty, and atoi of the value equals N.
inline bool MivoPropertyIs(const char* name, int n) {
  char value[PROPERTY_VALUE_MAX];
  if (property_get(name, value, nullptr) < 1) return false;
  return atoi(value) == n;
}
