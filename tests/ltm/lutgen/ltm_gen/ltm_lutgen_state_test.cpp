// The state machine around the real LTM generator: what each request does from each
// state, with the generator's own handlers and convergence behind it.

#include <gtest/gtest.h>

#include <string>

#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using test::Frame;
using test::Output;
using test::RunFrame;
using test::SetEmpty;
using test::SetValue;

class LtmGenStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gen.Init();
    frame.SetAll(test::Smooth(90, 30));
  }
  int Frames(int n) {
    int ret = 0;
    for (int i = 0; i < n && ret == 0; ++i) {
      Output out;
      ret = RunFrame(gen, *frame.Build(), &out);
      last_converged = out.out->converged;
      last_applied = out.out->needs_apply;
    }
    return ret;
  }
  LtmLutGen gen;
  LtmLutGenTestPeer peer{gen};
  Frame frame{800, 400};
  uint8_t last_converged = 0;
  uint8_t last_applied = 0;
};

TEST_F(LtmGenStateTest, OnResetsThePipelineAndFramesConverge) {
  ASSERT_EQ(Frames(1), 0);
  EXPECT_EQ(last_converged, 1);  // Off: converged, nothing generated
  EXPECT_EQ(last_applied, 0);
  ASSERT_EQ(SetEmpty(gen, kLtmOn), 0);
  EXPECT_EQ(peer.scene_class(), 3u);
  ASSERT_EQ(Frames(1), 0);
  EXPECT_EQ(last_converged, 0);
  EXPECT_EQ(last_applied, 1);
  ASSERT_EQ(Frames(1), 0);
  EXPECT_EQ(last_converged, 1);
  EXPECT_EQ(peer.state(), "LtmConvergedState");
  // Dropped in Converged, no reset.
  EXPECT_EQ(SetEmpty(gen, kLtmOn), 0);
  EXPECT_NE(peer.scene_class(), 3u);
  EXPECT_EQ(SetEmpty(gen, kLtmResume), -EOPNOTSUPP);
}

TEST_F(LtmGenStateTest, SettingsInConvergedReturnToConverging) {
  ASSERT_EQ(SetEmpty(gen, kLtmOn), 0);
  ASSERT_EQ(Frames(2), 0);
  ASSERT_EQ(last_converged, 1);
  // The same mode again changes nothing; a new one restarts the curves.
  EXPECT_EQ(SetValue(gen, kLtmHistFilter, kHistFilterOff), 0);
  EXPECT_TRUE(peer.converged());
  EXPECT_EQ(SetValue(gen, kLtmHistFilter, kHistFilterLocal), 0);
  EXPECT_EQ(peer.state(), "LtmConvergingState");
  // Converging now: kLtmOn is applied (its handler is empty), not dropped.
  EXPECT_EQ(SetEmpty(gen, kLtmOn), 0);
  ASSERT_EQ(Frames(3), 0);
  EXPECT_EQ(last_converged, 1);
}

TEST_F(LtmGenStateTest, OffPendingFadesThenTurnsOff) {
  ASSERT_EQ(SetEmpty(gen, kLtmOn), 0);
  ASSERT_EQ(Frames(2), 0);
  ASSERT_EQ(SetEmpty(gen, kLtmOff), 0);
  EXPECT_EQ(SetValue(gen, kLtmHistFilter, kHistFilterBoth), -EOPNOTSUPP);
  EXPECT_EQ(SetEmpty(gen, kLtmOff), 0);           // dropped
  EXPECT_EQ(peer.state(), "LtmOffPendingState");  // on until a frame settles
  ASSERT_EQ(Frames(1), 0);
  EXPECT_EQ(last_converged, 1);
  EXPECT_EQ(peer.state(), "LtmOffState");
}

TEST_F(LtmGenStateTest, SuspendAndResume) {
  ASSERT_EQ(SetEmpty(gen, kLtmSuspend), 0);  // dropped in Off, does not start
  EXPECT_EQ(peer.state(), "LtmOffState");
  ASSERT_EQ(SetEmpty(gen, kLtmOn), 0);
  ASSERT_EQ(Frames(2), 0);
  ASSERT_EQ(SetEmpty(gen, kLtmSuspend), 0);
  EXPECT_EQ(peer.state(), "LtmSuspendState");
  EXPECT_EQ(Frames(1), -EOPNOTSUPP);
  ASSERT_EQ(SetEmpty(gen, kLtmResume), 0);
  EXPECT_EQ(peer.scene_class(), 3u);  // pipeline reset
  ASSERT_EQ(Frames(1), 0);
  EXPECT_EQ(last_applied, 1);
  ASSERT_EQ(SetEmpty(gen, kLtmSuspend), 0);
  ASSERT_EQ(SetEmpty(gen, kLtmOff), 0);
  EXPECT_EQ(peer.state(), "LtmOffState");
  EXPECT_EQ(Frames(1), 0);
  EXPECT_EQ(last_applied, 0);
}

}  // namespace
}  // namespace ltm
