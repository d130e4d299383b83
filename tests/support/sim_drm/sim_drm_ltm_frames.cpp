// Frames of LTM statistics for the simulated driver to send: synthetic ones counted
// row by row from a brightness model, or a raw-statistics file.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "sim_drm_ltm.h"

namespace simdrm {

namespace {

using namespace LTMDRIVER;

constexpr uint32_t kTilesX = 8;
constexpr uint32_t kTilesY = 4;
constexpr uint32_t kLocalBins = 128;
// Phase steps are fractions of this, so a step times the frame's width comes to about 8 of them,
// one per tile. A width of 1080 gives 134217728 / 1080 = 124275. Times kTilesX it is 2^27, which
// still fits in 32 bits.
constexpr uint32_t kOnePhase = 1u << 24;
// The display driver's "whole frame" region.
constexpr uint32_t kWholeFrame = 65535;
constexpr uint8_t kDark = 16, kBright = 235;

// Fills row y of the picture (width pixels).
using Brightness = std::function<void(uint32_t y, uint8_t* row)>;

// Adds one row of pixels, seen `times` times in tile row `tiles_row`.
void AddRow(const std::vector<uint8_t>& row, uint32_t tiles_row, uint32_t times, LtmFrame* f) {
  const auto width = static_cast<uint32_t>(row.size());
  for (uint32_t x = 0; x < width; x++) {
    // Multiplying before dividing spreads widths that 8 does not divide. At width 1080, column 134
    // is still in tile column 0 and column 135 starts column 1; tile row 1 then begins at tile 8.
    const uint32_t tile = tiles_row * kTilesX + x * kTilesX / width;
    const uint8_t v = row[x];
    // Two levels share a local bin, so 235 lands in bin 117. The tile sum adds up bin numbers, not
    // levels, while the global histogram is indexed by the full level.
    const uint32_t bin = v / 2;
    f->hist_loc[tile * kLocalBins + bin] += times;
    f->hist_glb[v] += times;
    f->tile_sum[tile] += bin * times;
    f->tile_cnt[tile] += times;
  }
}

// Pictures hold long runs of equal rows: each run is counted once, so that a
// full-size picture costs a handful of rows, not millions of pixels.
void Count(uint32_t width, uint32_t height, const Brightness& fill, LtmFrame* f) {
  *f = LtmFrame{};
  std::vector<uint8_t> run(width), row(width);
  uint32_t run_tiles_row = 0, run_rows = 0;
  for (uint32_t y = 0; y < height; y++) {
    fill(y, row.data());
    const uint32_t tiles_row = y * kTilesY / height;
    // A run also ends where the tile row changes, even if the pixels are equal, because AddRow
    // books all its rows in one tile row. A flat picture 2400 rows high is thus four runs of 600.
    if (run_rows > 0 && tiles_row == run_tiles_row && row == run) {
      run_rows++;
      continue;
    }
    if (run_rows > 0) AddRow(run, run_tiles_row, run_rows, f);
    // After the swap row holds an older run's pixels, so fill has to write the full width every
    // time.
    run.swap(row);
    run_tiles_row = tiles_row;
    run_rows = 1;
  }
  // No later row ends the last run, so it is added here.
  if (run_rows > 0) AddRow(run, run_tiles_row, run_rows, f);
  // The words not set below stay 0 from the reset above, and so does tile_cnt_diff.
  uint32_t* w = f->frame_words;
  w[kFrameWidth] = width;
  w[kFrameHeight] = height;
  w[kPhaseIncX] = kOnePhase * kTilesX / width;
  w[kPhaseIncY] = kOnePhase * kTilesY / height;
  w[kRoiWidth] = kWholeFrame;
  w[kRoiHeight] = kWholeFrame;
}

// Digits only, which refuses the signs and spaces strtol would accept. At most three of them keep
// the value to 999, so strtol cannot overflow before the range check; "007" is 7, "256" is
// refused.
bool ParseLevel(const std::string& text, uint8_t* level) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long v = strtol(text.c_str(), nullptr, 10);
  if (v > 255) return false;
  *level = static_cast<uint8_t>(v);
  return true;
}

// The vector's own size decides how many words are taken, and the cursor moves on by as many, so
// calls must follow the file's order.
void Take(const uint32_t*& words, std::vector<uint32_t>& into) {
  memcpy(into.data(), words, into.size() * sizeof(uint32_t));
  words += into.size();
}

}  // namespace

// On false the frame is left as it was: each refusal comes before anything is counted.
bool LtmSyntheticFrame(const std::string& kind, uint32_t width, uint32_t height, LtmFrame* frame) {
  if (width == 0 || height == 0 || frame == nullptr) return false;
  uint8_t level = 0;
  if (kind.rfind("flat:", 0) == 0) {
    if (!ParseLevel(kind.substr(5), &level)) return false;
    Count(
        width, height, [=](uint32_t, uint8_t* row) { memset(row, level, width); }, frame);
  } else if (kind == "ramp") {
    Count(
        width, height,
        [width](uint32_t, uint8_t* row) {
          // The 64-bit product cannot wrap for wide frames. As x stays below width the result ends
          // at 255: at width 1080, column 540 gives 128 and column 1079 gives 255.
          for (uint32_t x = 0; x < width; x++) row[x] = static_cast<uint8_t>(x * 256ull / width);
        },
        frame);
  } else if (kind == "window") {
    // The remainder of the division goes to the window, which keeps it centred: a width of 1081
    // has 270 dark columns, 541 bright and 270 dark.
    LtmWindowFrame(width, height, width / 4, height / 4, width - width / 4 * 2,
                   height - height / 4 * 2, frame);
  } else {
    return false;
  }
  return true;
}

void LtmWindowFrame(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    LtmFrame* frame) {
  if (width == 0 || height == 0 || frame == nullptr) return;
  // Added in 64 bits, so a huge w or h reaches past the frame instead of wrapping round to a small
  // edge.
  const uint64_t right = uint64_t{x} + w, bottom = uint64_t{y} + h;
  // The window's columns, clipped to the frame.
  const auto left = std::min<uint64_t>(x, width);
  // A window that starts at or beyond the right edge has left and end both equal to width, and the
  // frame stays dark. The rows need no clipping, as py never reaches height.
  const auto end = std::min<uint64_t>(right, width);
  Count(
      width, height,
      [=](uint32_t py, uint8_t* row) {
        memset(row, kDark, width);
        if (py >= y && py < bottom && end > left) memset(row + left, kBright, end - left);
      },
      frame);
}

bool LtmFrameFromFile(const std::string& path, LtmFrame* frame, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t want = kLtmFrameFileWords * sizeof(uint32_t);
  // The exact size is required before the frame is touched: the copies below check no bounds and
  // together use up precisely this many words.
  if (bytes.size() != want) {
    *error =
        path + " holds " + std::to_string(bytes.size()) + " bytes, want " + std::to_string(want);
    return false;
  }
  std::vector<uint32_t> words(kLtmFrameFileWords);
  memcpy(words.data(), bytes.data(), want);
  const uint32_t* p = words.data();
  *frame = LtmFrame{};
  Take(p, frame->hist_loc);
  Take(p, frame->hist_glb);
  Take(p, frame->tile_sum);
  Take(p, frame->tile_cnt);
  Take(p, frame->tile_cnt_diff);
  // The cursor now stands at the frame words, the last part of the file.
  memcpy(frame->frame_words, p, sizeof(frame->frame_words));
  return true;
}

}  // namespace simdrm
