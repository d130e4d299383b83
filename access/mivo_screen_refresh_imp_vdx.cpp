/*
 * Turns refresh requests into a host operation once Init has stored an interface; until then
 * TriggerUpdate and ScreenRefreshControl return -EINVAL. One mutex guards the interface pointer
 * and the enable flag, and it stays held during the host call.
 */
#include "mivo_screen_refresh_imp_vdx.h"

#include <cerrno>

#define MIVO_LOG_CLASS "MivoScreenRefesh"

int MivoScreenRefeshVDX::Init(vdx::MivoPropIntf* intf) {
  MivoLockGuard lock(mutex_);
  if (prop_intf_ != nullptr) return 0;
  if (intf == nullptr) {
    MIVO_LOGE("invalid prop intf for screen update %p", static_cast<void*>(intf));
    return -EINVAL;
  }
  prop_intf_ = intf;
  return 0;
}

int MivoScreenRefeshVDX::TriggerUpdate() {
  MivoLockGuard lock(mutex_);
  if (prop_intf_ == nullptr) {
    MIVO_LOGE("invalid prop intf for screen update %p", static_cast<void*>(prop_intf_));
    return -EINVAL;
  }
  // A request made while disabled is dropped and reported as success; nothing is kept for a later
  // enable.
  if (!enabled_) return 0;
  int32_t arg = 0;
  int ret = prop_intf_->MivoProcessOps(vdx::kOpScreenRefresh, &arg, sizeof(arg));
  if (ret != 0) MIVO_LOGE("failed to issue screen refresh  ret %d", ret);
  return ret;
}

int MivoScreenRefeshVDX::ScreenRefreshControl(bool enable) {
  MivoLockGuard lock(mutex_);
  if (prop_intf_ == nullptr) {
    MIVO_LOGE("invalid prop intf for screen update %p", static_cast<void*>(prop_intf_));
    return -EINVAL;
  }
  enabled_ = enable;
  MIVO_LOGV(log_level_, "set screen refresh enable %d", enabled_);
  return 0;
}
