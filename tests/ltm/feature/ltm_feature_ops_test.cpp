// The LTM feature's slots, small operations and the parameters its states answer
// themselves.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

// These tests check the feature's answers to single calls: which operations it refuses and with
// what error, how it clamps and stores parameters, and what then reaches the driver, the controls
// or the client. Scripted controls and mode files are put into the rig before Init. The results
// are then read back through the feature's own getters, the rig's ordered log, the scripted
// control's records or, where no getter answers, the test peer. Tests that need light handling
// switch the feature on first, and a light value then selects the control that runs.
class LtmFeatureOpsTest : public ::testing::Test {
 protected:
  // Its constructor installs the test factory as the singleton, and its destructor destroys the
  // feature before removing that factory. GoogleTest builds a new fixture per test, so no feature
  // state carries over.
  FeatureRig rig_;
};

TEST_F(LtmFeatureOpsTest, InitRefusesNoDisplayTwiceAndAfterDeInit) {
  // rig_.Init builds a new feature object on each call, so this refusal leaves nothing behind for
  // the Init on the next line.
  EXPECT_EQ(rig_.Init(static_cast<MivoDisplayType>(4)), -EINVAL);
  ASSERT_EQ(rig_.Init(), 0);
  // Called on the feature itself: going through rig_.Init would replace the object and hide the
  // second initialisation.
  EXPECT_EQ(rig_.feature->Init(), -EALREADY);
  EXPECT_EQ(rig_.feature->DeInit(), 0);
  // DeInit is final for an object. Using the feature again takes a new one, not another Init.
  EXPECT_EQ(rig_.feature->Init(), -EINVAL);
}

TEST_F(LtmFeatureOpsTest, SlotsRefuseWorkBeforeInit) {
  LogCapture logs;
  // Built by hand because rig_.Init would also initialise it.
  rig_.feature = std::make_unique<LtmFeatureImp>(kMivoDisplayPrimary, &rig_.client);
  EXPECT_EQ(rig_.SetEmpty(kLtmOn), -EINVAL);
  EXPECT_TRUE(logs.Contains("init for feature not done"));
  Held<bool> value;
  EXPECT_EQ(rig_.feature->GetParameter(kLtmConverged, &value.payload), -EINVAL);
  EXPECT_EQ(rig_.feature->ProcessOps(kLtmProcessHist, value.payload, &value.payload), -EINVAL);
  EXPECT_EQ(rig_.feature->Notify(100), -EINVAL);
}

TEST_F(LtmFeatureOpsTest, UnknownOperationIsRefused) {
  LogCapture logs;
  ASSERT_EQ(rig_.Init(), 0);
  LtmPayload in;
  Held<LtmOutput> out;
  // The unknown operation is refused with -EOPNOTSUPP, unlike the -EINVAL a feature gives before
  // Init, and its number appears in the log line.
  EXPECT_EQ(rig_.feature->ProcessOps(static_cast<LtmSwOps>(3), in, &out.payload), -EOPNOTSUPP);
  EXPECT_TRUE(logs.Contains("processops not supported 3"));
}

TEST_F(LtmFeatureOpsTest, EventListsOfTheThreeLevels) {
  ASSERT_EQ(rig_.Init(), 0);
  Held<std::vector<MivoLtmEventRequest>> list;
  ASSERT_EQ(rig_.feature->GetParameter(kLtmEventList, &list.payload), 0);
  using V = std::vector<MivoLtmEventRequest>;
  const V all = {kLtmPowerEvent, kLtmBackLightEvent, kLtmHistogramEvent,
                 kLtmWbPbEvent,  kLtmQueueEvent,     kLtmHistOffEvent};
  // Vector equality compares the order as well as the members, so reordering the feature's list
  // fails here too.
  EXPECT_EQ(*list.value, all);
  Held<LtmEventsLevel> levels;
  ASSERT_EQ(rig_.feature->GetParameter(kLtmEventType, &levels.payload), 0);
  EXPECT_EQ(levels.value->auto_list, all);
  EXPECT_EQ(levels.value->off_list, V{kLtmQueueEvent});
  // Manual has the full list without kLtmBackLightEvent. The outer parentheses keep the macro from
  // splitting the braced list at its commas; the one-element list above has no comma and needs
  // none.
  EXPECT_EQ(levels.value->manual_list, (V{kLtmPowerEvent, kLtmHistogramEvent, kLtmWbPbEvent,
                                          kLtmQueueEvent, kLtmHistOffEvent}));
}

TEST_F(LtmFeatureOpsTest, AmbientLightIsPostedToTheClientUnlessNegative) {
  ASSERT_EQ(rig_.Init(), 0);
  // A negative reading is dropped but still answered with 0, so the caller sees no error.
  EXPECT_EQ(rig_.feature->Notify(-5), 0);
  EXPECT_EQ(rig_.client.Count(), 0u);
  EXPECT_EQ(rig_.feature->Notify(350), 0);
  ASSERT_EQ(rig_.client.Count(), 1u);
  const auto& record = rig_.client.posts[0];
  EXPECT_EQ(record.cmd, LTM::kLtmCmdAls);
  // The light travels inside the record as a plain value, with no response descriptor and no
  // display name attached.
  EXPECT_TRUE(record.is_val);
  EXPECT_EQ(record.val, 350u);
  EXPECT_EQ(record.resp_fd, -1);
  EXPECT_EQ(record.display, nullptr);
}

TEST_F(LtmFeatureOpsTest, OffAcceptsLightAndRefusesRuntimeParameters) {
  LogCapture logs;
  ASSERT_EQ(rig_.Init(), 0);
  EXPECT_EQ(rig_.Lux(500), 0);
  EXPECT_EQ(rig_.SetText(kLtmRuntimeParameter, "x=1"), -EOPNOTSUPP);
  EXPECT_TRUE(logs.Contains("cmd not supported 32 in state LtmOff"));
  int ret = 0;
  // GetText returns the text, so the result code has to come back through ret.
  rig_.GetText(kLtmConverged, "", &ret);
  EXPECT_EQ(ret, -EOPNOTSUPP);
}

TEST_F(LtmFeatureOpsTest, ManualAcceptsAndDropsWhatItDoesNotUse) {
  LogCapture logs;
  ScriptedControl* visibility = rig_.ScriptVisibility();
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  EXPECT_EQ(rig_.Lux(300), 0);
  // The light is answered with 0 although it is dropped, so only the log line and the control's
  // empty record show that nothing used it.
  EXPECT_TRUE(logs.Contains("Skip unsupported cmd 7"));
  EXPECT_EQ(visibility->Received(kLtmAlsControl), 0u);
  EXPECT_EQ(rig_.Set<bool>(kLtmSetHdrPresent, true), 0);
  // The flag set one line above was accepted but not stored. In the Off state the same call does
  // change it, as StatusVersionFeaturesAndRuntimeKeys shows.
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "hdr_present"), "false");
}

TEST_F(LtmFeatureOpsTest, SuspendOffWithTheControlOffDoesNotTellIt) {
  ScriptedControl* visibility = rig_.ScriptVisibility();
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmSuspend), 0);
  ASSERT_EQ(rig_.State(), "LtmSuspend");
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  // No light arrived, so the control was never started and has nothing to switch off.
  EXPECT_EQ(visibility->Received(kLtmOff), 0u);
  // The skip bit is gone again: a control that runs is told next time.
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmSuspend), 0);
  // Set after the suspend, since a scripted control clears `on` when it receives kLtmSuspend. It
  // now reports a running algorithm, so Off has to be passed on to it.
  visibility->on = true;
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(visibility->Received(kLtmOff), 1u);
}

TEST_F(LtmFeatureOpsTest, LuxStartPointIsClampedAndKeptAboveTheEndPoint) {
  rig_.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  EXPECT_EQ(rig_.Set<uint64_t>(kLtmLuxStartPoint, 200000), 0);
  // 200000 is cut to the upper limit of 100000 and accepted, while a value below the end point is
  // refused.
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "100000");
  EXPECT_EQ(rig_.Set<uint64_t>(kLtmLuxStartPoint, 50), -EINVAL);  // below the end point 100
  // The refused 50 left the earlier value in place.
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "100000");
  // Equal to the end point is still allowed: 100 is not below 100.
  EXPECT_EQ(rig_.Set<uint64_t>(kLtmLuxStartPoint, 100), 0);
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "100");
}

// The file's points -20 and -30 mean below any light, not past the sensor's range.
TEST_F(LtmFeatureOpsTest, NegativeLuxPointsOfTheFileCountAsZero) {
  rig_.factory().store = StoreFrom("negative_lux.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "0");
  EXPECT_EQ(LtmFeatureTestPeer(rig_.feature.get()).dre_end(), 0u);
  // With the start point at 0, 50 lux lies above it and visibility starts. A negative number
  // turned into a huge unsigned one would have kept the control off.
  EXPECT_EQ(rig_.Lux(50), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "algo_state"), "visibility_on");
}

TEST_F(LtmFeatureOpsTest, StatusVersionFeaturesAndRuntimeKeys) {
  ASSERT_EQ(rig_.Init(), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  EXPECT_EQ(rig_.GetText(kLtmVersion), "1");
  EXPECT_EQ(rig_.GetText(kLtmSupportedFeatures), "LtmVisibility LtmDre");
  EXPECT_EQ(rig_.GetText(kLtmUserMode), "default");
  // Two keys in one request get the answer of the first only.
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "algo_state hdr_present"), "off");
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "hdr_present"), "false");
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "UnsharpGain"), "-1");
  ASSERT_EQ(rig_.Set<bool>(kLtmSetHdrPresent, true), 0);
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "hdr_present"), "true");
}

TEST_F(LtmFeatureOpsTest, GammaTransferNeedsAFourBytePayload) {
  ScriptedControl* visibility = rig_.ScriptVisibility();
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  // Held carries the value's own type, so this payload is two bytes long. It must be refused
  // before the control sees it.
  EXPECT_EQ(rig_.Set<uint16_t>(kGammaTransfer, 0), -EINVAL);
  EXPECT_EQ(visibility->Received(kGammaTransfer), 0u);
  EXPECT_EQ(rig_.Set<uint32_t>(kGammaTransfer, kLtmGammaSrgb), 0);
  EXPECT_EQ(visibility->Received(kGammaTransfer), 1u);
}

TEST_F(LtmFeatureOpsTest, SkipSaturationTakesOnlyTheExactTexts) {
  ASSERT_EQ(rig_.Init(), 0);
  EXPECT_EQ(rig_.SetText(kLtmSkipSaturation, "on"), -EINVAL);
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "skip_saturation"), "false");
  // Taken as a baseline because only the refresh caused by the next accepted change matters.
  const int before = rig_.factory().refresher->count;
  EXPECT_EQ(rig_.SetText(kLtmSkipSaturation, "On"), 0);
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "skip_saturation"), "true");
  EXPECT_EQ(rig_.factory().refresher->count, before + 1);
  EXPECT_EQ(rig_.SetText(kLtmSkipSaturation, "Off"), 0);
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "skip_saturation"), "false");
}

// Held back while skipping, written once when skipping ends.
TEST_F(LtmFeatureOpsTest, SkippedColourCorrectionIsWrittenWhenSkippingEnds) {
  rig_.ScriptVisibility();
  ScriptedControl* dre = rig_.ScriptDre();
  rig_.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  // 50 lux is below the fixture's DRE end point of 100, so the scripted DRE control supplies the
  // frames from here on.
  ASSERT_EQ(rig_.Lux(50), 0);
  ASSERT_EQ(rig_.SetText(kLtmSkipSaturation, "On"), 0);
  // Every following frame now reports the same valid colour correction to be written.
  dre->frame.needs_apply = 1;
  dre->frame.pcc_valid = 1;
  dre->frame.pcc.b.b = 0.5;
  rig_.log().Take();
  rig_.Frame();
  EXPECT_EQ(rig_.log().Count("pcc"), 0u);
  ASSERT_EQ(rig_.SetText(kLtmSkipSaturation, "Off"), 0);
  // The held correction is written by the parameter call itself, before another frame runs.
  EXPECT_EQ(rig_.log().Count("pcc"), 1u);
  rig_.Frame();
  // The count covers the log since the last Take, so 1 means that this frame did not write the
  // unchanged matrix again.
  EXPECT_EQ(rig_.log().Count("pcc"), 1u);
}

TEST_F(LtmFeatureOpsTest, SatGainOverrideIsClampedAndDuplicatesSkipped) {
  ScriptedControl* dre = rig_.ScriptDre();
  rig_.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);  // Off drops gains
  LtmFeatureTestPeer peer(rig_.feature.get());
  // A first member of 1 sets the override and 0 drops it. The value 150 is clamped to 100 before
  // it is stored and sent on.
  ASSERT_EQ(rig_.Set(kLtmSatGain, LTM::LtmDataPayload<float>{1, 150.0f}), 0);
  EXPECT_EQ(peer.sat_gain(), 100.0f);
  EXPECT_EQ(dre->config.dre_config.sat_gain, 100.0f);
  const size_t configs = dre->Received(kLtmSwConfig);
  ASSERT_EQ(rig_.Set(kLtmSatGain, LTM::LtmDataPayload<float>{1, 100.0f}), 0);
  // Duplicates are compared after clamping: the stored value is already 100, so no new
  // configuration goes out.
  EXPECT_EQ(dre->Received(kLtmSwConfig), configs);
  ASSERT_EQ(rig_.Set(kLtmSatGain, LTM::LtmDataPayload<float>{0, 0.0f}), 0);
  // A negative value marks that no override is set.
  EXPECT_LT(peer.sat_gain(), 0.0f);
  EXPECT_EQ(dre->config.dre_config.sat_gain, 1.0f);  // the mode's again
  ASSERT_EQ(rig_.Set(kLtmSatGain, LTM::LtmDataPayload<float>{0, 0.0f}), 0);
  // Only the first release sent a configuration; the second found no override to drop.
  EXPECT_EQ(dre->Received(kLtmSwConfig), configs + 1);
}

TEST_F(LtmFeatureOpsTest, UnsharpGainIsCappedAndWaitsWhileTheOtherControlRuns) {
  rig_.ScriptVisibility();
  rig_.ScriptDre();
  rig_.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);  // Off drops gains
  LtmFeatureTestPeer peer(rig_.feature.get());
  ASSERT_EQ(rig_.Set(kLtmUnsharpGainLtm, LTM::LtmDataPayload<unsigned int>{1, 7}), 0);
  // The requested 7 is capped to 3 in the fourth word, and the third word follows the payload's
  // first member. The peer shows the feature's copy, the probe what the driver took.
  EXPECT_EQ(peer.ltm_init(), (std::vector<uint32_t>{1, 2, 1, 3}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmInit), (std::vector<uint32_t>{1, 2, 1, 3}));
  ASSERT_EQ(rig_.Set(kLtmUnsharpGainLtm, LTM::LtmDataPayload<unsigned int>{0, 1}), 0);
  // Switching off clears the third word only; the fourth stays 3 and does not take the payload's
  // 1.
  EXPECT_EQ(peer.ltm_init(), (std::vector<uint32_t>{1, 2, 0, 3}));
  ASSERT_EQ(rig_.Lux(50), 0);  // DRE runs
  rig_.log().Take();
  ASSERT_EQ(rig_.Set(kLtmUnsharpGainLtm, LTM::LtmDataPayload<unsigned int>{1, 2}), 0);
  // The init record belongs to visibility, so nothing is written while DRE runs.
  EXPECT_EQ(rig_.log().Count("init"), 0u);
  // The getter still answers 3, not the 2 just requested.
  EXPECT_EQ(rig_.GetText(kLtmRuntimeResult, "UnsharpGain"), "3");
}

TEST_F(LtmFeatureOpsTest, RoiInForceOrWithVisibilityOffTouchesNoDriver) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  rig_.log().Take();
  EXPECT_EQ(rig_.Set(kLtmRoi, LTM::LtmRoiInfo{0, 0, 65535, 65535}), -EINVAL);  // past the panel
  EXPECT_EQ(rig_.Set(kLtmRoi, LTM::LtmRoiInfo{10, 20, 100, 200}), 0);
  // Both calls above read the panel size to check the region, and neither wrote a configuration
  // because visibility is off. The first exceeds the 1080 by 2400 panel; the second ends at 110 by
  // 220.
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"get:dispinfo", "get:dispinfo"}));
  // Repeating the stored region is accepted as success.
  EXPECT_EQ(rig_.Set(kLtmRoi, LTM::LtmRoiInfo{10, 20, 100, 200}), 0);
  LtmUserCtrlInfo user = LtmFeatureTestPeer(rig_.feature.get()).user();
  EXPECT_EQ(user.pos_x, 10u);
  EXPECT_EQ(user.height, 200u);
  // With visibility running the region goes into the configuration in force.
  ASSERT_EQ(rig_.Lux(1000), 0);
  EXPECT_EQ(rig_.Set(kLtmRoi, LTM::LtmRoiInfo{1, 2, 3, 4}), 0);
  // The first four words are the new region; the last two keep the 256 they have at switch-on.
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmCfg), (std::vector<uint32_t>{1, 2, 3, 4, 256, 256}));
}

TEST_F(LtmFeatureOpsTest, UserAlphaIsCheckedAgainstItsLimit) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  // 511 is the largest input alpha accepted, so 512 is the first one refused.
  EXPECT_EQ(rig_.Set(kLtmUserControl, UserCtrl(1, 511, 0)), 0);
  EXPECT_EQ(rig_.Set(kLtmUserControl, UserCtrl(1, 512, 0)), -EINVAL);
  EXPECT_EQ(rig_.Set(kLtmUserControl, UserCtrl(0, 10, 0)), -EINVAL);  // wrong mode here
}

TEST_F(LtmFeatureOpsTest, BacklightToNitsWorksWhileOff) {
  ASSERT_EQ(rig_.Init(), 0);
  Held<uint32_t> backlight(128);
  Held<double> nits(0.0);
  // Works without switching on, since the conversion needs no running control.
  EXPECT_EQ(rig_.feature->ProcessOps(kLtmProcessBlToNits, backlight.payload, &nits.payload), 0);
  EXPECT_GT(*nits.value, 0.0);
  // Starts at 0 so that the 128 below can only come from the conversion back.
  Held<uint32_t> back(0);
  EXPECT_EQ(rig_.feature->ProcessOps(kLtmProcessNitsToBl, nits.payload, &back.payload), 0);
  EXPECT_EQ(*back.value, 128u);
}

}  // namespace
}  // namespace ltm_feature_test
