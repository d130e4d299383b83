// Which Kiv features a display gets and from which parameter files: the factory's core
// feature getter, for the plain and the host-backed choice of files.

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/core/kiv_core_feature.h"
#include "kiv/core/kiv_core_maker.h"
#include "kiv/driver/kiv_drm_driver.h"
#include "kiv_standin.h"
#include "log_capture.h"
#include "mivo_platform/properties_test.h"
#include "recording_probe.h"

namespace {

// The factory's core choice for a display with this panel name over a recording probe.
class KivCoreFactory {
 public:
  explicit KivCoreFactory(const std::string& panel) : panel_(panel) {}
  std::unique_ptr<KivCoreFeature> Core(bool host_backed) {
    const MivoFactoryOp op{host_backed ? "MivoFactoryImpVDX" : "MivoFactoryImp",
                           "GetKivFeatureInterface"};
    auto core = KivCoreMaker::Make(op, &MivoLog::common_debug_level,
                                   std::make_shared<KivDrmDriver>(probe), host_backed, panel_);
    return std::unique_ptr<KivCoreFeature>(static_cast<KivCoreFeature*>(core.release()));
  }
  std::shared_ptr<RecordingProbe> probe = std::make_shared<RecordingProbe>();

 private:
  std::string panel_;
};

// The library feature ids in slot order, 0 for an empty slot.
std::vector<uint32_t> Slots(const KivCoreFeature* core) {
  if (core == nullptr) return {};
  return {core->feature(kRilo)->feature_id(), core->feature(kTez)->feature_id(),
          core->feature(kNuro)->feature_id()};
}

class KivFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MivoPropertiesReset();
    KivStandInReset();
  }
  void TearDown() override { MivoPropertiesReset(); }
  void Props(const std::vector<std::pair<const char*, const char*>>& props) {
    MivoPropertiesReset();
    for (const auto& p : props) property_set(p.first, p.second);
  }
};

TEST_F(KivFactoryTest, FeaturesByPropertiesAndPanelType) {
  const std::vector<uint32_t> none;
  const struct {
    std::vector<std::pair<const char*, const char*>> props;
    std::vector<uint32_t> slots;  // Rilo, Tez, Nuro slot feature ids
  } rows[] = {
      {{{"ro.vendor.display.rilo", "2"}}, {1, 0, 0}},
      {{{"ro.vendor.display.rilo", "1"}}, none},  // Rilo needs 2
      {{{"ro.vendor.display.rilo", "2"}, {"ro.vendor.display.tez", "1"}}, {1, 4, 0}},
      {{{"ro.vendor.display.rilo", "2"},
        {"ro.vendor.display.tez", "1"},
        {"ro.vendor.display.nuro", "1"}},
       {1, 4, 0}},
      {{{"ro.vendor.display.rilo", "2"},
        {"ro.vendor.display.tez", "1"},
        {"ro.vendor.display.nuro", "1"},
        {"ro.vendor.display.paneltype", "2"}},
       {0, 4, 2}},
      {{{"ro.vendor.display.rilo", "2"}, {"ro.vendor.display.paneltype", "2"}}, none},
      {{{"ro.vendor.display.nuro", "1"}}, none},  // Nuro needs an OLED panel
  };
  for (const auto& row : rows) {
    Props(row.props);
    KivCoreFactory factory("panel");
    LogCapture logs;
    auto core = factory.Core(false);
    EXPECT_EQ(Slots(core.get()), row.slots) << row.props.size();
    if (row.slots.empty()) {
      EXPECT_TRUE(logs.Contains("No KIV features allowed"));
    }
  }
}

TEST_F(KivFactoryTest, ParameterFilePaths) {
  const struct {
    bool host_backed;
    std::vector<std::pair<const char*, const char*>> props;
    const char* line;  // a line the choice leaves in the log
  } rows[] = {
      // Files chosen by panel name, for every feature whose ".config" is 1.
      {true,
       {{"ro.vendor.display.rilo", "2"},
        {"ro.vendor.display.tez", "1"},
        {"ro.vendor.display.panelbased.config", "1"},
        {"vendor.display.rilo.config", "1"}},
       "parsing XML file for RILO, location /vendor/etc/RILO_calib_panel_x.xml"},
      // Not by panel: the ".config_path" property, or an empty path after an error.
      {true,
       {{"ro.vendor.display.tez", "1"},
        {"vendor.display.tez.config", "1"},
        {"vendor.display.tez.config_path", "/data/tez.xml"}},
       "parsing XML file for TEZ, location /data/tez.xml"},
      {true,
       {{"ro.vendor.display.tez", "1"}, {"vendor.display.tez.config", "1"}},
       "failed to get tez config path prop"},
      // The plain factory never chooses by panel and falls back to the defaults.
      {false,
       {{"ro.vendor.display.rilo", "2"},
        {"ro.vendor.display.panelbased.config", "1"},
        {"vendor.display.rilo.config", "1"},
        {"vendor.display.rilo.config_path", "/data/r.xml"}},
       "parsing XML file for RILO, location /data/r.xml"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Props(row.props);
    KivCoreFactory factory("panel_x");
    LogCapture logs;
    factory.Core(row.host_backed);
    EXPECT_TRUE(logs.Contains(row.line));
  }

  // Tez without a file runs on the library's defaults, also after the path error.
  Props({{"ro.vendor.display.tez", "1"}, {"vendor.display.tez.config", "1"}});
  KivCoreFactory factory("panel_x");
  EXPECT_EQ(Slots(factory.Core(true).get()), (std::vector<uint32_t>{0, 4, 0}));
  Props({{"ro.vendor.display.tez", "1"}, {"vendor.display.tez.config", "1"}});
  EXPECT_EQ(Slots(factory.Core(false).get()), (std::vector<uint32_t>{0, 4, 0}));
}

TEST_F(KivFactoryTest, PerPanelChoiceNeedsAPanelName) {
  Props({{"ro.vendor.display.tez", "1"}, {"ro.vendor.display.panelbased.config", "1"}});
  KivCoreFactory factory("");
  LogCapture logs;
  EXPECT_EQ(factory.Core(true), nullptr);
  EXPECT_TRUE(logs.Contains("Invalid panel name is empty"));
  EXPECT_NE(factory.Core(false), nullptr);
}

}  // namespace
