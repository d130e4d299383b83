#pragma once

// What both state machines (the generators' in ltm_state_base.h, the software
// controls' in ltm_sw_state_base.h) read on their owner T: the dispatch maps from an
// id to T's handler, the states in index order with the current one, and whether T
// is initialised. T derives from StateOwner<T> (through LtmGenEntry<T> or
// LtmSwControl<T>, which keep it from T's users) and befriends its state base.

#include <map>
#include <memory>
#include <vector>

#include "ltm_sw_interface.h"

namespace ltm_state_util {

template <typename T>
struct StateOwner {
  using Getter = int (T::*)(LtmPayload*);
  using Setter = int (T::*)(const LtmPayload&);
  using Operation = int (T::*)(const LtmPayload&, LtmPayload*);

  std::map<LtmSwParams, Getter> get_param_map_;
  std::map<LtmSwParams, Setter> set_param_map_;
  std::map<LtmSwOps, Operation> ops_validator_map_;
  std::map<LtmSwOps, Operation> ops_map_;
  std::vector<std::unique_ptr<LtmSwIntf>> states_;
  LtmSwIntf* current_state_ = nullptr;
  bool init_done_ = false;
};

}  // namespace ltm_state_util
