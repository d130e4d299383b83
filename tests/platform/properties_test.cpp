/*
 * Runs the Android property calls against a temporary file named by MIVO_PROP_FILE. Load writes
 * the file, sets the variable and resets the store, in that order, so that the next read sees the
 * new text. Teardown clears the variable and resets again, which keeps values from leaking into
 * the next test.
 */
#include "mivo_platform/properties_test.h"

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mivo_props_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override {
    unsetenv("MIVO_PROP_FILE");
    MivoPropertiesReset();
    unlink(path_.c_str());
  }
  void Load(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the reset.
    std::ofstream(path_) << text;
    setenv("MIVO_PROP_FILE", path_.c_str(), 1);
    MivoPropertiesReset();
  }
  std::string Get(const char* key, const char* def = "") {
    char value[PROPERTY_VALUE_MAX];
    int len = property_get(key, value, def);
    // The returned length must match the text copied, for defaults as well as found values.
    EXPECT_EQ(len, static_cast<int>(strlen(value)));
    return value;
  }
  std::string path_;
};

TEST_F(PropertiesTest, FileEntriesCommentsAndDefaults) {
  // Blanks around key and value are dropped, and lines without a key or an equals sign must not
  // spoil the entries before them.
  Load(
      "# tuning\nro.vendor.display.rilo=2\n  ro.vendor.display.panelbased.config = 1 \n"
      "broken line\n=novalue\n");
  EXPECT_EQ(Get("ro.vendor.display.rilo"), "2");
  EXPECT_EQ(Get("ro.vendor.display.panelbased.config"), "1");
  EXPECT_EQ(Get("ro.vendor.display.ek", "0"), "0");
  EXPECT_EQ(Get("# tuning"), "");
}

TEST_F(PropertiesTest, ValuesUpToNinetyOneCharacters) {
  // PROPERTY_VALUE_MAX is 92 including the terminator, so 91 characters fit. A longer file entry
  // counts as unset and is not cut, and property_set refuses it.
  std::string longest(91, 'a');
  std::string too_long(92, 'b');
  Load("k.longest=" + longest + "\nk.too_long=" + too_long + "\n");
  EXPECT_EQ(Get("k.longest"), longest);
  EXPECT_EQ(Get("k.too_long", "def"), "def");
  EXPECT_EQ(property_set("k.set", too_long.c_str()), -1);
  EXPECT_EQ(property_set("k.set", longest.c_str()), 0);
  EXPECT_EQ(Get("k.set"), longest);
}

TEST_F(PropertiesTest, DefaultIsCutToTheValueBuffer) {
  std::string long_default(200, 'd');
  EXPECT_EQ(Get("unset.key", long_default.c_str()), std::string(91, 'd'));
}

TEST_F(PropertiesTest, SetOverridesFileAndNoFileMeansEmpty) {
  // Without a file the store starts empty, yet values can still be set and read back.
  unsetenv("MIVO_PROP_FILE");
  MivoPropertiesReset();
  EXPECT_EQ(Get("ro.vendor.display.tez"), "");
  ASSERT_EQ(property_set("ro.vendor.display.tez", "1"), 0);
  EXPECT_EQ(Get("ro.vendor.display.tez"), "1");
  EXPECT_EQ(property_set(nullptr, "1"), -1);
}

}  // namespace
