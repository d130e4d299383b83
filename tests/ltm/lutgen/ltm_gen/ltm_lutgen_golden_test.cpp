// A fixed script of a few hundred varied frames through one LTM generator, each
// stretch hashed over everything the generator hands out. The hashes were taken from
// the generator as it stood before its loops were made faster: any change to the
// arithmetic, however small, shows up as the first stretch whose hash moved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ltm/lutgen/common/golden_script.h"
#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using lutgen_test::TestRng;
using test::Frame;
using test::Levels;
using test::Output;
using test::SetValue;

// One of four kinds of content, as a photo, a user interface, a flat patch or noise.
Levels RandomLevels(TestRng& rng) {
  // How many numbers are drawn depends on the case taken, so one draw added or dropped here shifts
  // the content that follows it in a stretch, and the hashes with it.
  switch (rng.Below(4)) {
    case 0: {
      // Draws in separate statements: the order of a call's arguments is the
      // compiler's choice, and the script must be the same with every compiler.
      const uint32_t sigma = 1 + rng.Below(60);
      const uint32_t centre = rng.Below(256);
      return test::Smooth(centre, sigma);
    }
    case 1:
      // Two draws can share this call because the elements of a braced list are evaluated from
      // left to right, unlike plain arguments.
      return test::Spikes({static_cast<int>(rng.Below(256)), static_cast<int>(rng.Below(256))});
    case 2:
      return test::Single(static_cast<int>(rng.Below(256)));
    default: {
      Levels l{};
      for (auto& v : l) v = rng.Below(3) == 0 ? static_cast<double>(rng.Below(100)) : 0.0;
      // The loop can leave all 256 bins at zero, since a chosen bin may itself draw 0. The added
      // 1.0 makes sure the tile has some weight.
      l[rng.Below(256)] += 1.0;
      return l;
    }
  }
}

void RandomTiles(Frame& frame, TestRng& rng) {
  for (int t = 0; t < test::kTiles; ++t) {
    frame.SetTile(t, RandomLevels(rng));
    frame.SetDiff(t, rng.Below(20000));
  }
}

void RandomRoi(Frame& frame, TestRng& rng) {
  // x is drawn before y, as declarators are evaluated in order. The size is then limited to what
  // is left: y = 1079 in a frame 1080 high gives h = 1, so the region stays inside the image.
  const uint32_t x = rng.Below(frame.width()), y = rng.Below(frame.height());
  const uint32_t h = 1 + rng.Below(frame.height() - y);
  const uint32_t w = 1 + rng.Below(frame.width() - x);
  frame.SetRoi(x, y, w, h);
}

Frame Scene(bool bright) {
  Frame frame(2400, 1080);
  for (int t = 0; t < test::kTiles; ++t) {
    frame.SetTile(t, bright ? test::Smooth(200 - 3 * t, 20) : test::Smooth(25 + 4 * t, 12));
    // A tile has 81000 pixels here. The dark scene's 9000 are 11 percent, above the tenth that
    // counts as texture; the bright scene's 0 to 2000 stay below it. A cut thus changes the
    // texture too.
    frame.SetDiff(t, bright ? 500u * (t % 5) : 9000u);
  }
  return frame;
}

// The table is a local, so the generator must be done with the pointer when SetValue returns. Its
// first values have to rise, or the configuration is refused.
void SetStrength(LtmLutGen& gen, uint16_t strength) {
  LtmTable table{{0, 2}, {128, 6}, {255, 12}};
  LtmSwConfig config{};
  config.temporal_filter_step_size_one = 4;
  config.temporal_filter_speed_table = &table;
  config.brightness_strength = strength;
  config.different_scene_update_coeff = 300;
  config.similar_scene_update_coeff = 100;
  ASSERT_EQ(SetValue(gen, kLtmSwConfig, config), 0);
}

struct LtmGolden {
  void Run(const Frame& frame, bool stats_from_hist = false) {
    auto input = frame.Build();
    input->in->tile_stats_from_hist = stats_from_hist ? 1 : 0;
    Output out;
    const int ret = gen->ProcessOps(kLtmProcessHist, input->payload, &out.payload);
    // The return code goes into the recording and is not asserted, so a frame that is newly
    // refused shows up as a moved hash.
    recorder.Frame(ret, *out.out, out.vlut.data(), out.vlut.size());
  }
  // The same generator serves the whole script. Settings and history carry over from one stretch
  // to the next, so reordering stretches changes their hashes.
  std::unique_ptr<LtmLutGen> gen = test::StartedGen();
  lutgen_test::GoldenRecorder recorder;
};

TEST(LtmGolden, EveryOutputOfAFixedScriptIsUnchanged) {
  const lutgen_test::Stretch<LtmGolden> script[] = {
      {"flat",
       [](LtmGolden& g, TestRng&) {
         Frame frame(2400, 1080);
         Levels flat;
         flat.fill(1.0);
         frame.SetAll(flat);
         for (int f = 0; f < 12; ++f) g.Run(frame);
       },
       0x1c23744f2143935cull},
      {"ramp",
       [](LtmGolden& g, TestRng&) {
         for (int f = 0; f < 30; ++f) {
           Frame frame(2400, 1080);
           for (int t = 0; t < test::kTiles; ++t) {
             // Centres wrap at 256: tile 31 goes from 253 in frame 20 to 4 in frame 21, a jump
             // from bright to dark within a slow ramp.
             frame.SetTile(t, test::Smooth((20 + 7 * f + 3 * t) % 256, 8 + (t % 5) * 6));
             // Tile 27 gets 8100 of 81000 pixels, exactly the tenth where texture begins; tiles 28
             // to 31 lie above it.
             frame.SetDiff(t, 300u * static_cast<uint32_t>(t));
           }
           g.Run(frame);
         }
       },
       0xec78d66332cee5d0ull},
      {"random",
       [](LtmGolden& g, TestRng& rng) {
         for (int f = 0; f < 50; ++f) {
           Frame frame(2400, 1080);
           RandomTiles(frame, rng);
           g.Run(frame, rng.Below(2) == 1);
         }
       },
       0xd3d20b894c42fa92ull},
      {"cuts",
       [](LtmGolden& g, TestRng&) {
         ASSERT_EQ(SetValue<uint8_t>(*g.gen, kLtmLutBinAdaptivenessEnable, 1), 0);
         // Three dark frames alternate with three bright ones, so a new cut arrives while the hold
         // of the last one can still be running.
         for (int f = 0; f < 36; ++f) g.Run(Scene((f / 3) % 2 == 1));
       },
       0x774df492e8579ad0ull},
      {"roi",
       [](LtmGolden& g, TestRng& rng) {
         Frame frame(2400, 1080);
         for (int f = 0; f < 36; ++f) {
           // New content comes every fourth frame, with a region for contents 0, 2, 4, 6 and 8 and
           // none for the others. The frame lives outside the loop so that both last for four
           // frames.
           if (f % 4 == 0) {
             RandomTiles(frame, rng);
             if ((f / 4) % 2 == 0)
               RandomRoi(frame, rng);
             else
               frame.ClearRoi();
           }
           g.Run(frame);
         }
       },
       0x1709c4a90454654full},
      {"static",
       [](LtmGolden& g, TestRng&) {
         const Frame frame = Scene(false);
         for (int f = 0; f < 30; ++f) {
           if (f == 12) {
             ASSERT_EQ(SetValue(*g.gen, kLtmHistFilter, kHistFilterGlobal), 0);
           }
           if (f == 20) {
             // This mode is not switched back, so the stretches below run with both filters.
             ASSERT_EQ(SetValue(*g.gen, kLtmHistFilter, kHistFilterBoth), 0);
           }
           g.Run(frame);
         }
       },
       0x83f684cac96946bdull},
      {"phases",
       [](LtmGolden& g, TestRng&) {
         // 240 frames a second make four phases, so each scene's eight frames are two cycles.
         // Further down, 120 over a user rate of 30 makes four again, with one cycle to a scene.
         ASSERT_EQ(SetValue<uint32_t>(*g.gen, kLtmFrameRate, 240), 0);
         for (int f = 0; f < 24; ++f) g.Run(Scene((f / 8) % 2 == 1));
         ASSERT_EQ(SetValue<uint32_t>(*g.gen, kLtmFrameRate, 120), 0);
         ASSERT_EQ(SetValue<uint32_t>(*g.gen, kLtmUserFrameRate, 30), 0);
         for (int f = 0; f < 16; ++f) g.Run(Scene((f / 4) % 2 == 0));
         // The user rate stays at 30, which leaves two phases for the stretches below.
         ASSERT_EQ(SetValue<uint32_t>(*g.gen, kLtmFrameRate, 60), 0);
       },
       0x4b5495a0252a9da3ull},
      {"strength",
       [](LtmGolden& g, TestRng& rng) {
         const uint16_t strengths[] = {256, 128, 400, 0, 511, 300};
         const std::string modes[] = {"ui_protect_mode_1", "ui_protect_mode_2",
                                      "ui_protect_mode_0"};
         Frame frame(2400, 1080);
         for (int f = 0; f < 36; ++f) {
           // Six strengths meet three modes, so f / 6 runs from 0 to 5 and each mode is used
           // twice, with a different strength each time.
           if (f % 6 == 0) {
             SetStrength(*g.gen, strengths[f / 6]);
             ASSERT_EQ(SetValue<std::string>(*g.gen, kLtmRuntimeParameter, modes[(f / 6) % 3]), 0);
             RandomTiles(frame, rng);
           }
           g.Run(frame);
         }
       },
       0xcae62efffe2a2d75ull},
      {"portrait",
       [](LtmGolden& g, TestRng& rng) {
         ASSERT_EQ(SetValue<uint8_t>(*g.gen, kLtmLutBinAdaptivenessEnable, 0), 0);
         for (int f = 0; f < 30; ++f) {
           Frame frame(1080, 2400);
           RandomTiles(frame, rng);
           // The frame is new in each round, so odd frames have no region. Together with f % 3
           // below, six frames cover all four pairings of region and tile statistics.
           if (f % 2 == 0) RandomRoi(frame, rng);
           g.Run(frame, f % 3 == 0);
         }
       },
       0xc637be75c25e4375ull},
  };
  LtmGolden golden;
  // 300 is the sum of the stretches: 12 + 30 + 50 + 36 + 36 + 30 + 40 + 36 + 30. It has to follow
  // when a loop count changes.
  lutgen_test::CheckScript(golden, script, 300);
}

}  // namespace
}  // namespace ltm
