// Which clients, Kiv features and Kiv parameter files a display gets from each factory,
// by properties, panel type and display: one row per process, since the real contexts
// and the LTM client start their threads.

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/probe_test_support.h"
#include "ek/context/stravic_display.h"
#include "kiv/context/kiv_context.h"
#include "kiv/core/kiv_core_feature.h"
#include "log_capture.h"
#include "ltm/client/mivo_ltm_client_imp.h"
#include "mivo_dummy_client_imp.h"
#include "mivo_ltm_dummy_client_imp.h"
#include "mivo_platform/properties_test.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"
#include "sim_drm.h"
#include "test_host.h"

namespace {

enum Variant { kPlain, kHostBacked };
enum Panel { kLcd = 1, kOled = 2 };

using Props = std::vector<std::pair<const char*, const char*>>;
using Slots = std::vector<uint32_t>;  // library feature ids of Rilo, Tez, Nuro; 0 when unset

const Slots kNoCore;

struct Row {
  const char* name;
  Variant variant;
  MivoDisplayType display;
  Panel panel;
  const char* panel_name;  // of every registered display (host-backed)
  bool registered;         // host-backed: the row's display is registered
  Props props;
  Slots core;                      // of the Kiv core feature getter
  std::vector<const char*> files;  // parameter files the core reads, every other is "default"
  bool kiv, ek, ltm;               // the real client, else the placeholder
  std::vector<const char*> lines;  // lines that say why
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::vector<Row> kRows = {
    // Host-backed, display 0.
    {"HostRiloLcd",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "2"}},
     {1, 0, 0},
     {},
     true,
     false,
     true,
     {"EK not supported, EK_PROP = ro.vendor.display.ek"}},
    {"HostRiloOneAllowsNothing",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "1"},
      {"ro.vendor.display.tez", "2"},
      {"ro.vendor.display.nuro", "2"}},
     kNoCore,
     {},
     false,
     false,
     true,
     {"No KIV features allowed", "Kiv not supported"}},
    {"HostRiloTezLcdWithEk",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.ek", "1"}},
     {1, 4, 0},
     {},
     true,
     true,
     true,
     {}},
    {"HostAllThreeOled",
     kHostBacked,
     kMivoDisplayPrimary,
     kOled,
     "kivoled",
     true,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.nuro", "1"}},
     {0, 4, 2},
     {},
     true,
     false,
     true,
     {}},
    // The client gate passes on Rilo, the OLED panel leaves the core without a feature.
    {"HostOnlyRiloOnOled",
     kHostBacked,
     kMivoDisplayPrimary,
     kOled,
     "kivoled",
     true,
     {{"ro.vendor.display.rilo", "2"}},
     kNoCore,
     {},
     false,
     false,
     true,
     {"No KIV features allowed", "Kiv context initialization failed, ret -12"}},
    {"HostPerPanelNuroFile",
     kHostBacked,
     kMivoDisplayPrimary,
     kOled,
     "kivoled",
     true,
     {{"ro.vendor.display.nuro", "1"},
      {"ro.vendor.display.panelbased.config", "1"},
      {"vendor.display.nuro.config", "1"}},
     {0, 0, 2},
     {"parsing XML file for NURO, location /vendor/etc/NURO_calib_kivoled.xml"},
     true,
     false,
     true,
     {}},
    // Per panel, but Tez reads no file: Tez keeps "default".
    {"HostPerPanelRiloFileTezDefault",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.panelbased.config", "1"},
      {"vendor.display.rilo.config", "1"}},
     {1, 4, 0},
     {"parsing XML file for RILO, location /vendor/etc/RILO_calib_kivlcd.xml"},
     true,
     false,
     true,
     {}},
    {"HostConfigPathProperty",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.tez", "1"},
      {"vendor.display.tez.config", "1"},
      {"vendor.display.tez.config_path", "/vendor/etc/TEZ_calib_kivlcd.xml"}},
     {0, 4, 0},
     {"parsing XML file for TEZ, location /vendor/etc/TEZ_calib_kivlcd.xml"},
     true,
     false,
     true,
     {}},
    // Not per panel and no path: an empty path, which the feature reads as its defaults.
    {"HostConfigWithoutPath",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.tez", "1"}, {"vendor.display.tez.config", "1"}},
     {0, 4, 0},
     {},
     true,
     false,
     true,
     {"failed to get tez config path prop"}},
    // Per panel with an unnamed panel: no core, so no Kiv context; no Ek context either.
    {"HostPerPanelWithoutPanelName",
     kHostBacked,
     kMivoDisplayPrimary,
     kLcd,
     "",
     true,
     {{"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.panelbased.config", "1"},
      {"ro.vendor.display.ek", "1"}},
     kNoCore,
     {},
     false,
     false,
     true,
     {"Invalid panel name is empty", "Kiv context initialization failed"}},
    // Host-backed, other displays.
    {"HostSecondaryNoEk",
     kHostBacked,
     kMivoDisplaySecondary,
     kLcd,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "2"}, {"ro.vendor.display.ek", "1"}},
     {1, 0, 0},
     {},
     true,
     false,
     true,
     {}},
    {"HostSecondaryOled",
     kHostBacked,
     kMivoDisplaySecondary,
     kOled,
     "kivoled",
     true,
     {{"ro.vendor.display.rilo", "2"}, {"ro.vendor.display.nuro", "1"}},
     {0, 0, 2},
     {},
     true,
     false,
     true,
     {}},
    // Display 1 has no Kiv client and its driver reports an LCD panel whatever the
    // property; the LTM client is tried but its feature finds no screen refresher there.
    {"HostDisplayOne",
     kHostBacked,
     kMivoDisplayHostType1,
     kOled,
     "kivlcd",
     true,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.nuro", "1"},
      {"ro.vendor.display.ek", "1"}},
     {1, 4, 0},
     {},
     false,
     false,
     false,
     {"failed to initialize ret = -22"}},
    {"HostUnregisteredSecondary",
     kHostBacked,
     kMivoDisplaySecondary,
     kLcd,
     "kivlcd",
     false,
     {{"ro.vendor.display.rilo", "2"}},
     kNoCore,
     {},
     false,
     false,
     false,
     {"Create dummy client for display 3", "Invalid prop_intf is NULL"}},
    // Plain: no registered display, so never a Kiv or LTM client.
    {"PlainCoreButNoKivClient",
     kPlain,
     kMivoDisplayPrimary,
     kLcd,
     "",
     false,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.tez", "1"},
      {"ro.vendor.display.ek", "1"}},
     {1, 4, 0},
     {},
     false,
     true,
     false,
     {"Create dummy client for display 0"}},
    // The plain factory ignores the per-panel choice and reads the path property.
    {"PlainConfigPathNotPerPanel",
     kPlain,
     kMivoDisplayPrimary,
     kLcd,
     "",
     false,
     {{"ro.vendor.display.rilo", "2"},
      {"ro.vendor.display.panelbased.config", "1"},
      {"vendor.display.rilo.config", "1"},
      {"vendor.display.rilo.config_path", "/vendor/etc/RILO_calib_kivlcd.xml"}},
     {1, 0, 0},
     {"parsing XML file for RILO, location /vendor/etc/RILO_calib_kivlcd.xml"},
     false,
     false,
     false,
     {"EK not supported"}},
    {"PlainConfigWithoutPathIsDefault",
     kPlain,
     kMivoDisplayPrimary,
     kOled,
     "",
     false,
     {{"ro.vendor.display.nuro", "1"}, {"vendor.display.nuro.config", "1"}},
     {0, 0, 2},
     {},
     false,
     false,
     false,
     {}},
    {"PlainSecondaryNoEk",
     kPlain,
     kMivoDisplaySecondary,
     kLcd,
     "",
     false,
     {{"ro.vendor.display.ek", "1"}, {"ro.vendor.display.tez", "1"}},
     {0, 4, 0},
     {},
     false,
     false,
     false,
     {"Create dummy client for display 3"}},
};

class NullServer : public MivoNotifyInterface<MivoQueuePayload> {
 public:
  int Notify(const MivoQueuePayload&) override { return 0; }
};

class FeatureSelectionTest : public ::testing::TestWithParam<Row> {
 protected:
  // The backlight and the Kiv parameter files under one root.
  void SetUp() override {
    MivoPropertiesReset();
    simdrm::Reset();
    std::filesystem::copy(std::string(getenv("MIVO_TEST_DATA")) + "/kiv/root", getenv("MIVO_ROOT"),
                          std::filesystem::copy_options::recursive);
    MivoLog::common_debug_level = kMivoLogVerbose;
    MivoLog::kiv_debug_level = kMivoLogInfo;
  }
  void TearDown() override {
    factory_.reset();
    MivoFactoryIntf::DestroyFactory();
    MivoPropertiesReset();
  }

  std::shared_ptr<MivoFactoryIntf> Create(const Row& row) {
    if (row.variant == kPlain) return MivoFactoryIntf::MivoCreateFactory();
    host_.AnswerFeatureInfo(4, 1);
    DisplayInfo first = Info(kMivoDisplayPrimary, row.panel_name);
    auto factory = MivoFactoryIntf::MivoCreateFactory(first);
    if (row.registered && row.display != kMivoDisplayPrimary) {
      DisplayInfo other = Info(row.display, row.panel_name);
      factory->RegisterDisplay(other);
    }
    return factory;
  }
  DisplayInfo Info(MivoDisplayType display, const std::string& panel) {
    DisplayInfo info;
    info.display_type = display;
    info.intf = &host_;
    info.panel_name = panel;
    return info;
  }

  ScopedBacklight backlight_;
  TestHost host_;
  NullServer server_;
  std::shared_ptr<MivoFactoryIntf> factory_;
};

Slots SlotsOf(MivoFeatureInterface<MivoKivCoreParamType>* core) {
  auto* kiv = dynamic_cast<KivCoreFeature*>(core);
  if (kiv == nullptr) return kNoCore;
  return {kiv->feature(kRilo)->feature_id(), kiv->feature(kTez)->feature_id(),
          kiv->feature(kNuro)->feature_id()};
}

// Every factory line names the operation that logs it, under the class that defines it:
// the host-backed factory's own operations under its name, the inherited ones under the
// plain factory's.
void ExpectOperationPrefixes(const LogCapture& log, Variant variant) {
  static const std::set<std::string> kOwn = {
      "GetEkEventInterface",   "GetEkFeatureInterface",     "GetEkClientInterface",
      "GetPuSubjectInterface", "GetScreenRefreshInterface", "GetKivEventInterface",
      "GetKivDriverInterface", "GetKivFeatureInterface",    "GetLtmDriverInterface",
      "GetLtmXmlParser",       "RegisterDisplay",           "GetDriverProbe",
      "GetEkDriverInterface"};
  static const std::set<std::string> kInherited = {
      "GetAlsSubjectInterface",   "GetKivClientInterface",    "GetLtmClientInterface",
      "GetLtmSwControlInterface", "GetDreSwControlInterface", "GetLtmFeatureInterface",
      "GetLtmEventInterface",     "GetLtmLutGenInterface",    "GetDreLutGenInterface",
      "GetLtmSocketParser"};
  for (const auto& line : log.Lines()) {
    const std::string& t = line.text;
    if (t.rfind("MivoFactoryImp", 0) != 0) continue;
    const size_t colons = t.find("::");
    const size_t call = t.find("():", colons);
    ASSERT_NE(call, std::string::npos) << t;
    const std::string cls = t.substr(0, colons);
    const std::string op = t.substr(colons + 2, call - colons - 2);
    EXPECT_TRUE(kOwn.count(op) + kInherited.count(op) == 1) << t;
    const bool own = variant == kHostBacked && kOwn.count(op) == 1;
    EXPECT_EQ(cls, own ? "MivoFactoryImpVDX" : "MivoFactoryImp") << t;
  }
}

TEST_P(FeatureSelectionTest, ClientsFeaturesAndParameterFiles) {
  const Row& row = GetParam();
  for (const auto& p : row.props) property_set(p.first, p.second);
  property_set("ro.vendor.display.paneltype", row.panel == kOled ? "2" : "1");
  factory_ = Create(row);
  ASSERT_NE(factory_, nullptr);
  EXPECT_EQ(dynamic_cast<MivoFactoryImpVDX*>(factory_.get()) != nullptr,
            row.variant == kHostBacked);

  LogCapture log;
  EXPECT_EQ(SlotsOf(factory_->GetKivFeatureInterface(row.display).get()), row.core);
  EXPECT_EQ(log.Count("parsing XML file for"), row.files.size());
  for (const char* file : row.files) EXPECT_TRUE(log.Contains(file)) << file;

  // In the server's order.
  auto ek = factory_->GetEkClientInterface(row.display, &server_);
  auto kiv = factory_->GetKivClientInterface(row.display, &server_);
  auto ltm = factory_->GetLtmClientInterface(row.display);
  ASSERT_NE(ek, nullptr);
  ASSERT_NE(kiv, nullptr);
  ASSERT_NE(ltm, nullptr);
  EXPECT_EQ(dynamic_cast<StravicDisplay*>(ek.get()) != nullptr, row.ek);
  EXPECT_EQ(dynamic_cast<MivoDummyClientImp*>(ek.get()) != nullptr, !row.ek);
  EXPECT_EQ(dynamic_cast<KivContext*>(kiv.get()) != nullptr, row.kiv);
  EXPECT_EQ(dynamic_cast<MivoDummyClientImp*>(kiv.get()) != nullptr, !row.kiv);
  EXPECT_EQ(dynamic_cast<MivoLtmClientImp*>(ltm.get()) != nullptr, row.ltm);
  EXPECT_EQ(dynamic_cast<MivoLtmDummyClientImp*>(ltm.get()) != nullptr, !row.ltm);
  for (const char* line : row.lines) EXPECT_TRUE(log.Contains(line)) << line;
  // The Ek context's panel name: the registered one, none from the plain factory.
  if (row.ek) {
    const std::string tail =
        std::string("display_type 0, panel_name ") + (row.variant == kPlain ? "" : row.panel_name);
    size_t found = 0;
    for (const auto& line : log.Lines()) {
      const std::string& t = line.text;
      if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0)
        ++found;
    }
    EXPECT_EQ(found, 1u) << tail;
  }

  ExpectOperationPrefixes(log, row.variant);

  // Each client stops and joins its own thread.
  ltm.reset();
  kiv.reset();
  ek.reset();
}

class NullEvents : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload&) override { return 0; }
};

// One probe per display and feature, one Kiv driver per display however many polls
// use it, in both factories.
TEST_F(FeatureSelectionTest, ProbesAndKivDriverAreSharedPerDisplayAndFeature) {
  host_.AnswerFeatureInfo(4, 1);
  NullEvents events;
  MivoFactoryImp plain;
  MivoFactoryImpVDX host_backed(Info(kMivoDisplayPrimary, "kivlcd"));
  for (MivoFactoryImp* factory : {&plain, static_cast<MivoFactoryImp*>(&host_backed)}) {
    auto* vdx = dynamic_cast<MivoFactoryImpVDX*>(factory);
    SCOPED_TRACE(vdx ? "host-backed" : "plain");
    auto probe = [&](MivoFeature feature) {
      return vdx ? vdx->GetDriverProbe(kMivoDisplayPrimary, feature)
                 : factory->GetDriverProbe(kMivoDisplayPrimary, feature);
    };
    auto kiv = probe(kMivoFeatureKiv);
    auto ek = probe(kMivoFeatureEk);
    ASSERT_NE(kiv, nullptr);
    ASSERT_NE(ek, nullptr);
    EXPECT_NE(kiv, ek);
    EXPECT_EQ(probe(kMivoFeatureKiv), kiv);

    const size_t opens = simdrm::CallCount(simdrm::Call::kOpen);
    auto first = factory->GetKivEventInterface(&events, kMivoDisplayPrimary);
    auto second = factory->GetKivEventInterface(&events, kMivoDisplayPrimary);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto driver = factory->GetKivDriverInterface(kMivoDisplayPrimary);
    // The cache, both polls and this copy.
    EXPECT_EQ(driver.use_count(), 4);
    EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), opens);
  }
}

// The host answers the Ek hardware query with success and leaves the value as it was:
// the preset Ek4 value stands.
TEST_F(FeatureSelectionTest, HostThatLeavesTheEkValueGetsTheEk4Driver) {
  host_.SetHook(vdx::kOpGetFeatureInfo, [](void*, uint32_t) { return 0; });
  MivoFactoryImpVDX factory(Info(kMivoDisplayPrimary, "kivlcd"));
  auto driver = factory.GetEkDriverInterface(kMivoDisplayPrimary);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplayPrimary), driver);
}

INSTANTIATE_TEST_SUITE_P(Rows, FeatureSelectionTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
