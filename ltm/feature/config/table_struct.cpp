/*
 * Checks a lookup table by comparing neighbouring entries in both lists, and stops at the first
 * break, which it logs.
 */
#include "ltm/feature/config/table_struct.h"

#include <cinttypes>
#include <cstddef>

#include "mivo_log.h"

#define MIVO_LOG_CLASS "LtmDynamicParamImpl"

namespace ltmdpi {
namespace {

bool Holds(uint64_t previous, uint64_t next, bool ascending) {
  return ascending ? previous <= next : previous >= next;
}

}  // namespace

bool TableStruct::Validate(bool inputs_ascending, bool outputs_ascending) const {
  // Must come first: the loop runs over input's length and indexes output with the same i. Tables
  // with no entry or just one pass without a comparison.
  if (input.size() != output.size()) {
    MIVO_LOGE("Invaild table size input %zu, output %zu", input.size(), output.size());
    return false;
  }
  // Index by index, the input pair before the output pair.
  for (size_t i = 1; i < input.size(); ++i) {
    if (!Holds(input[i - 1], input[i], inputs_ascending)) {
      MIVO_LOGE("Invaild input values [%" PRIu64 ", %" PRIu64 "], ascending %d", input[i - 1],
                input[i], inputs_ascending);
      return false;
    }
    // With inputs 0, 10, 10 ascending and outputs 90, 50, 60 descending, i = 2 passes the input
    // test but fails here, because 50 is below 60.
    if (!Holds(output[i - 1], output[i], outputs_ascending)) {
      MIVO_LOGE("Invaild output values [%" PRIu64 ", %" PRIu64 "], ascending %d", output[i - 1],
                output[i], outputs_ascending);
      return false;
    }
  }
  return true;
}

}  // namespace ltmdpi
