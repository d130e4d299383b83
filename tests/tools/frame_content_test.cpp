// The frame clock's content kinds, frame by frame.

#include "frame_content.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the per-frame statistics that FrameContent derives from a content spec: constant content,
// alternating scenes, a moving window, the packed histogram blob and refused specs. Each test
// builds its content from a string, then compares frames by index with one another, so hardly any
// expected values are written out.
constexpr uint32_t kW = 160, kH = 80;

FrameContent Make(const std::string& spec) {
  FrameContent c;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT needs a void function; after a failure the caller
  // still gets c.
  EXPECT_TRUE(FrameContent::Make(spec, kW, kH, &c, &error)) << spec << ": " << error;
  return c;
}

TEST(FrameContentTest, FlatAndRampStayTheSameEveryFrame) {
  const FrameContent flat = Make("flat:40");
  EXPECT_EQ(flat.Ltm(0).hist_glb[40], kW * kH);
  EXPECT_EQ(flat.Ltm(7).hist_glb, flat.Ltm(0).hist_glb);
  const FrameContent ramp = Make("ramp");
  EXPECT_NE(ramp.Ltm(0).hist_glb, flat.Ltm(0).hist_glb);
  EXPECT_EQ(ramp.Ltm(3).hist_loc, ramp.Ltm(0).hist_loc);
}

TEST(FrameContentTest, SceneCutChangesTheStatisticsEveryNFrames) {
  const FrameContent cut = Make("cut:3");
  for (uint64_t k = 0; k < 12; k++) {
    SCOPED_TRACE(k);
    // With cut:3, frames 0 to 2 show the first scene and 3 to 5 the second: k = 4 gives 4 / 3 = 1,
    // odd, so it must match frame 3.
    const bool scene_b = k / 3 % 2 == 1;
    EXPECT_EQ(cut.Ltm(k).hist_glb, cut.Ltm(scene_b ? 3 : 0).hist_glb);
  }
  EXPECT_NE(cut.Ltm(3).hist_glb, cut.Ltm(0).hist_glb);
  EXPECT_EQ(cut.Ltm(0).hist_glb, Make("ramp").Ltm(0).hist_glb);
}

TEST(FrameContentTest, WindowMovesAcrossTheTilesAndComesBack) {
  const FrameContent window = Make("window");
  for (uint64_t k = 1; k < 7; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(window.Ltm(k).hist_glb, window.Ltm(0).hist_glb);  // the same window size
    EXPECT_NE(window.Ltm(k).tile_sum, window.Ltm(k - 1).tile_sum);
  }
  EXPECT_EQ(window.Ltm(7).tile_sum, window.Ltm(0).tile_sum);
  // Frame 0: the window is the left quarter (tile columns 0 and 1) of the middle half.
  const auto& cnt = window.Ltm(0).tile_sum;
  EXPECT_GT(cnt[8 + 0], cnt[8 + 2]);
}

TEST(FrameContentTest, KivHistogramIsTheFramesGlobalHistogram) {
  const FrameContent cut = Make("cut:1");
  for (uint64_t k : {0, 1}) {
    const std::vector<uint8_t>& blob = cut.KivHistogram(k);
    // The size, 1032 bytes, must hold before the memcpy below reads 1024 bytes from offset 8.
    ASSERT_EQ(blob.size(), 8u + 256 * 4);
    std::vector<uint32_t> bins(256);
    memcpy(bins.data(), blob.data() + 8, 256 * 4);
    EXPECT_EQ(bins, cut.Ltm(k).hist_glb);
  }
}

TEST(FrameContentTest, RefusesUnknownContent) {
  FrameContent c;
  std::string error;
  // The histogram has 256 bins, so flat:255 would be the last level and 256 is one too many.
  for (const char* spec : {"flat:256", "flat:", "cut:0", "cut:x", "cut:99999999", "/nonexistent"})
    EXPECT_FALSE(FrameContent::Make(spec, kW, kH, &c, &error)) << spec;
}

}  // namespace
