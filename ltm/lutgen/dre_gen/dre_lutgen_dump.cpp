// Debug dumps selected by the LUT log mask. Each line is built in a fixed buffer and
// written once it is full; these lines do not depend on the LTM log level.

#include <cstdio>

#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_log.h"

namespace dre {

namespace {

// One "LtmLog[group][line] = v v v ..." line.
class DumpLine {
 public:
  DumpLine(int group, int line, bool zero_fill) {
    len_ = std::snprintf(text_, sizeof(text_),
                         zero_fill ? "LtmLog[%d][%02d] = " : "LtmLog[%d][%d] = ", group, line);
  }
  template <typename... Args>
  void Add(const char* fmt, Args... args) {
    // snprintf returns the length it wanted, not what fitted, so len_ can pass the buffer size
    // after a cut. Later values are then dropped; without this test the remaining size would wrap
    // to a huge number.
    if (len_ < 0 || len_ >= static_cast<int>(sizeof(text_))) return;
    const int n = std::snprintf(text_ + len_, sizeof(text_) - len_, fmt, args...);
    if (n > 0) len_ += n;
  }
  const char* text() const { return text_; }

 private:
  char text_[1024];
  int len_ = 0;
};

// Prints value(0) to value(count - 1); the callback turns the flat index into a table cell. The
// last line may be short: count 70 with per_line 32 gives lines of 32, 32 and 6.
template <typename Value>
void DumpValues(int group, int per_line, int count, bool hex, bool zero_fill, Value value) {
  for (int line = 0; line * per_line < count; ++line) {
    DumpLine out(group, line, zero_fill);
    for (int k = line * per_line; k < count && k < (line + 1) * per_line; ++k)
      out.Add(hex ? "%02x " : "%u ", static_cast<unsigned>(value(k)));
    DRE_LOG_ALWAYS("%s", out.text());
  }
}

}  // namespace

// num_bins_ is set by RoiProcess and differs between a whole image and a ROI, so the two halves
// follow the histogram in use.
void DreLutGen::DumpGlobalHist() const {
  const std::vector<uint32_t>& h = glb_hist_buf_[cur_idx_];
  const int half = static_cast<int>(num_bins_ / 2);
  for (int line = 0; line < 2; ++line) {
    DumpLine out(0, line, false);
    for (int b = line * half; b < (line + 1) * half; ++b) out.Add("%u ", h[b]);
    DRE_LOG_ALWAYS("%s", out.text());
  }
  // For a whole image both numbers agree, because SumHistograms refuses a frame whose counts do
  // not add up to width times height.
  DRE_LOG_ALWAYS("LtmLog[%d][2] = %d(%d)", 0, static_cast<int>(roi_glb_sum_),
                 static_cast<int>(frame_.image_width * frame_.image_height));
}

void DreLutGen::DumpLocalHist() const {
  const auto& loc = loc_hist_buf_[cur_idx_];
  DumpValues(1, 64, kTiles * kLocBins, false, true,
             [&loc](int k) { return loc[k / kLocBins][k % kLocBins]; });
}

void DreLutGen::DumpLuts(int group, const TileLuts& luts) const {
  DumpValues(group, 32, kTiles * kLutEntries, true, true,
             [&luts](int k) { return luts[k / kLutEntries][k % kLutEntries]; });
}

void DreLutGen::DumpTileStats() const {
  const std::array<float, kTiles>* rows[] = {&tile_mean_, &tile_ratio_};
  for (int line = 0; line < 2; ++line) {
    DumpLine out(5, line, false);
    for (float v : *rows[line]) out.Add("%.2f ", static_cast<double>(v));
    DRE_LOG_ALWAYS("%s", out.text());
  }
}

void DreLutGen::DumpPccConfig(const LTMDRIVER::MivoPccCoeff* pcc) const {
  if (pcc == nullptr) {
    DRE_LOGE("Invalid pcc is nullptr");
    return;
  }
  const LTMDRIVER::MivoPccChannel* rows[] = {&pcc->r, &pcc->g, &pcc->b};
  const char* names[] = {"R", "G", "B"};
  for (int c = 0; c < 3; ++c) {
    const LTMDRIVER::MivoPccChannel& k = *rows[c];
    DRE_LOG_ALWAYS(
        "PCC[%s]: c %.9lf, r %.9lf, g %.9lf, b %.9lf, rr %.9lf, gg %.9lf, bb %.9lf, "
        "rg %.9lf, gb %.9lf, rb %.9lf, rgb %.9lf",
        names[c], k.c, k.r, k.g, k.b, k.rr, k.gg, k.bb, k.rg, k.gb, k.rb, k.rgb);
  }
}

}  // namespace dre
