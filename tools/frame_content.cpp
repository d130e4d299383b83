/*
 * Turns a content spec into the frames a display is to show. Make picks a moving window, a
 * two-scene cut, a synthetic scene or a file, and passes each resulting frame to Add, which stores
 * it and its histogram blob at the same index. hold_ sets how long an entry lasts: with cut:30,
 * frames 0 to 29 are ramp, 30 to 59 window, and 60 is ramp again.
 */
#include "frame_content.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHistogramHeaderSize = 8;
// Positions of the moving window, one eighth of the width apart; a quarter of the
// width wide, it stays whole in each.
constexpr uint32_t kWindowSteps = 7;
constexpr uint32_t kMaxCut = 1000000;

bool ParseCount(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
  return *value >= 1 && *value <= kMaxCut;
}

}  // namespace

void FrameContent::Add(const simdrm::LtmFrame& frame) {
  frames_.push_back(frame);
  // The header bytes stay zero; with 256 bins the blob is 8 + 1024 = 1032 bytes.
  std::vector<uint8_t> blob(kHistogramHeaderSize + frame.hist_glb.size() * sizeof(uint32_t), 0);
  memcpy(blob.data() + kHistogramHeaderSize, frame.hist_glb.data(),
         frame.hist_glb.size() * sizeof(uint32_t));
  blobs_.push_back(std::move(blob));
}

// out is reset first, so a failed Make leaves it without frames. Ltm and KivHistogram must not be
// called then, as Index takes a remainder by the frame count.
bool FrameContent::Make(const std::string& spec, uint32_t width, uint32_t height, FrameContent* out,
                        std::string* error) {
  *out = FrameContent{};
  out->spec_ = spec;
  simdrm::LtmFrame frame;
  uint32_t cut = 0;
  if (spec == "window") {
    for (uint32_t i = 0; i < kWindowSteps; i++) {
      // At width 1080 the window is 270 wide and starts at 0, 135 and so on up to 810, where it
      // ends exactly at 1080.
      simdrm::LtmWindowFrame(width, height, i * width / 8, height / 4, width / 4, height / 2,
                             &frame);
      out->Add(frame);
    }
  } else if (spec.rfind("cut:", 0) == 0) {
    if (!ParseCount(spec.substr(4), &cut)) {
      *error = "cut wants a frame count of 1 to " + std::to_string(kMaxCut);
      return false;
    }
    for (const char* scene : {"ramp", "window"}) {
      simdrm::LtmSyntheticFrame(scene, width, height, &frame);
      out->Add(frame);
    }
    out->hold_ = cut;
  } else if (simdrm::LtmSyntheticFrame(spec, width, height, &frame) ||
             simdrm::LtmFrameFromFile(spec, &frame, error)) {
    out->Add(frame);
  } else {
    // A flat spec refused as a synthetic scene was then tried as a file name, so the file reader's
    // message is replaced.
    if (spec.rfind("flat:", 0) == 0) *error = "flat wants a level of 0 to 255";
    return false;
  }
  return true;
}
