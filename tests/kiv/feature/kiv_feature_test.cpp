// The Rilo, Tez and Nuro features over the library stand-in: switching by the state
// the library reports, their own settings, and what their parameter blocks imply.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "kiv/feature/kiv_nuro.h"
#include "kiv/feature/kiv_oem_nuro.h"
#include "kiv/feature/kiv_oem_rilo.h"
#include "kiv/feature/kiv_oem_tez.h"
#include "kiv/feature/kiv_rilo.h"
#include "kiv/feature/kiv_tez.h"
#include "kiv_standin.h"
#include "log_capture.h"

namespace {

// Drives KivRilo, KivTez and KivNuro against a library whose feature states, statuses and call
// counts the tests control. The fixture opens one session per test, Make() initialises a feature
// on it and Force() puts that feature into a chosen state. Table rows then call On(), Off(),
// SetParams() or GetParams() and compare the answer, the number of library calls and the parameter
// block reached through holder(). KivStandInReset() clears the counts but keeps sessions and
// forced states, so it can run between forcing a state and the call being measured.
constexpr uint32_t kBrightness = 1023;

// Linked fields have to agree: 2^8 = 256 for both the histogram bins and the LUT entries, and 2^10
// - 1 = 1023 for the largest value of a ten-bit LUT. Fields not set here stay zero.
KivHardwareInfoType Hardware() {
  KivHardwareInfoType hw{};
  hw.hist_bins = 256;
  hw.components = 1;
  hw.log2_hist_bins = 8;
  hw.lut_size = 256;
  hw.log2_lut_size = 8;
  hw.lut_max_value = 1023;
  hw.lut_bit_depth = 10;
  hw.max_brightness = kBrightness;
  return hw;
}

class KivFeatureTest : public ::testing::Test {
 protected:
  // The reset comes first so that statuses forced and calls counted by an earlier test cannot
  // reach this one.
  void SetUp() override {
    KivStandInReset();
    ASSERT_EQ(KivCreateSession(&session_), kKivStatusSuccess);
  }
  // The features go before the session they were initialised on; ending the session first would
  // leave them holding a dead handle while they are destroyed.
  void TearDown() override {
    rilo_.reset();
    tez_.reset();
    nuro_.reset();
    KivDeinit(session_);
    KivStandInReset();
  }
  // A failed Init() is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value, so the caller gets the object even then.
  template <typename F>
  std::unique_ptr<F> Make(KivPanelType panel = kKivPanelLcd, std::string path = "default") {
    auto f = std::make_unique<F>();
    EXPECT_EQ(f->Init(session_, hw_, panel, path, kBrightness), 0);
    return f;
  }
  // ASSERT leaves only this helper, so a state that could not be forced marks the test failed but
  // the test body carries on.
  void Force(const KivFeatureBase& f, KivStateType state) {
    ASSERT_TRUE(KivStandInForceState(session_, f.feature_id(), state));
  }

  void* session_ = nullptr;
  KivHardwareInfoType hw_ = Hardware();
  std::unique_ptr<KivRilo> rilo_;
  std::unique_ptr<KivTez> tez_;
  std::unique_ptr<KivNuro> nuro_;
};

// Each row gives the state the library reports, then the result of On() with its activate calls,
// and of Off() with its disable calls. For example, in kKivStateNotInit On() does reach the
// library and is refused, while Off() succeeds without calling it.
TEST_F(KivFeatureTest, OnAndOffFollowTheLibraryState) {
  const struct {
    KivStateType state;
    int on;
    size_t activates;
    int off;
    size_t disables;
  } rows[] = {
      // The stand-in refuses to activate a feature it never initialised.
      {kKivStateUnknown, -EINVAL, 0, -EINVAL, 0},
      {kKivStateNotInit, -EINVAL, 1, 0, 0},
      {kKivStateDeactivating, 0, 0, 0, 1},
      {kKivStateInactive, 0, 0, 0, 1},
      {kKivStateActive, 0, 0, 0, 1},
      {kKivStateDisabling, 0, 1, 0, 0},
      {kKivStateDisabled, 0, 1, 0, 0},
  };
  rilo_ = Make<KivRilo>();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    Force(*rilo_, row.state);
    // Clears the counters only; the state forced just above survives and is what On() sees.
    KivStandInReset();
    EXPECT_EQ(rilo_->On(), row.on);
    EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), row.activates);
    // On() may have moved the feature, for example from kKivStateDisabling to kKivStateActive,
    // where Off() would make a disable call the row does not expect. Forcing the state again makes
    // both halves of the row start alike.
    Force(*rilo_, row.state);
    EXPECT_EQ(rilo_->Off(), row.off);
    EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), row.disables);
  }
}

TEST_F(KivFeatureTest, StatusStateAndAmbientLightAnswers) {
  tez_ = Make<KivTez>();
  // A feature on its way out still counts as running: deactivating and disabling answer true,
  // inactive and disabled answer false.
  const struct {
    KivStateType state;
    bool running;
  } rows[] = {{kKivStateNotInit, false}, {kKivStateDeactivating, true}, {kKivStateInactive, false},
              {kKivStateActive, true},   {kKivStateDisabling, true},    {kKivStateDisabled, false}};
  for (const auto& row : rows) {
    Force(*tez_, row.state);
    // Both outputs start with a wrong value, so an answer that was reported as success but not
    // written shows up.
    bool running = !row.running;
    uint32_t state = 99;
    EXPECT_EQ(tez_->GetParams(kKivFeatureStatus, &running), 0);
    EXPECT_EQ(tez_->GetParams(kKivFeatureState, &state), 0);
    EXPECT_EQ(running, row.running) << row.state;
    EXPECT_EQ(state, row.state);
  }
  bool uses_als = false;
  EXPECT_EQ(tez_->GetParams(kKivFeatureUsesAls, &uses_als), 0);
  EXPECT_TRUE(uses_als);  // Tez always follows ambient light
  EXPECT_EQ(tez_->GetParams(kKivFeatureStatus, nullptr), -EINVAL);

  // A parameter the feature lacks still asks the library first.
  const size_t before = KivStandInCallCount(KivStandInCall::kGetState);
  uint32_t value = 0;
  EXPECT_EQ(tez_->GetParams(kRiloQualityLevel, &value), -EINVAL);
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kGetState), before + 1);
  // The last argument is how many calls get the forced status, so just the next state query fails
  // and GetParams() has to pass that failure on.
  KivStandInForceStatus(KivStandInCall::kGetState, kKivStatusFail, 1);
  EXPECT_EQ(tez_->GetParams(kKivFeatureState, &value), -EINVAL);
}

TEST_F(KivFeatureTest, RiloQualityRows) {
  rilo_ = Make<KivRilo>();
  uint32_t quality = 0;
  ASSERT_EQ(rilo_->GetParams(kRiloQualityLevel, &quality), 0);
  EXPECT_EQ(quality, kRiloAuto);  // until a quality is set

  // The rows depend on their order, because the recorded quality carries over from one to the
  // next: the two refused values at the end, 0 and 5, still read back kRiloMedium from the row
  // before them. After kRiloAuto the library is given its high level, the block's auto flag is
  // set, and GetParams() answers kRiloHigh, not kRiloAuto.
  const struct {
    KivStateType state;
    uint32_t set;
    int ret;
    size_t library_calls;
    uint32_t library_value;  // what the last call passed
    uint32_t auto_flag;
    uint32_t get;
  } rows[] = {
      {kKivStateInactive, kRiloHigh, 0, 0, 0, 0, kRiloHigh},  // only recorded
      {kKivStateActive, kRiloAuto, 0, 1, kRiloLibQualityHigh, 1, kRiloHigh},
      {kKivStateActive, kRiloLow, 0, 1, kRiloLibQualityLow, 0, kRiloLow},
      {kKivStateDisabling, kRiloMedium, 0, 1, kRiloLibQualityMedium, 0, kRiloMedium},
      {kKivStateActive, 0, -EINVAL, 0, 0, 0, kRiloMedium},
      {kKivStateActive, 5, -EINVAL, 0, 0, 0, kRiloMedium},
  };
  // A reference into the holder's own block, so it shows what each SetParams() wrote without being
  // fetched again.
  auto& block = static_cast<KivOemRilo*>(rilo_->holder())->block();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.set);
    Force(*rilo_, row.state);
    KivStandInReset();
    uint32_t value = row.set;
    EXPECT_EQ(rilo_->SetParams(kRiloQualityLevel, &value), row.ret);
    ASSERT_EQ(KivStandInCallCount(KivStandInCall::kSetQualityLevel), row.library_calls);
    if (row.library_calls > 0) {
      KivStandInRecord log[16];
      // The reset in this pass emptied the log, so its last entry, at n - 1, belongs to the
      // SetParams() call above.
      size_t n = KivStandInCallLog(log, 16);
      ASSERT_GT(n, 0u);
      EXPECT_EQ(log[n - 1].call, KivStandInCall::kSetQualityLevel);
      EXPECT_EQ(log[n - 1].arg, row.library_value);
    }
    if (row.ret == -EINVAL) {
      // Refused before the library is asked anything.
      EXPECT_EQ(KivStandInCallCount(KivStandInCall::kGetState), 0u);
    } else {
      EXPECT_EQ(block.auto_quality, row.auto_flag);
    }
    ASSERT_EQ(rilo_->GetParams(kRiloQualityLevel, &quality), 0);
    EXPECT_EQ(quality, row.get);
  }

  // A library refusal changes nothing recorded.
  Force(*rilo_, kKivStateActive);
  // The rows left kRiloMedium recorded. The one refused call tries kRiloLow, and reading
  // kRiloMedium afterwards proves that the new value is recorded only once the library has
  // accepted it.
  KivStandInForceStatus(KivStandInCall::kSetQualityLevel, kKivStatusBadParameters, 1);
  uint32_t low = kRiloLow;
  EXPECT_EQ(rilo_->SetParams(kRiloQualityLevel, &low), -EINVAL);
  ASSERT_EQ(rilo_->GetParams(kRiloQualityLevel, &quality), 0);
  EXPECT_EQ(quality, kRiloMedium);
  EXPECT_EQ(rilo_->SetParams(kTezStrength, &low), -EINVAL);
  EXPECT_EQ(rilo_->SetParams(kRiloQualityLevel, nullptr), -EINVAL);
}

TEST_F(KivFeatureTest, TezStrengthRows) {
  tez_ = Make<KivTez>();
  auto& block = static_cast<KivOemTez*>(tez_->holder())->block();
  // Strength runs from 0 to 255, so 256 is refused with -EINVAL and the 255 before it stays.
  // Disabled and uninitialised features answer -1 instead, and also keep the old value: 9 is
  // refused twice and 7 remains. Inactive and deactivating features do take a new strength.
  const struct {
    KivStateType state;
    uint32_t strength;
    int ret;
    uint32_t after;
  } rows[] = {
      {kKivStateActive, 255, 0, 255}, {kKivStateActive, 256, -EINVAL, 255},
      {kKivStateInactive, 7, 0, 7},   {kKivStateNotInit, 9, -1, 7},
      {kKivStateDisabled, 9, -1, 7},  {kKivStateDeactivating, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.strength);
    Force(*tez_, row.state);
    uint32_t value = row.strength;
    EXPECT_EQ(tez_->SetParams(kTezStrength, &value), row.ret);
    // Starts outside the valid range, so a strength that was not written cannot pass for a real
    // one.
    uint32_t strength = 1000;
    EXPECT_EQ(tez_->GetParams(kTezStrength, &strength), 0);
    EXPECT_EQ(strength, row.after);
    EXPECT_EQ(block.brightness_strength, row.after);
  }
  // A refused update leaves the block as it was.
  Force(*tez_, kKivStateActive);
  // The last row left strength 0. The update to 100 is refused by the library, so the block must
  // read 0 again or still, or it would disagree with what the library applies.
  KivStandInForceStatus(KivStandInCall::kDynamicConfigUpdate, kKivStatusFail, 1);
  uint32_t value = 100;
  EXPECT_EQ(tez_->SetParams(kTezStrength, &value), -EINVAL);
  EXPECT_EQ(block.brightness_strength, 0u);

  uint32_t range[2] = {9, 9};
  EXPECT_EQ(tez_->GetParams(kTezStrengthRange, range), 0);
  EXPECT_EQ(range[0], 0u);
  EXPECT_EQ(range[1], 255u);
}

TEST_F(KivFeatureTest, NuroModeRows) {
  nuro_ = Make<KivNuro>(kKivPanelOled);
  Force(*nuro_, kKivStateActive);
  uint32_t mode = KivNuro::kStaticMode;
  // The static configuration is already in force.
  EXPECT_EQ(nuro_->SetParams(kNuroMode, &mode), 0);
  // Counted from SetUp() on, so setting the mode already in force caused no validation at all.
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDynamicConfigValidate), 0u);
  mode = 10;
  EXPECT_EQ(nuro_->SetParams(kNuroMode, &mode), -EINVAL);
  EXPECT_EQ(nuro_->SetParams(kNuroMode, nullptr), -EINVAL);
  EXPECT_EQ(nuro_->SetParams(kTezStrength, &mode), -EINVAL);
  // From here the mode number is no longer the reason for the refusal: the disabled state is, as
  // the two log texts confirm.
  Force(*nuro_, kKivStateDisabled);
  mode = 2;
  LogCapture logs;
  EXPECT_EQ(nuro_->SetParams(kNuroMode, &mode), -EINVAL);
  EXPECT_TRUE(logs.Contains("KivFeatureBase::SetParams():"));
  EXPECT_TRUE(logs.Contains("failed to set NURO mode, NURO disabled"));

  // A validation refusal keeps the mode.
  Force(*nuro_, kKivStateActive);
  KivStandInForceStatus(KivStandInCall::kDynamicConfigValidate, kKivStatusBadParameters, 1);
  EXPECT_EQ(nuro_->SetParams(kNuroMode, &mode), -EINVAL);
  EXPECT_EQ(nuro_->current_mode(), KivNuro::kStaticMode);
  // No update was made during the whole test, so a refused mode never got past validation to the
  // library's live configuration.
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDynamicConfigUpdate), 0u);
}

TEST_F(KivFeatureTest, PathsThatNameTheDefaults) {
  // The whole name has to match: "default" takes the library's parameters, while "defaults" is
  // treated as a file name, fails to load and never gets as far as KivInit.
  const struct {
    const char* path;
    bool defaults;
  } rows[] = {{"", true},
              {"def", true},
              {"default", true},
              {"defaults", false},
              {"/no/such/file.xml", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    KivStandInReset();
    // A new object for each row, since the previous one may already be initialised; all of them
    // share the fixture's session.
    KivTez tez;
    std::string path = row.path;
    int ret = tez.Init(session_, hw_, kKivPanelLcd, path, kBrightness);
    EXPECT_EQ(KivStandInCallCount(KivStandInCall::kGetDefaultParams), row.defaults ? 1u : 0u);
    EXPECT_EQ(ret == 0, row.defaults);
    EXPECT_EQ(KivStandInCallCount(KivStandInCall::kInit), row.defaults ? 1u : 0u);
    if (row.defaults) {
      auto* holder = static_cast<KivOemTez*>(tez.holder());
      // The brightness handed to Init() ends up in the block in place of the library's own figure;
      // the tests that read a file check the same.
      EXPECT_EQ(holder->block().max_brightness, kBrightness);
      EXPECT_FALSE(holder->xml_read());
    }
  }
  KivRilo rilo;
  std::string path = "default";
  EXPECT_EQ(rilo.Init(nullptr, hw_, kKivPanelLcd, path, kBrightness), -EINVAL);
  // With good arguments and a valid session, only the library's own refusal is left to make Init()
  // fail, and it comes back as -EINVAL.
  KivStandInForceStatus(KivStandInCall::kInit, kKivStatusFail, 1);
  EXPECT_EQ(rilo.Init(session_, hw_, kKivPanelLcd, path, kBrightness), -EINVAL);
}

// Without MIVO_TEST_DATA the path is relative, so the tests must then run from the directory that
// holds tests/data.
std::string PanelFile(const char* name) {
  const char* dir = getenv("MIVO_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/kiv/root/vendor/etc/" + name;
}

// Tables a file read left in the block belong to the holder (freed with it); those of
// the library's defaults are the library's.
TEST_F(KivFeatureTest, FileTablesBelongToTheHolder) {
  rilo_ = Make<KivRilo>();
  auto* defaults = static_cast<KivOemRilo*>(rilo_->holder());
  EXPECT_FALSE(defaults->xml_read());
  EXPECT_TRUE(KivStandInIsDefaultTable(defaults->block().gamma_response_luminance));

  // A local object, destroyed when the test body ends and so before TearDown() closes the session
  // it uses.
  KivRilo from_file;
  std::string path = PanelFile("RILO_calib_kivlcd.xml");
  ASSERT_EQ(from_file.Init(session_, hw_, kKivPanelLcd, path, kBrightness), 0);
  auto* holder = static_cast<KivOemRilo*>(from_file.holder());
  EXPECT_TRUE(holder->xml_read());
  ASSERT_NE(holder->block().gamma_response_luminance, nullptr);
  // This tells the two owners apart: the holder may free a table only if it is not one of the
  // library's, and xml_read() has to agree with that.
  EXPECT_FALSE(KivStandInIsDefaultTable(holder->block().gamma_response_luminance));
  EXPECT_EQ(holder->block().max_brightness, kBrightness);

  // Tez holds six tables of its own after a file read, freed with it (LeakSanitizer).
  KivTez tez_file;
  path = PanelFile("TEZ_calib_kivlcd.xml");
  ASSERT_EQ(tez_file.Init(session_, hw_, kKivPanelLcd, path, kBrightness), 0);
  const auto& tez_block = static_cast<KivOemTez*>(tez_file.holder())->block();
  EXPECT_TRUE(tez_file.holder()->xml_read());
  for (const uint32_t* table :
       {tez_block.sensor_response_reference, tez_block.sensor_response_sensor,
        tez_block.backlight_response_input, tez_block.backlight_response_output,
        tez_block.temporal_control_input, tez_block.temporal_control_output}) {
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(KivStandInIsDefaultTable(table));
  }
  EXPECT_EQ(tez_block.max_brightness, kBrightness);
}

TEST_F(KivFeatureTest, NuroModesFromTheFile) {
  nuro_ = Make<KivNuro>(kKivPanelOled, PanelFile("NURO_calib_kivoled.xml"));
  Force(*nuro_, kKivStateActive);
  // Rows run in order against one feature, so a refused mode must leave the mode of the row before
  // it: modes 2 and 5 fail and 3 stays current.
  const struct {
    uint32_t mode;
    int ret;
    uint32_t current;
  } rows[] = {
      {3, 0, 3},        // the first of two mode 3 elements
      {3, 0, 3},        // already in force: no library call
      {2, -EINVAL, 3},  // not in the file
      {5, -EINVAL, 3},  // in the file, but a table is missing
      {0, 0, 0},        // a "mode" without id is mode 0
      {KivNuro::kStaticMode, 0, KivNuro::kStaticMode},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    uint32_t mode = row.mode;
    EXPECT_EQ(nuro_->SetParams(kNuroMode, &mode), row.ret);
    EXPECT_EQ(nuro_->current_mode(), row.current);
  }
  const auto* holder = static_cast<KivOemNuro*>(nuro_->holder());
  // The strength shows which of the two mode 3 elements was kept.
  EXPECT_EQ(holder->mode(3).contrast_strength, 150u);
  // A mode the file does not list keeps an undefined operation mode, which marks its slot as
  // empty.
  EXPECT_EQ(holder->mode(2).op_mode, kNuroOpModeUndefined);
}

// Works on bare holders with no session: the limits come from the block alone. The expected
// backlight values are threshold * 255 / 1024 rounded to nearest: 512 gives 127.5, so 128, and
// 1023 gives 254.75, so 255. A zero threshold or zero lux end point means no limit, and the
// missing ambient limit is then 0xFFFFFFFF.
TEST(KivOemLimitsTest, BacklightAndAmbientLightLimits) {
  const struct {
    uint32_t threshold;
    uint32_t lux_end;
    KivFeatureLimitParams want;
  } rilo_rows[] = {
      {0, 0, {{0, kKivLimitNone}, {0xFFFFFFFF, kKivLimitNone}}},
      {1023, 400, {{255, 1}, {400, 0}}},
      {512, 0, {{128, 1}, {0xFFFFFFFF, kKivLimitNone}}},
      // The rounding of a full u32 threshold would overflow 32 bits.
      {0xFFFFFFFF, 1, {{1069547520, 1}, {1, 0}}},
  };
  for (const auto& row : rilo_rows) {
    KivOemRilo rilo;
    rilo.block().backlight_threshold = row.threshold;
    rilo.block().lux_end_point = row.lux_end;
    KivFeatureLimitParams got = rilo.GetFeatureLimitParams();
    EXPECT_EQ(got.backlight.value, row.want.backlight.value) << row.threshold;
    EXPECT_EQ(got.backlight.kind, row.want.backlight.kind);
    EXPECT_EQ(got.ambient_light.value, row.want.ambient_light.value);
    EXPECT_EQ(got.ambient_light.kind, row.want.ambient_light.kind);
  }
  KivOemNuro nuro;
  KivFeatureLimitParams got = nuro.GetFeatureLimitParams();
  EXPECT_EQ(got.backlight.kind, kKivLimitNone);
  EXPECT_EQ(got.ambient_light.kind, kKivLimitNone);
  // Unlike Rilo's threshold, Nuro's cutoff is passed on unscaled: 40 stays 40.
  nuro.block().low_brightness_cutoff = 40;
  nuro.block().lux_end_point = 300;
  got = nuro.GetFeatureLimitParams();
  EXPECT_EQ(got.backlight.value, 40u);
  EXPECT_EQ(got.backlight.kind, 1u);
  EXPECT_EQ(got.ambient_light.value, 300u);
  EXPECT_EQ(got.ambient_light.kind, 0u);
  KivOemTez tez;
  // Zero does not mean "no limit" here: Tez still reports an ambient light limit of kind 1, where
  // a zero end point in Rilo reports none.
  tez.block().lux_start_point = 0;
  EXPECT_EQ(tez.GetFeatureLimitParams().ambient_light.kind, 1u);
}

}  // namespace
