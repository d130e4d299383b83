// A fixed script of a few hundred varied frames through one DRE generator, each
// stretch hashed over everything the generator hands out (curves, colour correction,
// the output record). The hashes were taken from the generator as it stood before its
// loops were made faster: any change to the arithmetic, however small, shows up as
// the stretch whose hash moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/ltm/lutgen/common/golden_script.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace dre {
namespace {

using lutgen_test::TestRng;
using test::Frame;
using test::LevelFn;
using test::SetValue;

// Per tile a centre and a spread drawn once; pixel p falls around the centre by a
// fixed hash of (tile, pixel), so a tile holds noise of its own width.
LevelFn RandomScene(TestRng& rng) {
  struct Tile {
    int centre, spread;
  };
  std::array<Tile, kTiles> tiles{};
  for (auto& t : tiles)
    t = {static_cast<int>(rng.Below(256)),
         static_cast<int>(rng.Below(4) == 0 ? 0 : 1 + rng.Below(90))};
  const uint32_t salt = rng.Below(1u << 30);
  return [tiles, salt](int t, int p) {
    const Tile& tile = tiles[t];
    uint32_t x = (static_cast<uint32_t>(t) * 1024u + static_cast<uint32_t>(p)) ^ salt;
    x = (x ^ (x >> 16)) * 0x45D9F3Bu;
    x ^= x >> 16;
    const int offset = static_cast<int>(x % (2 * tile.spread + 1)) - tile.spread;
    return static_cast<uint8_t>(std::min(255, std::max(0, tile.centre + offset)));
  };
}

uint8_t Textured(int t, int p) { return static_cast<uint8_t>((t * 7 + p % 97) % 256); }
uint8_t Other(int t, int p) { return static_cast<uint8_t>(255 - (t * 5 + p % 61) % 200); }

LtmSwConfig Config(float sat_gain, LtmTable* table) {
  LtmSwConfig config{};
  config.dre_config.temporal_filter_step_size_one = 4;
  config.dre_config.temporal_filter_speed_table = table;
  config.dre_config.sat_gain = sat_gain;
  config.dre_config.different_scene_update_coeff = 300;
  config.dre_config.similar_scene_update_coeff = 100;
  return config;
}

struct DreGolden {
  DreGolden() { test::StartGenerator(gen); }
  void Run(const Frame& frame) {
    const test::Result r = test::Process(gen, frame);
    recorder.Frame(r.ret, r.out, r.vlut.data(), r.vlut.size());
  }
  DreLutGen gen;
  lutgen_test::GoldenRecorder recorder;
};

TEST(DreGolden, EveryOutputOfAFixedScriptIsUnchanged) {
  const lutgen_test::Stretch<DreGolden> script[] = {
      {"flat",
       [](DreGolden& g, TestRng&) {
         const Frame frame([](int, int) { return uint8_t{128}; });
         for (int f = 0; f < 10; ++f) g.Run(frame);
         const Frame even(test::Ramp(0, 255));
         for (int f = 0; f < 6; ++f) g.Run(even);
       },
       0x101a14df57693d65ull},
      {"ramps",
       [](DreGolden& g, TestRng&) {
         for (int f = 0; f < 30; ++f) {
           const int lo = (f * 7) % 200;
           g.Run(Frame(test::Ramp(lo, lo + 10 + f), 40u * static_cast<uint32_t>(f)));
         }
       },
       0xf6a5e59f191eef4dull},
      {"random",
       [](DreGolden& g, TestRng& rng) {
         for (int f = 0; f < 50; ++f) {
           // Draws in separate statements: the order of a call's arguments is the
           // compiler's choice, and the script must be the same with every compiler.
           const uint32_t diff = rng.Below(600);
           g.Run(Frame(RandomScene(rng), diff));
         }
       },
       0x09d64ec0e50e46faull},
      {"cuts",
       [](DreGolden& g, TestRng&) {
         const Frame x(Textured, 300), y(Other, 200);
         for (int f = 0; f < 36; ++f) g.Run((f / 3) % 2 == 0 ? x : y);
       },
       0x753c3b6c38c93889ull},
      {"roi",
       [](DreGolden& g, TestRng& rng) {
         for (int f = 0; f < 36; f += 4) {
           Frame frame(RandomScene(rng), 200);
           if ((f / 4) % 2 == 0) {
             const uint32_t x = rng.Below(test::kWidth), y = rng.Below(test::kHeight);
             const uint32_t h = 1 + rng.Below(test::kHeight - y);
             const uint32_t w = 1 + rng.Below(test::kWidth - x);
             frame.SetRoi(x, y, w, h);
           }
           for (int k = 0; k < 4; ++k) g.Run(frame);
         }
       },
       0x8035f1fbccd8b7abull},
      {"static",
       [](DreGolden& g, TestRng&) {
         const Frame frame(Textured, 250);
         for (int f = 0; f < 30; ++f) g.Run(frame);
       },
       0x12e8456236309edcull},
      {"lux",
       [](DreGolden& g, TestRng& rng) {
         const uint64_t ratios[] = {256, 384, 512, 300, 64, 256};
         for (int f = 0; f < 36; ++f) {
           if (f % 6 == 0) {
             ASSERT_EQ(SetValue(g.gen, kLtmTmRatio, ratios[f / 6]), 0);
           }
           if (f % 6 == 3) {
             ASSERT_EQ(SetValue(g.gen, kLtmAlpha, uint64_t{64 + rng.Below(400)}), 0);
           }
           g.Run(Frame(f < 18 ? Textured : Other, 150));
         }
       },
       0x3dbfccfc2cf50069ull},
      {"config",
       [](DreGolden& g, TestRng& rng) {
         LtmTable table{{0, 2}, {128, 6}, {255, 12}};
         const float gains[] = {1.5f, 0.5f, 2.0f, 1.0f};
         for (int f = 0; f < 24; ++f) {
           if (f % 6 == 0) {
             ASSERT_EQ(SetValue(g.gen, kLtmSwConfig, Config(gains[f / 6], &table)), 0);
             ASSERT_EQ(SetValue(g.gen, kGammaTransfer, f % 12 == 0 ? kLtmGamma22 : kLtmGammaSrgb),
                       0);
           }
           g.Run(Frame(RandomScene(rng), 100));
         }
       },
       0xeea9937cd564487dull},
      {"phases",
       [](DreGolden& g, TestRng&) {
         ASSERT_EQ(SetValue(g.gen, kLtmFrameRate, uint32_t{120}), 0);
         ASSERT_EQ(SetValue(g.gen, kLtmUserFrameRate, uint32_t{30}), 0);
         const Frame x(Textured, 300), y(Other, 200);
         for (int f = 0; f < 32; ++f) g.Run((f / 4) % 2 == 0 ? x : y);
         ASSERT_EQ(SetValue(g.gen, kLtmFrameRate, uint32_t{60}), 0);
         ASSERT_EQ(SetValue(g.gen, kLtmUserFrameRate, uint32_t{60}), 0);
         for (int f = 0; f < 12; ++f) g.Run(f % 2 == 0 ? x : y);
       },
       0xceb2100038a84f07ull},
  };
  DreGolden golden;
  lutgen_test::CheckScript(golden, script, 300);
}

}  // namespace
}  // namespace dre
