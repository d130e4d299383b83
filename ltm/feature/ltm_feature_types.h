#pragma once

// Small vocabulary of the LTM feature and its states.

#include <cstdint>

#include "ltm_payload.h"

namespace ltmfeature {

// Index of a software control.
enum LtmFeatureType : uint32_t {
  FeatureVisibility = 0,  // the LTM control
  FeatureDre = 1,         // the DRE control
};

constexpr uint32_t kLtmFeatureCount = 2;

// The mode a caller of UserControlCheck expects.
enum LtmModes : uint32_t {
  kLtmUserControlMode = 0,  // manual in and out strengths with a region
  kLtmUserAlphaMode = 1,    // a user alpha in `in`
};

constexpr uint32_t kFullRegion = 65535;
constexpr uint64_t kFullBlScale = 65535;
constexpr uint64_t kMaxLux = 100000;
constexpr uint32_t kHwNoiseThresh = 16;

// Points a payload at a value of the caller without handing it over: the payload
// frees nothing. Used where a payload is asked for once per frame.
template <typename T>
void BorrowPayload(LtmPayload& payload, T& value) {
  payload.size = sizeof(T);
  payload.data = &value;
  payload.array_size = 1;
}

// Fills an empty payload with a copy of value; CreatePayload's result.
template <typename T>
int FillPayload(LtmPayload* payload, const T& value) {
  T* held = nullptr;
  int ret = payload->CreatePayload(held);
  if (ret == 0) *held = value;
  return ret;
}

}  // namespace ltmfeature
