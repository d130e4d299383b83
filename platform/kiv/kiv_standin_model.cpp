/*
 * Integer arithmetic for one frame: the histogram gives a mean bin, that gives a target, the scale
 * takes a bounded step toward it, and the new scale fills the table.
 */
#include "kiv_standin_model.h"

#include <algorithm>

namespace kivstandin {

uint32_t MeanBin(const uint32_t* histogram, uint32_t bins) {
  uint64_t count = 0;
  uint64_t weighted = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    count += histogram[i];
    weighted += static_cast<uint64_t>(i) * histogram[i];
  }
  if (count == 0) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(weighted / count, kMaxMeanBin));
}

uint32_t ScaleTarget(bool scaling, uint32_t mean_bin) {
  return scaling ? kScaleFloor + std::min(mean_bin, kMaxMeanBin) : kFullScale;
}

uint32_t StepScale(uint32_t scale, uint32_t target) {
  if (scale < target) return std::min(scale + kMaxStep, target);
  // Comparing before subtracting keeps the unsigned scale from wrapping; from 1024 toward 900 it
  // goes to 960, then to 900, not 896.
  return std::max(scale > kMaxStep ? scale - kMaxStep : 0u, target);
}

void FillLut(uint32_t* lut, uint32_t size, uint32_t scale) {
  for (uint32_t i = 0; i < size; ++i) {
    uint64_t value = (4ull * i + 3) * kFullScale / scale;
    lut[i] = static_cast<uint32_t>(std::min<uint64_t>(value, kLutMax));
  }
}

}  // namespace kivstandin
