#pragma once

// A 1920 x 1080 histogram frame (8 x 4 tiles of 240 x 270 pixels) whose pixels
// spread evenly over the local bins lo..hi-1 of every tile (and the matching
// global bins), for tests and benchmarks of the LTM path.

#include <cstdint>
#include <vector>

#include "ltm_sw_interface.h"

struct LtmTestFrame {
  static constexpr uint32_t kWidth = 1920, kHeight = 1080;
  static constexpr uint32_t kTilePixels = 240 * 270;

  LtmTestFrame(uint32_t lo = 0, uint32_t hi = 128)
      : glb(256), loc(32 * 128), sum(32), cnt(32, kTilePixels), diff(32, 0) {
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
    in->hist_glb = glb.data();
    in->hist_glb_len = 256;
    in->hist_loc = loc.data();
    in->hist_loc_len = 4096;
    in->tile_sum = sum.data();
    in->tile_sum_len = 32;
    in->tile_cnt = cnt.data();
    in->tile_cnt_len = 32;
    in->tile_cnt_diff = diff.data();
    in->tile_cnt_diff_len = 32;
    in->vlut_len = 32 * 129;
  }

  std::vector<uint32_t> glb, loc, sum, cnt, diff;

 private:
  static void Spread(uint32_t* bins, uint32_t lo, uint32_t hi, uint32_t pixels) {
    const uint32_t n = hi - lo;
    for (uint32_t b = lo; b < hi; ++b) bins[b] = pixels / n + (b - lo < pixels % n ? 1 : 0);
  }
};
