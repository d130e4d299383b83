#pragma once

// A 1920 x 1080 histogram frame (8 x 4 tiles of 240 x 270 pixels) whose pixels
// spread evenly over the local bins lo..hi-1 of every tile (and the matching
// global bins), for tests and benchmarks of the LTM path.

#include <algorithm>
#include <cstdint>

#include "ltm_sw_interface.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

struct LtmTestFrame : lutgen_test::FrameArrays {
  static constexpr uint32_t kWidth = 1920, kHeight = 1080;
  static constexpr uint32_t kTilePixels = 240 * 270;

  LtmTestFrame(uint32_t lo = 0, uint32_t hi = 128) {
    std::fill(cnt.begin(), cnt.end(), kTilePixels);
    Spread(glb.data(), 2 * lo, 2 * hi, kWidth * kHeight);
    for (uint32_t t = 0; t < 32; ++t) {
      uint32_t* tile = &loc[t * 128];
      Spread(tile, lo, hi, kTilePixels);
      for (uint32_t b = 0; b < 128; ++b) sum[t] += b * tile[b];
    }
  }

  void Fill(LtmSwInput* in) const {
    *in = LtmSwInput{};
    in->width = kWidth;
    in->height = kHeight;
    in->phase_inc_x = (1u << 24) / 240;
    in->phase_inc_y = (1u << 24) / 270;
    Point(in);
  }

 private:
  static void Spread(uint32_t* bins, uint32_t lo, uint32_t hi, uint32_t pixels) {
    const uint32_t n = hi - lo;
    for (uint32_t b = lo; b < hi; ++b) bins[b] = pixels / n + (b - lo < pixels % n ? 1 : 0);
  }
};
