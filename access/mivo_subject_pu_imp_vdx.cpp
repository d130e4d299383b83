/*
 * Sends the host a one-byte switch, 0 for off and 1 for on. Init has to store an interface first:
 * until then CanSwitch refuses, so Register fails before a switch could use the null pointer.
 */
#include "mivo_subject_pu_imp_vdx.h"

#define MIVO_LOG_CLASS "MivoPartialUpdateSubject"

int MivoPartialUpdateSubjectVDX::Init(vdx::MivoPropIntf* intf) {
  MivoLockGuard lock(mutex_);
  // Checked before the argument, so a later call returns 0 even for a null or different pointer,
  // which is ignored.
  if (prop_intf_ != nullptr) return 0;
  if (intf == nullptr) {
    MIVO_LOGE("invalid prop intf for screen update %p", static_cast<void*>(intf));
    return -EINVAL;
  }
  prop_intf_ = intf;
  return 0;
}

bool MivoPartialUpdateSubjectVDX::CanSwitch(const std::string& name) {
  if (prop_intf_ != nullptr && !name.empty()) return true;
  MIVO_LOGE("invalid param prop_intf_ %p observer.size() %d", static_cast<void*>(prop_intf_),
            static_cast<int>(name.size()));
  return false;
}

// The host's 12 means it timed out but took the request: counted as done.
void MivoPartialUpdateSubjectVDX::PartialUpdateOff() {
  MIVO_LOGV(log_level_, "disable partial update");
  uint8_t enable = 0;
  int ret = prop_intf_->MivoProcessOps(vdx::kOpPartialUpdate, &enable, sizeof(enable));
  if (ret == vdx::kPartialUpdateTimedOut)
    MIVO_LOGI(log_level_, "disable partial update timeout");
  else if (ret != 0)
    MIVO_LOGE("failed to disable partial update ret %d", ret);
}

// Runs once the last client is erased; a failure is only logged, and DeRegister still returns 0.
void MivoPartialUpdateSubjectVDX::PartialUpdateOn() {
  MIVO_LOGV(log_level_, "enable partial update");
  uint8_t enable = 1;
  int ret = prop_intf_->MivoProcessOps(vdx::kOpPartialUpdate, &enable, sizeof(enable));
  if (ret == vdx::kPartialUpdateTimedOut)
    MIVO_LOGI(log_level_, "enable partial update timeout");
  else if (ret != 0)
    MIVO_LOGE("failed to enable partial update ret %d", ret);
}
