// The LTM feature's fault table: in every state, each call the feature makes to the
// driver, the host's subjects and the software controls is refused once, then the
// refusal is gone. After each row the feature must still agree with what it
// reports, "Off" must switch everything off, and the next switch-on must bring
// curves to the display again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

using ltmfeature::FeatureDre;
using ltmfeature::FeatureVisibility;

// Borrowed pointers into one rig, usable only while that rig lives, so the tests declare the rig
// before its Parts.
struct Parts {
  FeatureRig* rig;
  ScriptedControl* vis;
  ScriptedControl* dre;
};
using Action = std::function<void(Parts&)>;

// Both controls answer frames alike; a control told to stop fades out until a
// converged frame.
void SetFrames(Parts& p, bool converged) {
  for (ScriptedControl* c : {p.vis, p.dre}) {
    c->frame.converged = converged ? 1 : 0;
    c->frame.needs_apply = 1;
    c->frame.pcc_valid = c == p.dre ? 1 : 0;
    // The value differs between the two phases because a block equal to the one already written is
    // not written again. Going from 0.5 to 1.0 gives the driver a new block to take or refuse.
    c->frame.pcc.r.c = converged ? 1.0 : 0.5;
  }
}
bool HistogramOff(Parts& p) {
  // Nothing recorded counts as off too, since some rows reach this check before histograms were
  // ever switched on.
  const auto hist = p.rig->probe().Words(kProbeSetLtmHistCtrl);
  return hist.empty() || hist == std::vector<uint32_t>{0};
}
// Frames as the client runs them, with the driver's histogram-off event once
// histograms went off in OffPending.
void Frames(Parts& p, int n, bool converged) {
  SetFrames(p, converged);
  for (int i = 0; i < n; ++i) {
    // The state is read anew on each pass, as the frame before may have ended the fade-out.
    // Results are dropped here, because a refused call may rightly fail the frame and the checks
    // come later.
    if (p.rig->State() == "LtmOffPending" && HistogramOff(p))
      p.rig->SetEmpty(kLtmHistOff);
    else
      p.rig->Frame();
  }
}
Action Set(LtmSwParams id) {
  return [id](Parts& p) { p.rig->SetEmpty(id); };
}
// With no frames asked for, Frames still scripts both controls as converged, so Lux(50) changes
// the next frame's answer as well as the light.
Action Lux(uint64_t lux, int converged_frames = 0) {
  return [=](Parts& p) {
    p.rig->Lux(lux);
    Frames(p, converged_frames, true);
  };
}

// The reach action runs before the fault is armed. Each event then starts from that state on a rig
// of its own, not from where the previous event ended.
struct Row {
  const char* state;
  Action reach;
  std::vector<std::pair<const char*, Action>> events;
};

// 50 lux lies below the fixture mode's DRE end of 100, so DRE is chosen. The unconverged frame
// leaves curves and a colour correction in force for the event to change or clear.
void ReachRunDre(Parts& p) {
  p.rig->SetEmpty(kLtmOn);
  p.rig->Lux(50);
  Frames(p, 1, false);
}

const std::vector<Row>& Rows() {
  // One table serves every rig, since the actions capture plain values only and get the rig
  // through Parts.
  static const std::vector<Row> rows = {
      {"Off",
       [](Parts&) {},
       {{"on", Set(kLtmOn)},
        {"manual on", Set(kLtmManualOn)},
        {"mode", [](Parts& p) { p.rig->SetText(kLtmUserMode, "outdoor"); }}}},
      {"InputPending",
       Set(kLtmOn),
       {{"light in DRE", Lux(50)},
        {"light in visibility", Lux(250)},
        {"off", Set(kLtmOff)},
        {"suspend", Set(kLtmSuspend)},
        {"start point",
         [](Parts& p) { p.rig->Lux(150), p.rig->Set<uint64_t>(kLtmLuxStartPoint, 120); }}}},
      {"Run DRE",
       ReachRunDre,
       {{"frames", [](Parts& p) { Frames(p, 2, false), Frames(p, 2, true); }},
        {"to visibility", Lux(250, 3)},
        {"dark", Lux(0, 3)},
        {"off", [](Parts& p) { p.rig->SetEmpty(kLtmOff), Frames(p, 3, true); }},
        {"suspend", Set(kLtmSuspend)},
        {"backlight", [](Parts& p) { p.rig->Set<uint64_t>(kLtmBackLight, 100); }},
        {"mode", [](Parts& p) { p.rig->SetText(kLtmUserMode, "outdoor"), Frames(p, 2, true); }},
        {"hdr comes and goes",
         [](Parts& p) {
           // The converged frames after each switch let a control that was told to stop finish
           // fading before HDR changes again.
           p.rig->Set<bool>(kLtmSetHdrPresent, true), Frames(p, 2, true);
           p.rig->Set<bool>(kLtmSetHdrPresent, false), Frames(p, 2, true);
         }}}},
      {"Run visibility",
       [](Parts& p) { p.rig->SetEmpty(kLtmOn), p.rig->Lux(250), Frames(p, 1, false); },
       {{"to DRE", Lux(50, 3)},
        {"roi",
         [](Parts& p) {
           p.rig->Set(kLtmRoi, LTM::LtmRoiInfo{0, 0, 100, 100});
         }},
        {"frames", [](Parts& p) { Frames(p, 2, false); }}}},
      {"OffPending",
       [](Parts& p) {
         ReachRunDre(p);
         // The last frame was unconverged and the controls fade, so DRE stays on after this call
         // and holds the feature in OffPending.
         p.rig->SetEmpty(kLtmOff);
       },
       {{"fade-out ends", [](Parts& p) { Frames(p, 3, true); }},
        {"on again", Set(kLtmOn)},
        {"suspend", Set(kLtmSuspend)},
        {"mode", [](Parts& p) { p.rig->SetText(kLtmUserMode, "outdoor"); }}}},
      {"Suspend",
       [](Parts& p) {
         ReachRunDre(p);
         p.rig->SetEmpty(kLtmSuspend);
       },
       {{"resume", [](Parts& p) { p.rig->SetEmpty(kLtmResume), p.rig->Lux(50); }},
        {"off", Set(kLtmOff)}}},
      {"Manual",
       Set(kLtmManualOn),
       {{"user control",
         [](Parts& p) {
           // The region fills the 1080 x 2400 panel exactly, the largest one accepted, so without
           // a fault the record is taken.
           p.rig->Set(kLtmUserControl, UserCtrl(0, 64, 0, 0, 0, 1080, 2400));
           Frames(p, 2, false);
         }},
        {"off after user control",
         [](Parts& p) {
           p.rig->Set(kLtmUserControl, UserCtrl(0, 64, 0, 0, 0, 1080, 2400));
           p.rig->SetEmpty(kLtmOff);
           Frames(p, 2, true);
         }},
        {"off", Set(kLtmOff)}}},
  };
  return rows;
}

struct Fault {
  std::string name;
  Action inject;
};

// The list holds 68 faults: 15 driver calls refused at the first or the second use make 30, the
// two subjects add 4, and each control adds 12 sets, 4 gets and a frame, 34 for both.
std::vector<Fault> Faults() {
  std::vector<Fault> faults;
  for (const char* call :
       {"init", "init(null)", "cfg", "cfg(null)", "noise", "queue", "hist", "vlut", "vlut(null)",
        "blscale", "pcc", "pcc(null)", "get:bl", "get:maxbl", "get:dispinfo"}) {
    faults.push_back({call, [call](Parts& p) { p.rig->probe().fail_once[call] = -EIO; }});
    // One call passes before the refusal. In the "frames" event of Run DRE, the first frame's
    // curves are written and the second frame's are refused.
    faults.push_back({std::string(call) + " (second)", [call](Parts& p) {
                        p.rig->probe().fail_once[call] = -EIO;
                        p.rig->probe().pass_first[call] = 1;
                      }});
  }
  faults.push_back({"als register", [](Parts& p) { p.rig->factory().als->register_once = -EIO; }});
  faults.push_back(
      {"als deregister", [](Parts& p) { p.rig->factory().als->deregister_once = -EIO; }});
  faults.push_back({"pu register", [](Parts& p) { p.rig->factory().pu->register_once = -EIO; }});
  faults.push_back(
      {"pu deregister", [](Parts& p) { p.rig->factory().pu->deregister_once = -EIO; }});
  for (bool dre : {false, true}) {
    const std::string who = dre ? "dre " : "visibility ";
    auto control = [dre](Parts& p) { return dre ? p.dre : p.vis; };
    for (LtmSwParams id :
         {kLtmOn, kLtmOff, kLtmSuspend, kLtmResume, kLtmSwConfig, kLtmAlsControl, kLtmBackLight,
          kLtmMaxPanelBackLight, kGammaTransfer, kLtmUserControl, kLtmManualOn, kLtmUserMode}) {
      // The inner lambda copies both the control picker and the id, because it runs long after
      // these loops have ended.
      faults.push_back(
          {who + "set " + std::to_string(id), [=](Parts& p) { control(p)->fail_once[id] = -EIO; }});
    }
    // Gets fail through a map of their own, so kLtmSwConfig can be refused as a set and,
    // separately, as a get.
    for (LtmSwParams id : {kLtmAlgorithmIsOn, kLtmConverged, kLtmAlsRatioValid, kLtmSwConfig}) {
      faults.push_back({who + "get " + std::to_string(id),
                        [=](Parts& p) { control(p)->get_fail_once[id] = -EIO; }});
    }
    faults.push_back({who + "frame", [=](Parts& p) { control(p)->frame_fail_once = -EIO; }});
  }
  return faults;
}

// An event need not make the call its fault refuses, such as a resume in a row that never resumes.
// A fault left armed would then hit the recovery checks instead.
void ClearFaults(Parts& p) {
  p.rig->probe().fail_once.clear();
  p.rig->probe().pass_first.clear();
  for (FakeSubject* s : {p.rig->factory().als.get(), p.rig->factory().pu.get()})
    s->register_once = s->deregister_once = 0;
  for (ScriptedControl* c : {p.vis, p.dre}) {
    c->fail_once.clear();
    c->get_fail_once.clear();
    c->frame_fail_once = 0;
  }
}

std::string AlgoState(Parts& p) { return p.rig->GetText(kLtmRuntimeResult, "algo_state"); }

// What the feature answers matches the controls: at most one on, and that one runs.
void ExpectAnswersMatch(Parts& p) {
  EXPECT_FALSE(p.vis->on && p.dre->on);
  EXPECT_EQ(AlgoState(p), p.dre->on ? "dre_on" : p.vis->on ? "visibility_on" : "off");
  // With both controls off the running one is not compared, as the feature goes on naming one, for
  // example visibility in InputPending.
  if (p.vis->on || p.dre->on) {
    EXPECT_EQ(LtmFeatureTestPeer(p.rig->feature.get()).running(),
              p.dre->on ? FeatureDre : FeatureVisibility);
  }
}

void ExpectOffSwitchesAllOff(Parts& p) {
  EXPECT_EQ(p.rig->SetEmpty(kLtmOff), 0);
  SetFrames(p, true);
  // A fade-out takes a converged frame that ends it and then the histogram-off event. The limit of
  // six turns a feature stuck in OffPending into a failure instead of a hang.
  for (int i = 0; i < 6 && p.rig->State() != "LtmOff"; ++i) Frames(p, 1, true);
  EXPECT_EQ(p.rig->State(), "LtmOff");
  const auto noise = p.rig->probe().Words(kProbeSetLtmNoiseThresh);
  EXPECT_TRUE(noise.empty() || noise == std::vector<uint32_t>{0});
  // A clear refused during the event must have been made good by now, or the last record the
  // driver took would still be a live one.
  EXPECT_TRUE(p.rig->probe().LastTakenIsClear(kProbeSetLtmInit));
  EXPECT_TRUE(p.rig->probe().LastTakenIsClear(kProbeSetLtmCfg));
  EXPECT_TRUE(HistogramOff(p));
  EXPECT_FALSE(p.rig->factory().pu->Registered("LtmFeature"));
  EXPECT_FALSE(p.rig->factory().als->Registered("LtmFeature"));
  EXPECT_FALSE(p.vis->on);
  EXPECT_FALSE(p.dre->on);
  EXPECT_EQ(AlgoState(p), "off");
}

// Needs the feature in Off, so it follows ExpectOffSwitchesAllOff. 50 lux must select DRE even in
// rows that chose the outdoor mode.
void ExpectCurvesAgain(Parts& p) {
  EXPECT_EQ(p.rig->SetEmpty(kLtmOn), 0);
  EXPECT_EQ(p.rig->Lux(50), 0);
  EXPECT_EQ(p.rig->State(), "LtmRun");
  EXPECT_EQ(AlgoState(p), "dre_on");
  SetFrames(p, false);
  // Empties the log, so that the single "vlut" counted below belongs to this frame and not to the
  // switch-on.
  p.rig->log().Take();
  const int frames = p.dre->frames;
  // Starts at a failure value, so a frame that reports no result does not pass as a success.
  int result = -1;
  p.rig->Frame(&result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(p.dre->frames, frames + 1);
  EXPECT_EQ(p.rig->log().Count("vlut"), 1u);
  EXPECT_EQ(p.rig->factory().als->Registered("LtmFeature"), true);
  EXPECT_EQ(p.rig->factory().pu->Registered("LtmFeature"), true);
}

// Scripted controls that fade out, the fixture's modes, and the row's state.
void Start(FeatureRig& rig, const Row& row, Parts* p) {
  *p = Parts{&rig, rig.ScriptVisibility(), rig.ScriptDre()};
  // A fading control stays on after a stop until a converged frame; without this the OffPending
  // row would not hold its state.
  p->vis->fades = p->dre->fades = true;
  rig.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig.Init(), 0);
  // Results of the reach action are not checked here; RowsStartFromTheirStates verifies where it
  // ends.
  row.reach(*p);
}

TEST(LtmFeatureFaultTableTest, EveryStateRecoversFromEachRefusedCall) {
  const std::vector<Fault> faults = Faults();
  for (const Row& row : Rows()) {
    for (const auto& event : row.events) {
      for (const Fault& fault : faults) {
        SCOPED_TRACE(std::string(row.state) + ", " + event.first + ", " + fault.name + " refused");
        // A new rig for each combination, 28 events by 68 faults or 1904 in all, keeps one refusal
        // from affecting the next.
        FeatureRig rig;
        Parts p{};
        Start(rig, row, &p);
        // A failed ASSERT in Start leaves only Start, so the test must stop here itself or go on
        // with a feature that was not initialised.
        if (HasFatalFailure()) return;
        // Armed only after the state is reached, so the refusal falls on the event and not on the
        // way there.
        fault.inject(p);
        event.second(p);
        ClearFaults(p);
        ExpectAnswersMatch(p);
        ExpectOffSwitchesAllOff(p);
        ExpectCurvesAgain(p);
      }
    }
  }
}

// The rows reach the states they are named after, so that a fault in them is a
// fault in that state.
TEST(LtmFeatureFaultTableTest, RowsStartFromTheirStates) {
  // Keyed by row name, as two rows share LtmRun. A row added to the table needs an entry here,
  // since at() throws for an unknown name.
  const std::map<std::string, std::string> expected = {{"Off", "LtmOff"},
                                                       {"InputPending", "LtmInputPending"},
                                                       {"Run DRE", "LtmRun"},
                                                       {"Run visibility", "LtmRun"},
                                                       {"OffPending", "LtmOffPending"},
                                                       {"Suspend", "LtmSuspend"},
                                                       {"Manual", "LtmManual"}};
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.state);
    FeatureRig rig;
    Parts p{};
    Start(rig, row, &p);
    EXPECT_EQ(rig.State(), expected.at(row.state));
  }
}

}  // namespace
}  // namespace ltm_feature_test
