// Which calibration files the Ek4 feature loads: by property or per panel under the
// root, the HDR set falling back to the SDR one, and panel names that cannot be paths.

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "log_capture.h"
#include "mivo_platform/properties_test.h"
#include "tests/ek/calib/ek_calib_file.h"
#include "tests/ek/feature/ek4_feature_rig.h"

namespace {

using S = MivoFeatureEk4;

// Gives each test an empty device tree in the temporary directory. The process id in its name
// keeps test processes running at the same time apart, and MIVO_ROOT points the loader at it.
class Ek4CalibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Properties are shared by the whole process, so they are cleared before and after each test.
    // A leftover calibration path would otherwise choose the file for the next one.
    MivoPropertiesReset();
    root_ = std::filesystem::temp_directory_path() / ("ek_calib_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ + "/vendor/etc");
    setenv("MIVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MIVO_ROOT");
    MivoPropertiesReset();
    std::filesystem::remove_all(root_);
  }
  // A set marked in its first init word, written under the root at this device path.
  void Write(const std::string& device_path, uint32_t marker) {
    // The marker is what later tells which file a set was loaded from, so each file within a test
    // needs its own.
    Ek4Params set;
    FillRigSet(set, marker);
    ASSERT_TRUE(WriteEkCalibFile(root_ + device_path, set));
  }
  // The name must be set first because On() is what looks for the files. An empty name is fine as
  // long as the properties give the paths.
  int TurnOn(const std::string& panel) {
    std::string name = panel;
    EXPECT_EQ(rig_.Set(kEkPanelName, &name), 0);
    return rig_.feature.On();
  }

  std::string root_;
  Ek4FeatureRig rig_;
};

TEST_F(Ek4CalibTest, ByPropertyBothSets) {
  Write("/vendor/etc/sdr.cfg", 11);
  Write("/vendor/etc/hdr.cfg", 22);
  // Property values are device paths without the root, the same form Write takes.
  property_set("ro.vendor.display.ek.sdr_calib_data", "/vendor/etc/sdr.cfg");
  property_set("ro.vendor.display.ek.hdr_calib_data", "/vendor/etc/hdr.cfg");
  ASSERT_EQ(TurnOn(""), 0);
  EXPECT_EQ(rig_.feature.state(), S::kStateInputPending);
  EXPECT_EQ(rig_.feature.sdr_set().init.words[0], 11u);
  EXPECT_EQ(rig_.feature.hdr_set().init.words[0], 22u);
  EXPECT_EQ(rig_.Get(kEkFrameCount), kRigFrameCount);
  EXPECT_TRUE(rig_.driver->Take().empty());  // nothing reaches the hardware yet
}

TEST_F(Ek4CalibTest, PerPanelAndTheHdrSetFallsBackToSdr) {
  property_set("ro.vendor.display.panelbased.config", "1");
  Write("/vendor/etc/SDR_calib_p1.cfg", 33);
  LogCapture log;
  ASSERT_EQ(TurnOn("p1"), 0);
  // 22 is EINVAL. The missing HDR file is logged, yet On() still succeeds, because the SDR set can
  // stand in for it.
  EXPECT_TRUE(log.Contains("parsing ek HDR calib file failed with ret = -22"));
  EXPECT_EQ(rig_.feature.sdr_set().init.words[0], 33u);
  EXPECT_EQ(rig_.feature.hdr_set().init.words[0], 33u);
  // The HDR selection then applies SDR values.
  rig_.feature.SetState(S::kStateRun);
  uint32_t ignored = 0;
  // In Run a selection writes init and cfg at once, so the driver's copy shows which values the
  // HDR set really holds.
  ASSERT_EQ(rig_.Set(kEkSelectHdr, &ignored), 0);
  EXPECT_EQ(rig_.driver->init.words[0], 33u);
}

TEST_F(Ek4CalibTest, FilesThatCannotBeHadKeepTheFeatureOff) {
  property_set("ro.vendor.display.panelbased.config", "1");
  Write("/vendor/etc/SDR_calib_p1.cfg", 1);
  const struct {
    std::string panel;
    const char* line;
  } cases[] = {
      {"p2", "No permission to access or file does not exists, /vendor/etc/SDR_calib_p2.cfg"},
      {"", "No permission to access or file does not exists, "},
      {"../p1", "Invalid panel name ../p1"},
      {"a/b", "Invalid panel name a/b"},
      // "/vendor/etc/SDR_calib_" + 66 characters + ".cfg" needs 93 bytes.
      {std::string(66, 'x'), "calibration path too long for panel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    // A separate rig for each case, so a name or set from an earlier case cannot help a later one.
    Ek4FeatureRig rig;
    std::string name = c.panel;
    ASSERT_EQ(rig.Set(kEkPanelName, &name), 0);
    // Capture starts after the name was accepted: a bad name is reported by On(), not when it is
    // set.
    LogCapture log;
    EXPECT_EQ(rig.feature.On(), -EINVAL);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ(rig.feature.state(), S::kStateOff);
  }
  // 65 characters fit.
  Write("/vendor/etc/SDR_calib_" + std::string(65, 'x') + ".cfg", 5);
  // 22 characters before the name, 65 in it, 4 after and the terminator make 92 bytes, the longest
  // path accepted.
  EXPECT_EQ(TurnOn(std::string(65, 'x')), 0);
}

TEST_F(Ek4CalibTest, CalibrationModeLoadsTheSdrFileIntoTheCurrentSet) {
  Write("/vendor/etc/sdr.cfg", 44);
  property_set("ro.vendor.display.ek.sdr_calib_data", "/vendor/etc/sdr.cfg");
  // Makes HDR the current set, so the SDR file's marker 44 must land there while the SDR set keeps
  // its 1.
  rig_.feature.SelectSet(true);
  bool on = true;
  ASSERT_EQ(rig_.Set(kEkCalibMode, &on), 0);
  EXPECT_EQ(rig_.feature.state(), S::kStateCalibration);
  EXPECT_EQ(rig_.feature.hdr_set().init.words[0], 44u);
  EXPECT_EQ(rig_.feature.sdr_set().init.words[0], 1u);  // the rig's own set
  EXPECT_EQ(rig_.driver->Take(), (Calls{"calib 2", "init", "cfg"}));
}

}  // namespace
