#pragma once

// What both state machines (the generators' in ltm_state_base.h, the software
// controls' in ltm_sw_state_base.h) read on their owner T: the states in index order
// with the current one, and whether T is initialised. T derives from StateHolder<T>
// (through LtmGenEntry<T> or LtmSwControl<T>, which keep it from T's users) and
// befriends its state base.
//
// T's handlers are found by its static finders FindGetter, FindSetter, FindOpCheck
// and FindOp, each a null handler for a key it does not serve. They search rows
// that are constant and checked while compiling: the rows T shares with its kin
// (those of LtmGenEntry<T> or LtmSwControl<T>) and T's own.

#include <cstddef>
#include <memory>
#include <vector>

#include "ltm_sw_interface.h"
#include "mivo_dispatch_rows.h"

namespace ltm_state_util {

template <typename T>
struct StateHolder {
  using Getter = int (T::*)(LtmPayload*);
  using Setter = int (T::*)(const LtmPayload&);
  using Operation = int (T::*)(const LtmPayload&, LtmPayload*);
  using GetterRow = MivoDispatchRow<LtmSwParams, Getter>;
  using SetterRow = MivoDispatchRow<LtmSwParams, Setter>;
  using OperationRow = MivoDispatchRow<LtmSwOps, Operation>;

  std::vector<std::unique_ptr<LtmSwIntf>> states_;
  LtmSwIntf* current_state_ = nullptr;
  bool init_done_ = false;
};

// Tables that each give every key one row at most.
template <typename... Tables>
constexpr bool EachDistinct(const Tables&... tables) {
  return (MivoRowsDistinct(tables) && ...);
}

// Own and shared rows that together give every key one row at most.
template <typename Row, size_t N, size_t M>
constexpr bool RowsApart(const Row (&own)[N], const Row (&shared)[M]) {
  if (!MivoRowsDistinct(own) || !MivoRowsDistinct(shared)) return false;
  for (const Row& row : own)
    if (MivoRowCount(shared, row.key) != 0) return false;
  return true;
}

// The handler of key in an owner's own rows or in the rows it shares, or a null one.
template <typename Row, size_t N, size_t M, typename Key>
constexpr auto FindOwnOrShared(const Row (&own)[N], const Row (&shared)[M], Key key)
    -> decltype(Row::handler) {
  const auto handler = MivoFindHandler(own, key);
  return handler != nullptr ? handler : MivoFindHandler(shared, key);
}

}  // namespace ltm_state_util
