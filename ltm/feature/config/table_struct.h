#pragma once

#include <cstdint>
#include <vector>

namespace ltmdpi {

// One lookup table of the LTM configuration file: outputs[i] belongs to inputs[i].
struct TableStruct {
  std::vector<uint64_t> input;
  std::vector<uint64_t> output;

  // True when both lists have the same length and each keeps its order: ascending
  // lists must not fall, descending ones must not rise (equal neighbours pass).
  bool Validate(bool inputs_ascending, bool outputs_ascending) const;
};

}  // namespace ltmdpi
