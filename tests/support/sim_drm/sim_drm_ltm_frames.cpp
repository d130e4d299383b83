// Frames of LTM statistics for the simulated driver to send: synthetic ones counted
// pixel by pixel from a brightness model, or a raw-statistics file.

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
constexpr uint32_t kOnePhase = 1u << 24;
// The display driver's "whole frame" region.
constexpr uint32_t kWholeFrame = 65535;
constexpr uint8_t kDark = 16, kBright = 235;

using Brightness = std::function<uint8_t(uint32_t x, uint32_t y)>;

void Count(uint32_t width, uint32_t height, const Brightness& at, LtmFrame* f) {
  *f = LtmFrame{};
  for (uint32_t y = 0; y < height; y++) {
    const uint32_t row = y * kTilesY / height * kTilesX;
    for (uint32_t x = 0; x < width; x++) {
      const uint32_t tile = row + x * kTilesX / width;
      const uint8_t v = at(x, y);
      const uint32_t bin = v / 2;
      f->hist_loc[tile * kLocalBins + bin]++;
      f->hist_glb[v]++;
      f->tile_sum[tile] += bin;
      f->tile_cnt[tile]++;
    }
  }
  uint32_t* w = f->frame_words;
  w[kFrameWidth] = width;
  w[kFrameHeight] = height;
  w[kPhaseIncX] = kOnePhase * kTilesX / width;
  w[kPhaseIncY] = kOnePhase * kTilesY / height;
  w[kRoiWidth] = kWholeFrame;
  w[kRoiHeight] = kWholeFrame;
}

bool ParseLevel(const std::string& text, uint8_t* level) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long v = strtol(text.c_str(), nullptr, 10);
  if (v > 255) return false;
  *level = static_cast<uint8_t>(v);
  return true;
}

void Take(const uint32_t*& words, std::vector<uint32_t>& into) {
  memcpy(into.data(), words, into.size() * sizeof(uint32_t));
  words += into.size();
}

}  // namespace

bool LtmSyntheticFrame(const std::string& kind, uint32_t width, uint32_t height, LtmFrame* frame) {
  if (width == 0 || height == 0 || frame == nullptr) return false;
  uint8_t level = 0;
  if (kind.rfind("flat:", 0) == 0) {
    if (!ParseLevel(kind.substr(5), &level)) return false;
    Count(
        width, height, [level](uint32_t, uint32_t) { return level; }, frame);
  } else if (kind == "ramp") {
    Count(
        width, height,
        [width](uint32_t x, uint32_t) { return static_cast<uint8_t>(x * 256ull / width); }, frame);
  } else if (kind == "window") {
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
  const uint64_t right = uint64_t{x} + w, bottom = uint64_t{y} + h;
  Count(
      width, height,
      [=](uint32_t px, uint32_t py) {
        const bool inside = px >= x && px < right && py >= y && py < bottom;
        return inside ? kBright : kDark;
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
  memcpy(frame->frame_words, p, sizeof(frame->frame_words));
  return true;
}

}  // namespace simdrm
