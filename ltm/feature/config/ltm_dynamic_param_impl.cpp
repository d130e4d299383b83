/*
 * Keeps the configuration path and the map of named modes, and answers queries on them through
 * typed payloads, where a null from As means the payload cannot serve as that type. Nothing here
 * adds to modes_, which is left to derived readers; until it is filled, lookups find no mode.
 * There is no locking, so filling must be finished before other threads query.
 */
#include "ltm/feature/config/ltm_dynamic_param_impl.h"

#include <cerrno>
#include <vector>

#include "mivo_log.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "LtmDynamicParamImpl"

namespace ltmdpi {

LtmDynamicParamImpl::LtmDynamicParamImpl() { modes_.max_load_factor(1.0f); }

// Only stores the path and does not open the file; a refused call leaves the earlier path in
// place.
int LtmDynamicParamImpl::SetParameter(DpiParamEnum id, const LtmPayload& in) {
  auto* path = in.As<std::string>();
  if (id != kConfigPath || path == nullptr) return -EINVAL;
  config_path_ = *path;
  return 0;
}

int LtmDynamicParamImpl::GetParameter(DpiParamEnum id, LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Can't operate on NULL payload");
    return -EINVAL;
  }
  if (id == kConfigPath) {
    auto* path = out->As<std::string>();
    if (path == nullptr) {
      MIVO_LOGE("Could not access provided input payload!");
      return -EINVAL;
    }
    *path = config_path_;
    return 0;
  }
  if (id == kModeList) {
    auto* ids = out->As<std::vector<std::string>>();
    if (ids == nullptr) {
      MIVO_LOGE("Could not access provided input payload!");
      return -EINVAL;
    }
    // Ids are appended, so entries already in the caller's vector stay, and their order is the
    // unspecified one of the hash map.
    for (const auto& mode : modes_) ids->push_back(mode.first);
    return 0;
  }
  MIVO_LOGE("Enum %d not supported", id);
  return -EINVAL;
}

// A null out is refused for every operation, and kParseConfig ends in the default branch, so a
// reader must take that operation before calling this.
int LtmDynamicParamImpl::ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Can't operate on NULL payload");
    return -EINVAL;
  }
  switch (op) {
    case kGetModeConfig:
      return GetModeConfig(in, out);
    case kGetModeMap:
      return GetModeMap(out);
    case kIsModeSupported:
      return IsModeSupported(in, out);
    default:
      break;
  }
  MIVO_LOGE("Enum %d not supported", op);
  return -EINVAL;
}

int LtmDynamicParamImpl::GetModeConfig(const LtmPayload& in, LtmPayload* out) const {
  auto* id = in.As<std::string>();
  if (id == nullptr) {
    MIVO_LOGE("Could not access provided input payload!");
    return -EINVAL;
  }
  // The mode is looked up before the output payload is examined. An unknown mode has its own
  // return code, which lets a caller tell it from an unusable payload.
  auto found = modes_.find(*id);
  if (found == modes_.end()) {
    MIVO_LOGE("Could not find requested mode '%s'!", id->c_str());
    return kMivoNotConfigured;
  }
  auto* config = out->As<LtmConfiguration>();
  if (config == nullptr) {
    MIVO_LOGE("Could not acquire requested mode '%s': unable to accessprovided output payload!",
              id->c_str());
    return -EINVAL;
  }
  *config = found->second;
  return 0;
}

int LtmDynamicParamImpl::GetModeMap(LtmPayload* out) const {
  auto* map = out->As<LtmModeMap>();
  if (map == nullptr) {
    MIVO_LOGE("Could not access provided output payload!");
    return -EINVAL;
  }
  // The payload may refer to modes_ itself, in which case there is nothing to copy; otherwise the
  // caller gets its own copy of the whole map.
  if (map != &modes_) *map = modes_;
  return 0;
}

int LtmDynamicParamImpl::IsModeSupported(const LtmPayload& in, LtmPayload* out) const {
  auto* supported = out->As<bool>();
  if (supported == nullptr) {
    MIVO_LOGE("Faild to get output payload size %u ret %d", static_cast<uint32_t>(out->size),
              -EINVAL);
    return -EINVAL;
  }
  auto* id = in.As<std::string>();
  if (id == nullptr) {
    MIVO_LOGE("Faild to get input payload size %u ret %d", static_cast<uint32_t>(in.size), -EINVAL);
    return -EINVAL;
  }
  *supported = modes_.count(*id) != 0;
  // The answer is already written as false when -EINVAL is returned, so the return code alone does
  // not separate an unsupported mode from a bad payload.
  if (!*supported) {
    MIVO_LOGE("Mode %s not supported ret %d", id->c_str(), -EINVAL);
    return -EINVAL;
  }
  return 0;
}

}  // namespace ltmdpi
