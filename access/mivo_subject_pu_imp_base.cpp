#include "mivo_subject_pu_imp_base.h"

#include <algorithm>

#define MIVO_LOG_CLASS "MivoPartialUpdateSubject"

// The registration goes on whatever the host answered: the client needs full frames
// and must be counted, or partial update would come back on under it later.
int MivoPartialUpdateSubjectBase::Register(const std::string& name,
                                           MivoNotifyInterface<int>* notify) {
  MivoLockGuard lock(mutex_);
  if (!CanSwitch(name)) return -EINVAL;
  if (clients_.empty()) PartialUpdateOff();
  for (const auto& c : clients_) {
    if (c.first == name) {
      MIVO_LOGI(log_level_, "client already registered %s notifier %p", name.c_str(),
                static_cast<void*>(c.second));
      return 0;
    }
  }
  clients_.emplace_back(name, notify);
  MIVO_LOGV(log_level_, "partial update disabled clients %d", static_cast<int>(clients_.size()));
  return 0;
}

int MivoPartialUpdateSubjectBase::DeRegister(const std::string& name) {
  MivoLockGuard lock(mutex_);
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [&](const auto& c) { return c.first == name; });
  if (it == clients_.end()) return 0;
  clients_.erase(it);
  if (clients_.empty()) PartialUpdateOn();
  return 0;
}
