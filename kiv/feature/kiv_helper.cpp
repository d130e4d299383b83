/*
 * Turns the library's numeric states, feature ids and statuses into log texts and answers two
 * yes-or-no questions about a state. The functions are plain lookups with no shared data, and a
 * number they do not know yields a fixed text or false.
 */
#include "kiv/feature/kiv_helper.h"

#include <iterator>

namespace {

constexpr const char* kInvalid = "INVALID/ERROR";
constexpr const char* kStates[] = {"UNKNOWN", "NOT_INIT",  "DEACTIVATING", "INACTIVE",
                                   "ACTIVE",  "DISABLING", "DISABLED"};
constexpr const char* kStatuses[] = {"SUCCESS", "FAIL", "BAD PARAMETERS", "NOT SUPPORTED"};

// Library states.
constexpr uint32_t kDeactivating = 2;
constexpr uint32_t kActive = 4;
constexpr uint32_t kDisabling = 5;

}  // namespace

const char* KivHelper::ConvertKivState(uint32_t state) {
  return state < std::size(kStates) ? kStates[state] : kInvalid;
}

const char* KivHelper::ConvertKivFeatureName(uint32_t feature_id) {
  switch (feature_id) {
    case 1:
      return "RILO";
    case 2:
      return "NURO";
    case 4:
      return "TEZ";
    default:
      return "InvalidFeature";
  }
}

const char* KivHelper::ConvertKivStatus(uint32_t status) {
  return status < std::size(kStatuses) ? kStatuses[status] : kInvalid;
}

// Leaves out state 3, INACTIVE: for 3 this gives false while IsStateOn gives true.
bool KivHelper::IsStateActive(uint32_t state) {
  return state == kDeactivating || state == kActive || state == kDisabling;
}

bool KivHelper::IsStateOn(uint32_t state) { return state >= kDeactivating && state <= kDisabling; }
