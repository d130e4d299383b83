#pragma once

// The texts and state tests every Kiv feature log and decision uses.

#include <cstdint>

class KivHelper {
 public:
  static const char* ConvertKivState(uint32_t state);
  static const char* ConvertKivFeatureName(uint32_t feature_id);
  static const char* ConvertKivStatus(uint32_t status);
  // The library runs the feature: deactivating, active or disabling.
  static bool IsStateActive(uint32_t state);
  // Switched on as far as a client is concerned: deactivating to disabling.
  static bool IsStateOn(uint32_t state);
};
