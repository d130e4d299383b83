#pragma once

// The LTM configuration store: per display, the tuning of local tone mapping and DRE
// as named modes ("default" and any others), filled once from the display's LTM
// configuration file and only read afterwards. The readers of that file derive from
// it and answer kParseConfig.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "ltm/feature/config/ltm_configuration.h"
#include "ltm_payload.h"
#include "ltm_sw_interface.h"

namespace ltmdpi {

enum DpiParamEnum : uint32_t {
  kConfigPath = 0,  // payload std::string
  kModeList = 1,    // payload std::vector<std::string>
};

enum DpiOpsEnum : uint32_t {
  kGetModeConfig = 0,    // in std::string mode id, out LtmConfiguration
  kGetModeMap = 1,       // out LtmModeMap
  kParseConfig = 2,      // answered by the readers; needs no payloads
  kIsModeSupported = 3,  // in std::string mode id, out bool
};

using LtmModeMap = std::unordered_map<std::string, LtmConfiguration>;

class LtmDynamicParamImpl : public LtmInterface<DpiParamEnum, DpiOpsEnum, LtmPayload> {
 public:
  LtmDynamicParamImpl();
  ~LtmDynamicParamImpl() override = default;
  LtmDynamicParamImpl(const LtmDynamicParamImpl&) = delete;
  LtmDynamicParamImpl& operator=(const LtmDynamicParamImpl&) = delete;

  int Init() override { return 0; }
  int DeInit() override { return 0; }
  int SetParameter(DpiParamEnum id, const LtmPayload& in) override;
  int GetParameter(DpiParamEnum id, LtmPayload* out) override;
  int ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) override;

 protected:
  std::string config_path_;
  LtmModeMap modes_;

 private:
  int GetModeConfig(const LtmPayload& in, LtmPayload* out) const;
  int GetModeMap(LtmPayload* out) const;
  int IsModeSupported(const LtmPayload& in, LtmPayload* out) const;
};

}  // namespace ltmdpi
