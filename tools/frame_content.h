#pragma once

// What the frame clock shows on one display, frame by frame: the LTM statistics and
// the Kiv histogram (the frame's global histogram) of frame k. Every frame the
// content can show is counted once when it is made, so the clock's thread only
// copies.

#include <cstdint>
#include <string>
#include <vector>

#include "sim_drm_ltm.h"

class FrameContent {
 public:
  // "flat:N" (every pixel N), "ramp", "window" (a bright window moving across a dark
  // frame, one eighth of the width a frame), "cut:N" (a scene cut every N frames:
  // N frames of ramp, N of a bright middle on dark, and so on), or a raw-statistics
  // file, at the display's size. False with the reason in error.
  static bool Make(const std::string& spec, uint32_t width, uint32_t height, FrameContent* out,
                   std::string* error);

  const simdrm::LtmFrame& Ltm(uint64_t k) const { return frames_[Index(k)]; }
  // The Kiv histogram blob of frame k: an 8-byte header, then 256 u32 bins.
  const std::vector<uint8_t>& KivHistogram(uint64_t k) const { return blobs_[Index(k)]; }
  const std::string& spec() const { return spec_; }

 private:
  size_t Index(uint64_t k) const { return static_cast<size_t>(k / hold_ % frames_.size()); }
  void Add(const simdrm::LtmFrame& frame);

  std::string spec_;
  std::vector<simdrm::LtmFrame> frames_;
  std::vector<std::vector<uint8_t>> blobs_;
  uint64_t hold_ = 1;  // frames each entry is shown for
};
