// The Ek4 feature's states: for each state and trigger, the result, the driver calls
// it makes and the state it leaves the feature in.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "log_capture.h"
#include "tests/ek/feature/ek4_feature_rig.h"

namespace {

using S = MivoFeatureEk4;

// A trigger: one slot call with its payload.
struct Trigger {
  // Printed through SCOPED_TRACE when a row fails. The builders put the parameter's number or the
  // payload in it because the table rows have no names of their own.
  std::string name;
  // Takes the feature as an argument instead of capturing one, so a trigger built once in a static
  // table can run against the fresh rig of its row. The int it returns is the slot's own result, 0
  // or a negative errno.
  std::function<int(MivoFeatureEk4&)> run;
};

// Builds a trigger with a 32-bit payload. Values captured by a non-mutable lambda are const, so
// the value is copied into a local whose address can be passed on. That address is good only until
// the call returns.
Trigger SetU32(MivoEkParamType param, uint32_t value) {
  return {"set " + std::to_string(param) + " " + std::to_string(value), [=](MivoFeatureEk4& f) {
            uint32_t v = value;
            return f.SetParams(param, &v);
          }};
}
// The 64-bit form, used for kEkAttBackLight and kEkCalibBackLight. The payload goes through an
// untyped slot, so its width has to match the parameter: pick the builder by parameter, not by the
// size of the number.
Trigger SetU64(MivoEkParamType param, uint64_t value) {
  return {"set64 " + std::to_string(param) + " " + std::to_string(value), [=](MivoFeatureEk4& f) {
            uint64_t v = value;
            return f.SetParams(param, &v);
          }};
}
// One-byte payload, used in the table for kEkCommit. The name leaves the value out, so two rows
// that differ only in the byte would look alike in a failure trace.
Trigger SetByte(MivoEkParamType param, uint8_t value) {
  return {"set8 " + std::to_string(param), [=](MivoFeatureEk4& f) {
            uint8_t v = value;
            return f.SetParams(param, &v);
          }};
}
// Passes no payload at all. A null is not an error everywhere: smooth off and the tick accept it
// in Run, while OffPending answers a null tick with -EINVAL and kEkAls in Calibration does the
// same.
Trigger SetNull(MivoEkParamType param) {
  return {"set null " + std::to_string(param),
          [=](MivoFeatureEk4& f) { return f.SetParams(param, nullptr); }};
}
// The payload is the address of a std::string, not of its characters. The copy made on each run
// gives the slot a writable string and leaves the captured text unchanged.
Trigger SetText(MivoEkParamType param, const std::string& text) {
  return {"text " + text, [=](MivoFeatureEk4& f) {
            std::string t(text);
            return f.SetParams(param, &t);
          }};
}
// The payload is an array of two words, passed as a pointer to the first. The recorded driver call
// shows them in the same order, so Strength(7, 8) is expected as "manual 7,8".
Trigger Strength(uint32_t a, uint32_t b) {
  return {"manual strength", [=](MivoFeatureEk4& f) {
            uint32_t s[2] = {a, b};
            return f.SetParams(kEkManualStrength, s);
          }};
}
// Six different words, so a swapped or dropped one would show in the expected "roi 1,2,3,4,5,6".
Trigger Roi() {
  return {"roi", [](MivoFeatureEk4& f) {
            uint32_t r[6] = {1, 2, 3, 4, 5, 6};
            return f.SetParams(kEkRoi, r);
          }};
}
// On and Off are methods of the feature and not parameters, so these two triggers bypass
// SetParams. Wrapping them as triggers lets them share the table with the slots.
const Trigger kOn{"On", [](MivoFeatureEk4& f) { return f.On(); }};
const Trigger kOff{"Off", [](MivoFeatureEk4& f) { return f.Off(); }};

// One line of the state table. The first four fields set the feature up through Enter, the trigger
// acts once, and the last three are what must be seen afterwards.
struct Row {
  S::StateIndex from;
  MivoEkMode mode;
  // The light the feature last accepted, against which a new one is compared. With 800 here, 850
  // is too small a change and is refused with -ECANCELED, while 900 goes to the driver.
  uint32_t previous;
  // A light kept from earlier that a new kEkAlsThreshold is judged against. With 80 stored, a
  // threshold of 50 switches the block on with "input 80", while a threshold of 90 leaves it
  // pending.
  uint32_t stored;
  Trigger trigger;
  int result;
  // The whole list of driver calls in order, not a subset. An empty list therefore states that the
  // trigger must not touch the driver.
  Calls calls;
  S::StateIndex to;
};

constexpr MivoEkMode kAuto = kEkAutoStrengthMode;
constexpr MivoEkMode kManual = kEkManualStrengthMode;
// What a switch-on in auto mode sends before any light: the mode, the two parameter blocks, then
// two reads. Manual mode does without the reads, so its rows spell out "mode 4", "init", "cfg"
// instead of using this list.
const Calls kEnableAuto = {"mode 2", "init", "cfg", "get bl", "get max"};
// The scale is written before the block goes off, and the order matters: when the scale write
// fails, the off is not sent, as the failure cases further down expect.
const Calls kDisable = {"scale 65535", "off"};

// The first list is taken by value, so appending changes a copy and the shared constants stay as
// they are for the next row.
Calls Join(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows don't depend on each other, so they can be added or moved freely. Many sit on a boundary.
// The low limit is 100 and must be exceeded: a light of 100 is refused in InputPending and 101
// switches on. In Run, a light at or below it goes out as "input 0", and one above the high limit
// is cut first: 70000 becomes "input 5000", and with 5000 already accepted the same 70000 writes
// nothing. Refusals differ too: -ECANCELED for a light or tick with nothing to do, -EINVAL for a
// request that the state, mode or range rules out.
const Row kRows[] = {
    // InputPending: waits for light above the low limit, or a manual strength.
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetU32(kEkAls, 100),
     -ECANCELED,
     {},
     S::kStateInputPending},
    {S::kStateInputPending, kAuto, 0, 0, SetU32(kEkAls, 101), 0,
     Join(kEnableAuto, {"input 101", "commit 1"}), S::kStateRun},
    {S::kStateInputPending, kManual, 0, 0, SetU32(kEkAls, 500), 0, {}, S::kStateInputPending},
    {S::kStateInputPending,
     kManual,
     0,
     0,
     Strength(7, 8),
     0,
     {"mode 4", "init", "cfg", "manual 7,8"},
     S::kStateRun},
    {S::kStateInputPending, kAuto, 0, 0, Strength(7, 8), -EINVAL, {}, S::kStateInputPending},
    {S::kStateInputPending, kAuto, 0, 0, SetU32(kEkStravicness, 300), 0, {}, S::kStateInputPending},
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetU32(kEkStrengthLimit, 513),
     0,
     {},
     S::kStateInputPending},
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetNull(kEkSmoothOff),
     -EALREADY,
     {},
     S::kStateInputPending},
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetNull(kEkCommitTick),
     -ECANCELED,
     {},
     S::kStateInputPending},
    {S::kStateInputPending, kAuto, 0, 0, Roi(), 0, {}, S::kStateInputPending},
    {S::kStateInputPending, kAuto, 0, 80, SetU32(kEkAlsThreshold, 50), 0,
     Join(kEnableAuto, {"input 80", "commit 1"}), S::kStateRun},
    {S::kStateInputPending,
     kAuto,
     0,
     80,
     SetU32(kEkAlsThreshold, 90),
     0,
     {},
     S::kStateInputPending},
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetU32(kEkAlsThreshold, kRigAlsHigh),
     -EINVAL,
     {},
     S::kStateInputPending},
    {S::kStateInputPending,
     kAuto,
     0,
     0,
     SetByte(kEkCommit, 0),
     -ECANCELED,
     {},
     S::kStateInputPending},
    {S::kStateInputPending, kAuto, 0, 0, kOff, 0, {}, S::kStateOff},
    {S::kStateInputPending, kAuto, 0, 0, kOn, 0, {}, S::kStateInputPending},

    // Run: ambient light within the limits, past the threshold.
    {S::kStateRun, kAuto, 800, 0, SetU32(kEkAls, 850), -ECANCELED, {}, S::kStateRun},
    {S::kStateRun, kAuto, 800, 0, SetU32(kEkAls, 900), 0, {"input 900", "commit 1"}, S::kStateRun},
    {S::kStateRun,
     kAuto,
     800,
     0,
     SetU32(kEkAls, 70000),
     0,
     {"input 5000", "commit 1"},
     S::kStateRun},
    {S::kStateRun, kAuto, 5000, 0, SetU32(kEkAls, 70000), 0, {}, S::kStateRun},
    {S::kStateRun, kAuto, 800, 0, SetU32(kEkAls, 100), 0, {"input 0", "commit 1"}, S::kStateRun},
    {S::kStateRun, kAuto, 100, 0, SetU32(kEkAls, 60), 0, {}, S::kStateRun},
    {S::kStateRun, kManual, 0, 0, SetU32(kEkAls, 900), 0, {}, S::kStateRun},
    // The frame-count tick: too little light disables auto mode, never manual mode.
    {S::kStateRun, kAuto, 100, 0, SetNull(kEkCommitTick), 0, kDisable, S::kStateInputPending},
    {S::kStateRun, kAuto, 800, 0, SetNull(kEkCommitTick), -ECANCELED, {}, S::kStateRun},
    {S::kStateRun, kManual, 0, 0, SetNull(kEkCommitTick), -ECANCELED, {}, S::kStateRun},
    {S::kStateRun,
     kAuto,
     800,
     0,
     SetNull(kEkSmoothOff),
     0,
     {"input 0", "commit 1"},
     S::kStateOffPending},
    {S::kStateRun, kAuto, 0, 0, SetU32(kEkStravicness, 300), -EINVAL, {}, S::kStateRun},
    {S::kStateRun,
     kAuto,
     0,
     0,
     SetU32(kEkStravicness, 100),
     0,
     {"strav 100", "commit 1"},
     S::kStateRun},
    {S::kStateRun, kManual, 0, 0, SetU32(kEkStravicness, 100), -EINVAL, {}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, SetU32(kEkStrengthLimit, 513), -EINVAL, {}, S::kStateRun},
    {S::kStateRun,
     kAuto,
     0,
     0,
     SetU32(kEkStrengthLimit, 200),
     0,
     {"cfg", "commit 1"},
     S::kStateRun},
    {S::kStateRun, kManual, 0, 0, Strength(3, 4), 0, {"manual 3,4"}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, Strength(3, 4), -EINVAL, {}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, Roi(), 0, {"roi 1,2,3,4,5,6"}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, SetU32(kEkAntiFlicker, 1), 0, {"cfg"}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, SetU32(kEkSelectHdr, 0), 0, {"init", "cfg"}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, SetU64(kEkAttBackLight, 40000), 0, {"scale 40000"}, S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, SetByte(kEkCommit, 0), 0, {"commit 0"}, S::kStateRun},
    {S::kStateRun,
     kAuto,
     800,
     900,
     SetU32(kEkAlsThreshold, 200),
     0,
     {"input 900", "commit 1"},
     S::kStateRun},
    {S::kStateRun,
     kAuto,
     800,
     150,
     SetU32(kEkAlsThreshold, 200),
     0,
     {"input 0", "commit 1"},
     S::kStateRun},
    {S::kStateRun, kAuto, 0, 0, kOff, 0, kDisable, S::kStateOff},

    // OffPending: fading out; the tick or Off() ends it, On() brings back the light.
    {S::kStateOffPending, kAuto, 800, 0, kOn, 0, {"input 800", "commit 1"}, S::kStateRun},
    {S::kStateOffPending, kAuto, 800, 0, SetU32(kEkCommitTick, 0), 0, {}, S::kStateOff},
    {S::kStateOffPending, kAuto, 800, 0, SetNull(kEkCommitTick), -EINVAL, {}, S::kStateOffPending},
    {S::kStateOffPending, kAuto, 800, 0, SetU32(kEkAls, 900), 0, {}, S::kStateOffPending},
    {S::kStateOffPending,
     kAuto,
     800,
     0,
     SetU32(kEkSmoothOff, 0),
     -EALREADY,
     {},
     S::kStateOffPending},
    {S::kStateOffPending,
     kAuto,
     800,
     0,
     SetByte(kEkCommit, 0),
     0,
     {"commit 0"},
     S::kStateOffPending},
    {S::kStateOffPending, kAuto, 800, 0, kOff, 0, kDisable, S::kStateOff},

    // Off: no hardware; smooth off impossible; no light taken.
    {S::kStateOff, kAuto, 0, 0, SetNull(kEkSmoothOff), -EALREADY, {}, S::kStateOff},
    {S::kStateOff, kAuto, 0, 0, SetU32(kEkAls, 500), -EINVAL, {}, S::kStateOff},
    {S::kStateOff, kAuto, 0, 0, SetByte(kEkCommit, 0), -EINVAL, {}, S::kStateOff},
    {S::kStateOff, kAuto, 0, 0, SetU32(kEkBackLight, 500), 0, {}, S::kStateOff},
    {S::kStateOff, kAuto, 0, 0, SetNull(kEkDisableProps), 0, kDisable, S::kStateOff},
    {S::kStateOff, kAuto, 0, 0, kOff, 0, {}, S::kStateOff},

    // Calibration: direct control, no thresholds.
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetU32(kEkAls, 30),
     0,
     {"input 0", "commit 1"},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetU32(kEkAls, 300),
     0,
     {"input 300", "commit 1"},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetU64(kEkCalibBackLight, 1234),
     0,
     {"bl 1234", "commit 1"},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetText(kEkUpdateConfig, "ek:updateCfg;1;2;3;4;5;6"),
     0,
     {"cfg", "commit 1"},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetText(kEkUpdateConfig, "ek:updateCfg;1;2;3;4;5"),
     -EINVAL,
     {},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetText(kEkUpdateConfig, "ek:updateCfg"),
     -EINVAL,
     {},
     S::kStateCalibration},
    {S::kStateCalibration,
     kAuto,
     0,
     0,
     SetU32(kEkStravicness, 100),
     -EINVAL,
     {},
     S::kStateCalibration},
    {S::kStateCalibration, kAuto, 0, 0, SetNull(kEkAls), -EINVAL, {}, S::kStateCalibration},
    {S::kStateCalibration, kAuto, 0, 0, kOff, 0, kDisable, S::kStateOff},
};

// Walks the table with a new rig for each row, so no state, counter or recorded call carries over.
// EXPECT is used throughout, which lets one run report every row that fails.
TEST(Ek4StatesTest, EachStateAndTrigger) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << "from state " << row.from << " mode " << row.mode
                                    << " previous " << row.previous << ": " << row.trigger.name);
    Ek4FeatureRig rig;
    // Puts the feature into the starting state. The comparison of calls below relies on this step
    // leaving nothing in the driver's record.
    rig.Enter(row.from, row.mode, row.previous, row.stored);
    // The trigger has to run before the calls and the state are read, since both are judged as
    // they stand after exactly one trigger.
    EXPECT_EQ(row.trigger.run(rig.feature), row.result);
    EXPECT_EQ(rig.driver->Take(), row.calls);
    EXPECT_EQ(rig.feature.state(), row.to);
  }
}

// "ek:init" and "ek:config" reach the feature as texts that no state takes.
TEST(Ek4StatesTest, InitAndConfigTextsAreRefusedInEveryState) {
  // Goes through the same five states the table uses, each on its own rig, with Enter's default
  // mode and lights.
  for (auto state : {S::kStateOff, S::kStateCalibration, S::kStateInputPending, S::kStateRun,
                     S::kStateOffPending}) {
    Ek4FeatureRig rig;
    rig.Enter(state);
    std::string text = "ek:init;1";
    // The text is well formed, so -EINVAL comes from the parameter being refused and not from a
    // parse error. kEkUpdateConfig, by contrast, is accepted in Calibration.
    EXPECT_EQ(rig.Set(kEkInit, &text), -EINVAL) << state;
    EXPECT_EQ(rig.Set(kEkConfig, &text), -EINVAL) << state;
    // Refusing is not enough: neither text may have caused a driver call before the error came
    // back.
    EXPECT_TRUE(rig.driver->Take().empty());
  }
}

// A smooth off sends light 0 to fade out but must not record that 0 as the previous light, or On()
// would have nothing to restore.
TEST(Ek4StatesTest, SmoothOffKeepsThePreviousLightForTheWayBack) {
  Ek4FeatureRig rig;
  rig.Enter(S::kStateRun, kAuto, 800);
  // ASSERT, because the checks that follow mean nothing unless the feature has really reached
  // OffPending.
  ASSERT_EQ(rig.Set(kEkSmoothOff, nullptr), 0);
  EXPECT_EQ(rig.feature.previous_als(), 800u);
  ASSERT_EQ(rig.feature.On(), 0);
  EXPECT_EQ(rig.feature.state(), S::kStateRun);
  // The record is first emptied here, so it holds both halves: the fade to 0 with its commit, then
  // the return to 800 with its own.
  EXPECT_EQ(rig.driver->Take(), (Calls{"input 0", "commit 1", "input 800", "commit 1"}));
}

// Off and Calibration refuse the query. The three other states answer with the set that is
// selected, even in InputPending, where the hardware is still off.
TEST(Ek4StatesTest, ConfigTypeIsAnsweredOnlyWhileSwitchedOn) {
  const struct {
    S::StateIndex state;
    bool hdr;
    int result;
    uint32_t type;
  } cases[] = {
      {S::kStateOff, false, -EINVAL, kEkNullConfig},
      {S::kStateCalibration, false, -EINVAL, kEkNullConfig},
      {S::kStateInputPending, false, 0, kEkSdrConfig},
      {S::kStateRun, true, 0, kEkHdrConfig},
      {S::kStateOffPending, true, 0, kEkHdrConfig},
  };
  for (const auto& c : cases) {
    Ek4FeatureRig rig;
    // The set is selected before the state is entered, so the answer also shows that entering a
    // state leaves the selection alone.
    rig.feature.SelectSet(c.hdr);
    rig.Enter(c.state);
    // Starts from a value that is not a real answer. The refused cases still expect kEkNullConfig,
    // so the query must write its output even when it returns -EINVAL.
    uint32_t type = 77;
    EXPECT_EQ(rig.feature.GetParams(kEkConfigType, &type), c.result) << c.state;
    EXPECT_EQ(type, c.type) << c.state;
  }
}

// In InputPending the settings are only remembered. The switch-on then has to replay them, after
// the init and cfg blocks and before the first light.
TEST(Ek4StatesTest, StravicnessStoredWhilePendingIsWrittenAtTheEnable) {
  Ek4FeatureRig rig;
  rig.Enter(S::kStateInputPending);
  uint32_t strav = 200;
  uint32_t roi[6] = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(rig.Set(kEkStravicness, &strav), 0);
  ASSERT_EQ(rig.Set(kEkRoi, roi), 0);
  // Reads back the remembered value, although the driver has not been given it yet.
  EXPECT_EQ(rig.Get(kEkStravicness), 200u);
  // 400 lies above the low limit of 100, so this light is what starts the switch-on.
  uint32_t lux = 400;
  ASSERT_EQ(rig.Set(kEkAls, &lux), 0);
  // Two commits are expected: one closes the replayed strength setting, the other belongs to the
  // light. The ROI goes out without a commit of its own.
  EXPECT_EQ(rig.driver->Take(), Join(kEnableAuto, {"roi 9,8,7,6,5,4", "strav 200", "commit 1",
                                                   "input 400", "commit 1"}));
}

// A write that fails on the way to another state keeps the state, and what the block
// took of a switch-on is switched off again: InputPending always has the block off.
TEST(Ek4StatesTest, FailedTransitionKeepsTheStateAndUndoesAHalfSwitchOn) {
  const struct {
    S::StateIndex from;
    MivoEkMode mode;
    uint32_t previous;
    Trigger trigger;
    // The driver write that is made to fail. The expected calls include the failing one, because
    // the driver records a call before it answers.
    MivoEkDriverParamType failing;
    Calls calls;
  } cases[] = {
      {S::kStateRun, kAuto, 0, kOff, kEkDrvOff, {"scale 65535", "off"}},
      {S::kStateRun, kAuto, 0, kOff, kEkDrvBlScale, {"scale 65535"}},
      {S::kStateRun, kAuto, 100, SetNull(kEkCommitTick), kEkDrvOff, {"scale 65535", "off"}},
      {S::kStateInputPending,
       kAuto,
       0,
       SetU32(kEkAls, 400),
       kEkDrvCfg,
       {"mode 2", "init", "cfg", "off"}},
      {S::kStateInputPending, kAuto, 0, SetU32(kEkAls, 400), kEkDrvInput,
       Join(kEnableAuto, {"input 400", "off"})},
      {S::kStateInputPending,
       kManual,
       0,
       Strength(7, 8),
       kEkDrvManualStrength,
       {"mode 4", "init", "cfg", "manual 7,8", "off"}},
      // Back from a smooth off only with the light from before it written again.
      {S::kStateOffPending, kAuto, 800, kOn, kEkDrvInput, {"input 800"}},
  };
  // Each case starts a transition that would succeed, breaks one write in it, and checks that the
  // feature stands where it stood before.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from state " << c.from << ": " << c.trigger.name);
    Ek4FeatureRig rig;
    rig.Enter(c.from, c.mode, c.previous);
    // Only one write fails, so the "off" that cleans up after a half switch-on can succeed. The
    // false selects the write direction; reads are keyed with true.
    rig.driver->FailOnce(c.failing, false, -EIO);
    // The caller must get the error of the write that failed, not the 0 of the clean-up that
    // followed it.
    EXPECT_EQ(c.trigger.run(rig.feature), -EIO);
    EXPECT_EQ(rig.driver->Take(), c.calls);
    EXPECT_EQ(rig.feature.state(), c.from);
    // The light must not be taken over before its write succeeds. If it were, a retry with the
    // same light would look like no change and be dropped.
    EXPECT_EQ(rig.feature.previous_als(), c.previous);
    // Checked only from InputPending, where a block left on would break the rule for that state.
    // In the Run and OffPending cases the block is expected to remain in use.
    if (c.from == S::kStateInputPending) {
      EXPECT_FALSE(rig.driver->HardwareOn());
    }
  }
}

}  // namespace
