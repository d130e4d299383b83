#pragma once

// Small pieces that both state-machine templates (the generators' and the software
// controls') use on their owners; the states they share are in ltm_five_states.h.

#include <cerrno>

#include "ltm_sw_interface.h"

namespace ltm_state_util {

// Asks the owner's kLtmConverged getter, if it has one, through a temporary bool
// payload.
template <typename T, typename Getter>
int AskConverged(T* owner, Getter getter, bool& converged) {
  if (getter == nullptr) return -EINVAL;
  LtmPayload payload;
  bool* value = nullptr;
  int ret = payload.CreatePayload(value);
  if (ret != 0) return ret;
  ret = (owner->*getter)(&payload);
  if (ret == 0) converged = *value;
  return ret;
}

inline bool IsOutput(const LtmPayload* out) { return out->size == sizeof(LtmOutput); }

}  // namespace ltm_state_util
