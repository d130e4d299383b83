/*
 * Switches one feature of the Kiv library on and off within a session and answers questions about
 * it. Init loads the feature's configuration into holder_, passes it to KivInit and keeps the
 * session; it has to come first, since the other methods hand session_ and feature_id_ to the
 * library. On, Off and GetCommonParams ask the library for the current state through QueryState on
 * each call, so no copy of it is kept here to go stale.
 */
#include "kiv/feature/kiv_feature_base.h"

#include <cerrno>

#include "kiv/feature/kiv_helper.h"

#define MIVO_LOG_CLASS "KivFeatureBase"

namespace {

// "default" and every beginning of it (the empty path too) name the library's defaults.
bool NamesDefaults(const std::string& path) {
  static const std::string kDefault = "default";
  // "def" has 3 characters, no more than the 7 of "default", and equals its first 3, so it counts;
  // "default.xml" is too long and is taken as a file location.
  return path.size() <= kDefault.size() && kDefault.compare(0, path.size(), path) == 0;
}

}  // namespace

KivFeatureBase::KivFeatureBase(std::unique_ptr<KivOemBase> holder, uint32_t feature_id)
    : holder_(std::move(holder)), feature_id_(feature_id) {}

KivFeatureBase::~KivFeatureBase() = default;

int KivFeatureBase::Init(void* session, KivHardwareInfoType& hw, KivPanelType panel,
                         std::string& path) {
  const char* name = KivHelper::ConvertKivFeatureName(feature_id_);
  if (session == nullptr) {
    MIVO_LOGE("invalid kiv handle passed");
    return -EINVAL;
  }
  session_ = session;
  int ret = 0;
  if (NamesDefaults(path)) {
    ret = holder_->InitDefaultConfigParameters();
  } else {
    MIVO_LOGI(log_level_, "parsing XML file for %s, location %s", name, path.c_str());
    ret = holder_->InitXMLConfigParameters(path);
  }
  if (ret != 0) {
    MIVO_LOGE("failed to get %s config parameters, ret %d", name, ret);
    return ret;
  }
  // The parameters are handed over from holder_, so one of the two loads above must have succeeded
  // first.
  KivStatusType status = KivInit({feature_id_, panel}, holder_->GetOemParamsHandle(),
                                 holder_->GetOemParamsSize(), &hw, session);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("failed to KivInit for %s status %s", name, KivHelper::ConvertKivStatus(status));
    return -EINVAL;
  }
  uses_als_ = holder_->GetFeatureLimitParams().ambient_light.kind != kKivLimitNone;
  return 0;
}

int KivFeatureBase::Init(void* session, KivHardwareInfoType& hw, KivPanelType panel,
                         std::string& path, int max_brightness) {
  // Set before the shared Init, which passes the holder's parameters on to KivInit; a value set
  // later would miss that call.
  holder_->SetMaxBrightness(static_cast<uint32_t>(max_brightness));
  return Init(session, hw, panel, path);
}

int KivFeatureBase::QueryState(KivStateType& state) {
  state = kKivStateUnknown;
  KivStatusType status = KivGetState(session_, &state, feature_id_);
  if (status == kKivStatusSuccess) return 0;
  MIVO_LOGE("failed to get %s state, status %s", KivHelper::ConvertKivFeatureName(feature_id_),
            KivHelper::ConvertKivStatus(status));
  return -EINVAL;
}

int KivFeatureBase::On() {
  const char* name = KivHelper::ConvertKivFeatureName(feature_id_);
  MIVO_LOGV(log_level_, "on command issued for %s feature", name);
  KivStateType state;
  if (QueryState(state) != 0) return -EINVAL;
  switch (state) {
    // Inactive still counts as on: the split is between disabled and not disabled. A feature that
    // is deactivating or inactive is therefore not activated again here, while Off does disable
    // it.
    case kKivStateDeactivating:
    case kKivStateInactive:
    case kKivStateActive:
      MIVO_LOGV(log_level_, "%s is already on", name);
      return 0;
    case kKivStateNotInit:
    case kKivStateDisabling:
    case kKivStateDisabled:
      if (KivActivate(session_, feature_id_) != kKivStatusSuccess) {
        MIVO_LOGE("failed to activate kiv feature %d", feature_id_);
        return -EINVAL;
      }
      return 0;
    default:
      MIVO_LOGE("invalid %s state %s", name, KivHelper::ConvertKivState(state));
      return -EINVAL;
  }
}

int KivFeatureBase::Off() {
  const char* name = KivHelper::ConvertKivFeatureName(feature_id_);
  MIVO_LOGV(log_level_, "off command issued for %s feature", name);
  KivStateType state;
  if (QueryState(state) != 0) return -EINVAL;
  switch (state) {
    case kKivStateDeactivating:
    case kKivStateInactive:
    case kKivStateActive: {
      KivStatusType status = KivDisable(session_, feature_id_);
      if (status != kKivStatusSuccess) {
        MIVO_LOGE("failed to disable kiv feature %s, status %s", name,
                  KivHelper::ConvertKivStatus(status));
        return -EINVAL;
      }
      return 0;
    }
    case kKivStateNotInit:
    case kKivStateDisabling:
    case kKivStateDisabled:
      MIVO_LOGV(log_level_, "%s is already off", name);
      return 0;
    default:
      MIVO_LOGE("invalid %s state %s", name, KivHelper::ConvertKivState(state));
      return -EINVAL;
  }
}

int KivFeatureBase::GetCommonParams(MivoKivFeatureParamType param, void* data, bool& handled) {
  // Starts true so that errors are final for the caller. It turns false only for a param not known
  // here, and then the 0 returned means not answered rather than answered.
  handled = true;
  if (data == nullptr) return -EINVAL;
  KivStateType state;
  // Queried before param is looked at, so kKivFeatureUsesAls fails as well if the library cannot
  // give a state.
  if (QueryState(state) != 0) return -EINVAL;
  switch (param) {
    case kKivFeatureStatus:
      *static_cast<bool*>(data) = KivHelper::IsStateActive(state);
      return 0;
    case kKivFeatureState:
      *static_cast<uint32_t*>(data) = state;
      return 0;
    case kKivFeatureUsesAls:
      *static_cast<bool*>(data) = uses_als_;
      return 0;
    default:
      handled = false;
      return 0;
  }
}
