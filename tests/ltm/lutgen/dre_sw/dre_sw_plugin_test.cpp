// The DRE software control with the stand-in calibration plug-in on its library
// path: nits follow the stand-in's power law (500 nits at level 255, gamma 2.2).

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "log_capture.h"
#include "tests/ltm/lutgen/dre_sw/dre_sw_test_util.h"

namespace dre_sw_test {
namespace {

double ModelNits(double level, double max_level = 255.0) {
  return 500.0 * std::pow(level / max_level, 2.2);
}

// Sets one variable of the stand-in for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class DreSwPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto generator = std::make_unique<FakeGenerator>();
    gen_ = generator.get();
    control_ = std::make_unique<DreSwInterfaceImp>(std::move(generator), "panel_a");
  }

  LogCapture logs_;
  FakeGenerator* gen_ = nullptr;
  std::unique_ptr<DreSwInterfaceImp> control_;
  DreConfig config_;
};

TEST_F(DreSwPluginTest, LoadsThePluginAndAnswersItsQueries) {
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_FALSE(logs_.Contains("failed to load"));
  EXPECT_EQ(Runtime(*control_, "bl_gamma"), "2.200000");
  EXPECT_EQ(Runtime(*control_, "pcc_thresh"), "0.900000");
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 0), 0.0);
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 100), ModelNits(100));
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 255), 500.0);
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 300), 500.0);  // clamped to the panel's 255
  EXPECT_EQ(NitsToBl(*control_, 5000.0), 255u);
}

TEST_F(DreSwPluginTest, RoundTripsEveryLevel) {
  ASSERT_EQ(control_->Init(), 0);
  for (uint32_t level = 0; level <= 255; ++level) {
    const double nits = BlToNits(*control_, level);
    EXPECT_NEAR(NitsToBl(*control_, nits), level, 1) << level;
  }
}

TEST_F(DreSwPluginTest, RoundTripsEveryLevelOfAWiderPanel) {
  ScopedEnv levels("TORVANE_MAX_LEVEL", "1023");
  ASSERT_EQ(control_->Init(), 0);
  ASSERT_EQ(SetU64(*control_, kLtmMaxPanelBackLight, 1023), 0);
  for (uint32_t level = 0; level <= 1023; ++level) {
    const double nits = BlToNits(*control_, level);
    EXPECT_DOUBLE_EQ(nits, ModelNits(level, 1023.0)) << level;
    EXPECT_NEAR(NitsToBl(*control_, nits), level, 1) << level;
  }
}

// Backlight 100 (63.9 nits, limit 2002) and 50 lux with a boost of 128: the panel
// is to show 63.9 * ratio / 256 nits, which the model gives at level
// round(100 * (ratio / 256)^(1 / 2.2)); the scale is that level over 100.
TEST_F(DreSwPluginTest, BacklightScaleFollowsTheModel) {
  ASSERT_EQ(control_->Init(), 0);
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  for (int frame = 0; frame < 28; ++frame) {
    LtmOutput out;
    ASSERT_EQ(RunFrame(*control_, &out), 0);
    const int ratio = std::min(256 + 5 * frame, 384);
    const double level = std::round(100.0 * std::pow(ratio / 256.0, 1.0 / 2.2));
    EXPECT_EQ(out.backlight_scale, static_cast<uint64_t>(level) * 1024 / 100) << frame;
  }
  // The neutral ratio keeps the backlight; the full boost lifts it to level 120.
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "1228");
}

TEST_F(DreSwPluginTest, NeutralRatioKeepsEveryBacklight) {
  ASSERT_EQ(control_->Init(), 0);
  config_.boost = {{0, 0}, {100, 0}};
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  for (uint64_t level = 1; level <= 255; level += 7) {
    ASSERT_EQ(SetU64(*control_, kLtmBackLight, level), 0);
    LtmOutput out;
    ASSERT_EQ(RunFrame(*control_, &out), 0);
    EXPECT_EQ(out.backlight_scale, 1024u) << level;
  }
}

// Whatever the plug-in fails at, the control goes on with its tables.
TEST_F(DreSwPluginTest, FallsBackToTheTablesWhenThePluginFails) {
  struct Case {
    const char* fault;
    const char* line;
    const char* gamma;
  };
  const Case cases[] = {
      {"create", "failed to create backlight to nits interface", "error -19"},
      {"init", "failed to intialize backlight nits module, ret -19", "error -19"},
      {"query", "", "error -5"},
      {"convert", "", "2.200000"},
  };
  for (const Case& c : cases) {
    ScopedEnv fault("TORVANE_FAIL", c.fault);
    auto generator = std::make_unique<FakeGenerator>();
    DreSwInterfaceImp control(std::move(generator), "panel_a");
    logs_.Clear();
    ASSERT_EQ(control.Init(), 0) << c.fault;
    if (*c.line != '\0') {
      EXPECT_TRUE(logs_.Contains(c.line)) << c.fault;
    }
    EXPECT_EQ(Runtime(control, "bl_gamma"), c.gamma) << c.fault;
    const bool tables = std::string(c.fault) != "query";
    EXPECT_DOUBLE_EQ(BlToNits(control, 100), tables ? 100.0 : ModelNits(100)) << c.fault;
    const uint32_t model_level =
        static_cast<uint32_t>(std::lround(255.0 * std::pow(100.0 / 500.0, 1.0 / 2.2)));
    EXPECT_EQ(NitsToBl(control, 100.0), tables ? 100u : model_level) << c.fault;
  }
  EXPECT_TRUE(logs_.Contains("get parameter for kBLBackLightToNitsValue ret -5"));
  EXPECT_TRUE(logs_.Contains("get parameter for kBLNitsToBackLightValue ret -5"));
}

// Nits that are not a number count as no answer: the table's value is used.
TEST_F(DreSwPluginTest, IgnoresNitsFromThePluginThatAreNotFinite) {
  ScopedEnv fault("TORVANE_FAIL", "nan");
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 100), 100.0);
  EXPECT_TRUE(logs_.Contains("invalid nits value"));
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  LtmOutput out;
  for (int i = 0; i < 28; ++i) ASSERT_EQ(RunFrame(*control_, &out), 0);
  // Table nits 150 at ratio 384; the plug-in's nits-to-backlight model gives level
  // round(255 * (150 / 500)^(1 / 2.2)) = round(147.7) = 148.
  EXPECT_EQ(out.backlight_scale, 148u * 1024 / 100);
}

TEST_F(DreSwPluginTest, RefusesNitsThatAreNotFinite) {
  ASSERT_EQ(control_->Init(), 0);
  int ret = 0;
  NitsToBl(*control_, std::numeric_limits<double>::quiet_NaN(), &ret);
  EXPECT_EQ(ret, -EINVAL);
  NitsToBl(*control_, std::numeric_limits<double>::infinity(), &ret);
  EXPECT_EQ(ret, -EINVAL);
}

// The calibration object belongs to the plug-in's code: it must be gone before the
// library closes, also when nobody called DeInit.
TEST_F(DreSwPluginTest, DestroyedWithoutDeInitWhileHoldingThePlugin) {
  ASSERT_EQ(control_->Init(), 0);
  ASSERT_EQ(Runtime(*control_, "bl_gamma"), "2.200000");
  control_.reset();
  auto again = std::make_unique<DreSwInterfaceImp>(std::make_unique<FakeGenerator>(), "panel_a");
  ASSERT_EQ(again->Init(), 0);
  EXPECT_EQ(Runtime(*again, "bl_gamma"), "2.200000");
}

TEST_F(DreSwPluginTest, DeInitReleasesAndInitLoadsAgain) {
  ASSERT_EQ(control_->Init(), 0);
  ASSERT_EQ(control_->DeInit(), 0);
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_EQ(Runtime(*control_, "pcc_thresh"), "0.900000");
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 100), ModelNits(100));
}

}  // namespace
}  // namespace dre_sw_test
