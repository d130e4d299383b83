#pragma once

// Small pieces that both state-machine templates (the generators' and the software
// controls') use on their owners; the states they share are in ltm_five_states.h.

#include <cerrno>

#include "ltm_sw_interface.h"

namespace ltm_state_util {

// The owner's handler of key, or null when its map has none.
template <typename Map, typename Key>
typename Map::mapped_type Lookup(const Map& map, Key key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// Asks the owner's kLtmConverged getter through a temporary bool payload.
template <typename T, typename Map>
int AskConverged(T* owner, const Map& get_map, bool& converged) {
  auto getter = Lookup(get_map, kLtmConverged);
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
