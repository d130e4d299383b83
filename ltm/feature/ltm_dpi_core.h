#pragma once

// The LTM configuration store's interface: per display, the tuning of local tone
// mapping and DRE as named modes, filled once from the display's LTM configuration
// file. The readers of that file derive from it.

#include <cstdint>

#include "ltm_payload.h"
#include "ltm_sw_interface.h"

namespace ltmdpi {

enum DpiParamEnum : uint32_t {
  kConfigPath = 0,  // payload std::string
  kModeList = 1,    // payload std::vector<std::string>
};

enum DpiOpsEnum : uint32_t {
  kGetModeConfig = 0,
  kGetModeMap = 1,
  kParseConfig = 2,
  kIsModeSupported = 3,
};

class LtmDynamicParamImpl : public LtmInterface<DpiParamEnum, DpiOpsEnum, LtmPayload> {
 public:
  ~LtmDynamicParamImpl() override = default;
};

}  // namespace ltmdpi
