#pragma once

// An owner whose handlers a test names at run time: its finders look them up in
// maps the test fills, so a state machine can be driven through a handful of
// handlers of the test's own.

#include <map>

#include "ltm/lutgen/common/ltm_state_holder.h"
#include "ltm_sw_interface.h"

namespace ltm_state_util {

template <typename T>
struct StateOwner : StateHolder<T> {
  using typename StateHolder<T>::Getter;
  using typename StateHolder<T>::Setter;
  using typename StateHolder<T>::Operation;

  Getter FindGetter(LtmSwParams id) const { return Find(get_param_map_, id); }
  Setter FindSetter(LtmSwParams id) const { return Find(set_param_map_, id); }
  Operation FindOpCheck(LtmSwOps op) const { return Find(ops_validator_map_, op); }
  Operation FindOp(LtmSwOps op) const { return Find(ops_map_, op); }

  std::map<LtmSwParams, Getter> get_param_map_;
  std::map<LtmSwParams, Setter> set_param_map_;
  std::map<LtmSwOps, Operation> ops_validator_map_;
  std::map<LtmSwOps, Operation> ops_map_;

 private:
  template <typename Map, typename Key>
  static typename Map::mapped_type Find(const Map& map, Key key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
};

}  // namespace ltm_state_util
