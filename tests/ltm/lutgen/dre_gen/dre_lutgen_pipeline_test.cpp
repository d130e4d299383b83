// The DRE frame pipeline end to end: curves, convergence, scene classes, phases and the
// region of interest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "log_capture.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace dre {
namespace {

using test::Frame;
using test::Process;
using test::Ramp;
using test::Result;

// Tile t holds levels around its own brightness: a picture with texture everywhere.
uint8_t Textured(int t, int p) { return static_cast<uint8_t>((t * 7 + p % 97) % 256); }

// Each test gets its own started generator, so frame counts and temporal state begin afresh. peer_
// exposes the internal state that the output record does not carry. It is bound to gen_ by its
// initialiser, so gen_ must stay declared before it.
class DrePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartGenerator(gen_); }
  DreLutGen gen_;
  DreLutGenTestPeer peer_{gen_};
};

TEST_F(DrePipelineTest, FirstFramePublishesEverything) {
  Frame frame(Textured, 200);
  const Result r = Process(gen_, frame);
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(peer_.scene_class(), kSceneFirst);
  EXPECT_EQ(r.out.converged, 0);
  EXPECT_EQ(r.out.needs_apply, 1);
  EXPECT_EQ(r.out.pcc_valid, 1);
  EXPECT_EQ(r.out.checksum, 0u);
  // A first frame reaches its targets in one pass.
  for (int t = 0; t < kTiles; ++t)
    for (int i = 0; i < kLutEntries; ++i)
      ASSERT_EQ(r.vlut[t * kLutEntries + i], peer_.target_lut()[t][i]);
  // Column 0 of a row is the constant term, so index 1 of row 0 is the weight of red in the red
  // output, the same coefficient as pcc.r.r.
  EXPECT_EQ(r.out.pcc.r.r, peer_.pcc_coeff()[0][1]);
}

TEST_F(DrePipelineTest, FlatContentGivesTheLuminanceCurveEverywhere) {
  // No pixel is flagged as differing: the frame counts as free of texture.
  Frame frame(Ramp(0, 255));
  const Result r = Process(gen_, frame);
  ASSERT_EQ(r.ret, 0);
  for (int t = 0; t < kTiles; ++t)
    for (int i = 0; i < kLutEntries; ++i)
      ASSERT_EQ(r.vlut[t * kLutEntries + i], peer_.lum_curve()[i]) << t << "," << i;
}

// The first frame already reaches its targets but still reports converged 0. Only a repeat of the
// same input raises the flag, and from then on curves and coefficients may not move by a single
// bit.
TEST_F(DrePipelineTest, StaticInputConvergesOnTheSecondFrameAndStaysBitIdentical) {
  Frame frame(Textured, 200);
  const Result first = Process(gen_, frame);
  ASSERT_EQ(first.out.converged, 0);
  const Result second = Process(gen_, frame);
  EXPECT_EQ(second.out.converged, 1);
  EXPECT_EQ(second.vlut, first.vlut);
  // Starts as false so that a read which leaves the variable untouched fails the check below.
  bool converged = false;
  test::Get(gen_, kLtmConverged, &converged);
  EXPECT_TRUE(converged);
  for (int k = 0; k < 5; ++k) {
    const Result next = Process(gen_, frame);
    ASSERT_EQ(next.vlut, first.vlut);
    ASSERT_EQ(next.out.converged, 1);
    ASSERT_EQ(0, std::memcmp(&next.out.pcc, &first.out.pcc, sizeof(first.out.pcc)));
  }
}

TEST_F(DrePipelineTest, DifferentSceneHoldIsCutShortByFourStaticFrames) {
  Frame dark(Ramp(0, 99), 200), bright(Ramp(150, 255), 200);
  Process(gen_, dark);
  ASSERT_EQ(peer_.scene_class(), kSceneFirst);
  Process(gen_, bright);
  EXPECT_EQ(peer_.scene_class(), kSceneDifferent);
  EXPECT_EQ(peer_.different_hold(), 59);  // 60, one step taken in the same frame
  EXPECT_EQ(peer_.update_state(), 2);     // 3 lowered at the end of the cycle
  // Hold after each repeated bright frame, starting from 59. Three static frames take one step
  // each (58, 57, 56), the fourth drops the hold to 1 instead of 55, and the fifth takes the last
  // step to 0. While hold is left, converged must stay 0.
  const uint8_t holds[] = {58, 57, 56, 1, 0};
  for (uint8_t hold : holds) {
    const Result r = Process(gen_, bright);
    EXPECT_EQ(peer_.scene_class(), kSceneStatic);
    EXPECT_EQ(peer_.different_hold(), hold);
    if (hold != 0) {
      EXPECT_EQ(r.out.converged, 0);
    }
  }
  EXPECT_EQ(peer_.static_count(), 0);  // reset once no hold is left
}

TEST_F(DrePipelineTest, FullFrameRoiGivesTheSameOutputAsNone) {
  DreLutGen roi_gen;
  test::StartGenerator(roi_gen);
  Frame a(Textured, 300), b(Ramp(20, 230), 100);
  Frame a_roi = a, b_roi = b;
  a_roi.Point(), b_roi.Point();
  a_roi.SetRoi(0, 0, test::kWidth, test::kHeight);
  b_roi.SetRoi(0, 0, test::kWidth, test::kHeight);
  // The order is a, a, b, a, a, b, so both repeats and scene changes are compared. Both generators
  // must see the same sequence, because each output also depends on the frames before it.
  for (int k = 0; k < 6; ++k) {
    const Result plain = Process(gen_, k % 3 == 2 ? b : a);
    const Result roi = Process(roi_gen, k % 3 == 2 ? b_roi : a_roi);
    ASSERT_EQ(plain.vlut, roi.vlut) << k;
    ASSERT_EQ(0, std::memcmp(&plain.out, &roi.out, sizeof(LtmOutput))) << k;
  }
  // A region covering the whole picture keeps the 256-bin global histogram; the smaller regions in
  // the tests below run on 128 bins.
  EXPECT_EQ(DreLutGenTestPeer(roi_gen).num_bins(), 256u);
}

// State left by a 256-bin frame must not leak into a following 128-bin ROI search. A second
// generator that sees only the ROI frame supplies the expected parameters, curves and
// coefficients.
TEST_F(DrePipelineTest, RoiFrameAfterAFullFrameSearchesLikeAFreshGenerator) {
  Frame full(Ramp(0, 255), 300);  // bright upper half in the full-frame median
  Frame roi(Ramp(0, 60), 300);
  roi.SetRoi(0, 0, 3 * test::kTileW, 2 * test::kTileH);
  Process(gen_, full);
  const Result after = Process(gen_, roi);
  ASSERT_EQ(peer_.scene_class(), kSceneDifferent);

  DreLutGen fresh;
  test::StartGenerator(fresh);
  const Result alone = Process(fresh, roi);
  const DreLutGenTestPeer fresh_peer(fresh);
  EXPECT_EQ(peer_.num_bins(), 128u);
  EXPECT_EQ(peer_.glb_params(), fresh_peer.glb_params());
  EXPECT_EQ(peer_.glb_lut(), fresh_peer.glb_lut());
  EXPECT_EQ(peer_.bright_ui_factor(), fresh_peer.bright_ui_factor());
  EXPECT_TRUE(peer_.target_lut() == fresh_peer.target_lut());
  EXPECT_EQ(0, std::memcmp(&after.out.pcc, &alone.out.pcc, sizeof(after.out.pcc)));
  // The full frame filled all 256 median bins and the ROI frame uses only the first 128, so the
  // upper half has to be cleared and not left over.
  for (int i = 128; i < 256; ++i) ASSERT_EQ(peer_.glb_pdf_median()[i], 0.0f) << i;
}

TEST_F(DrePipelineTest, RoiOverTheUpperLeftTileIsCopiedEverywhere) {
  Frame frame(Textured, 300);
  frame.SetRoi(0, 0, test::kTileW, test::kTileH);
  ASSERT_EQ(Process(gen_, frame).ret, 0);
  // The mask has one bit per tile, so the value 1 means that tile 0 alone touches the region.
  EXPECT_EQ(peer_.tile_in_roi().to_ulong(), 1u);
  EXPECT_EQ(peer_.num_bins(), 128u);
  // Tile 0 lies wholly inside the region, so its histogram counts in full and the sum is the pixel
  // count of one tile.
  EXPECT_EQ(peer_.roi_glb_sum(), uint32_t{test::kTileW * test::kTileH});
  const uint16_t* first = peer_.target_lut()[0];
  for (int t = 1; t < kTiles; ++t)
    ASSERT_TRUE(std::equal(first, first + kLutEntries, peer_.target_lut()[t])) << t;
}

TEST_F(DrePipelineTest, RoiAndInputChecks) {
  LogCapture log;
  // One fault per case: edit spoils a valid frame, ret is the expected return code and line is a
  // fragment that must appear in the log.
  struct Case {
    const char* what;
    void (*edit)(Frame*);
    int ret;
    const char* line;
  };
  // Most faults sit just past a limit. A tile histogram has 128 bins, so 32 tiles need 32 * 128 =
  // 4096 entries and 4095 is one short; loc[128 + 3] is bin 3 of tile 1, which the log reports as
  // i 1, j 3.
  const Case cases[] = {
      {"ROI past the right edge", [](Frame* f) { f->SetRoi(1, 0, test::kWidth, 4); }, -EINVAL,
       "invalid ROI: enable 1"},
      {"ROI of width 0", [](Frame* f) { f->SetRoi(4, 4, 0, 4); }, -EINVAL, "invalid ROI"},
      {"phase increment 0",
       [](Frame* f) {
         f->SetRoi(4, 4, 4, 4);
         f->input.phase_inc_y = 0;
       },
       -EINVAL, "Invalid phase_init_x 0, phase_init_y 0, phase_inc_x 524288, phase_inc_y 0"},
      {"phase start past one tile",
       [](Frame* f) {
         // The ROI has to be enabled here, since phases are checked only with one. A start of
         // exactly 1 << 24 is still accepted, as the extreme phase test shows; one more is
         // refused. With the increment of 524288 that distance is 32 pixels.
         f->SetRoi(4, 4, 4, 4);
         f->input.phase_init_x = (1u << 24) + 1;
       },
       -EINVAL, "Invalid phase_init_x 16777217"},
      {"tile histograms short", [](Frame* f) { f->input.hist_loc_len = 4095; }, -EINVAL,
       "Invalid info: hist_glb_len 256 exp 256"},
      {"missing array", [](Frame* f) { f->input.tile_cnt = nullptr; }, -EINVAL,
       "invalid histogram/vlut info"},
      {"sum mismatch", [](Frame* f) { f->glb[3] += 1; }, -EOVERFLOW, "hist sum mismatch"},
      {"global sum past 32 bits", [](Frame* f) { f->glb[0] = 0xFFFFFFFFu; }, -EOVERFLOW,
       "glb_hist_sum overflow, hist_glb[1]"},
      {"tile sum past 32 bits", [](Frame* f) { f->loc[128 + 3] = 0xFFFFFFFFu; }, -EOVERFLOW,
       "local_hist_sum overflow, i 1, j 3, hist_loc 4294967295"},
      {"width 0", [](Frame* f) { f->input.width = 0; }, -EOVERFLOW,
       "Invalid sw_image_config width 0"},
  };
  for (const Case& c : cases) {
    Frame frame(Textured, 10);
    c.edit(&frame);
    // Cleared for each case, so a line logged by an earlier case cannot satisfy this one.
    log.Clear();
    EXPECT_EQ(Process(gen_, frame).ret, c.ret) << c.what;
    EXPECT_TRUE(log.Contains(c.line)) << c.what;
    // A refused input is not counted as a frame, so every case meets a generator that has not yet
    // processed anything.
    EXPECT_EQ(peer_.frame_count(), 0u) << c.what;
  }
  // Without a ROI the phases are not used and need not be valid.
  Frame frame(Textured, 10);
  frame.input.phase_inc_x = 0;
  EXPECT_EQ(Process(gen_, frame).ret, 0);
}

TEST_F(DrePipelineTest, ExtremePhasesKeepTilesInsideThePicture) {
  // Increment and start: the largest increment with the largest legal start, the smallest legal
  // increment, and a small one with an odd start. With increment 1 a tile would need 1 << 24
  // pixels, far more than the picture has.
  const uint32_t phases[][2] = {{0xFFFFFFFFu, 1u << 24}, {1, 0}, {3, 12345}};
  for (const auto& ph : phases) {
    Frame frame(Textured, 300);
    frame.SetRoi(10, 5, 200, 100);
    frame.input.phase_inc_x = frame.input.phase_inc_y = ph[0];
    frame.input.phase_init_x = frame.input.phase_init_y = ph[1];
    ASSERT_EQ(Process(gen_, frame).ret, 0);
    uint64_t area = 0;
    for (int t = 0; t < kTiles; ++t) {
      const RectCoordinates& r = peer_.tile_rect()[t];
      EXPECT_LE(int32_t(r.x1), int32_t(test::kWidth) - 1);
      EXPECT_LE(int32_t(r.y1), int32_t(test::kHeight) - 1);
      // Ends are inclusive, so an empty tile has x1 = x0 - 1. The casts let an end of -1, for an
      // empty tile at column 0, compare as negative.
      EXPECT_GE(int32_t(r.x1), int32_t(r.x0) - 1);
      area += peer_.tile_roi_area()[t];
    }
    // An overlap between tiles would push the sum above 20000 and a gap would leave it below.
    EXPECT_EQ(area, 200u * 100u);  // the tiles still partition the picture
  }
}

TEST_F(DrePipelineTest, RoiWithoutPixelsBlendsWithRatioZero) {
  // One ROI pixel in a tile of 1024: every scaled bin rounds to 0, so the ROI histogram
  // is empty. The blend of the rebuild must not divide by that.
  Frame frame(Textured, 300);
  frame.SetRoi(5, 5, 1, 1);
  ASSERT_EQ(Process(gen_, frame).ret, 0);
  EXPECT_EQ(peer_.roi_glb_sum(), 0u);
  EXPECT_NE(peer_.scene_class(), kSceneFirst);  // nothing to compare: static
  ASSERT_EQ(Process(gen_, frame).ret, 0);
  for (int t = 0; t < kTiles; ++t)
    for (int i = 0; i < kLutEntries; ++i) ASSERT_GE(peer_.target_lut()[t][i], peer_.lum_curve()[i]);
}

// At a user frame rate of 30 the first frame of a pair publishes nothing and the second delivers
// curves and coefficients together.
TEST_F(DrePipelineTest, TwoPhasesSplitTheWorkOverTwoFrames) {
  ASSERT_EQ(test::SetValue(gen_, kLtmUserFrameRate, uint32_t{30}), 0);
  Frame frame(Textured, 200);
  Frame broken = frame;
  broken.input.hist_glb = nullptr;  // odd frames do not read their input
  const Result even = Process(gen_, frame);
  EXPECT_EQ(even.out.needs_apply, 0);
  EXPECT_EQ(even.out.pcc_valid, 0);
  // The entries are unsigned, so a sum of 0 proves that the even frame left the whole table at
  // zero.
  EXPECT_EQ(std::accumulate(even.vlut.begin(), even.vlut.end(), 0), 0);
  const Result odd = Process(gen_, broken);
  ASSERT_EQ(odd.ret, 0);
  EXPECT_EQ(odd.out.needs_apply, 1);
  EXPECT_EQ(odd.out.pcc_valid, 1);
  for (int t = 0; t < kTiles; ++t)
    for (int i = 0; i < kLutEntries; ++i)
      ASSERT_EQ(odd.vlut[t * kLutEntries + i], peer_.target_lut()[t][i]);
}

// Unlike a refused input, a refused output still returns 0 and advances the frame count. The
// caller learns from needs_apply 0 that there is nothing to apply.
TEST_F(DrePipelineTest, RefusedOutputSkipsTheFrameButCountsIt) {
  LogCapture log;
  Frame frame(Textured, 200);
  LtmPayload in, out;
  LtmSwInput* input = nullptr;
  in.CreatePayload(input);
  *input = frame.input;
  LtmOutput* output = nullptr;
  out.CreatePayload(output);  // vlut left null: refused by the Converging state
  EXPECT_EQ(gen_.ProcessOps(kLtmProcessHist, in, &out), 0);
  EXPECT_TRUE(log.Contains("Invalid nullptr for vlut"));
  EXPECT_EQ(peer_.frame_count(), 1u);
  EXPECT_EQ(output->needs_apply, 0);
}

TEST_F(DrePipelineTest, ChecksumLogBitReportsTheLutSum) {
  LogCapture log;
  // Bit 6 of the log level enables the checksum line. It has to be set before the frame, because
  // the line is written while the frame is processed.
  ASSERT_EQ(test::SetValue(gen_, kLtmLutLogLevel, uint64_t{1} << 6), 0);
  ASSERT_EQ(test::SetValue(gen_, kLtmTmRatio, uint64_t{256}), 0);
  Frame frame(Ramp(0, 255));  // flat: every curve becomes the identity luminance curve
  const Result r = Process(gen_, frame);
  EXPECT_EQ(r.out.checksum, 0u);
  EXPECT_TRUE(log.Contains("DreLutGen::PublishOutput():"));
  EXPECT_TRUE(log.Contains("LtmCheckSum = 0"));
  EXPECT_EQ(test::Runtime(gen_, "lut_sum"), "0");
}

}  // namespace
}  // namespace dre
