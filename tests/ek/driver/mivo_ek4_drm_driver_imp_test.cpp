// The Ek4 driver: which probe call each parameter and payload size makes, the block
// copies the probe is handed, the off sequence, and what is refused before any call.

#include "ek/driver/mivo_ek4_drm_driver_imp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "access/probe_test_support.h"
#include "log_capture.h"
#include "mivo_prop_intf.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"
#include "tests/ek/driver/fake_ek_probe.h"

namespace {

// The driver runs over a fake probe: tests read what left the driver from probe_->calls and set
// what comes back through probe_->results. A parameter with no entry in results answers 0.
class Ek4DriverTest : public ::testing::Test {
 protected:
  int Set(MivoEkDriverParamType param, void* payload) { return driver_.SetParams(param, payload); }
  int Get(MivoEkDriverParamType param, void* payload) { return driver_.GetParams(param, payload); }

  // Declared before driver_, whose initializer takes it; members are built in declaration order.
  std::shared_ptr<FakeEkProbe> probe_ = std::make_shared<FakeEkProbe>();
  MivoEk4DrmDriverImp driver_{probe_};
  LogCapture log_;
};

// One parameter that the driver checks for size and then passes through. The row gives the probe
// parameter it must become, the size it takes, a size it refuses, and a fragment of the log line
// for that refusal.
struct PassCase {
  bool get;
  MivoEkDriverParamType param;
  MivoDriverProbeParamsType probe;
  uint32_t size;
  uint32_t bad_size;
  const char* refusal;
};

// The eight-byte setters log a refused size without an expected one, while the other rows also
// name the size they wanted. The last row matches just "exp sz " because its expected size is a
// sizeof.
const PassCase kPassCases[] = {
    {false, kEkDrvInput, kProbeSetEk4Input, 8, 4, "invalid params sz 4 0x"},
    {false, kEkDrvBackLight, kProbeSetEk4Backlight, 8, 4, "invalid params sz 4 0x"},
    {false, kEkDrvBlScale, kProbeSetSvBlScale, 8, 16, "invalid params sz 16 0x"},
    {false, kEkDrvStravicness, kProbeSetEk4Stravicness, 8, 1, "invalid params sz 1 0x"},
    {false, kEkDrvPowerEvent, kProbeSetDisplayPowerEvents, 1, 4, "invalid params sz 4 exp sz 1 "},
    {true, kEkDrvBackLight, kProbeGetBackLight, 4, 8, "invalid params sz 8 exp sz 4 "},
    {true, kEkDrvMaxBrightness, kProbeGetMaxBrightness, 4, 8, "invalid params sz 8 exp sz 4 "},
    {false, kEkDrvBackLightEvent, kProbeSetDisplayBackLightEvent, 1, 0,
     "invalid params sz 0 exp sz 1 "},
    {false, kEkDrvAttBlEvent, kProbeSetDisplayEkAttBlEvent, 1, 8, "invalid params sz 8 exp sz 1 "},
    {true, kEkDrvEventType, kProbeGetDisplayEventType, sizeof(MivoDriverEventInfo), 40, "exp sz "},
};

TEST_F(Ek4DriverTest, PassThroughParametersCheckTheSizeThenHandOnTheCallersPayload) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(testing::Message() << "param " << c.param << (c.get ? " get" : " set"));
    probe_->calls.clear();
    // Rows can share a refusal text: the first two both expect "invalid params sz 4 0x". Without
    // the clear, the second would pass on the line logged by the first.
    log_.Clear();
    MivoDriverEventInfo info;  // large enough for every row
    // The data pointer is valid here, so the size alone causes the refusal.
    MivoProbePayload bad{c.bad_size, 0, &info, nullptr};
    EXPECT_EQ(c.get ? Get(c.param, &bad) : Set(c.param, &bad), -EINVAL);
    EXPECT_TRUE(log_.Contains(c.refusal));
    // The reverse case: the size is right but there is no data. The empty call list below covers
    // both refusals.
    MivoProbePayload no_data{c.size, 0, nullptr, nullptr};
    EXPECT_EQ(c.get ? Get(c.param, &no_data) : Set(c.param, &no_data), -EINVAL);
    EXPECT_TRUE(probe_->calls.empty());

    // -EIO differs from both success and the driver's own -EINVAL, so getting it back shows that
    // the probe's result is returned unchanged.
    probe_->results[c.probe] = -EIO;
    MivoProbePayload good{c.size, 0, &info, nullptr};
    EXPECT_EQ(c.get ? Get(c.param, &good) : Set(c.param, &good), -EIO);
    ASSERT_EQ(probe_->calls.size(), 1u);
    EXPECT_EQ(probe_->calls[0].get, c.get);
    EXPECT_EQ(probe_->calls[0].param, c.probe);
    // The same record must arrive, not a copy, so anything a get writes into it reaches the
    // caller.
    EXPECT_EQ(probe_->calls[0].payload, &good);
    probe_->results.erase(c.probe);
  }
}

TEST_F(Ek4DriverTest, DispatchRefusesUnknownAndEmptySlotsBeforeAnyProbeCall) {
  uint32_t value = 0;
  MivoProbePayload p{4, 0, &value, nullptr};
  // The log line shows this value as 20. It must be refused by the range check, even with a good
  // payload.
  EXPECT_EQ(Set(kEkDrvParamMax, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid payload or param type 20"));
  EXPECT_EQ(Set(kEkDrvInput, nullptr), -EINVAL);
  EXPECT_EQ(Get(kEkDrvBackLight, nullptr), -EINVAL);
  // Parameter 7 can only be read and parameter 0, below, only written. Each is in range, so it
  // passes the first check and is refused for lacking a handler in that direction.
  EXPECT_EQ(Set(kEkDrvMaxBrightness, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("set_params_func_ not implemented for 7"));
  EXPECT_EQ(Get(kEkDrvInit, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("get_params_func_ not implemented for 0"));
  for (auto unused : {kEkDrvReserved8, kEkDrvReserved10}) {
    EXPECT_EQ(Set(unused, &p), -EINVAL);
    EXPECT_EQ(Get(unused, &p), -EINVAL);
  }
  // One check for every refusal above: none of them reached the probe.
  EXPECT_TRUE(probe_->calls.empty());

  // A driver can be built on a null probe; the failure comes with each use, as -EINVAL.
  MivoEk4DrmDriverImp without(nullptr);
  EXPECT_EQ(without.SetParams(kEkDrvInput, &p), -EINVAL);
  EXPECT_EQ(without.Open(kMivoDisplayPrimary), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid driver interface"));
}

TEST_F(Ek4DriverTest, InitBlockIsCopiedAndTheCopyHandedOn) {
  MivoEk4Init block{};
  // The words run 1, 4, 7 and so on, all distinct and nonzero, so a short or shifted copy would
  // fail the comparison below.
  for (uint32_t i = 0; i < kEk4InitWords; ++i) block.words[i] = i * 3 + 1;
  MivoProbePayload p{sizeof(block), 0, &block, nullptr};
  probe_->results[kProbeSetEk4Init] = -EIO;
  EXPECT_EQ(Set(kEkDrvInit, &p), -EIO);
  ASSERT_EQ(probe_->calls.size(), 1u);
  // Copies the call entry, but record.data still points at the driver's own block, so later checks
  // through it see that block's current content.
  const FakeEkProbe::Call first = probe_->calls[0];
  EXPECT_EQ(first.param, kProbeSetEk4Init);
  EXPECT_EQ(first.record.size, 1316u);
  EXPECT_NE(first.record.data, &block);
  // The copy was taken before the failed call and is the caller's block.
  EXPECT_EQ(memcmp(first.record.data, &block, sizeof(block)), 0);

  MivoEk4Init other{};
  // One byte short, with all-zero content. If the driver copied before checking the size, the
  // zeros would show in the last comparison of this test.
  MivoProbePayload short_block{1315, 0, &other, nullptr};
  EXPECT_EQ(Set(kEkDrvInit, &short_block), -EINVAL);
  EXPECT_TRUE(log_.Contains("exp sz 1316 act sz 1315"));
  EXPECT_EQ(probe_->calls.size(), 1u);
  EXPECT_EQ(memcmp(first.record.data, &block, sizeof(block)), 0);
}

TEST_F(Ek4DriverTest, ConfigWrittenTwiceGoesOutFromTheSameCopy) {
  MivoEk4Cfg a{}, b{};
  a.words[kEk4CfgFrameCount] = 3;
  b.words[kEk4CfgFrameCount] = 9;
  MivoProbePayload pa{sizeof(a), 0, &a, nullptr};
  MivoProbePayload pb{sizeof(b), 0, &b, nullptr};
  EXPECT_EQ(Set(kEkDrvCfg, &pa), 0);
  EXPECT_EQ(Set(kEkDrvCfg, &pb), 0);
  ASSERT_EQ(probe_->calls.size(), 2u);
  // Both writes use one buffer, so after the second call the first record's data also reads as b.
  // The comparisons below therefore use bytes, which the fake saved during each call.
  EXPECT_EQ(probe_->calls[0].record.data, probe_->calls[1].record.data);
  EXPECT_EQ(probe_->calls[1].record.size, 212u);
  EXPECT_EQ(memcmp(probe_->calls[0].bytes.data(), &a, sizeof(a)), 0);
  EXPECT_EQ(memcmp(probe_->calls[1].bytes.data(), &b, sizeof(b)), 0);
  MivoProbePayload wrong{211, 0, &b, nullptr};
  EXPECT_EQ(Set(kEkDrvCfg, &wrong), -EINVAL);
  EXPECT_EQ(probe_->calls.size(), 2u);
}

TEST_F(Ek4DriverTest, ModeAcceptsAutoAndManualOnly) {
  // Both parameters follow the same rule and end in the same probe call, kProbeSetEk4Mode.
  for (auto param : {kEkDrvMode, kEkDrvCalibMode}) {
    for (uint32_t mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE(testing::Message() << "param " << param << " mode " << mode);
      probe_->calls.clear();
      uint32_t value = mode;
      MivoProbePayload p{4, 0, &value, nullptr};
      const bool accepted = mode == kEk4ModeAutoStrength || mode == kEk4ModeManual;
      EXPECT_EQ(Set(param, &p), accepted ? 0 : -EINVAL);
      if (!accepted) {
        EXPECT_TRUE(log_.Contains("Invalid EK4 mode " + std::to_string(mode)));
        EXPECT_TRUE(probe_->calls.empty());
        continue;
      }
      ASSERT_EQ(probe_->calls.size(), 1u);
      EXPECT_EQ(probe_->calls[0].param, kProbeSetEk4Mode);
      EXPECT_EQ(probe_->calls[0].record.size, 4u);
      uint32_t sent = 0;
      memcpy(&sent, probe_->calls[0].bytes.data(), 4);
      EXPECT_EQ(sent, mode);
    }
  }
  // The value is an accepted mode but eight bytes wide, so only the size check can refuse it.
  uint64_t wide = kEk4ModeManual;
  MivoProbePayload p{8, 0, &wide, nullptr};
  EXPECT_EQ(Set(kEkDrvMode, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("exp sz 4 act sz 8"));
}

TEST_F(Ek4DriverTest, RoiAndCommitAnswerZeroWhateverTheProbeSays) {
  probe_->results[kProbeSetEk4Roi] = -EIO;
  probe_->results[kProbeSetCommit] = -EIO;
  // These two requests take the raw data as payload, with no MivoProbePayload around it, so no
  // size comes with them.
  uint32_t roi[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Set(kEkRequestRoi, roi), 0);
  uint8_t flag = 1;
  EXPECT_EQ(Set(kEkRequestCommit, &flag), 0);
  ASSERT_EQ(probe_->calls.size(), 2u);
  EXPECT_EQ(probe_->calls[0].payload, roi);
  // The flag goes out as the probe's eight-byte record, the rest zero.
  EXPECT_EQ(probe_->calls[1].param, kProbeSetCommit);
  // The probe reads eight bytes from this payload while the caller supplies one. Handing on the
  // caller's pointer would make it read past the flag.
  EXPECT_NE(probe_->calls[1].payload, &flag);
  EXPECT_EQ(probe_->calls[1].bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Ek4DriverTest, ManualStrengthIsKeptInTheDriversCopy) {
  uint32_t strength[2] = {300, 40};
  EXPECT_EQ(Set(kEkDrvManualStrength, strength), 0);
  ASSERT_EQ(probe_->calls.size(), 1u);
  const MivoProbePayload sent = probe_->calls[0].record;
  EXPECT_EQ(probe_->calls[0].param, kProbeSetEk4ManualStr);
  EXPECT_EQ(sent.size, 8u);
  EXPECT_NE(sent.data, strength);
  // Changing the caller's array after the call must not change what was sent: the driver's copy
  // still holds 300.
  strength[0] = 0;
  EXPECT_EQ(static_cast<const uint32_t*>(sent.data)[0], 300u);
  EXPECT_EQ(static_cast<const uint32_t*>(sent.data)[1], 40u);
}

TEST_F(Ek4DriverTest, DrmEventInfoGoesToTheProbeUnchanged) {
  uint8_t event[48] = {};
  MivoProbePayload p{sizeof(event), 0, event, nullptr};
  // Plays the probe's part of locating the data inside the event: 40 bytes in, with 8 of the 48
  // left. The caller finds it through out and out_size, which works only if its own record was
  // passed.
  probe_->get_hook = [](MivoDriverProbeParamsType, void* payload) {
    auto* q = static_cast<MivoProbePayload*>(payload);
    q->out = static_cast<uint8_t*>(q->data) + 40;
    q->out_size = 8;
  };
  EXPECT_EQ(Get(kEkDrvDrmEventInfo, &p), 0);
  ASSERT_EQ(probe_->calls.size(), 1u);
  EXPECT_EQ(probe_->calls[0].payload, &p);
  EXPECT_EQ(p.out, event + 40);
  EXPECT_EQ(p.out_size, 8u);
}

TEST_F(Ek4DriverTest, OffRunsEveryStepAndAnswersTheModeWrite) {
  // Init is the second step. Its failure must neither stop the seven steps after it nor become the
  // answer, which is the -EBUSY of the final mode write.
  probe_->results[kProbeSetEk4Init] = -EIO;
  probe_->results[kProbeSetEk4Mode] = -EBUSY;
  uint32_t ignored = 0;
  EXPECT_EQ(Set(kEkDrvOff, &ignored), -EBUSY);
  const std::vector<MivoDriverProbeParamsType> order = {
      kProbeSetCommit,   kProbeSetEk4Init,        kProbeSetEk4Cfg,
      kProbeSetEk4Input, kProbeSetEk4Backlight,   kProbeSetEk4ManualStr,
      kProbeSetEk4Roi,   kProbeSetEk4Stravicness, kProbeSetEk4Mode};
  ASSERT_EQ(probe_->calls.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(probe_->calls[i].param, order[i]);
    // Steps 1 to 7 clear their feature by sending a null payload. The commit before them and the
    // mode write after them carry data.
    if (i >= 1 && i <= 7) {
      EXPECT_EQ(probe_->calls[i].payload, nullptr);
    }
  }
  EXPECT_EQ(probe_->calls[0].bytes, std::vector<uint8_t>(8, 0));
  uint32_t mode = 0;
  memcpy(&mode, probe_->calls[8].bytes.data(), 4);
  EXPECT_EQ(mode, kEk4ModeOff);
}

TEST_F(Ek4DriverTest, OpenAndCloseReachTheProbeAndDestructionClosesNothing) {
  probe_->open_result = -ENODEV;
  EXPECT_EQ(driver_.Open(kMivoDisplayPrimary), -ENODEV);
  EXPECT_TRUE(log_.Contains("Driver open failed ret -19"));
  EXPECT_EQ(driver_.Close(), 0);
  EXPECT_EQ(probe_->closes, 1);
  { MivoEk4DrmDriverImp other(probe_); }
  // Still 1 from the explicit Close: the probe is shared, so destroying one driver must leave it
  // open for other holders.
  EXPECT_EQ(probe_->closes, 1);
}

// Over the host-backed probe: what the host receives.
class Ek4DriverHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Reset();
    host_.SetBlockSize(vdx::kFeatureEk4ManualStrength, 8);
    ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
    // Drops whatever opening the probe sent, so the tests count only calls made through the
    // driver.
    host_.ClearCalls();
  }
  std::vector<vdx::MivoFeaturePayload> FeatureSets() const { return host_.FeatureSets(); }

  ScopedBacklight backlight_;
  TestHost host_;
  // Declared after host_, whose address it keeps, and before driver_, which shares it. Destruction
  // runs the other way, so the host outlives both.
  std::shared_ptr<MivoDrmDriverProbeVDX> probe_ = std::make_shared<MivoDrmDriverProbeVDX>(&host_);
  MivoEk4DrmDriverImp driver_{probe_};
};

TEST_F(Ek4DriverHostTest, OffClearsEveryFeatureThenWritesModeOff) {
  uint32_t ignored = 0;
  EXPECT_EQ(driver_.SetParams(kEkDrvOff, &ignored), 0);
  auto commits = host_.CallsOf(vdx::kOpCommit);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].bytes, std::vector<uint8_t>(8, 0));
  // The same order as in the fake-probe test, less the commit, which reaches the host as its own
  // operation: nine probe calls become one commit and eight feature writes.
  const std::vector<uint32_t> features = {vdx::kFeatureEk4Init,           vdx::kFeatureEk4Config,
                                          vdx::kFeatureEk4AmbientInput,   vdx::kFeatureEk4Backlight,
                                          vdx::kFeatureEk4ManualStrength, vdx::kFeatureEk4Roi,
                                          vdx::kFeatureEk4Stravicness,    vdx::kFeatureEk4Mode};
  auto sets = FeatureSets();
  ASSERT_EQ(sets.size(), features.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i].feature_id, features[i]);
    EXPECT_EQ(sets[i].value, 0u);  // mode off is the host's 0
  }
}

TEST_F(Ek4DriverHostTest, CommitAndManualStrengthAsTheHostSeesThem) {
  uint8_t flag = 1;
  EXPECT_EQ(driver_.SetParams(kEkRequestCommit, &flag), 0);
  auto commits = host_.CallsOf(vdx::kOpCommit);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

  uint32_t strength[2] = {7, 9};
  EXPECT_EQ(driver_.SetParams(kEkDrvManualStrength, strength), 0);
  // Takes the recorded calls instead of FeatureSets() because the strengths travel in the block
  // behind the feature record, not in its value.
  auto sets = host_.CallsOf(vdx::kOpSetFeature);
  ASSERT_EQ(sets.size(), 1u);
  std::vector<uint8_t> expected(8);
  memcpy(expected.data(), strength, 8);
  EXPECT_EQ(sets[0].block, expected);
}

}  // namespace
