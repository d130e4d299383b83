// The DRE software control's life cycle, dispatch, configuration and queries, over a
// generator stand-in and without the calibration plug-in.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "log_capture.h"
#include "tests/ltm/lutgen/dre_sw/dre_sw_test_util.h"

namespace dre_sw_test {
namespace {

// Drives the DRE software control through its public calls, with a FakeGenerator in place of the
// real one, so the tests can choose what the generator answers and count what reaches it. SetUp
// hands the generator to the control and keeps a plain pointer, which is valid only while control_
// lives. Start brings the control from Off to Converging, which takes Init, a configuration and a
// turn-on. The tests then follow each request: whether the control refuses it, answers it or
// forwards it, and how its state, tables and settings stand afterwards.
class DreSwControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto generator = std::make_unique<FakeGenerator>();
    gen_ = generator.get();
    control_ = std::make_unique<DreSwInterfaceImp>(std::move(generator), "panel_a");
  }

  // Off to Converging: the configuration and the turn-on.
  void Start() {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(control_->Init(), 0);
    ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
    ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  }

  LogCapture logs_;
  FakeGenerator* gen_ = nullptr;
  std::unique_ptr<DreSwInterfaceImp> control_;
  DreConfig config_;
};

TEST_F(DreSwControlTest, RefusesEverythingBeforeInitAndAfterDeInit) {
  Held<bool> flag;
  Frame frame;
  EXPECT_EQ(SetU64(*control_, kLtmBackLight, 10), -EINVAL);
  EXPECT_EQ(control_->GetParameter(kLtmConverged, &flag.payload), -EINVAL);
  EXPECT_EQ(control_->ProcessOps(kLtmProcessBlToNits, frame.input.payload, &frame.output.payload),
            -EINVAL);
  EXPECT_TRUE(logs_.Contains("DreSwInterfaceImp::SetParameter():"));
  EXPECT_TRUE(logs_.Contains("Invalid init_done_ 0"));

  ASSERT_EQ(control_->Init(), 0);
  // Once initialised, a missing payload is the reason for refusal: null is caught for queries and
  // for operation outputs alike.
  EXPECT_EQ(control_->GetParameter(kLtmAlsControl, nullptr), -EINVAL);
  EXPECT_EQ(control_->ProcessOps(kLtmProcessHist, frame.input.payload, nullptr), -EINVAL);
  EXPECT_EQ(control_->DeInit(), 0);
  EXPECT_EQ(gen_->deinit_calls, 1);
  EXPECT_EQ(SetU64(*control_, kLtmBackLight, 10), -EINVAL);
  EXPECT_EQ(control_->GetParameter(kLtmAlsControl, &flag.payload), -EINVAL);
}

TEST_F(DreSwControlTest, InitOnceWithAGeneratorAndNoPlugin) {
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_EQ(gen_->init_calls, 1);
  // A missing plug-in library is logged and does not fail Init; the control runs without it.
  EXPECT_TRUE(logs_.Contains("failed to load libtorvane.so"));
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmOffState");
  // The second Init stops before it reaches the generator, whose count stays at 1.
  EXPECT_EQ(control_->Init(), -EALREADY);
  EXPECT_EQ(gen_->init_calls, 1);

  // Without a generator Init fails, while DeInit still returns 0 on a control that was never
  // initialised.
  DreSwInterfaceImp empty(nullptr);
  EXPECT_EQ(empty.Init(), -EINVAL);
  EXPECT_TRUE(logs_.Contains("invalid init_done_ 0, ltm_lut_gen_"));
  EXPECT_EQ(empty.DeInit(), 0);

  // A later Init builds everything again, with each default row once.
  ASSERT_EQ(control_->DeInit(), 0);
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "1024");
  LtmTable boost;
  DreConfig read;
  read.record.value->dre_config.als_to_boost_strength_table = &boost;
  ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &read.record.payload), 0);
  // Four rows, not eight: a second Init that appended its defaults to the old ones would show up
  // here.
  EXPECT_EQ(boost, (LtmTable{{0, 1}, {500, 1}, {1000, 0}, {30000, 0}}));
}

TEST_F(DreSwControlTest, GeneratorInitFailureFailsInit) {
  gen_->init_ret = -ENOMEM;
  EXPECT_EQ(control_->Init(), -ENOMEM);
  EXPECT_TRUE(logs_.Contains("ltm_lut_gen_ init failed, ret -12"));
  // After the failed Init the control still counts as uninitialised, and nothing stops a later
  // attempt from succeeding.
  EXPECT_EQ(SetEmpty(*control_, kLtmOn), -EINVAL);
  gen_->init_ret = 0;
  EXPECT_EQ(control_->Init(), 0);
}

TEST_F(DreSwControlTest, DispatchRefusesWhatThisControlLacks) {
  ASSERT_EQ(control_->Init(), 0);
  Frame frame;
  // An operation outside the supported set gives -EOPNOTSUPP, whereas a parameter the control does
  // not take gives -EINVAL.
  EXPECT_EQ(
      control_->ProcessOps(static_cast<LtmSwOps>(3), frame.input.payload, &frame.output.payload),
      -EOPNOTSUPP);
  EXPECT_TRUE(logs_.Contains("processops not supported 3"));
  EXPECT_EQ(SetEmpty(*control_, kLtmManualOn), -EINVAL);  // never enters Manual
  EXPECT_EQ(SetEmpty(*control_, kLtmHistFilter), -EINVAL);
  Held<std::string> key("x");
  EXPECT_EQ(control_->SetParameter(kLtmRuntimeParameter, key.payload), -EINVAL);
  // A known operation in the wrong state is also -EOPNOTSUPP, and the frame never reaches the
  // generator.
  EXPECT_EQ(RunFrame(*control_), -EOPNOTSUPP);  // no frames while Off
  EXPECT_EQ(gen_->frames, 0);
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmOffState");
}

TEST_F(DreSwControlTest, StartsOnConfigurationAndTurnOnInEitherOrder) {
  ASSERT_EQ(control_->Init(), 0);
  // The turn-on succeeds but the state stays Off until a configuration is present; the
  // configuration then completes the start by itself.
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmOffState");
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmConvergingState");
  // Exactly one turn-on reaches the generator over both steps, so completing the start does not
  // send it twice.
  EXPECT_EQ(gen_->CountSet(kLtmOn), 1u);
  EXPECT_EQ(gen_->CountSet(kLtmSwConfig), 1u);
}

TEST_F(DreSwControlTest, RuntimeKeysAfterInit) {
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "1024");
  EXPECT_EQ(Runtime(*control_, "converge"), "false");
  EXPECT_EQ(Runtime(*control_, "alpha"), "0");
  EXPECT_EQ(Runtime(*control_, "gamma"), "error -22");
  EXPECT_TRUE(logs_.Contains("Invalid str gamma"));
  // The calibration keys need the plug-in; without it they are an error, not a crash.
  EXPECT_EQ(Runtime(*control_, "pcc_thresh"), "error -19");
  EXPECT_EQ(Runtime(*control_, "bl_gamma"), "error -19");

  gen_->runtime_ret = 0;  // the generator knows the key: its answer stands
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "bl_scale");
  // An error such as -EIO is passed on as it is (-5), without falling back to the control's own
  // value.
  gen_->runtime_ret = -EIO;
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "error -5");
  Held<uint32_t> wrong;
  EXPECT_EQ(control_->GetParameter(kLtmRuntimeResult, &wrong.payload), -EINVAL);
}

TEST_F(DreSwControlTest, SwInfoNamesTheControlWhateverTheGenerator) {
  ASSERT_EQ(control_->Init(), 0);
  gen_->get_ret[kLtmSwInfo] = -EIO;
  Held<LtmSwInfo> info;
  EXPECT_EQ(control_->GetParameter(kLtmSwInfo, &info.payload), -EIO);
  // The record is filled even though the query returns the generator's error, so a caller still
  // learns which control it is talking to.
  EXPECT_EQ(info.value->name, "ZX-DRE");
  EXPECT_EQ(info.value->sw_control, 1u);
  EXPECT_EQ(info.value->reserved, 0u);
}

TEST_F(DreSwControlTest, ConfigurationRoundTrips) {
  ASSERT_EQ(control_->Init(), 0);
  LtmTable defaults;
  DreConfig read;
  // The read writes its rows through this pointer, so aiming it at a local vector keeps the result
  // apart from the rows DreConfig brings along.
  read.record.value->dre_config.als_to_boost_strength_table = &defaults;
  ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &read.record.payload), 0);
  EXPECT_EQ(defaults, (LtmTable{{0, 1}, {500, 1}, {1000, 0}, {30000, 0}}));

  // A negative offset is used on purpose: widened without its sign, it would read back as a large
  // positive number.
  config_.record.value->dre_config.als_offset = -7;
  config_.record.value->dre_config.tm_ratio_step_size = 9;
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  DreConfig after;
  LtmTable boost;
  after.record.value->dre_config.als_to_boost_strength_table = &boost;
  ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &after.record.payload), 0);
  EXPECT_EQ(boost, config_.boost);
  EXPECT_EQ(after.record.value->dre_config.als_offset, -7);  // sign-extended
  EXPECT_EQ(after.record.value->dre_config.tm_ratio_step_size, 9);
  EXPECT_EQ(after.record.value->dre_config.tm_ratio_max_frame_conv, 60);
  EXPECT_FLOAT_EQ(after.record.value->dre_config.als_ratio_thres, 1.2f);
}

// What the generator would refuse is refused here first, in Off and in Suspend
// alike, before anything changes or the generator is asked.
TEST_F(DreSwControlTest, RefusesConfigurationsTheGeneratorWouldRefuse) {
  Start();
  // Suspended is the harder case: the control has to check the record by itself, since the
  // generator takes none in this state.
  ASSERT_EQ(SetEmpty(*control_, kLtmSuspend), 0);
  ASSERT_EQ(SwStateName(*control_, logs_), "LtmSuspendState");
  struct Case {
    const char* what;
    // Spoils one thing in an otherwise valid record. The lambdas capture nothing, which is what
    // lets them convert to this plain function pointer.
    void (*spoil)(DreConfig*);
  };
  const Case cases[] = {
      {"speed table pointer",
       [](DreConfig* c) { c->record.value->dre_config.temporal_filter_speed_table = nullptr; }},
      {"boost table pointer",
       [](DreConfig* c) { c->record.value->dre_config.als_to_boost_strength_table = nullptr; }},
      {"step size one",
       [](DreConfig* c) { c->record.value->dre_config.temporal_filter_step_size_one = 0; }},
      {"empty speed table", [](DreConfig* c) { c->speed.clear(); }},
      {"decreasing speed table",
       [](DreConfig* c) {
         c->speed = {{0, 1}, {50, 2}, {30, 4}};
       }},
      {"negative saturation gain",
       [](DreConfig* c) { c->record.value->dre_config.sat_gain = -0.5f; }},
  };
  for (const Case& c : cases) {
    DreConfig bad;
    // These rows differ from the stored ones, so a control that saved the boost table before
    // finishing its checks would be caught by the last comparison.
    bad.boost = {{0, 200}, {100, 0}};
    c.spoil(&bad);
    // Start has already forwarded one configuration, so the count is compared with its value just
    // before the call rather than with zero.
    const size_t forwarded = gen_->CountSet(kLtmSwConfig);
    EXPECT_EQ(control_->SetParameter(kLtmSwConfig, bad.record.payload), -EINVAL) << c.what;
    EXPECT_EQ(gen_->CountSet(kLtmSwConfig), forwarded) << c.what;
  }
  EXPECT_TRUE(logs_.Contains("Invalid dre_sw_config"));
  LtmTable boost;
  DreConfig read;
  read.record.value->dre_config.als_to_boost_strength_table = &boost;
  ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &read.record.payload), 0);
  EXPECT_EQ(boost, config_.boost);
}

// A record the generator refuses (it takes none while suspended) leaves this control
// as it was too.
TEST_F(DreSwControlTest, KeepsItsConfigurationWhenTheGeneratorRefuses) {
  ASSERT_EQ(control_->Init(), 0);
  gen_->set_ret[kLtmSwConfig] = -EOPNOTSUPP;
  // The control commits its own copy only after the generator has accepted the record; otherwise
  // the two would run on different settings. The refusal code comes back unchanged.
  EXPECT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), -EOPNOTSUPP);
  LtmTable boost;
  DreConfig read;
  read.record.value->dre_config.als_to_boost_strength_table = &boost;
  ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &read.record.payload), 0);
  EXPECT_EQ(boost, (LtmTable{{0, 1}, {500, 1}, {1000, 0}, {30000, 0}}));
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmOffState");
}

TEST_F(DreSwControlTest, MaxPanelBacklightRescalesTheTables) {
  ASSERT_EQ(control_->Init(), 0);
  EXPECT_EQ(SetU64(*control_, kLtmMaxPanelBackLight, 255), 0);
  // With a maximum of 255 the table is one to one, level 100 giving 100 nits. With 1023 the same
  // nits range is spread over more levels.
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 100), 100.0);
  ASSERT_EQ(SetU64(*control_, kLtmMaxPanelBackLight, 1023), 0);
  // (0, 0), (512, 128), (1023, 255) and its inverse.
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 512), 128.0);
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 1023), 255.0);
  EXPECT_EQ(NitsToBl(*control_, 128.0), 512u);
  EXPECT_EQ(NitsToBl(*control_, 255.0), 1023u);
  EXPECT_EQ(SetU64(*control_, kLtmMaxPanelBackLight, 1023), 0);  // the same: nothing moves
  EXPECT_EQ(NitsToBl(*control_, 128.0), 512u);
  // 2147483648 is INT32_MAX + 1. It is refused before the tables are touched, so level 1023 still
  // maps to 255 nits afterwards.
  EXPECT_EQ(SetU64(*control_, kLtmMaxPanelBackLight, 2147483648u), -EINVAL);
  EXPECT_TRUE(logs_.Contains("BL exceeds INT32_MAX, 2147483648"));
  EXPECT_DOUBLE_EQ(BlToNits(*control_, 1023), 255.0);
}

TEST_F(DreSwControlTest, FrameRatesGoToTheGeneratorFirst) {
  ASSERT_EQ(control_->Init(), 0);
  gen_->set_ret[kLtmFrameRate] = -EINVAL;
  EXPECT_EQ(SetU32(*control_, kLtmFrameRate, 500), -EINVAL);
  EXPECT_TRUE(logs_.Contains("Failed to set kLtmFrameRate ret -22"));
  gen_->set_ret.erase(kLtmFrameRate);
  EXPECT_EQ(SetU64(*control_, kLtmFrameRate, 120), -EINVAL);  // not one u32
  EXPECT_EQ(SetU32(*control_, kLtmFrameRate, 120), 0);
  EXPECT_EQ(SetU32(*control_, kLtmUserFrameRate, 60), 0);
  // Three calls, three forwards: the rejected 500, the 64-bit record and the accepted 120 all
  // reached the generator.
  EXPECT_EQ(gen_->CountSet(kLtmFrameRate), 3u);
  EXPECT_EQ(gen_->CountSet(kLtmUserFrameRate), 1u);
}

TEST_F(DreSwControlTest, ForwardsSwitchingAndSettings) {
  Start();
  Held<uint64_t> mask(0x1ff);
  Held<uint32_t> gamma(kLtmGammaSrgb);
  EXPECT_EQ(control_->SetParameter(kLtmLutLogLevel, mask.payload), 0);
  EXPECT_EQ(control_->SetParameter(kGammaTransfer, gamma.payload), 0);
  // For the gamma transfer the generator's refusal reaches the caller.
  gen_->set_ret[kGammaTransfer] = -EINVAL;
  EXPECT_EQ(control_->SetParameter(kGammaTransfer, gamma.payload), -EINVAL);
  // For a suspend a generator failure of -EIO is reported as -EINVAL, and the state does not move:
  // the control changes state only when the generator has followed.
  gen_->set_ret[kLtmSuspend] = -EIO;
  EXPECT_EQ(SetEmpty(*control_, kLtmSuspend), -EINVAL);
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmConvergingState");
  gen_->set_ret.erase(kLtmSuspend);
  EXPECT_EQ(SetEmpty(*control_, kLtmSuspend), 0);
  EXPECT_EQ(SetEmpty(*control_, kLtmResume), 0);
  EXPECT_EQ(SwStateName(*control_, logs_), "LtmConvergingState");
  EXPECT_EQ(gen_->CountSet(kLtmLutLogLevel), 1u);
  // Two, because the refused suspend was forwarded as well.
  EXPECT_EQ(gen_->CountSet(kLtmSuspend), 2u);
  EXPECT_EQ(gen_->CountSet(kLtmResume), 1u);
}

TEST_F(DreSwControlTest, AlgorithmIsOnAsksTheGeneratorOnlyWhenOff) {
  ASSERT_EQ(control_->Init(), 0);
  // While Off the answer is the generator's, including its error code.
  gen_->algorithm_on = false;
  EXPECT_FALSE(GetBool(*control_, kLtmAlgorithmIsOn));
  gen_->get_ret[kLtmAlgorithmIsOn] = -EIO;
  int ret = 0;
  GetBool(*control_, kLtmAlgorithmIsOn, &ret);
  EXPECT_EQ(ret, -EIO);
  ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  const size_t asked = gen_->get_ids.size();
  EXPECT_TRUE(GetBool(*control_, kLtmAlgorithmIsOn, &ret));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(gen_->get_ids.size(), asked);
}

TEST_F(DreSwControlTest, ConvergedOnlyOnceTheRatioHasArrived) {
  config_.boost = {{0, 1}, {500, 1}, {1000, 0}, {30000, 0}};
  Start();
  // A reading of 50 lies between the rows at 0 and 500, both with strength 1, so the boost is at
  // full strength.
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  // The generator claims convergence from the start, so the false answers below can come only from
  // the control's own ratio.
  gen_->converged = true;
  int ret = -1;
  // Ratio 0, then 256, then 257 = the target; the third frame finds it there.
  for (int frame = 0; frame < 3; ++frame) {
    // Asked before each frame is run, so the third pass still sees false: the ratio has reached
    // its target by then, but no frame has yet found it there.
    EXPECT_FALSE(GetBool(*control_, kLtmConverged, &ret)) << frame;
    EXPECT_EQ(ret, 0);
    ASSERT_EQ(RunFrame(*control_), 0);
  }
  const size_t asked = gen_->get_ids.size();
  EXPECT_TRUE(GetBool(*control_, kLtmConverged, &ret));
  // With the ratio settled, the generator has the last word and is asked exactly once.
  EXPECT_EQ(gen_->get_ids.size(), asked + 1);
  gen_->get_ret[kLtmConverged] = -EIO;
  GetBool(*control_, kLtmConverged, &ret);
  // A generator error on this query is turned into -EINVAL, unlike the on/off query, which passes
  // -EIO through.
  EXPECT_EQ(ret, -EINVAL);
}

// Every handler refuses a record of another size or count, and nothing changes.
TEST_F(DreSwControlTest, RefusesPayloadsOfTheWrongShape) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 70), 0);
  Held<uint32_t> narrow(5);
  Held<uint64_t> twice(5);
  // The data is still one valid u64; only the count is wrong. This reaches a different check from
  // the narrow record, as the two log lines below show: ret -22 with count 0 for the size, ret 0
  // with count 2 for the number of elements.
  twice.payload.array_size = 2;
  const LtmSwParams setters[] = {kLtmAlsControl, kLtmBackLight, kLtmMaxPanelBackLight, kLtmSwConfig,
                                 kLtmUserMode};
  for (LtmSwParams id : setters) {
    EXPECT_EQ(control_->SetParameter(id, narrow.payload), -EINVAL) << id;
    EXPECT_EQ(control_->SetParameter(id, twice.payload), -EINVAL) << id;
  }
  const LtmSwParams getters[] = {kLtmSwInfo,       kLtmSwConfig,      kLtmAlsControl,
                                 kLtmConverged,    kLtmRuntimeResult, kLtmAlgorithmIsOn,
                                 kLtmAlsRatioValid};
  // A 16-bit value is not what any of these queries return, so one record serves for all of them.
  Held<uint16_t> wrong;
  for (LtmSwParams id : getters) {
    EXPECT_EQ(control_->GetParameter(id, &wrong.payload), -EINVAL) << id;
  }
  EXPECT_TRUE(logs_.Contains("Failed to get payload, ret -22, array_size 0, als_in"));
  EXPECT_TRUE(logs_.Contains("Failed to get payload, ret 0, array_size 2, als_in"));
  Held<uint64_t> lux;
  // The ambient value set before the refusals is still 70: neither the narrow nor the doubled
  // record replaced it.
  ASSERT_EQ(control_->GetParameter(kLtmAlsControl, &lux.payload), 0);
  EXPECT_EQ(*lux.value, 70u);
  Frame frame;
  Held<double> out;
  EXPECT_EQ(control_->ProcessOps(kLtmProcessHist, frame.input.payload, &out.payload), -EINVAL);
  EXPECT_TRUE(logs_.Contains("Failed to get payload, ret -22, sz 0, dre_output"));
}

TEST_F(DreSwControlTest, ConversionsClampAndWriteBackTheirInput) {
  ASSERT_EQ(control_->Init(), 0);
  // Level 300 is above the default maximum of 255. The control converts the clamped level and also
  // stores it in the caller's input record, so the caller can see which level the nits belong to.
  Held<uint32_t> level(300);
  Held<double> nits;
  ASSERT_EQ(control_->ProcessOps(kLtmProcessBlToNits, level.payload, &nits.payload), 0);
  EXPECT_EQ(*level.value, 255u);
  EXPECT_DOUBLE_EQ(*nits.value, 255.0);
  // The other direction does the same: 1000 nits become 255 in the input record, and the level is
  // 255. Negative nits clamp to 0.
  Held<double> bright(1000.0);
  Held<uint32_t> back;
  ASSERT_EQ(control_->ProcessOps(kLtmProcessNitsToBl, bright.payload, &back.payload), 0);
  EXPECT_DOUBLE_EQ(*bright.value, 255.0);
  EXPECT_EQ(*back.value, 255u);
  EXPECT_EQ(NitsToBl(*control_, -3.0), 0u);
  EXPECT_EQ(NitsToBl(*control_, 99.9), 99u);  // table keys are whole nits

  int ret = 0;
  EXPECT_EQ(control_->ProcessOps(kLtmProcessBlToNits, level.payload, nullptr), -EINVAL);
  // The input has the wrong type here, and in the next call the output does; each side of an
  // operation is checked.
  EXPECT_EQ(control_->ProcessOps(kLtmProcessBlToNits, bright.payload, &nits.payload), -EINVAL);
  EXPECT_EQ(control_->ProcessOps(kLtmProcessNitsToBl, bright.payload, &nits.payload), -EINVAL);
  // A plain conversion still works after the refusals.
  BlToNits(*control_, 10, &ret);
  EXPECT_EQ(ret, 0);
}

// Nits that are not a number never reach an integer conversion.
TEST_F(DreSwControlTest, RefusesNitsThatAreNotFinite) {
  ASSERT_EQ(control_->Init(), 0);
  // Infinities are refused rather than clamped like 1000 or -3. In C++ converting NaN or an
  // out-of-range double to an integer is undefined, so the check has to come first.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double nits : values) {
    int ret = 0;
    // A conversion would have produced a level from 0 to 255, so 0xdead shows that none was made.
    EXPECT_EQ(NitsToBl(*control_, nits, &ret), 0xdeadu);
    EXPECT_EQ(ret, -EINVAL);
  }
  EXPECT_TRUE(logs_.Contains("Invalid nits value"));
}

}  // namespace
}  // namespace dre_sw_test
