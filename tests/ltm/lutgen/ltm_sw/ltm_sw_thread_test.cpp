// Samples and frames from two threads: the control's mutex serialises them, so the
// filters and the state machine see one call at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_rig.h"

namespace {

TEST(LtmSwThreadTest, SamplesAndFramesFromTwoThreads) {
  LtmSwRig rig;
  rig.Start();
  std::atomic<bool> done{false};
  std::thread samples([&] {
    for (uint64_t i = 0; i < 2000; ++i) {
      EXPECT_EQ(rig.SetU64(kLtmBackLight, 20 + i % 200), 0);
      Held<uint64_t> lux(i % 2 != 0 ? 50 : 20000);
      EXPECT_EQ(rig.ctl->SetParameter(kLtmAlsControl, lux.payload), 0);
    }
    done = true;
  });
  int frames = 0;
  while (!done || frames < 100) {
    Held<LtmOutput> out;
    out.value->vlut = rig.vlut;
    EXPECT_EQ(rig.ctl->ProcessOps(kLtmProcessHist, rig.input.payload, &out.payload), 0);
    EXPECT_LE(out.value->in_alpha, 256u);
    EXPECT_LE(out.value->backlight_scale, 1024u);
    ++frames;
  }
  samples.join();
  EXPECT_EQ(rig.calls.frames, frames);
}

}  // namespace
