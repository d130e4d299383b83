/*
 * Decides what clients may send while the service is on or off, and carries out the change between
 * the two. GetParams answers whether a message is allowed, from a table in the off state and with
 * a plain yes in the on state. SetParams takes the on and off commands and leaves a real change to
 * SwitchTo, which updates the server and then tells both contexts.
 */
#include "mivo_feature_state.h"

#include <cerrno>

#include "mivo_server.h"

#define MIVO_LOG_CLASS "MivoStates"

namespace {

constexpr uint32_t kFirstGated = kRiloOffCmd;
constexpr uint32_t kLastGated = kMivoExitCmd;

// Off-state answers for kRiloOffCmd (3) to kMivoExitCmd (64); every other value is
// refused. Allowed: what switches a feature off, queries, debug and service control.
constexpr uint8_t kOffAllowed[kLastGated - kFirstGated + 1] = {
    1, 0, 1, 1, 0, 0, 1, 1, 1, 0,  //  3 to 12
    1, 1, 0, 0, 1, 0, 0, 1, 1, 1,  // 13 to 22
    1, 0, 1, 1, 1, 1, 1, 1, 0, 1,  // 23 to 32
    1, 1, 1, 1, 1, 0, 1, 1, 0, 1,  // 33 to 42
    1, 1, 1, 1, 0, 0, 0, 0, 1, 1,  // 43 to 52
    1, 1, 0, 1, 1, 1, 1, 1, 1, 0,  // 53 to 62
    1, 1,                          // 63, 64
};

}  // namespace

int MivoStateBase::On() { return server_ != nullptr ? 0 : -EINVAL; }

int MivoStateBase::Off() { return server_ != nullptr ? 0 : -EINVAL; }

// Relies on SetParams having checked server_. A null payload is refused before the state changes.
int MivoStateBase::SwitchTo(MivoMsg target, void* payload) {
  if (payload == nullptr) {
    MIVO_LOGE("Invalid payload %p for %d", payload, target);
    return -EINVAL;
  }
  // The state changes before the posts and is not rolled back if one fails.
  server_->SetCurrentState(target == kMivoOnCmd ? MivoServer::kOnState : MivoServer::kOffState);
  const auto& command = *static_cast<const MivoQueuePayload*>(payload);
  int kiv = MivoServer::PostToClient(server_->KivClient(kMivoDisplayPrimary), command);
  // A context that is absent or has no queue yet has nothing to switch, so this counts as success.
  if (kiv == -EOPNOTSUPP) {
    kiv = 0;
  } else if (kiv != 0) {
    MIVO_LOGE("KivContext Post failed ret %d", kiv);
  }
  int ek = MivoServer::PostToClient(server_->EkClient(kMivoDisplayPrimary), command);
  if (ek == 0 || ek == -EOPNOTSUPP) return kiv;
  MIVO_LOGE("AlContext Post failed ret %d", ek);
  // With kiv at 0 this is ek unchanged. Two errors merge into one negative value, for example -32
  // | -22 = -22, so test it for non-zero only.
  return kiv | ek;
}

int MivoStateBase::SetParams(MivoMsg msg, void* payload) {
  if (server_ == nullptr) return -EINVAL;
  MIVO_LOGV(log_level_, "param_type %d payload %p", msg, payload);
  if (msg == own_) {
    MIVO_LOGV(log_level_, "Already in %s", name_);
    return 0;
  }
  const MivoMsg other = own_ == kMivoOnCmd ? kMivoOffCmd : kMivoOnCmd;
  if (msg == other) return SwitchTo(other, payload);
  MIVO_LOGE("Invalid param type: %d", msg);
  return -EINVAL;
}

bool MivoOffState::Allows(uint32_t msg) {
  // The range test must come first, as msg is unsigned: 2 - 3 would wrap to a huge index. Value 4
  // reads entry 1, which is 0, and is refused.
  return msg >= kFirstGated && msg <= kLastGated && kOffAllowed[msg - kFirstGated] != 0;
}

int MivoOffState::GetParams(MivoMsg msg, void* payload) {
  if (server_ == nullptr || payload == nullptr) return -EINVAL;
  *static_cast<bool*>(payload) = Allows(msg);
  return 0;
}

int MivoOnState::GetParams(MivoMsg msg, void* payload) {
  if (server_ == nullptr || payload == nullptr) return -EINVAL;
  MIVO_LOGV(log_level_, "param_type %d payload %p", msg, payload);
  *static_cast<bool*>(payload) = true;
  return 0;
}
