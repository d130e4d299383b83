#pragma once

// Dispatch tables keyed by an enum. A table is an array of rows in any order; each row
// names one value in its member `key` and what serves it, so searching a command's
// value finds its handler. The checks run in a static_assert beside the table: a
// dropped, repeated or stray row does not compile.

#include <cstddef>
#include <type_traits>

template <typename Enum, typename Handler>
struct MivoDispatchRow {
  Enum key;
  Handler handler;
};

template <typename Row, size_t N, typename Enum>
constexpr size_t MivoRowCount(const Row (&rows)[N], Enum key) {
  size_t count = 0;
  for (const Row& row : rows)
    if (row.key == key) ++count;
  return count;
}

// A table that serves part of an enum: no value has two rows.
template <typename Row, size_t N>
constexpr bool MivoRowsDistinct(const Row (&rows)[N]) {
  for (const Row& row : rows)
    if (MivoRowCount(rows, row.key) != 1) return false;
  return true;
}

// A table that serves a whole range: every value from kFirst to kLast has exactly one
// row, and no row lies outside the range.
template <auto kFirst, auto kLast, typename Row, size_t N>
constexpr bool MivoRowsCover(const Row (&rows)[N]) {
  using Enum = decltype(kFirst);
  using Value = std::underlying_type_t<Enum>;
  static_assert(std::is_same_v<Enum, decltype(kLast)>, "one enum");
  constexpr Value first = static_cast<Value>(kFirst);
  constexpr Value last = static_cast<Value>(kLast);
  static_assert(first <= last, "a range from first to last");
  for (const Row& row : rows) {
    const auto value = static_cast<Value>(row.key);
    if (value < first || value > last) return false;
  }
  for (Value value = first;; ++value) {
    if (MivoRowCount(rows, static_cast<Enum>(value)) != 1) return false;
    if (value == last) return true;
  }
}

// The row of key, or nullptr.
template <typename Row, size_t N, typename Enum>
constexpr const Row* MivoFindRow(const Row (&rows)[N], Enum key) {
  for (const Row& row : rows)
    if (row.key == key) return &row;
  return nullptr;
}

// The handler in key's row (a row with a member `handler`), or a null handler.
template <typename Row, size_t N, typename Enum>
constexpr auto MivoFindHandler(const Row (&rows)[N], Enum key) -> decltype(Row::handler) {
  const Row* row = MivoFindRow(rows, key);
  return row != nullptr ? row->handler : decltype(Row::handler){};
}

// The row of key where key is known while compiling: a key without a row does not
// compile.
template <typename Row, size_t N, typename Enum>
constexpr const Row& MivoRowOf(const Row (&rows)[N], Enum key) {
  return *MivoFindRow(rows, key);
}
