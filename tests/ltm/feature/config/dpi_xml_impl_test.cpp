/*
 * Drives the XML readers over fixture files and checks three things for each: the return code, the
 * modes left in the store and the log lines written on the way. A table covers whole files,
 * accepted or refused; the fixture class then parses valid_v1.xml once per test and looks closer
 * at inheritance, erased modes and a failed second parse. Modes are read back through the store's
 * own operations, so parsing has to come before any lookup. The last test compares the two reader
 * classes on one legacy file.
 */
#include "ltm/feature/config/dpi_xml_impl.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "tests/ltm/feature/config/dpi_test_util.h"

namespace {

using ltmdpi::LtmConfiguration;

// One fixture file and what parsing it must give. The modes are listed alphabetically to match
// Sorted(), and are empty for a refused file because the reader starts with none.
struct FileCase {
  const char* file;
  int ret;
  int prio;                // of the first line after the version line
  const char* first_line;  // nullptr: the reader writes none
  std::vector<std::string> modes;
};

// Takes a copy and sorts it, so the expected lists hold whatever order the store returns its ids
// in.
std::vector<std::string> Sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Every reader line but the version's, which each file that has one writes.
std::vector<LogCapture::Line> ReaderLines(const LogCapture& log) {
  std::vector<LogCapture::Line> out;
  for (const auto& line : log.Lines())
    if (line.text.find("XML version_text") == std::string::npos) out.push_back(line);
  return out;
}

// A result of 0 does not mean a silent log: valid_v1.xml is accepted although it logs errors,
// since a bad mode is dropped alone while a broken default or layout refuses the file. A file that
// cannot be loaded is reported at info level, the other refusals at error level.
TEST(DpiXmlImplV1Test, EachFileGivesItsResultAndFirstLine) {
  const int E = ANDROID_LOG_ERROR;
  const int I = ANDROID_LOG_INFO;
  const FileCase cases[] = {
      {"ltm_config.xml", 0, 0, nullptr, {"default", "outdoor"}},
      {"valid_v1.xml",
       0,
       E,
       "'Mode' elements require an 'id' attribute!",
       {"default", "end_300", "half_read", "outdoor"}},
      {"legacy_09.xml", 0, 0, nullptr, {"default", "dim"}},
      {"negative_lux.xml", 0, 0, nullptr, {"default"}},
      {"lux_overflow.xml", -EINVAL, E, "Failed to parse visibility attribute LuxStartPoint", {}},
      {"wrong_root.xml", -EINVAL, E, "No top level 'Group' element found in XML file", {}},
      {"no_version.xml", -EINVAL, E, "No 'version' element found in XML file", {}},
      {"no_feature_dre.xml", -EINVAL, E, "Could not find element feature_dre", {}},
      {"list_trailing_newline.xml",
       -EINVAL,
       E,
       "Failed to parse visibility attribute BacklightReductionTableInput",
       {}},
      {"list_comma.xml",
       -EINVAL,
       E,
       "Failed to parse visibility attribute BacklightReductionTableInput",
       {}},
      {"missing_param.xml", -EINVAL, E, "Invalid alpha_max_frame_conv 0", {}},
      {"lux_end_above_start.xml",
       -EINVAL,
       E,
       "DRE lux_end_point (500) should not exceed lux_start_point (400)",
       {}},
      {"rising_bl_to_contrast.xml", -EINVAL, E, "Invaild output values [3, 4], ascending 0", {}},
      {"unequal_tables.xml", -EINVAL, E, "Invaild table size input 4, output 3", {}},
      {"unclosed_tag.xml", -EINVAL, I, "Could not load XML file", {}},
      {"absent.xml", -EINVAL, I, "Could not load XML file", {}},
      {"version_nan.xml", -EINVAL, E, "Invalid version nan", {}},
      {"float_nan.xml", -EINVAL, E, "Failed to parse visibility attribute param005", {}},
  };
  for (const FileCase& test : cases) {
    SCOPED_TRACE(test.file);
    // A new reader for each file, because a refused file leaves earlier modes in place and they
    // would show up in the next row's list.
    ltmdpi::DpiXmlImplV1 reader;
    LogCapture log;
    EXPECT_EQ(ParseFile(reader, LtmFixture(test.file)), test.ret);
    EXPECT_EQ(Sorted(ModeIds(reader)), test.modes);
    auto lines = ReaderLines(log);
    if (test.first_line == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so lines[0] is not
      // touched on an empty vector.
      EXPECT_TRUE(lines.empty()) << lines[0].text;
      continue;
    }
    // Guards the lines[0] accesses below; a failure here ends the whole test, so the remaining
    // rows are not run.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].prio, test.prio);
    // rfind with position 0 can match at index 0 alone, which makes this a prefix test. Two
    // prefixes are allowed because the first line may come from the reader or from the checks on
    // the values it read.
    EXPECT_EQ(lines[0].text.rfind("DpiXmlImpl::", 0) == 0 ||
                  lines[0].text.rfind("LtmDynamicParamImpl::", 0) == 0,
              true)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(test.first_line), std::string::npos) << lines[0].text;
  }
}

// A valid file padded with a comment to `size` bytes, in a directory of its own.
class PaddedFile {
 public:
  // If the directory cannot be made, both strings stay empty and the destructor removes nothing.
  explicit PaddedFile(size_t size) {
    char tmpl[] = "/tmp/ltm_cap_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    std::ifstream in(LtmFixture("ltm_config.xml"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = "<!--", close = "-->\n";
    // The check keeps the unsigned subtraction below from wrapping. For a 3000-byte fixture and a
    // size of 1048576, the two markers take 4 bytes each and the filler 1045568, which adds up to
    // exactly the requested size.
    if (text.size() + open.size() + close.size() <= size)
      text += open + std::string(size - text.size() - open.size() - close.size(), 'x') + close;
    path_ = dir_ + "/ltm_config.xml";
    // The temporary stream closes at the end of this statement, so the bytes are on file before a
    // reader opens the path.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~PaddedFile() {
    // The file goes first, since rmdir removes only an empty directory.
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// A file past the cap is refused with one line, as a missing one; one at the cap is read.
TEST(DpiXmlImplV1Test, FileLargerThanTheCapIsRefusedWithOneLine) {
  // 1048576 bytes, the number the refusal line below must quote. Testing cap and cap + 1 pins the
  // limit as inclusive.
  const size_t cap = size_t{1} << 20;
  {
    PaddedFile at_cap(cap);
    ltmdpi::DpiXmlImplV1 reader;
    EXPECT_EQ(ParseFile(reader, at_cap.path()), 0);
    EXPECT_EQ(Sorted(ModeIds(reader)), (std::vector<std::string>{"default", "outdoor"}));
  }
  PaddedFile past_cap(cap + 1);
  ltmdpi::DpiXmlImplV1 reader;
  LogCapture log;
  EXPECT_EQ(ParseFile(reader, past_cap.path()), -EINVAL);
  EXPECT_TRUE(ModeIds(reader).empty());
  const auto lines = ReaderLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_NE(lines[0].text.find("is larger than 1048576 bytes, not read"), std::string::npos)
      << lines[0].text;
}

// Parses valid_v1.xml before each test and keeps its default mode for comparison. The log capture
// is a member, so it is already running during SetUp and the tests can search the lines of that
// parse.
class DpiXmlImplV1ValidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ParseFile(reader_, LtmFixture("valid_v1.xml")), 0);
    ASSERT_EQ(GetMode(reader_, "default", &default_), 0);
  }
  LogCapture log_;
  ltmdpi::DpiXmlImplV1 reader_;
  LtmConfiguration default_;
};

TEST_F(DpiXmlImplV1ValidTest, DefaultHoldsTheFileValues) {
  EXPECT_TRUE(log_.Contains("XML version_text 1.0, version_string 1.0, version 1.000000"));
  EXPECT_EQ(default_.dre_enable, 1);
  EXPECT_EQ(default_.bl_reduction_table.input, (std::vector<uint64_t>{0, 64, 128, 255}));
  EXPECT_EQ(default_.bl_to_contrast_strength_table.output,
            (std::vector<uint64_t>{256, 192, 128, 64}));
  EXPECT_EQ(default_.lux_start_point, 4000);
  EXPECT_FLOAT_EQ(default_.als_thresh_level, 1.2f);
  EXPECT_EQ(default_.als_offset, 10u);
  EXPECT_FLOAT_EQ(default_.sat_gain, 1.0f);
}

TEST_F(DpiXmlImplV1ValidTest, ModesInheritFromDefault) {
  LtmConfiguration outdoor;
  ASSERT_EQ(GetMode(reader_, "outdoor", &outdoor), 0);
  // Starting from the default and changing one field, then comparing through Fields(), catches a
  // value that was not inherited as well as one that was wrongly overwritten.
  LtmConfiguration expected = default_;
  expected.lux_start_point = 2000;  // the misspelt element beside it is ignored
  EXPECT_EQ(Fields(outdoor), Fields(expected));

  // A bad value ends the mode's reading; what came before it stays.
  LtmConfiguration half;
  ASSERT_EQ(GetMode(reader_, "half_read", &half), 0);
  // 32 was read ahead of the bad param001; the two fields checked next still hold what the mode
  // took over from the default.
  EXPECT_EQ(half.similar_scene_update_coeff, 32u);
  EXPECT_EQ(half.different_scene_update_coeff, default_.different_scene_update_coeff);
  EXPECT_EQ(half.als_bias_level, default_.als_bias_level);
  EXPECT_TRUE(log_.Contains("Failed to parse visibility attribute param001"));
}

TEST_F(DpiXmlImplV1ValidTest, InvalidModesAreErasedAndTheRestStay) {
  EXPECT_TRUE(log_.Contains("DpiXmlImpl::StoreModes():"));
  EXPECT_EQ(log_.Count("'Mode' elements require an 'id' attribute!"), 2u);  // none, "default"
  EXPECT_EQ(default_.alpha_step_size, 8u);  // the mode named "default" did not reach it
  EXPECT_TRUE(log_.Contains("Mode no_step is erased"));
  EXPECT_TRUE(log_.Contains("Mode end_400 is erased caused by DRE LuxEndPoint mis-match"));
  EXPECT_FALSE(log_.Contains("Mode end_300 is erased"));
  LtmConfiguration end_300;
  ASSERT_EQ(GetMode(reader_, "end_300", &end_300), 0);
  EXPECT_EQ(end_300.lux_end_point, 300);
}

TEST_F(DpiXmlImplV1ValidTest, FailedReparseKeepsTheEarlierModes) {
  auto before = Sorted(ModeIds(reader_));
  // The two files fail at different stages: the first loads but breaks a limit, the second does
  // not load at all. Neither may disturb the stored modes.
  EXPECT_EQ(ParseFile(reader_, LtmFixture("missing_param.xml")), -EINVAL);
  EXPECT_EQ(ParseFile(reader_, LtmFixture("unclosed_tag.xml")), -EINVAL);
  EXPECT_EQ(Sorted(ModeIds(reader_)), before);
  LtmConfiguration still;
  ASSERT_EQ(GetMode(reader_, "default", &still), 0);
  EXPECT_EQ(Fields(still), Fields(default_));

  // An accepted file replaces the whole content.
  EXPECT_EQ(ParseFile(reader_, LtmFixture("legacy_09.xml")), 0);
  EXPECT_EQ(Sorted(ModeIds(reader_)), (std::vector<std::string>{"default", "dim"}));
}

// Both readers read the legacy layout alike; its DRE part is never switched on.
TEST(DpiXmlImplTest, LegacyLayoutByEitherReader) {
  ltmdpi::DpiXmlImpl legacy;
  ltmdpi::DpiXmlImplV1 versioned;
  LogCapture log;
  ASSERT_EQ(ParseFile(legacy, LtmFixture("legacy_09.xml")), 0);
  ASSERT_EQ(ParseFile(versioned, LtmFixture("legacy_09.xml")), 0);
  // The raw text of this file has quotes inside the value, and the version string is what remains
  // once they are stripped.
  EXPECT_TRUE(log.Contains("XML version_text \"0.9\", version_string 0.9, version 0.900000"));
  for (const char* id : {"default", "dim"}) {
    SCOPED_TRACE(id);
    LtmConfiguration a;
    LtmConfiguration b;
    ASSERT_EQ(GetMode(legacy, id, &a), 0);
    ASSERT_EQ(GetMode(versioned, id, &b), 0);
    EXPECT_EQ(Fields(a), Fields(b));
    // Checking one reader is enough, because Fields() includes dre_enable and the two records were
    // just found equal.
    EXPECT_EQ(a.dre_enable, 0);
  }
  LtmConfiguration dim;
  ASSERT_EQ(GetMode(legacy, "dim", &dim), 0);
  EXPECT_EQ(dim.brightness_strength, 128);
  EXPECT_EQ(dim.bl_thresh_level, 16u);
}

}  // namespace
