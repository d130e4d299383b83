#pragma once

// The piecewise-linear lookup in an LtmTable that both software controls make; each
// turns the exact result into its own integer range.

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "ltm_sw_interface.h"

namespace lutgen {

enum class LookupKind { kInterpolated, kBoundary, kTooShort };

struct TableLookup {
  int64_t value;
  LookupKind kind;
};

// The value at key of (x, y) rows sorted by x: outside the rows the nearest end row's
// y; between two rows y0 + ((key - x0) (y1 - y0) + span / 2) / span, divided toward
// zero, which lies within 2^33 of zero. A table of fewer than two rows gives -EINVAL.
inline TableLookup LookupTable(const LtmTable& table, uint32_t key) {
  if (table.size() < 2) return {-EINVAL, LookupKind::kTooShort};
  auto above = std::find_if(table.begin(), table.end(),
                            [key](const LtmTable::value_type& row) { return row.first > key; });
  if (above == table.end()) return {table.back().second, LookupKind::kBoundary};
  if (above == table.begin()) return {table.front().second, LookupKind::kBoundary};
  const auto& below = *(above - 1);
  // Wide enough for any rows: the product of two 32-bit spans. The span is at least
  // 1, since below.first <= key < above.first.
  using Wide = __int128;
  const Wide span = Wide{above->first} - below.first;
  const Wide rise = Wide{above->second} - below.second;
  const Wide value = below.second + ((Wide{key} - below.first) * rise + span / 2) / span;
  return {static_cast<int64_t>(value), LookupKind::kInterpolated};
}

}  // namespace lutgen
