// The adaptive backlight after one refused call: in every state the context has, each
// call it makes to the display driver, the host, the light-sensor subject or the
// library fails once. Afterwards the features still run their frames, "off" gives
// everything back, and the answers say what the display really has.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "kiv_standin.h"
#include "mivo_driver_probe_drm.h"
#include "tests/kiv/context/kiv_context_fixture.h"

namespace {

// A panel and its features: the one that scales the backlight (Rilo on LCD, Nuro on
// OLED) and Tez, which follows ambient light.
struct Panel {
  const char* name;
  std::vector<std::pair<const char*, const char*>> props;
  uint32_t panel_type;
  uint32_t on;
  uint32_t off;
  uint32_t status;
};

const Panel kPanels[] = {
    {"Lcd",
     {{"ro.vendor.display.rilo", "2"}, {"ro.vendor.display.tez", "1"}},
     1,
     kRiloOnCmd,
     kRiloOffCmd,
     kRiloGetStatusCmd},
    {"Oled",
     {{"ro.vendor.display.nuro", "1"}, {"ro.vendor.display.tez", "1"}},
     2,
     kNuroOnCmd,
     kNuroOffCmd,
     kNuroGetStatusCmd},
};
constexpr int kLit = 600;  // above Tez's start point: Tez is ACTIVE
constexpr int kOk = 0;

enum class Target { kProbe, kPuRegister, kPuDeRegister, kAlsRegister, kAlsDeRegister, kLibrary };

struct Fault {
  const char* name;
  Target target;
  MivoDriverProbeParamsType param;
  KivStandInCall call;
};

const Fault kFaults[] = {
    {"histogram switch", Target::kProbe, kProbeSetHistogramCtrl, KivStandInCall::kCount},
    {"histogram read", Target::kProbe, kProbeGetHistogramData, KivStandInCall::kCount},
    {"histogram re-arm", Target::kProbe, kProbeSetHistogramIrq, KivStandInCall::kCount},
    {"LUT write", Target::kProbe, kProbeUpdateLut, KivStandInCall::kCount},
    {"scale write", Target::kProbe, kProbeSetBacklightScale, KivStandInCall::kCount},
    {"backlight read", Target::kProbe, kProbeGetBackLight, KivStandInCall::kCount},
    {"partial update register", Target::kPuRegister, kProbeReserved0, KivStandInCall::kCount},
    {"partial update deregister", Target::kPuDeRegister, kProbeReserved0, KivStandInCall::kCount},
    {"light observer register", Target::kAlsRegister, kProbeReserved0, KivStandInCall::kCount},
    {"light observer deregister", Target::kAlsDeRegister, kProbeReserved0, KivStandInCall::kCount},
    {"KivGetState", Target::kLibrary, kProbeReserved0, KivStandInCall::kGetState},
    {"KivActivate", Target::kLibrary, kProbeReserved0, KivStandInCall::kActivate},
    {"KivDisable", Target::kLibrary, kProbeReserved0, KivStandInCall::kDisable},
    {"KivSetOriginalBacklightLevel", Target::kLibrary, kProbeReserved0,
     KivStandInCall::kSetOriginalBacklightLevel},
    {"KivSetAmbientLightLevel", Target::kLibrary, kProbeReserved0,
     KivStandInCall::kSetAmbientLightLevel},
    {"KivProcess", Target::kLibrary, kProbeReserved0, KivStandInCall::kProcess},
    {"KivIsConverged", Target::kLibrary, kProbeReserved0, KivStandInCall::kIsConverged},
    {"KivSuspend", Target::kLibrary, kProbeReserved0, KivStandInCall::kSuspend},
};

// A state: how the display gets there, then what happens in it while the fault is
// armed.
struct State {
  const char* name;
  void (*enter)(class KivFaultTest&);
  void (*act)(class KivFaultTest&);
  bool main_runs;  // the scaling feature was on before and stays on through the act
  bool ends_off;   // the act switches every feature off
};

void PrintTo(const State& state, std::ostream* os) { *os << state.name; }
void PrintTo(const Panel& panel, std::ostream* os) { *os << panel.name; }

class KivFaultTest : public KivContextTest,
                     public ::testing::WithParamInterface<std::tuple<State, Panel>> {
 public:
  const Panel* panel = nullptr;
  void StartPanel() { Start(panel->props, panel->panel_type); }
  void Lux(int lux) {
    factory_->als->SetVal(lux);
    Ask(kRiloGetScaleCmd);
  }
  // An off command of the act; a refused one keeps its feature, as it answered.
  void Off(uint32_t cmd) {
    if (Ask(cmd) != "Success|closed") off_refused = true;
  }
  bool off_refused = false;
  // With every feature off the poll leaves the display's events unread.
  void FrameWhileRunning(uint32_t mean_bin) {
    if (Ask(panel->status) == "running|closed" || Ask(kTezGetStatusCmd) == "running|closed")
      Frame(mean_bin);
  }
  RecordingSubject& SubjectOf(Target t) const;
  // Calls of the fault's kind so far.
  size_t Calls(const Fault& f) const;
  // The fault's call refused once, after `skip` of its kind that work.
  void Arm(const Fault& f, int skip);
  void Disarm(const Fault& f);
  void ExpectFramesReachTheDisplay(const char* when);
  void ExpectTheScaleTheDisplayHas();
  void ExpectAnswersMatchTheDisplay(bool ends_off);
  void ExpectEverythingGivenBack();
  void ExpectLive(bool main_runs);

  using KivContextTest::Ask;
  using KivContextTest::Event;
  using KivContextTest::Frame;
};

// The partial-update or light subject a fault names, and whether it is its
// registration (else its deregistration).
RecordingSubject& KivFaultTest::SubjectOf(Target t) const {
  return t == Target::kPuRegister || t == Target::kPuDeRegister ? *factory_->pu : *factory_->als;
}

bool Registers(Target t) { return t == Target::kPuRegister || t == Target::kAlsRegister; }

size_t KivFaultTest::Calls(const Fault& f) const {
  if (f.target == Target::kProbe) return factory_->probe->Count(f.param);
  if (f.target == Target::kLibrary) return KivStandInCallCount(f.call);
  return SubjectOf(f.target).Calls(Registers(f.target));
}

void KivFaultTest::Arm(const Fault& f, int skip) {
  if (f.target == Target::kProbe) {
    factory_->probe->FailTimes(f.param, -EIO, 1, skip);
  } else if (f.target == Target::kLibrary) {
    KivStandInForceStatusAfter(f.call, static_cast<uint32_t>(skip), kKivStatusFail, 1);
  } else if (Registers(f.target)) {
    SubjectOf(f.target).FailRegister(-EIO, 1, skip);
  } else {
    SubjectOf(f.target).FailDeRegister(-EIO, 1, skip);
  }
}

// A fault the state never reached is taken away before the checks.
void KivFaultTest::Disarm(const Fault& f) {
  if (f.target == Target::kProbe) factory_->probe->Heal(f.param);
  factory_->pu->FailRegister(kOk, 0);
  factory_->pu->FailDeRegister(kOk, 0);
  factory_->als->FailRegister(kOk, 0);
  factory_->als->FailDeRegister(kOk, 0);
  KivStandInReset();
}

// Frames are read, a LUT and a changed scale reach the display, and the scale the
// context reports is the one the display was given.
void KivFaultTest::ExpectFramesReachTheDisplay(const char* when) {
  SCOPED_TRACE(when);
  const size_t reads = factory_->probe->Count(kProbeGetHistogramData);
  const size_t luts = Sets(kProbeUpdateLut).size();
  const size_t scales = Sets(kProbeSetBacklightScale).size();
  Frame(0);
  Frame(255);
  Frame(0);
  EXPECT_GT(factory_->probe->Count(kProbeGetHistogramData), reads);
  const auto lut_sets = Sets(kProbeUpdateLut);
  ASSERT_GT(lut_sets.size(), luts);
  EXPECT_FALSE(lut_sets.back().null_payload);
  EXPECT_GT(Sets(kProbeSetBacklightScale).size(), scales);
  ExpectTheScaleTheDisplayHas();
  EXPECT_TRUE(factory_->pu->Has("KivPuObserver"));
}

void KivFaultTest::ExpectTheScaleTheDisplayHas() {
  const uint32_t scale = factory_->probe->AcceptedU32(kProbeSetBacklightScale);
  EXPECT_EQ(Ask(kRiloGetScaleCmd),
            "scale:" + std::to_string(scale == 0 ? 1024 : scale) + "|closed");
}

// Straight after the row: what the context answers is what the display holds, and
// where the state's act switched everything off, once the fades are over everything
// is given back.
void KivFaultTest::ExpectAnswersMatchTheDisplay(bool ends_off) {
  ExpectTheScaleTheDisplayHas();
  if (!ends_off || off_refused) return;
  for (int frame = 0; frame < 20 && (Ask(panel->status) != "stopped|closed" ||
                                     Ask(kTezGetStatusCmd) != "stopped|closed");
       ++frame)
    Frame(static_cast<uint32_t>(frame % 2) * 255);
  ExpectEverythingGivenBack();
}

void KivFaultTest::ExpectEverythingGivenBack() {
  RecordingProbe::Call lut{};
  if (factory_->probe->Accepted(kProbeUpdateLut, &lut)) {
    EXPECT_TRUE(lut.null_payload) << "the LUT is still on";
  }
  EXPECT_EQ(factory_->probe->AcceptedU32(kProbeSetHistogramCtrl), 0u);
  EXPECT_FALSE(factory_->pu->Has("KivPuObserver"));
  EXPECT_FALSE(factory_->als->Has("KivLuxObserver"));
}

void KivFaultTest::ExpectLive(bool main_runs) {
  // A feature that was on gets its frames without being asked again.
  if (main_runs) {
    EXPECT_EQ(Ask(panel->status), "running|closed");
    ExpectFramesReachTheDisplay("still running");
  }

  // The next commands work.
  EXPECT_EQ(Ask(panel->on), "Success|closed");
  EXPECT_EQ(Ask(kTezOnCmd), "Success|closed");
  EXPECT_EQ(Ask(panel->status), "running|closed");
  EXPECT_TRUE(factory_->als->Has("KivLuxObserver"));  // Tez follows ambient light
  ExpectFramesReachTheDisplay("after the on commands");

  // Off gives everything back once the fades are over.
  EXPECT_EQ(Ask(panel->off), "Success|closed");
  EXPECT_EQ(Ask(kTezOffCmd), "Success|closed");
  for (int frame = 0; frame < 20 && (Ask(panel->status) != "stopped|closed" ||
                                     Ask(kTezGetStatusCmd) != "stopped|closed");
       ++frame)
    Frame(static_cast<uint32_t>(frame % 2) * 255);
  EXPECT_EQ(Ask(panel->status), "stopped|closed");
  EXPECT_EQ(Ask(kTezGetStatusCmd), "stopped|closed");
  RecordingProbe::Call lut{};
  EXPECT_TRUE(factory_->probe->Accepted(kProbeUpdateLut, &lut));
  ExpectEverythingGivenBack();
  EXPECT_EQ(factory_->probe->AcceptedU32(kProbeSetBacklightScale), 1024u);
  EXPECT_EQ(Ask(kRiloGetScaleCmd), "scale:1024|closed");
}

void Nothing(KivFaultTest&) {}

void ScalingAndLitTez(KivFaultTest& t) {
  ASSERT_EQ(t.Ask(t.panel->on), "Success|closed");
  ASSERT_EQ(t.Ask(kTezOnCmd), "Success|closed");
  t.Lux(kLit);
  t.Frame(0);
}

void SwitchOnBoth(KivFaultTest& t) {
  t.Ask(t.panel->on);
  t.Ask(kTezOnCmd);
}

void RunFrames(KivFaultTest& t) {
  t.Frame(255);
  t.Event(kDrmEventBacklight, 0);
  t.Lux(30);
  t.Lux(kLit);
  t.Frame(0);
}

void OffCommands(KivFaultTest& t) {
  t.Off(t.panel->off);
  t.Ask(kMivoOffCmd);
  t.Ask(kMivoOnCmd);
  t.Ask(kTezGetStatusCmd);
}

void ScalingOn(KivFaultTest& t) {
  ASSERT_EQ(t.Ask(t.panel->on), "Success|closed");
  t.Frame(0);
}

void OffAndFade(KivFaultTest& t) {
  t.Off(t.panel->off);
  t.FrameWhileRunning(255);
  t.FrameWhileRunning(0);
}

void InactiveTez(KivFaultTest& t) {
  ASSERT_EQ(t.Ask(kTezOnCmd), "Success|closed");
  t.Frame(0);  // nothing needs histograms any more
}

void TezOffAndFrames(KivFaultTest& t) {
  t.Off(kTezOffCmd);
  t.FrameWhileRunning(0);
  t.FrameWhileRunning(255);
}

// The checks need the display awake again.
void SuspendAndWake(KivFaultTest& t) {
  t.Event(kDrmEventPower, 0);
  t.Frame(0);
  t.Ask(t.panel->status);
  t.Event(kDrmEventPower, 1);
}

void RunningThenSuspended(KivFaultTest& t) {
  ScalingAndLitTez(t);
  t.Event(kDrmEventPower, 0);
}

void ResumeAndFrames(KivFaultTest& t) {
  t.Event(kDrmEventPower, 1);
  t.Frame(255);
  t.Frame(0);
}

const State kStates[] = {
    {"Off", Nothing, OffCommands, false, true},
    {"Starting", Nothing, SwitchOnBoth, false, false},
    {"Running", ScalingAndLitTez, RunFrames, true, false},
    {"Disabling", ScalingOn, OffAndFade, false, true},
    {"Inactive", InactiveTez, TezOffAndFrames, false, true},
    {"Suspended", ScalingAndLitTez, SuspendAndWake, true, false},
    {"Resumed", RunningThenSuspended, ResumeAndFrames, true, false},
};

// Each row refuses one call: the n-th of one kind that the state's events and
// commands make (counted in a run without faults).
TEST_P(KivFaultTest, OneRefusedCallCostsAtMostThatStep) {
  const State& state = std::get<0>(GetParam());
  panel = &std::get<1>(GetParam());
  std::vector<size_t> made;
  StartPanel();
  state.enter(*this);
  for (const Fault& fault : kFaults) made.push_back(Calls(fault));
  state.act(*this);
  for (size_t i = 0; i < std::size(kFaults); ++i) made[i] = Calls(kFaults[i]) - made[i];
  context_.reset();
  factory_->ForgetDriver();
  factory_->probe->Clear();
  KivStandInReset();

  for (size_t i = 0; i < std::size(kFaults); ++i) {
    for (size_t nth = 0; nth < made[i]; ++nth) {
      SCOPED_TRACE(std::string(state.name) + " on " + panel->name + ", " + kFaults[i].name + " #" +
                   std::to_string(nth + 1) + " of " + std::to_string(made[i]) + " refused");
      StartPanel();
      state.enter(*this);
      if (HasFatalFailure()) return;
      off_refused = false;
      Arm(kFaults[i], static_cast<int>(nth));
      state.act(*this);
      Disarm(kFaults[i]);
      ExpectAnswersMatchTheDisplay(state.ends_off);
      ExpectLive(state.main_runs);
      context_.reset();
      factory_->ForgetDriver();
      factory_->probe->Clear();
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryState, KivFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kStates),
                                            ::testing::ValuesIn(kPanels)),
                         [](const ::testing::TestParamInfo<std::tuple<State, Panel>>& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  std::get<1>(row.param).name;
                         });

}  // namespace
