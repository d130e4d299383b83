#pragma once

// The frames and generator set-up that the LTM generator's benchmark and its
// footprint count share.

#include <cstdint>
#include <memory>

#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm_bench {

// A 2400 x 1080 frame of 32 smooth tile distributions, dark or bright, with or
// without a region of interest: dark and bright are very different scenes.
inline std::unique_ptr<ltm::test::Frame::Input> Scene(bool bright, bool roi) {
  ltm::test::Frame frame(2400, 1080);
  for (int t = 0; t < 32; ++t) {
    frame.SetTile(t,
                  bright ? ltm::test::Smooth(200 - 3 * t, 20) : ltm::test::Smooth(25 + 4 * t, 12));
    frame.SetDiff(t, bright ? 500u * (t % 5) : 9000u);
  }
  if (roi) frame.SetRoi(300, 200, 1500, 600);
  return frame.Build();
}

inline std::unique_ptr<ltm::LtmLutGen> Generator(bool bin_adaptive, uint32_t frame_rate) {
  auto gen = ltm::test::StartedGen();
  ltm::test::SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, bin_adaptive ? 1 : 0);
  ltm::test::SetValue<uint32_t>(*gen, kLtmFrameRate, frame_rate);
  return gen;
}

}  // namespace ltm_bench
