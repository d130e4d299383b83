// The "LtmLog" debug dumps of the LTM generator. Lines are built in a stack buffer:
// logging never allocates.

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"

namespace ltm {
namespace {

// "LtmLog[g][k] = v v v ... " with each value followed by a blank.
class DumpLine {
 public:
  // The index format is a parameter because callers differ: long dumps pad the line number to two
  // digits, short ones do not.
  DumpLine(int group, const char* index_format, int index) {
    Append("LtmLog[%d][", group);
    Append(index_format, index);
    Append("] = ");
  }
  // The attribute lets the compiler check the arguments; the implicit this counts as argument 1,
  // so the format is 2.
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= sizeof(text_) - 1) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text_ + used_, sizeof(text_) - used_, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a cut-off append is clamped
    // to 2047, the terminator's place, and later appends return at once. A negative result leaves
    // the line's length unchanged.
    if (n > 0) used_ = std::min(sizeof(text_) - 1, used_ + static_cast<size_t>(n));
  }
  const char* text() const { return text_; }

 private:
  char text_[2048] = {};
  size_t used_ = 0;
};

}  // namespace

void LtmLutGen::DumpPhase0() {
  if (lut_log_mask_.none()) return;
  LTMGEN_LOG_ALWAYS("LtmLog > 0");
  if (lut_log_mask_[lutgen::kLogLocalHist]) {
    constexpr int kPerLine = 64;
    for (int line = 0; line < kTiles * kLocBins / kPerLine; ++line) {
      DumpLine d(1, "%02d", line);
      for (int i = line * kPerLine; i < (line + 1) * kPerLine; ++i) {
        d.Append("%u ", TileHists(cur_idx_)[i]);
      }
      LTMGEN_LOG_ALWAYS("%s", d.text());
    }
  }
  if (lut_log_mask_[lutgen::kLogTileStats]) {
    DumpLine means(5, "%d", 0), ratios(5, "%d", 1);
    for (int t = 0; t < kTiles; ++t) {
      means.Append("%.2f ", static_cast<double>(tile_mean_[t]));
      ratios.Append("%.2f ", static_cast<double>(tile_ratio_[t]));
    }
    LTMGEN_LOG_ALWAYS("%s", means.text());
    LTMGEN_LOG_ALWAYS("%s", ratios.text());
  }
}

// Tests no log mask itself, unlike DumpPhase0. The bins are split over two lines, each with its
// own buffer: with 256 bins a half is 128 counts of at most 11 characters, 1408 in all. An odd bin
// count puts the extra bin in the second half.
void LtmLutGen::DumpGlobalHist() {
  const Hist& h = glb_hist_buf_[cur_idx_];
  const uint32_t half = num_bins_ / 2;
  DumpLine low(0, "%d", 0), high(0, "%d", 1);
  for (uint32_t i = 0; i < half; ++i) low.Append("%u ", h[i]);
  for (uint32_t i = half; i < num_bins_; ++i) high.Append("%u ", h[i]);
  LTMGEN_LOG_ALWAYS("%s", low.text());
  LTMGEN_LOG_ALWAYS("%s", high.text());
  LTMGEN_LOG_ALWAYS("LtmLog[%d][2] = %d(%d)", 0, roi_glb_sum_,
                    frame_.image_width * frame_.image_height);
}

void LtmLutGen::DumpLuts(int group, const std::array<Lut, kTiles>& luts) {
  constexpr int kPerLine = 32;
  for (int line = 0; line < kTiles * kLutLen / kPerLine; ++line) {
    DumpLine d(group, "%02d", line);
    for (int i = line * kPerLine; i < (line + 1) * kPerLine; ++i) {
      d.Append("%02x ", luts[i / kLutLen][i % kLutLen]);
    }
    LTMGEN_LOG_ALWAYS("%s", d.text());
  }
}

}  // namespace ltm
