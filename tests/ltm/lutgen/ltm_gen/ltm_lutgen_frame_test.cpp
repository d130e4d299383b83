// Whole frames through the generator: identity, convergence, UI protection, the
// region of interest, and properties every curve keeps on any frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using test::Frame;
using test::Identity;
using test::Output;
using test::RunFrame;
using test::SetEmpty;
using test::SetValue;
using test::StartedGen;

::testing::AssertionResult IsToneCurve(const uint8_t* c) {
  if (c[0] != 0) return ::testing::AssertionFailure() << "entry 0 is " << int{c[0]};
  if (c[128] != 255) return ::testing::AssertionFailure() << "entry 128 is " << int{c[128]};
  for (int i = 1; i < 129; ++i) {
    if (c[i] < c[i - 1])
      return ::testing::AssertionFailure()
             << "falls at " << i << ": " << int{c[i - 1]} << " > " << int{c[i]};
  }
  return ::testing::AssertionSuccess();
}

template <typename Lut>
::testing::AssertionResult IsToneCurveLut(const Lut& lut) {
  uint8_t c[129];
  for (int i = 0; i < 129; ++i) c[i] = static_cast<uint8_t>(std::min<int>(lut[i], 255));
  return IsToneCurve(c);
}

TEST(LtmFrames, OffLeavesTheLutAloneAndOffPendingFadesToIdentity) {
  LtmLutGen gen;
  gen.Init();
  LtmLutGenTestPeer peer(gen);
  auto input = Frame(800, 400).Build();
  Output off;
  ASSERT_EQ(RunFrame(gen, *input, &off), 0);
  EXPECT_EQ(off.out->converged, 1);
  EXPECT_EQ(off.out->needs_apply, 0);
  EXPECT_EQ(off.vlut[0], 0xAA);

  // Turned on and off again at once: the targets are the identity Init made, so
  // the first frame writes floor((255 i + 64) / 128) everywhere and ends the fade.
  ASSERT_EQ(SetEmpty(gen, kLtmOn), 0);
  ASSERT_EQ(SetEmpty(gen, kLtmOff), 0);
  Output out;
  ASSERT_EQ(RunFrame(gen, *input, &out), 0);
  EXPECT_EQ(out.out->needs_apply, 1);
  EXPECT_EQ(out.out->converged, 1);
  for (int t = 0; t < 32; ++t) {
    for (int i = 0; i < 129; ++i) ASSERT_EQ(out.Curve(t)[i], Identity(i)) << t << " " << i;
  }
  EXPECT_EQ(Identity(1), 2);
  EXPECT_EQ(Identity(64), 128);
  EXPECT_EQ(Identity(127), 253);
  LtmPayload on;
  bool* v = nullptr;
  on.CreatePayload(v);
  ASSERT_EQ(gen.GetParameter(kLtmAlgorithmIsOn, &on), 0);
  EXPECT_FALSE(*v);
}

// A static smooth picture is converged once its curves were built and reached:
// after one processing period they are built and taken whole (first frame), after
// the second the rebuild gives the same curves.
TEST(LtmFrames, StaticPictureConvergesOnTheSecondPeriod) {
  for (uint32_t phases : {1u, 2u, 4u}) {
    SCOPED_TRACE(phases);
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 60 * phases), 0);  // user rate 60
    ASSERT_EQ(peer.n_phase(), phases);
    Frame frame(800, 400);
    for (int t = 0; t < 32; ++t) frame.SetTile(t, test::Smooth(40 + 5 * t, 25));
    auto input = frame.Build();
    for (uint32_t f = 1; f <= 3 * phases; ++f) {
      Output out;
      ASSERT_EQ(RunFrame(*gen, *input, &out), 0);
      EXPECT_EQ(out.out->needs_apply, f % phases == 0 ? 1 : 0) << f;
      EXPECT_EQ(out.out->converged == 1, f >= 2 * phases) << f;
      if (f == phases) {
        // The first period's curves are not the identity: the picture is dark.
        bool changed = false;
        for (int i = 0; i < 129; ++i) changed |= out.Curve(0)[i] != Identity(i);
        EXPECT_TRUE(changed);
      }
    }
  }
}

TEST(LtmFrames, UserInterfaceContentIsLeftAloneUnderUiProtection) {
  // A few isolated levels: the median filter removes them, the global strength is 0
  // and protection mode 2 returns every target to the identity. Four phases, so the
  // targets can be read as built (phase 1), before the spatial filter (phase 2).
  Frame frame(800, 400);
  frame.SetAll(test::Spikes({0, 30, 90, 200, 255}));
  for (const char* mode : {"ui_protect_mode_2", "ui_protect_mode_0"}) {
    SCOPED_TRACE(mode);
    const bool protect = std::string(mode) == "ui_protect_mode_2";
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 240), 0);
    ASSERT_EQ(SetValue<std::string>(*gen, kLtmRuntimeParameter, mode), 0);
    Output out;
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    bool identity = true;
    for (int t = 0; t < 32; ++t) {
      for (int i = 0; i < 129; ++i) identity &= peer.target_lut()[t][i] == Identity(i);
    }
    EXPECT_EQ(identity, protect);  // unprotected, the same picture is tone-mapped
    if (protect) {
      EXPECT_FLOAT_EQ(peer.glb_info().strength, 0.0f);
    }
  }
}

TEST(LtmFrames, RegionOfOneTileGivesEveryTileItsCurve) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Frame frame(1024, 512);  // tiles of 128 x 128, exact phases
  for (int t = 0; t < 32; ++t) frame.SetTile(t, test::Smooth(20 + 7 * t, 15));
  frame.SetRoi(0, 0, 128, 128);
  Output out;
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
  EXPECT_EQ(peer.num_bins(), 128u);
  EXPECT_EQ(peer.tile_roi_area()[0], 128u * 128u);
  EXPECT_EQ(peer.tile_roi_area()[1], 0u);
  EXPECT_TRUE(peer.tile_in_roi()[0]);
  EXPECT_FALSE(peer.tile_in_roi()[9]);
  EXPECT_NEAR(peer.roi_glb_sum(), 128.0 * 128.0, 64.0);
  for (int t = 1; t < 32; ++t) EXPECT_EQ(peer.target_lut()[t], peer.target_lut()[0]) << t;

  // The region switched off: every tile is back on its own curve, whatever bounds
  // the last region left behind.
  frame.ClearRoi();
  auto fresh = StartedGen();
  LtmLutGenTestPeer fresh_peer(*fresh);
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    Output other;
    ASSERT_EQ(RunFrame(*fresh, *frame.Build(), &other), 0);
  }
  EXPECT_NE(peer.target_lut()[0], peer.target_lut()[31]);
  EXPECT_EQ(peer.target_lut(), fresh_peer.target_lut());
}

TEST(LtmFrames, LaterPhasesAnalyseThePhaseZeroFrame) {
  // Four phases, a region: frames 2 to 4 of a period carry other histograms, which
  // must not reach the analysis of the period that phase 0 started.
  Frame a(1024, 512), b(1024, 512);
  for (int t = 0; t < 32; ++t) {
    a.SetTile(t, test::Smooth(30 + 3 * t, 20));
    b.SetTile(t, test::Smooth(220 - 2 * t, 10));
  }
  a.SetRoi(100, 50, 600, 300);
  b.SetRoi(100, 50, 600, 300);
  auto four = StartedGen();
  ASSERT_EQ(SetValue<uint32_t>(*four, kLtmFrameRate, 120), 0);
  ASSERT_EQ(SetValue<uint32_t>(*four, kLtmUserFrameRate, 30), 0);
  auto one = StartedGen();
  Output out;
  ASSERT_EQ(RunFrame(*four, *a.Build(), &out), 0);
  for (int f = 0; f < 3; ++f) ASSERT_EQ(RunFrame(*four, *b.Build(), &out), 0);
  ASSERT_EQ(RunFrame(*one, *a.Build(), &out), 0);
  LtmLutGenTestPeer p4(*four), p1(*one);
  EXPECT_EQ(p4.target_lut(), p1.target_lut());
  EXPECT_EQ(p4.output_lut(), p1.output_lut());
}

TEST(LtmFrames, ARebuildResumedAfterAPhaseChangeUsesItsCycleHistograms) {
  // A first frame runs all four phases and leaves a second rebuild to come; the frame
  // rate then rises to four phases, so the next frame runs the curve phase alone,
  // with other histograms in its input: it blends the first frame's.
  Frame a(1024, 512), b(1024, 512);
  for (int t = 0; t < 32; ++t) {
    a.SetTile(t, test::Smooth(30 + 3 * t, 20));
    b.SetTile(t, test::Smooth(220 - 2 * t, 10));
  }
  const auto first = a.Build();
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Output out;
  ASSERT_EQ(RunFrame(*gen, *first, &out), 0);
  ASSERT_EQ(peer.update_state(), 2);
  ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 240), 0);
  ASSERT_EQ(peer.n_phase(), 4u);
  for (int t = 0; t < 32; ++t) peer.blended(t).assign(128, 0);
  ASSERT_EQ(RunFrame(*gen, *b.Build(), &out), 0);
  for (int t = 0; t < 32; ++t) {
    const std::vector<uint32_t> tile(first->loc.begin() + 128 * t,
                                     first->loc.begin() + 128 * (t + 1));
    EXPECT_EQ(peer.blended(t), tile) << t;
  }
}

TEST(LtmFrames, TheTemporalFilterMeasuresEveryFramesTargetsAgainstItsOutputs) {
  // Converged on one picture, then another, then back: on every frame the step is
  // sized by the largest difference of this frame's targets from the curves output
  // so far, also on the first frame after convergence.
  Frame a(1024, 512), b(1024, 512);
  for (int t = 0; t < 32; ++t) {
    a.SetTile(t, test::Smooth(30 + 3 * t, 20));
    b.SetTile(t, test::Smooth(220 - 2 * t, 10));
  }
  const auto dark = a.Build(), bright = b.Build();
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  std::vector<const Frame::Input*> script(12, dark.get());
  script.insert(script.end(), 3, bright.get());
  script.insert(script.end(), 12, dark.get());
  bool converged_before_change = false;
  for (size_t f = 0; f < script.size(); ++f) {
    const auto before = peer.output_lut();
    if (script[f] != script[f == 0 ? 0 : f - 1]) converged_before_change |= peer.converged();
    Output out;
    ASSERT_EQ(RunFrame(*gen, *script[f], &out), 0);
    int max_diff = 0;
    for (int t = 0; t < 32; ++t) {
      for (int i = 0; i < 129; ++i)
        max_diff = std::max(max_diff, std::abs(peer.target_lut()[t][i] - before[t][i]));
    }
    EXPECT_EQ(peer.lut_max_diff(), max_diff) << f;
  }
  EXPECT_TRUE(converged_before_change);
}

TEST(LtmFrames, OnePixelRegionRunsWithoutBreaking) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  ASSERT_EQ(SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, 1), 0);
  ASSERT_EQ(SetValue(*gen, kLtmHistFilter, kHistFilterBoth), 0);
  std::mt19937 rng(11);
  for (int f = 0; f < 100; ++f) {
    Frame frame(1024, 512);
    for (int t = 0; t < 32; ++t) {
      frame.SetTile(t, f % 3 == 0 ? test::Spikes({static_cast<int>(rng() % 256)})
                                  : test::Smooth(rng() % 256, 1 + rng() % 40));
    }
    frame.SetRoi(static_cast<uint32_t>(rng() % 1024), static_cast<uint32_t>(rng() % 512), 1, 1);
    Output out;
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0) << f;
    for (int t = 0; t < 32; ++t) ASSERT_TRUE(IsToneCurve(out.Curve(t))) << f << " tile " << t;
  }
  EXPECT_LE(peer.roi_glb_sum(), 1u);  // one pixel, or none after rounding
}

TEST(LtmFrames, HugeFrameRegionSumsDoNotWrap) {
  // 65535 x 65535 pixels, just inside 32 bits: a tile holds 134 million pixels, so
  // region area x bin count passes 32 bits by far.
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Frame frame(65535, 65535);
  for (int t = 0; t < 32; ++t) frame.SetTile(t, test::Smooth(60 + 4 * t, 30));
  frame.SetRoi(1000, 2000, 60000, 50000);
  auto input = frame.Build();
  input->in->tile_stats_from_hist = 1;
  Output out;
  ASSERT_EQ(RunFrame(*gen, *input, &out), 0);
  EXPECT_EQ(peer.num_bins(), 128u);
  // Each tile's share is rounded per bin: at most half a pixel per bin and tile off.
  EXPECT_NEAR(peer.roi_glb_sum(), 60000.0 * 50000.0, 32 * 128 / 2.0);
  for (int t = 0; t < 32; ++t) ASSERT_TRUE(IsToneCurve(out.Curve(t))) << t;
}

// Whatever the frames and settings, every curve the generator holds or hands out
// starts at 0, ends at 255 and never falls.
TEST(LtmFrames, CurvesNeverInvertOnRandomFrames) {
  std::mt19937 rng(2024);
  for (int run = 0; run < 24; ++run) {
    SCOPED_TRACE(run);
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    ASSERT_EQ(SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, run % 2), 0);
    ASSERT_EQ(SetValue(*gen, kLtmHistFilter, static_cast<HistFilterModes>(run % 4)), 0);
    const std::string modes[] = {"ui_protect_mode_0", "ui_protect_mode_1", "ui_protect_mode_2"};
    ASSERT_EQ(SetValue<std::string>(*gen, kLtmRuntimeParameter, modes[run % 3]), 0);
    LtmTable table{{0, 1 + rng() % 8}, {128, 1 + rng() % 16}};
    LtmSwConfig config{};
    config.temporal_filter_step_size_one = static_cast<uint16_t>(1 + rng() % 8);
    config.temporal_filter_speed_table = &table;
    config.brightness_strength = static_cast<uint16_t>(rng() % 512);
    config.different_scene_update_coeff = static_cast<uint16_t>(1 + rng() % 1024);
    config.similar_scene_update_coeff = static_cast<uint16_t>(1 + rng() % 1024);
    ASSERT_EQ(SetValue(*gen, kLtmSwConfig, config), 0);
    const bool portrait = run % 5 == 0;
    for (int f = 0; f < 40; ++f) {
      Frame frame(portrait ? 512 : 1024, portrait ? 1024 : 512);
      const int kind = static_cast<int>(rng() % 4);
      for (int t = 0; t < 32; ++t) {
        switch (kind) {
          case 0:
            frame.SetTile(t, test::Smooth(rng() % 256, 1 + rng() % 60));
            break;
          case 1:
            frame.SetTile(
                t, test::Spikes({static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)}));
            break;
          case 2:
            frame.SetTile(t, test::Single(static_cast<int>(rng() % 256)));
            break;
          default: {
            test::Levels l{};
            for (auto& v : l) v = rng() % 3 == 0 ? static_cast<double>(rng() % 100) : 0.0;
            l[rng() % 256] += 1.0;
            frame.SetTile(t, l);
          }
        }
        frame.SetDiff(t, static_cast<uint32_t>(rng() % 20000));
      }
      if (rng() % 3 == 0) {
        const uint32_t x = rng() % frame.width(), y = rng() % frame.height();
        frame.SetRoi(x, y, 1 + rng() % (frame.width() - x), 1 + rng() % (frame.height() - y));
      }
      auto input = frame.Build();
      input->in->tile_stats_from_hist = static_cast<uint8_t>(rng() % 2);
      Output out;
      ASSERT_EQ(RunFrame(*gen, *input, &out), 0);
      for (int t = 0; t < 32; ++t) {
        if (out.out->needs_apply) {
          ASSERT_TRUE(IsToneCurve(out.Curve(t))) << f << " tile " << t;
        }
        ASSERT_TRUE(IsToneCurveLut(peer.target_lut()[t])) << f << " target " << t;
      }
    }
  }
}

}  // namespace
}  // namespace ltm
