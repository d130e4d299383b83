// The LTM software control as an object: life cycle, configuration, the panel's
// maximum backlight, runtime texts, frame rates and queries, over a fake generator.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_rig.h"

namespace {

// Each row pairs a backlight level with its reduced level, and the last level is the default panel
// maximum of 255. The tests use it to show that the table is back at, or still at, its default.
const LtmTable kDefaultReduction = {{0, 0}, {128, 109}, {192, 163}, {224, 190}, {255, 217}};

// Init passes the generator's own error on, here -EIO, and a control built over a null generator
// answers -EINVAL.
TEST(LtmSwLifecycleTest, InitOnceDeInitRefusesEverythingInitAgainStartsClean) {
  LtmSwInterfaceImp orphan(nullptr);
  EXPECT_EQ(orphan.Init(), -EINVAL);

  LtmSwRig failing;
  failing.gen().init_ret = -EIO;
  EXPECT_EQ(failing.ctl->Init(), -EIO);
  EXPECT_TRUE(failing.log.Contains("ltm_lut_gen_ init failed"));
  EXPECT_EQ(failing.Set(kLtmOn), -EINVAL);
  // A failed Init leaves the control uninitialised, so the same object can be tried again and does
  // not answer -EALREADY.
  failing.gen().init_ret = 0;
  EXPECT_EQ(failing.ctl->Init(), 0);
}

TEST(LtmSwLifecycleTest, SecondInitAndDeInit) {
  LtmSwRig rig;
  EXPECT_EQ(rig.Set(kLtmOn), -EINVAL);  // before Init
  ASSERT_EQ(rig.ctl->Init(), 0);
  EXPECT_EQ(rig.ctl->Init(), -EALREADY);
  EXPECT_TRUE(rig.log.Contains("invalid ltm_lut_gen_ for init_done_ 1"));
  // This moves the backlight tables away from their defaults, so the default rows read after the
  // second Init show that Init builds them anew.
  ASSERT_EQ(rig.SetU64(kLtmMaxPanelBackLight, 1023), 0);

  EXPECT_EQ(rig.ctl->DeInit(), 0);
  // DeInit on a control that is already down returns 0, while parameters, frames and queries are
  // refused with -EINVAL.
  EXPECT_EQ(rig.ctl->DeInit(), 0);
  EXPECT_EQ(rig.Set(kLtmOn), -EINVAL);
  EXPECT_EQ(rig.Frame(), -EINVAL);
  ConfigRecord record;
  EXPECT_EQ(rig.GetConfig(record), -EINVAL);

  // A second life starts from the default tables, each row once.
  ASSERT_EQ(rig.ctl->Init(), 0);
  ASSERT_EQ(rig.GetConfig(record), 0);
  EXPECT_EQ(record.reduction, kDefaultReduction);
  EXPECT_EQ(record.als.size(), 5u);
  EXPECT_EQ(rig.State(), "LtmOffState");
}

TEST(LtmSwConfigTest, DefaultConfigurationRoundTrips) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  ConfigRecord record;
  ASSERT_EQ(rig.GetConfig(record), 0);
  EXPECT_EQ(rig.calls.get.back(), kLtmSwConfig);  // the generator wrote its part
  // This value comes from the fake generator, which fills no other field of the record, so the
  // checks below see what the control itself wrote.
  EXPECT_EQ(record->brightness_strength, 256);
  EXPECT_EQ(record.als, (LtmTable{{0, 0}, {100, 32}, {1000, 128}, {10000, 256}, {30000, 256}}));
  EXPECT_EQ(record.reduction, kDefaultReduction);
  EXPECT_EQ(record.contrast, (LtmTable{{0, 256}, {64, 256}, {128, 256}, {192, 256}, {255, 256}}));
  EXPECT_EQ(record.weight, (LtmTable{{0, 70}, {20, 85}, {50, 95}, {1000, 99}, {100000, 100}}));
  EXPECT_FLOAT_EQ(record->als_thresh_level, 1.2f);
  EXPECT_EQ(record->als_bias_level, 50);
  EXPECT_EQ(record->bl_thresh_level, 8u);
  EXPECT_FLOAT_EQ(record->als_gamma, 2.2f);
  EXPECT_EQ(record->als_max_lux, 100000u);
  EXPECT_EQ(record->als_level_filter[0], 20);
  EXPECT_EQ(record->als_level_filter[3], 4);
  EXPECT_EQ(record->alpha_step_size, 5u);
  EXPECT_EQ(record->alpha_max_frame_conv, 60u);
  EXPECT_EQ(record->als_tf_mode, 0);
  EXPECT_EQ(record->str_mode, 1);
  EXPECT_EQ(record->bl_reduction_enable, 1);

  // A record without its weight-table vector is refused before anything is read.
  record->als_weight_table = nullptr;
  EXPECT_EQ(rig.GetConfig(record), -EINVAL);
  record->als_weight_table = &record.weight;

  // Clearing drops the calls made so far, so the check below shows that one SetConfig reaches the
  // generator exactly once. The state stays Off because a configuration alone does not turn the
  // control on.
  rig.calls.set.clear();
  ASSERT_EQ(rig.SetConfig(record), 0);
  EXPECT_EQ(rig.calls.set, std::vector<LtmSwParams>{kLtmSwConfig});
  EXPECT_EQ(rig.State(), "LtmOffState");
  ASSERT_EQ(rig.Set(kLtmOn), 0);
  EXPECT_EQ(rig.State(), "LtmConvergingState");
}

// Every refused record leaves the whole previous configuration in place.
TEST(LtmSwConfigTest, RefusedRecordsChangeNothing) {
  // A null spoil leaves the record valid and a null line skips the log check. The spoil lambdas
  // capture nothing, which lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*spoil)(ConfigRecord&);
    const char* line;
    bool reaches_generator;
  };
  // An empty contrast table has no last row to compare with the panel maximum and is refused with
  // the same message as a wrong last row. The fade row passes 1 << 32, whose low 32 bits are zero:
  // cut to 32 bits it would mean no fade frames at all.
  const Case cases[] = {
      {"no reduction table", [](ConfigRecord& r) { r->backlight_reduction_table = nullptr; },
       "Invalid Sw config", false},
      {"no weight table", [](ConfigRecord& r) { r->als_weight_table = nullptr; },
       "Invalid Sw config", false},
      {"reduction ends above the panel", [](ConfigRecord& r) { r.reduction.back().first = 1023; },
       "mode max bl 1023 and panel max bl 255 dont match", false},
      {"contrast ends elsewhere", [](ConfigRecord& r) { r.contrast.back().first = 254; },
       "mode max bl 254 and panel max bl 255 dont match", false},
      {"empty contrast table", [](ConfigRecord& r) { r.contrast.clear(); }, "dont match", false},
      {"filter mode 3", [](ConfigRecord& r) { r->als_tf_mode = 3; }, "Invalid als_tf_mode 3",
       false},
      {"filter mode 5", [](ConfigRecord& r) { r->als_tf_mode = 5; }, "Invalid als_tf_mode 5",
       false},
      {"gamma NaN", [](ConfigRecord& r) { r->als_gamma = std::nanf(""); }, "Invalid als_gamma",
       false},
      {"threshold infinite",
       [](ConfigRecord& r) { r->als_thresh_level = std::numeric_limits<float>::infinity(); },
       "Invalid als_gamma", false},
      {"no fade frames", [](ConfigRecord& r) { r->alpha_max_frame_conv = uint64_t{1} << 32; },
       "Invalid alpha_max_frame_conv", false},
      {"generator refuses", nullptr, nullptr, true},
  };
  // A new rig for each case keeps the log lines and settings of one case from satisfying the
  // checks of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LtmSwRig rig;
    ASSERT_EQ(rig.ctl->Init(), 0);
    ConfigRecord record;
    ASSERT_EQ(rig.GetConfig(record), 0);
    // Every field moved, so that a partial copy would show.
    record->alpha_step_size = 9;
    record->str_mode = 0;
    record->bl_reduction_enable = 0;
    record.als = {{0, 0}, {10, 256}};
    if (c.spoil != nullptr) c.spoil(record);
    // Here the record itself is valid, so the refusal can come only from the generator's answer.
    if (c.reaches_generator) rig.gen().set_ret[kLtmSwConfig] = -EINVAL;
    rig.calls.set.clear();
    EXPECT_EQ(rig.SetConfig(record), -EINVAL);
    if (c.line != nullptr) {
      EXPECT_TRUE(rig.log.Contains(c.line));
    }
    // The control's own checks come before the generator is asked. A record that fails them
    // therefore leaves the generator untouched as well, and the two stay in step.
    EXPECT_EQ(rig.calls.set.size(), c.reaches_generator ? 1u : 0u);

    // A second record is read, because the first still holds the edited values.
    ConfigRecord now;
    ASSERT_EQ(rig.GetConfig(now), 0);
    EXPECT_EQ(now->alpha_step_size, 5u);
    EXPECT_EQ(now->str_mode, 1);
    EXPECT_EQ(now->bl_reduction_enable, 1);
    EXPECT_EQ(now.als.size(), 5u);
    EXPECT_EQ(now->als_tf_mode, 0);
  }
}

TEST(LtmSwConfigTest, MaxPanelBacklightRescalesBothBacklightTables) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  ConfigRecord wide;
  ASSERT_EQ(rig.GetConfig(wide), 0);
  wide.reduction.back().first = 1023;
  wide.contrast.back().first = 1023;
  // The tables end at 1023 while the panel maximum is still 255, so the record is refused. The
  // same record is accepted further down, once the maximum has been raised.
  EXPECT_EQ(rig.SetConfig(wide), -EINVAL);

  EXPECT_EQ(rig.SetU64(kLtmMaxPanelBackLight, 1023), 0);
  ConfigRecord record;
  ASSERT_EQ(rig.GetConfig(record), 0);
  // Inner levels move by 1024 / 256 = 4, so 128 becomes 512, and the last level becomes the
  // maximum itself. The reduced level keeps its row's ratio: 109 x 512 / 128 = 436, and 217 x 1023
  // / 255 = 870.57, cut to 870.
  EXPECT_EQ(record.reduction, (LtmTable{{0, 0}, {512, 436}, {768, 652}, {896, 760}, {1023, 870}}));
  // Only the levels move here, 64 to 256 for instance; the strengths are not backlight values and
  // stay at 256.
  EXPECT_EQ(record.contrast, (LtmTable{{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1023, 256}}));
  EXPECT_EQ(rig.SetConfig(wide), 0);

  // The current value, and a value out of range, change nothing.
  EXPECT_EQ(rig.SetU64(kLtmMaxPanelBackLight, 1023), 0);
  // 1 << 31 is one more than a signed 32-bit integer can hold.
  EXPECT_EQ(rig.SetU64(kLtmMaxPanelBackLight, uint64_t{1} << 31), -EINVAL);
  ASSERT_EQ(rig.GetConfig(record), 0);
  // The inner level 128 of the wide table is still there; another rescale would have moved it.
  EXPECT_EQ(record.reduction, wide.reduction);

  // 255 takes the value but leaves the tables.
  LtmSwRig plain;
  ASSERT_EQ(plain.ctl->Init(), 0);
  EXPECT_EQ(plain.SetU64(kLtmMaxPanelBackLight, 255), 0);
  ConfigRecord same;
  ASSERT_EQ(plain.GetConfig(same), 0);
  EXPECT_EQ(same.reduction, kDefaultReduction);
}

// The fake answers -ENOENT to runtime queries unless told otherwise, so the table below reaches
// the control's own keys.
TEST(LtmSwRuntimeTest, ResultsOfTheControlsOwnKeys) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  const struct {
    const char* key;
    const char* answer;
  } rows[] = {
      {"bl_scale", "1024"},   {"in_alpha", "256"},     {"out_alpha", "256"},
      {"converge", "false"},  {"als_tf_mode", "0"},    {"als_tf_wt_mode", "0"},
      {"bl_reduction", "1"},  {"bl_to_cont_str", "1"}, {"als_to_cont_str", "1"},
      {"get swInfo", "ZLtm"},
  };
  for (const auto& row : rows) {
    // Starting from 1 shows that the 0 checked below was really returned by the query.
    int ret = 1;
    EXPECT_EQ(rig.Runtime(row.key, &ret), row.answer) << row.key;
    EXPECT_EQ(ret, 0) << row.key;
  }
  int ret = 0;
  // An unknown key leaves the text as it was passed in, so the caller must look at the return
  // value to tell an answer from its own question.
  EXPECT_EQ(rig.Runtime("gamma", &ret), "gamma");
  EXPECT_EQ(ret, -EINVAL);
  EXPECT_TRUE(rig.log.Contains("Invalid str gamma"));

  // The generator answers first; only its -ENOENT lets the control try.
  rig.gen().get_ret[kLtmRuntimeResult] = 0;
  // The fake returns 0 without writing an answer. Getting the key back shows that the control
  // accepted that and did not add its own 1024.
  EXPECT_EQ(rig.Runtime("bl_scale", &ret), "bl_scale");
  EXPECT_EQ(ret, 0);
  rig.gen().get_ret[kLtmRuntimeResult] = -EIO;
  rig.Runtime("bl_scale", &ret);
  EXPECT_EQ(ret, -EIO);
  EXPECT_TRUE(rig.log.Contains("failed to GetParameter of runtime result ret -5"));
}

TEST(LtmSwRuntimeTest, ParametersOfTheControlsOwnKeys) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  // For parameters the fake's default answer is 0, which means the generator took the text.
  // Without -ENOENT here, none of the rows would reach the control.
  rig.gen().set_ret[kLtmRuntimeParameter] = -ENOENT;
  const struct {
    const char* text;
    int ret;
    const char* key;
    const char* answer;
  } rows[] = {
      {"als_tf_mode LevelFilt", 0, "als_tf_mode", "4"},
      {"als_tf_mode NLTransf", 0, "als_tf_mode", "2"},
      {"als_tf_mode", -EINVAL, "als_tf_mode", "2"},
      {"bl_reduction disable", 0, "bl_reduction", "0"},
      {"bl_reduction enable", 0, "bl_reduction", "1"},
      {"bl_to_cont_str disable", 0, "bl_to_cont_str", "0"},
      {"als_to_cont_str disable", 0, "als_to_cont_str", "0"},
      {"als_tf_wt_mode als_tf_wt_mode_1", 0, "als_tf_wt_mode", "1"},
      {"als_tf_wt_mode", -EINVAL, "als_tf_wt_mode", "1"},
      {"bl_reduction", -EINVAL, "bl_reduction", "1"},
      {"contrast", -EINVAL, "bl_reduction", "1"},
  };
  // The rows share one rig and run in order, so a refused row expects the value left by an earlier
  // one: the bare als_tf_mode still reads 2 from NLTransf. Reordering the rows changes the
  // expected answers.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(rig.Set(kLtmRuntimeParameter, std::string(row.text)), row.ret);
    EXPECT_EQ(rig.Runtime(row.key), row.answer);
  }
  EXPECT_TRUE(rig.log.Contains("Invalid str als_tf_mode"));
  // Both keys are refused when the value is missing, but this one returns -EINVAL without such a
  // log line.
  EXPECT_EQ(rig.log.Count("Invalid str als_tf_wt_mode"), 0u);

  rig.gen().set_ret[kLtmRuntimeParameter] = 0;
  EXPECT_EQ(rig.Set(kLtmRuntimeParameter, std::string("bl_reduction disable")), 0);
  EXPECT_EQ(rig.Runtime("bl_reduction"), "1");  // the generator took it
  rig.gen().set_ret[kLtmRuntimeParameter] = -EIO;
  // An error other than -ENOENT ends the call and is returned as it is.
  EXPECT_EQ(rig.Set(kLtmRuntimeParameter, std::string("x")), -EIO);
  // A number is not a text payload. The result is -EINVAL and not the -EIO still set in the fake.
  EXPECT_EQ(rig.Set(kLtmRuntimeParameter, 5u), -EINVAL);
}

TEST(LtmSwParamsTest, FrameRatesAskTheGeneratorFirst) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  rig.calls.set.clear();
  EXPECT_EQ(rig.Set(kLtmFrameRate, 120u), 0);
  EXPECT_EQ(rig.calls.set, std::vector<LtmSwParams>{kLtmFrameRate});
  EXPECT_EQ(rig.Set(kLtmFrameRate, 120u), 0);  // unchanged
  // The payload's type counts, not just its number: the rate must be a uint32_t, and the same 120
  // as a uint64_t is refused.
  EXPECT_EQ(rig.Set(kLtmFrameRate, uint64_t{120}), -EINVAL);
  EXPECT_TRUE(rig.log.Contains("Failed to GetPayload array_size 0 ret -22"));
  rig.gen().set_ret[kLtmUserFrameRate] = -EINVAL;
  EXPECT_EQ(rig.Set(kLtmUserFrameRate, 45u), -EINVAL);
  EXPECT_TRUE(rig.log.Contains("Failed to set kLtmUserFrameRate ret -22"));
}

TEST(LtmSwParamsTest, QueriesAndPlainSetters) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);

  // The name and first word are the control's even when the generator fails.
  rig.gen().get_ret[kLtmSwInfo] = -EIO;
  Held<LtmSwInfo> info;
  EXPECT_EQ(rig.ctl->GetParameter(kLtmSwInfo, &info.payload), -EIO);
  EXPECT_EQ(info.value->name, "ZLtm");
  EXPECT_EQ(info.value->sw_control, 1u);

  // In Off the generator says whether it runs; elsewhere the control does.
  rig.gen().algorithm_on = true;
  EXPECT_TRUE(rig.GetBool(kLtmAlgorithmIsOn));
  rig.gen().algorithm_on = false;
  EXPECT_FALSE(rig.GetBool(kLtmAlgorithmIsOn));
  Held<bool> flag;
  EXPECT_EQ(rig.ctl->GetParameter(kLtmAlsRatioValid, &flag.payload), 0);
  EXPECT_FALSE(*flag.value);
  // This query wants a bool payload, so a uint32_t one is refused.
  Held<uint32_t> narrow;
  EXPECT_EQ(rig.ctl->GetParameter(kLtmAlgorithmIsOn, &narrow.payload), -EINVAL);
  EXPECT_TRUE(rig.log.Contains("Failed to get payload, ret -22, sz 0"));

  EXPECT_EQ(rig.Set(kGammaTransfer, kLtmGammaSrgb), 0);
  EXPECT_EQ(rig.Set(kLtmBacklightReductionEnable, false), 0);
  EXPECT_EQ(rig.Runtime("bl_reduction"), "0");
  EXPECT_EQ(rig.Set(kLtmBacklightReductionEnable, 1u), -EINVAL);

  rig.calls.set.clear();
  EXPECT_EQ(rig.Set(kLtmManualOn), 0);
  // The generator is sent a plain On; manual mode is a state of the control alone.
  EXPECT_EQ(rig.calls.set, std::vector<LtmSwParams>{kLtmOn});
  EXPECT_EQ(rig.State(), "LtmManualState");
  rig.calls.get.clear();
  EXPECT_TRUE(rig.GetBool(kLtmAlgorithmIsOn));
  // The fake reports converged by default, so the false comes from the control's own alpha.
  EXPECT_FALSE(rig.GetBool(kLtmConverged));  // alpha has not converged yet
  // Outside Off the control may ask the generator for its status but does not forward the queried
  // id. The loop also accepts no calls at all.
  for (LtmSwParams id : rig.calls.get) EXPECT_EQ(id, kLtmStatus);
}

TEST(LtmSwParamsTest, SuspendKeepsUserChoicesAndRestoresDefaultTuning) {
  LtmSwRig rig;
  rig.Start();
  ConfigRecord record;
  ASSERT_EQ(rig.GetConfig(record), 0);
  // One tuning value, 5 by default, and one user choice, 1 by default, are changed so that the
  // checks after the suspend can tell which of them is restored.
  record->alpha_step_size = 20;
  record->bl_reduction_enable = 0;
  ASSERT_EQ(rig.SetConfig(record), 0);
  ASSERT_EQ(rig.SetUser(1, 300, 0), 0);

  rig.gen().set_ret[kLtmSuspend] = -EIO;
  // The generator's -EIO comes back as -EINVAL, and the control stays in its state, so a failed
  // suspend does not leave the two apart.
  EXPECT_EQ(rig.Set(kLtmSuspend), -EINVAL);
  EXPECT_EQ(rig.State(), "LtmConvergingState");
  rig.gen().set_ret.clear();
  ASSERT_EQ(rig.Set(kLtmSuspend), 0);
  EXPECT_EQ(rig.State(), "LtmSuspendState");
  ASSERT_EQ(rig.GetConfig(record), 0);
  EXPECT_EQ(record->alpha_step_size, 5u);
  EXPECT_EQ(record->bl_reduction_enable, 0);

  // Resumed, the user strength of 300 still scales the alpha target:
  // 256 x 256 x 300 / 65536 = 300, capped at 256.
  ASSERT_EQ(rig.Set(kLtmResume), 0);
  // At the restored step of 5, alpha needs at most 52 frames to climb to 256 (256 / 5 = 51.2), so
  // 60 are enough.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(rig.Frame(), 0);
  // in_alpha is 256 minus alpha, so 0 means that alpha has reached its full 256.
  EXPECT_EQ(rig.Runtime("in_alpha"), "0");
}

}  // namespace
