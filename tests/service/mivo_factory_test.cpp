/*
 * Checks the factory that hands out per-display clients, drivers, subjects and refreshers, in its
 * host-backed form (MivoFactoryImpVDX) and its plain one. Tests either take the process-wide
 * singleton from MivoCreateFactory or build a factory directly, then judge a getter by the pointer
 * it returns, by how a client answers Post, or by the log lines captured around the call. The
 * singleton outlives a test's local pointers, so the fixture drops it between tests.
 */
#include "service/mivo_factory.h"

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log_capture.h"
#include "mivo_factory_intf.h"
#include "mivo_platform/properties_test.h"
#include "service/mivo_factory_vdx.h"
#include "test_host.h"

namespace {

class NullNotify : public MivoNotifyInterface<MivoQueuePayload> {
 public:
  int Notify(const MivoQueuePayload&) override { return 0; }
};

DisplayInfo Display(MivoDisplayType type, vdx::MivoPropIntf* host, const std::string& panel) {
  DisplayInfo info;
  info.display_type = type;
  info.intf = host;
  info.panel_name = panel;
  return info;
}

// Recognises a dummy client by behaviour: its Post refuses the command with -EOPNOTSUPP. The
// pointer is used unchecked, so callers must pass a non-null client.
bool IsPlaceholder(MivoClientInterface<MivoQueuePayload>* client) {
  return client->Post(MivoMakePayload(kRiloOnCmd)) == -EOPNOTSUPP;
}

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { MivoPropertiesReset(); }
  // Runs once the test body's locals are gone, so the singleton's own reference is the last and
  // DestroyFactory really drops it. A factory left behind would be handed to the next test with
  // its displays.
  void TearDown() override {
    MivoFactoryIntf::DestroyFactory();
    MivoPropertiesReset();
  }
  TestHost host_;
  NullNotify server_;
};

// MivoCreateFactory returns the existing factory whatever it is passed, and DestroyFactory acts
// only when the singleton's reference is the sole one. With a, b and c there are four references;
// resetting b and c leaves two, so the first destroy does nothing, and resetting a leaves one, so
// the second frees the object.
TEST_F(FactoryTest, SingletonIsSharedAndDestroyedByTheLastHolder) {
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto a = MivoFactoryIntf::MivoCreateFactory(first);
  auto b = MivoFactoryIntf::MivoCreateFactory();
  auto c = MivoFactoryIntf::MivoCreateFactory(&host_, "other");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(dynamic_cast<MivoFactoryImpVDX*>(a.get()), nullptr);

  // A weak_ptr sees the object's end without adding a reference, which would itself keep
  // DestroyFactory from acting.
  std::weak_ptr<MivoFactoryIntf> watch = a;
  b.reset();
  c.reset();
  MivoFactoryIntf::DestroyFactory();  // a still holds it: nothing happens
  EXPECT_EQ(MivoFactoryIntf::MivoCreateFactory(), a);
  a.reset();
  EXPECT_FALSE(watch.expired());  // the singleton's own reference remains
  MivoFactoryIntf::DestroyFactory();
  EXPECT_TRUE(watch.expired());
  MivoFactoryIntf::DestroyFactory();  // with no factory: nothing to do
}

TEST_F(FactoryTest, ExistingFactoryRegistersNothingFromCreate) {
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  DisplayInfo second = Display(kMivoDisplaySecondary, &host_, "panel2");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  // The singleton already exists, so second is not registered here; RegisterDisplay below is what
  // adds it.
  MivoFactoryIntf::MivoCreateFactory(second);
  LogCapture log;
  f->GetLtmClientInterface(kMivoDisplaySecondary);
  EXPECT_TRUE(log.Contains("Create dummy client for display 3"));
  log.Clear();
  f->RegisterDisplay(second);
  f->GetLtmClientInterface(kMivoDisplaySecondary);
  EXPECT_FALSE(log.Contains("Create dummy client for display 3"));
}

TEST_F(FactoryTest, PlainFactoryCreatedFirstStaysTheSingleton) {
  // Without a host this call builds the plain class, and the first call decides: the later
  // DisplayInfo gets the same object, not a host-backed one.
  auto plain = MivoFactoryIntf::MivoCreateFactory();
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  EXPECT_EQ(f, plain);
  EXPECT_EQ(dynamic_cast<MivoFactoryImpVDX*>(f.get()), nullptr);
  f->RegisterDisplay(first);  // the plain factory keeps no displays
  LogCapture log;
  auto kiv = f->GetKivClientInterface(kMivoDisplayPrimary, &server_);
  EXPECT_TRUE(IsPlaceholder(kiv.get()));
  EXPECT_TRUE(log.Contains("Create dummy client for display 0"));
}

// Each row sets three properties, asks for one display's Kiv client and expects a placeholder; a
// null line leaves the log unchecked. The last row asks for display 3 while only display 0 is
// registered, and expects the dummy line.
TEST_F(FactoryTest, KivClientGateByDisplayAndProperties) {
  struct Case {
    MivoDisplayType display;
    const char* rilo;
    const char* tez;
    const char* nuro;
    const char* line;  // the line that says why no Kiv context is built
  } cases[] = {
      {kMivoDisplayHostType1, "2", "1", "1", nullptr},
      {kMivoDisplayPrimary, "1", "", "", "Kiv not supported"},
      {kMivoDisplayPrimary, "", "", "", "Kiv not supported"},
      {kMivoDisplaySecondary, "0", "0", "2", "Create dummy client for display 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    MivoPropertiesReset();
    property_set("ro.vendor.display.rilo", c.rilo);
    property_set("ro.vendor.display.tez", c.tez);
    property_set("ro.vendor.display.nuro", c.nuro);
    DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
    auto f = MivoFactoryIntf::MivoCreateFactory(first);
    LogCapture log;
    auto client = f->GetKivClientInterface(c.display, &server_);
    EXPECT_TRUE(IsPlaceholder(client.get()));
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
    EXPECT_TRUE(f->GetKivClientInterface(kMivoDisplayPrimary, nullptr) != nullptr);
    // f has to go first: DestroyFactory leaves a factory that is still held, and the next row
    // would then reuse this one.
    f.reset();
    MivoFactoryIntf::DestroyFactory();
  }
}

TEST_F(FactoryTest, EkClientNeedsPropertyAndPanelName) {
  DisplayInfo unnamed = Display(kMivoDisplayPrimary, &host_, "");
  auto f = MivoFactoryIntf::MivoCreateFactory(unnamed);
  LogCapture log;
  EXPECT_TRUE(IsPlaceholder(f->GetEkClientInterface(kMivoDisplayPrimary, &server_).get()));
  EXPECT_TRUE(log.Contains("EK not supported, EK_PROP = ro.vendor.display.ek"));
  // The same factory gets past the property check on its next call, so the value is read per call
  // and not fixed at creation; the empty panel name is what stops it now.
  property_set("ro.vendor.display.ek", "1");
  EXPECT_TRUE(IsPlaceholder(f->GetEkClientInterface(kMivoDisplayPrimary, &server_).get()));
  EXPECT_TRUE(log.Contains("Invalid panel name is empty"));
  log.Clear();
  EXPECT_TRUE(IsPlaceholder(f->GetEkClientInterface(kMivoDisplaySecondary, &server_).get()));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FactoryTest, RefreshersExistForDisplaysZeroAndThreeAndAreCached) {
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  auto r0 = f->GetScreenRefreshInterface(kMivoDisplayPrimary);
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(f->GetScreenRefreshInterface(kMivoDisplayPrimary), r0);
  EXPECT_EQ(f->GetScreenRefreshInterface(kMivoDisplayHostType1), nullptr);
  EXPECT_EQ(f->GetScreenRefreshInterface(kMivoDisplayHostType2), nullptr);
  LogCapture log;
  // Unlike the host types above, the secondary display can have a refresher; it is null here for
  // want of a registered host.
  EXPECT_EQ(f->GetScreenRefreshInterface(kMivoDisplaySecondary), nullptr);  // not registered
  EXPECT_TRUE(log.Contains("Invalid prop_intf is NULL"));
}

TEST_F(FactoryTest, FirstRegistrationOfADisplayWins) {
  TestHost other;
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  DisplayInfo again = Display(kMivoDisplayPrimary, &other, "panel");
  f->RegisterDisplay(again);
  auto pu = f->GetPuSubjectInterface(kMivoDisplayPrimary);
  ASSERT_NE(pu, nullptr);
  EXPECT_EQ(f->GetPuSubjectInterface(kMivoDisplayPrimary), pu);
  // An entry with a null host counts as no host: the getter returns null instead of building a
  // subject.
  DisplayInfo null_host = Display(kMivoDisplayHostType1, nullptr, "x");
  f->RegisterDisplay(null_host);
  EXPECT_EQ(f->GetPuSubjectInterface(kMivoDisplayHostType1), nullptr);
}

TEST_F(FactoryTest, SensorTypeOutsideOneToThreeMeansSimulated) {
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  for (const char* value : {"0", "4", "abc", ""}) {
    SCOPED_TRACE(value);
    property_set("ro.vendor.display.sensortype", value);
    // A new factory per value is needed because a factory caches its subject per display and would
    // return the one built for the first value.
    auto factory = std::make_shared<MivoFactoryImpVDX>(first);
    EXPECT_NE(factory->GetAlsSubjectInterface(kMivoDisplayPrimary), nullptr);
  }
  // 3 is within the range, so no simulated subject steps in: the real one fails to initialise here
  // and both getters return null.
  property_set("ro.vendor.display.sensortype", "3");
  MivoFactoryImpVDX fresh(first);
  LogCapture log;
  EXPECT_EQ(fresh.GetAlsSubjectInterface(kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log.Contains("sensor subject init failed"));
  EXPECT_EQ(fresh.GetAlsSubjectInterface(), nullptr);
}

TEST_F(FactoryTest, AlsSubjectsPerDisplayAndDisplayLessAreDistinct) {
  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  auto f = MivoFactoryIntf::MivoCreateFactory(first);
  auto per_display = f->GetAlsSubjectInterface(kMivoDisplayPrimary);
  auto display_less = f->GetAlsSubjectInterface();
  ASSERT_NE(per_display, nullptr);
  ASSERT_NE(display_less, nullptr);
  EXPECT_NE(per_display, display_less);
  EXPECT_EQ(f->GetAlsSubjectInterface(kMivoDisplayPrimary), per_display);
  EXPECT_EQ(f->GetAlsSubjectInterface(), display_less);
}

TEST_F(FactoryTest, ParserIsOnePerFactoryAndGeneratorsAreNew) {
  auto f = MivoFactoryIntf::MivoCreateFactory();
  auto p = f->GetLtmSocketParser();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(f->GetLtmSocketParser(), p);
  auto g1 = f->GetLtmLutGenInterface();
  auto g2 = f->GetLtmLutGenInterface();
  ASSERT_NE(g1, nullptr);
  // g1 is still alive here, so differing addresses prove two objects; a freed one's address could
  // be reused.
  EXPECT_NE(g1.get(), g2.get());
  EXPECT_NE(f->GetDreLutGenInterface(), nullptr);
  EXPECT_NE(f->GetLtmSwControlInterface(), nullptr);
  EXPECT_NE(f->GetDreSwControlInterface(kMivoDisplayPrimary), nullptr);
}

TEST_F(FactoryTest, ProbeGetterChecksDisplayAndFeature) {
  MivoFactoryImp plain;
  LogCapture log;
  EXPECT_EQ(plain.GetDriverProbe(kMivoDisplayMax, kMivoFeatureKiv), nullptr);
  EXPECT_TRUE(log.Contains("Invalid display_type 4"));
  EXPECT_EQ(plain.GetDriverProbe(kMivoDisplayPrimary, kMivoFeatureLtm), nullptr);
  EXPECT_TRUE(log.Contains("Invalid feature_type 3"));

  DisplayInfo first = Display(kMivoDisplayPrimary, &host_, "panel");
  MivoFactoryImpVDX vdx(first);
  // The plain factory's "Invalid display_type 4" must go, or the EXPECT_FALSE below would match
  // it.
  log.Clear();
  // 4 passes the host-backed range test and then finds no host interface.
  EXPECT_EQ(vdx.GetDriverProbe(kMivoDisplayMax, kMivoFeatureKiv), nullptr);
  EXPECT_TRUE(log.Contains("Invalid prop_intf is NULL"));
  EXPECT_FALSE(log.Contains("Invalid display_type"));
  EXPECT_EQ(vdx.GetDriverProbe(static_cast<MivoDisplayType>(5), kMivoFeatureKiv), nullptr);
  EXPECT_TRUE(log.Contains("Invalid display_type 5"));
}

// The other parameters tried here succeed with 0 even on a null payload, while kLtmDrvEventType
// rejects a null, short or dataless one with -EINVAL.
TEST_F(FactoryTest, PlainLtmDriverAnswersOnlyTheEventTypeQuery) {
  MivoFactoryImp plain;
  auto driver = plain.GetLtmDriverInterface(kMivoDisplayPrimary);
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(plain.GetLtmDriverInterface(kMivoDisplayPrimary), driver);  // new every call
  EXPECT_EQ(driver->Open(kMivoDisplayPrimary), 0);
  EXPECT_EQ(driver->SetParams(LTMDRIVER::kLtmDrvHistCtrl, nullptr), 0);
  EXPECT_EQ(driver->GetParams(LTMDRIVER::kLtmDrvBackLight, nullptr), 0);
  EXPECT_EQ(driver->Close(), 0);

  struct Case {
    uint32_t event;
    bool answered;
  } cases[] = {{kDrvEventPower, true},           {kDrvEventBacklight, true},
               {kDrvEventEkAttBacklight, false}, {kDrvEventVsync, false},
               {kDrvEventHistogram, false},      {kDrvEventLtmHist, true},
               {kDrvEventLtmWbPb, true},         {kDrvEventLtmHistOff, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    MivoDriverEventInfo info;
    info.event = c.event;
    // 7 marks an untouched field. GetParams returns 0 for each event, so only the fields tell:
    // kDrvEventPower gives fd -1 and kDrvEventTypeDrmFd, while kDrvEventVsync leaves fd at 7 and
    // event_type at 0.
    info.fd = 7;
    MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
    EXPECT_EQ(driver->GetParams(LTMDRIVER::kLtmDrvEventType, &payload), 0);
    EXPECT_EQ(info.fd, c.answered ? -1 : 7);
    EXPECT_EQ(info.event_type, c.answered ? kDrvEventTypeDrmFd : 0u);
  }
  MivoDriverEventInfo info;
  MivoProbePayload short_payload{8, 0, &info, nullptr};
  EXPECT_EQ(driver->GetParams(LTMDRIVER::kLtmDrvEventType, &short_payload), -EINVAL);
  MivoProbePayload no_data{sizeof(info), 0, nullptr, nullptr};
  EXPECT_EQ(driver->GetParams(LTMDRIVER::kLtmDrvEventType, &no_data), -EINVAL);
  EXPECT_EQ(driver->GetParams(LTMDRIVER::kLtmDrvEventType, nullptr), -EINVAL);
}

}  // namespace
