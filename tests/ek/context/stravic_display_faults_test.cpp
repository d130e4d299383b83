// The Ek context after one failed call. Each row puts Ek in one of its states, makes
// one call it issues fail once (to the driver, the host's partial update or refresh,
// the light sensor's subject), either while Ek works in that state or while it is
// switched off from it, and then checks that Ek is alive: the mode it is left in
// still writes its strengths, one "off" leaves the hardware off with partial update
// given back and the light observer removed, and each mode can be used again. At
// every step "ek:status" must agree with what the display engine holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ek/context/stravic_display.h"
#include "tests/ek/context/ek_context_rig.h"

namespace {

constexpr const char* kName = StravicDisplay::kObserverName;

enum class Entry {
  kOff,
  kWaitingForLight,
  kRunAuto,
  kWaitingForStrength,
  kRunManual,
  kOffPending,
  kCalibration,
  kSuspended,
};

// arm(factory, ret): the next such call answers ret; 0 takes a waiting failure back.
struct Fault {
  const char* name;
  std::function<void(EkTestFactory&, int)> arm;
  std::function<bool(EkTestFactory&)> pending;
};

Fault DriverCall(const char* name, MivoEkDriverParamType param, bool get) {
  return {name, [param, get](EkTestFactory& f, int ret) { f.driver->FailOnce(param, get, ret); },
          [](EkTestFactory& f) { return f.driver->FailurePending(); }};
}
Fault DriverSet(const char* name, MivoEkDriverParamType param) {
  return DriverCall(name, param, false);
}
Fault DriverGet(const char* name, MivoEkDriverParamType param) {
  return DriverCall(name, param, true);
}

// The commit and region requests are left out: the Ek4 driver answers them 0 whatever
// the host says.
const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      DriverSet("DriverMode", kEkDrvMode),
      DriverSet("DriverCalibMode", kEkDrvCalibMode),
      DriverSet("DriverInit", kEkDrvInit),
      DriverSet("DriverConfig", kEkDrvCfg),
      DriverSet("DriverInput", kEkDrvInput),
      DriverSet("DriverBacklight", kEkDrvBackLight),
      DriverSet("DriverScale", kEkDrvBlScale),
      DriverSet("DriverStravicness", kEkDrvStravicness),
      DriverSet("DriverManualStrength", kEkDrvManualStrength),
      DriverSet("DriverOff", kEkDrvOff),
      DriverGet("DriverGetBacklight", kEkDrvBackLight),
      DriverGet("DriverGetMaxBrightness", kEkDrvMaxBrightness),
      {"PartialUpdateRegister", [](EkTestFactory& f, int ret) { f.pu->FailRegisterOnce(ret); },
       [](EkTestFactory& f) { return f.pu->FailurePending(); }},
      {"PartialUpdateDeRegister", [](EkTestFactory& f, int ret) { f.pu->FailDeRegisterOnce(ret); },
       [](EkTestFactory& f) { return f.pu->FailurePending(); }},
      {"LightRegister", [](EkTestFactory& f, int ret) { f.als->FailRegisterOnce(ret); },
       [](EkTestFactory& f) { return f.als->FailurePending(); }},
      {"LightDeRegister", [](EkTestFactory& f, int ret) { f.als->FailDeRegisterOnce(ret); },
       [](EkTestFactory& f) { return f.als->FailurePending(); }},
      {"Refresh", [](EkTestFactory& f, int ret) { f.refresher->fail_next = ret; },
       [](EkTestFactory& f) { return f.refresher->fail_next.load() != 0; }},
  };
  return faults;
}

// When the failure is armed: before Ek is brought into the entry state, before the
// work in it, or before the switch-off from it.
enum class Phase { kStarting, kWorking, kStopping };

struct Row {
  Entry entry;
  size_t fault;  // index into Faults()
  Phase phase;
};

class EkFaultTableTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig_.Start(), 0);
    Factory().driver->max_brightness = 1023;
    Driver();
  }
  EkTestFactory& Factory() { return *rig_.factory; }
  FakeEkDriver& Hw() { return *Factory().driver; }
  Calls Driver() { return Hw().Take(); }
  static bool Has(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  void Light(int lux) {
    Factory().als->Deliver(lux);
    rig_.Sync();
  }
  void Commits(int n) {
    for (int i = 0; i < n; ++i) rig_.Post(kEkCommitCmd);
    rig_.Sync();
  }
  void Tick() { Commits(static_cast<int>(kRigFrameCount) + 1); }
  std::string On(uint32_t mode) { return rig_.Ask(kEkOnCmd, 0, EkContextRig::Block({mode, 0, 0})); }
  std::string Strength(uint32_t a, uint32_t b) {
    return rig_.Ask(kEkStrengthCmd, 0, EkContextRig::Block({a, b}));
  }

  // Brings Ek into the entry state. tolerant: a failure is armed, and a step that it
  // makes fail is part of the row, not a broken set-up.
  void Enter(Entry entry, bool tolerant) {
    auto step = [&](bool ok, const char* what) {
      if (!tolerant) {
        ASSERT_TRUE(ok) << what;
      }
    };
    switch (entry) {
      case Entry::kOff:
        break;
      case Entry::kWaitingForLight:
        step(On(0) == "Success", "auto on");
        break;
      case Entry::kRunAuto:
      case Entry::kOffPending:
      case Entry::kSuspended:
        step(On(0) == "Success", "auto on");
        Light(400);
        step(Hw().HardwareOn(), "running");
        if (entry == Entry::kOffPending) step(rig_.Ask(kEkOffCmd) == "Success", "smooth off");
        if (entry == Entry::kOffPending) step(rig_.Status() == "3;-1", "off pending");
        if (entry == Entry::kSuspended) rig_.Event(kEventRespSuspend);
        break;
      case Entry::kWaitingForStrength:
        step(On(2) == "Success", "manual on");
        break;
      case Entry::kRunManual:
        step(On(2) == "Success", "manual on");
        step(Strength(7, 8) == "Success", "strength");
        step(Hw().HardwareOn(), "running");
        break;
      case Entry::kCalibration:
        step(rig_.Ask(kEkCalibOnCmd) == "Success", "calibration on");
        step(Hw().HardwareOn(), "running");
        break;
    }
    Driver();
  }

  // What users and the display driver do in any state; the replies may say Failure.
  void Work() {
    if (rig_.Status() == "3;-1") On(0);  // back before the smooth off ends
    rig_.Event(kEventRespResume);
    Light(1600);
    rig_.Event(kEventRespBackLight, true, 800);
    rig_.Event(kEventRespAttBackLight, true, 30000);
    Strength(9, 10);
    rig_.Ask(kEkSetStravicnessCmd, 90);
    rig_.Ask(kEkSetStrengthLimitCmd, 400);
    rig_.Ask(kEkSetRoiCmd, 0, EkContextRig::Block({1, 2, 3, 4, 5, 6}));
    rig_.Ask(kEkAfCmd, 1);
    rig_.Ask(kEkSetAlsThresholdCmd, 150);
    rig_.Ask(kEkCalibBlCmd, 1234);
    rig_.Ask(kEkUpdateCfgCmd, 0, EkContextRig::Text("ek:updateCfg;1;2;3;4;5;300"));
    rig_.Post(kMivoOffCmd);
    rig_.Post(kMivoOnCmd);
    Tick();
    rig_.Event(kEventRespVsync);
    Light(30);  // too little light: the next tick switches auto mode's hardware off
    Tick();
    Light(400);
    rig_.Event(kEventRespSuspend);
    rig_.Event(kEventRespResume);
    rig_.Event(kEventRespBackLight, true, 300);
  }

  // The off command of the mode Ek is in, and the frames a smooth off takes.
  std::string SwitchOff() {
    const std::string status = rig_.Status();
    std::string reply = "Success";
    if (status.rfind("2;", 0) == 0) reply = rig_.Ask(kEkCalibOffCmd);
    if (status.rfind("1;", 0) == 0) reply = rig_.Ask(kEkOffCmd);
    if (rig_.Status() == "3;-1") Tick();
    return reply;
  }

  // The status agrees with the display engine, and what Ek is left in works.
  void ExpectAlive(const std::string& where) {
    SCOPED_TRACE(where);
    Commits(1);  // the next frame
    const std::string status = rig_.Status();
    Driver();
    // Calibration names the mode the last switch-on left.
    if (status == "1;0" || status.rfind("2;", 0) == 0) {
      Light(400);
      Light(1600);
      EXPECT_TRUE(Has(Driver(), "input 1600")) << status;
      EXPECT_TRUE(Hw().HardwareOn()) << status;
      EXPECT_TRUE(Factory().pu->Has(kName));
    } else if (status == "1;2") {
      EXPECT_EQ(Strength(11, 12), "Success");
      EXPECT_TRUE(Has(Driver(), "manual 11,12"));
      EXPECT_TRUE(Hw().HardwareOn());
      EXPECT_TRUE(Factory().pu->Has(kName));
    } else if (status == "3;-1") {
      EXPECT_TRUE(Factory().pu->Has(kName));
    } else {
      EXPECT_EQ(status, "0;-1");
      ExpectOff();
    }
  }

  void ExpectOff() {
    EXPECT_EQ(rig_.Status(), "0;-1");
    EXPECT_FALSE(Hw().HardwareOn());
    EXPECT_EQ(Hw().Scale(), 65535u);
    EXPECT_FALSE(Factory().pu->Has(kName));
    EXPECT_FALSE(Factory().als->Has(kName));
  }

  // One "off", then each mode from the start and off again.
  void ExpectUsable() {
    EXPECT_EQ(SwitchOff(), "Success");
    ExpectOff();
    EXPECT_EQ(On(0), "Success");
    ExpectAlive("auto mode again");
    EXPECT_EQ(SwitchOff(), "Success");
    ExpectOff();
    EXPECT_EQ(On(2), "Success");
    EXPECT_EQ(rig_.Status(), "1;2");
    ExpectAlive("manual mode again");
    EXPECT_EQ(SwitchOff(), "Success");
    ExpectOff();
    EXPECT_EQ(rig_.Ask(kEkCalibOnCmd), "Success");
    EXPECT_EQ(rig_.Status().substr(0, 2), "2;");
    ExpectAlive("calibration again");
    EXPECT_EQ(SwitchOff(), "Success");
    ExpectOff();
  }

  EkContextRig rig_;
};

TEST_P(EkFaultTableTest, OneFailedCallCostsAtMostTheStepItHappenedIn) {
  const Row row = GetParam();
  const Fault& fault = Faults()[row.fault];
  if (row.phase == Phase::kStarting) fault.arm(Factory(), -EIO);
  Enter(row.entry, row.phase == Phase::kStarting);
  if (HasFatalFailure()) return;
  if (row.phase == Phase::kWorking) fault.arm(Factory(), -EIO);
  Work();
  if (row.phase == Phase::kStopping) {
    fault.arm(Factory(), -EIO);
    // A switch-off answered "Success" is done, or is a smooth off that a later tick
    // ends (after a failed power-off there, the next tick tries again).
    if (SwitchOff() == "Success") {
      const std::string status = rig_.Status();
      EXPECT_TRUE(status == "0;-1" || status == "3;-1") << status;
    }
  }
  // Not every state makes every call; such a row only checks that nothing else broke.
  RecordProperty("failure_hit", fault.pending(Factory()) ? "no" : "yes");
  fault.arm(Factory(), 0);
  ExpectAlive("after the failure");
  ExpectUsable();
}

// The row's name stands for it in failure messages.
void PrintTo(const Row& row, std::ostream* out);

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (Entry e : {Entry::kOff, Entry::kWaitingForLight, Entry::kRunAuto, Entry::kWaitingForStrength,
                  Entry::kRunManual, Entry::kOffPending, Entry::kCalibration, Entry::kSuspended})
    for (size_t f = 0; f < Faults().size(); ++f)
      for (Phase p : {Phase::kStarting, Phase::kWorking, Phase::kStopping})
        rows.push_back({e, f, p});
  return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  static const char* const kEntries[] = {
      "Off",       "WaitingForLight", "RunAuto",     "WaitingForStrength",
      "RunManual", "OffPending",      "Calibration", "Suspended"};
  const Row& row = info.param;
  static const char* const kPhases[] = {"Starting", "Working", "Stopping"};
  return std::string(kEntries[static_cast<int>(row.entry)]) + "_" + Faults()[row.fault].name + "_" +
         kPhases[static_cast<int>(row.phase)];
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << RowName(::testing::TestParamInfo<Row>(row, 0));
}

INSTANTIATE_TEST_SUITE_P(EveryStateAndCall, EkFaultTableTest, ::testing::ValuesIn(AllRows()),
                         RowName);

}  // namespace
