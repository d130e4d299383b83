// The factories' Ek feature and Ek client getters: which display and which hardware
// answers give an Ek4 feature, and when the Ek context replaces the placeholder.

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ek/context/stravic_display.h"
#include "log_capture.h"
#include "mivo_platform/properties_test.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"
#include "test_host.h"

namespace {

class NullServer : public MivoNotifyInterface<MivoQueuePayload> {
 public:
  int Notify(const MivoQueuePayload&) override { return 0; }
};

class EkFactoryTest : public ::testing::Test {
 protected:
  // The host-backed probe also opens the panel's sysfs backlight, under the root.
  void SetUp() override {
    MivoPropertiesReset();
    // The pid keeps parallel test processes apart, but tests in one process get the same path, so
    // TearDown must remove the tree before the next SetUp.
    root_ = std::filesystem::temp_directory_path() / ("ek_factory_" + std::to_string(getpid()));
    const std::string dir = root_ + "/sys/class/backlight/panel0-backlight";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/brightness") << "100\n";
    setenv("MIVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The factory was given a plain pointer to host_, so it goes first, while host_ and the files
    // under the root still exist.
    factory_.reset();
    MivoFactoryIntf::DestroyFactory();
    MivoPropertiesReset();
    unsetenv("MIVO_ROOT");
    std::filesystem::remove_all(root_);
  }
  // The host-backed factory over the test host, display 0 with this panel.
  MivoFactoryIntf& HostBacked(const std::string& panel, uint32_t ek_hardware) {
    // The answer is set before the factory exists, so a query made at creation or later sees
    // ek_hardware. The returned reference points into factory_ and ends with TearDown.
    host_.AnswerFeatureInfo(ek_hardware);
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    info.intf = &host_;
    info.panel_name = panel;
    factory_ = MivoFactoryIntf::MivoCreateFactory(info);
    return *factory_;
  }

  std::string root_;
  TestHost host_;
  NullServer server_;
  std::shared_ptr<MivoFactoryIntf> factory_;
};

TEST_F(EkFactoryTest, FeatureOnlyForDisplayZeroWithEk4Hardware) {
  MivoFactoryIntf& f = HostBacked("panel", 4);
  LogCapture log;
  EXPECT_EQ(f.GetEkFeatureInterface(kMivoDisplayHostType1), nullptr);
  EXPECT_TRUE(log.Contains("Invalid display_type 1"));
  auto feature = f.GetEkFeatureInterface(kMivoDisplayPrimary);
  ASSERT_NE(feature, nullptr);
  // Starts at 0, so the 2 expected below can only have been written by GetParams.
  uint32_t version = 0;
  EXPECT_EQ(feature->GetParams(kEkVersion, &version), 0);
  EXPECT_EQ(version, 2u);
}

TEST_F(EkFactoryTest, OlderEkHardwareGivesNoFeatureAndThePlaceholderClient) {
  MivoFactoryIntf& f = HostBacked("panel", 3);
  // The property allows Ek here, which leaves the hardware answer of 3 as the reason for the
  // placeholder. The logged 1 is a version, not the host's 3; hardware 4 reads as version 2 in the
  // test above.
  property_set("ro.vendor.display.ek", "1");
  LogCapture log;
  EXPECT_EQ(f.GetEkFeatureInterface(kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log.Contains("Invalid EK version 1"));
  auto client = f.GetEkClientInterface(kMivoDisplayPrimary, &server_);
  // The cast gives null for a null client as well as for another type; the Post below, answered
  // with -EOPNOTSUPP, shows that a placeholder object is there.
  EXPECT_EQ(dynamic_cast<StravicDisplay*>(client.get()), nullptr);
  EXPECT_EQ(client->Post(MivoMakePayload(kEkStatusCmd)), -EOPNOTSUPP);
  EXPECT_TRUE(log.Contains("failed to get the EK interface"));
}

TEST_F(EkFactoryTest, ClientIsTheEkContextWhenAllowed) {
  MivoFactoryIntf& f = HostBacked("panel", 4);
  property_set("ro.vendor.display.ek", "1");
  auto client = f.GetEkClientInterface(kMivoDisplayPrimary, &server_);
  auto* context = dynamic_cast<StravicDisplay*>(client.get());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->state(), StravicDisplay::kEkContextOff);
  client.reset();  // the context stops its own thread
}

}  // namespace
