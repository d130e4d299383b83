#pragma once

// The frame of both generators' golden tests: a script of named stretches, each run
// on one generator and hashed over everything the generator hands out, checked
// against the hashes recorded before any change to the arithmetic. A failure prints
// every stretch's hash of the run.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/ltm/lutgen/common/lutgen_test_support.h"

namespace lutgen_test {

// Hashes frames and counts them, and those the generator refused.
class GoldenRecorder {
 public:
  void Frame(int ret, const LtmOutput& out, const uint8_t* vlut, size_t vlut_len) {
    hash_.Frame(ret, out, vlut, vlut_len);
    ++frames_;
    if (ret != 0) ++refused_;
  }
  // The hash of the frames since the last call.
  uint64_t Take() {
    const uint64_t h = hash_.value();
    hash_ = OutputHash();
    return h;
  }
  int frames() const { return frames_; }
  int refused() const { return refused_; }

 private:
  OutputHash hash_;
  int frames_ = 0;
  int refused_ = 0;
};

// G has a GoldenRecorder recorder.
template <typename G>
struct Stretch {
  const char* name;
  std::function<void(G&, TestRng&)> run;
  uint64_t golden;
};

// Runs the script on g: every stretch's hash as recorded, at least min_frames frames
// and none refused.
template <typename G, size_t kStretches>
void CheckScript(G& g, const Stretch<G> (&script)[kStretches], int min_frames) {
  TestRng rng(24);
  std::string actual;
  for (const Stretch<G>& s : script) {
    s.run(g, rng);
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << s.name;
    const uint64_t h = g.recorder.Take();
    char line[64];
    std::snprintf(line, sizeof line, "%s 0x%016" PRIx64 "\n", s.name, h);
    actual += line;
    EXPECT_EQ(h, s.golden) << "stretch " << s.name << " moved";
  }
  EXPECT_GE(g.recorder.frames(), min_frames);
  EXPECT_EQ(g.recorder.refused(), 0);
  if (::testing::Test::HasFailure()) std::printf("hashes of this run:\n%s", actual.c_str());
}

}  // namespace lutgen_test
