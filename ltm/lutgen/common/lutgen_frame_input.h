#pragma once

// What the LTM and DRE generators take from a frame's input record, and the checks
// both make of the record before they take it.

#include <cstdint>

#include "ltm_sw_interface.h"

namespace lutgen {

// A generator's copy of one frame's input: the five arrays (valid during one call
// only), the two flags and the geometry of the image, its region of interest and its
// tile phases.
struct FrameInput {
  const uint32_t* hist_glb = nullptr;
  const uint32_t* hist_loc = nullptr;
  const uint32_t* tile_sum = nullptr;
  const uint32_t* tile_cnt = nullptr;
  const uint32_t* tile_cnt_diff = nullptr;
  uint8_t tile_stats_from_hist = 0;
  uint8_t checksum_enable = 0;
  uint32_t checksum = 0;  // from the last frame that had its checksum enabled
  uint8_t roi_enable = 0;
  uint32_t roi_x = 0, roi_y = 0, roi_width = 0, roi_height = 0;
  uint32_t phase_inc_x = 0, phase_inc_y = 0, phase_init_x = 0, phase_init_y = 0;
  uint32_t image_width = 0, image_height = 0;

  // Takes a checked record. True when the region was switched on or off or the image
  // size changed: the generator then starts its schedule over.
  bool Take(const LtmSwInput& in);
  // The region is off or is the whole image, so the global histogram stands for it.
  bool WholeImage() const;
  void DropArrays();
};

// The array pointers, their lengths and the image size: 0, or -EINVAL or -EOVERFLOW
// after a line logged under the generator's class name (log_class).
int CheckSwImageConfig(const LtmSwInput& in, const char* log_class);

// The region lies within the image and is not empty (a sum beyond 32 bits lies
// outside).
bool RoiInsideImage(const LtmSwInput& in);

// The tile grid follows from the phases: a zero increment would divide by zero and a
// start beyond one tile (2^24) would push tiles off the grid.
bool TilePhasesValid(const LtmSwInput& in);

// The sum of n bins, summed wide; when it passes 32 bits, the bin at which a 32-bit
// running sum overflows and the sum before it. Inline, so that the callers' fixed
// counts let the compiler vectorise the sum.
struct BinSum {
  uint64_t total = 0;
  uint32_t overflow_at = 0;
  uint32_t before = 0;
};
inline BinSum SumBins(const uint32_t* bins, uint32_t n) {
  BinSum s;
  for (uint32_t i = 0; i < n; ++i) s.total += bins[i];
  if (s.total <= UINT32_MAX) return s;
  while (bins[s.overflow_at] <= UINT32_MAX - s.before) s.before += bins[s.overflow_at++];
  return s;
}

}  // namespace lutgen
