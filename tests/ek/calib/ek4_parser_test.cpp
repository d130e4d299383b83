// The Ek4 calibration reader: a valid file with every word at its offset, each kind of
// invalid file with the first error it reports, and the path the reader accepts.

#include "ek/calib/ek4_parser.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "mivo_capped_file.h"
#include "mivo_platform/properties_test.h"

namespace {

// The fallback is a relative path, so without MIVO_TEST_DATA the tests must run from the directory
// that holds tests/data. An empty name gives the folder itself with a trailing slash.
std::string DataPath(const std::string& name) {
  const char* dir = getenv("MIVO_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/ek/" + name;
}

// An empty string means that no error was logged, which lets a test compare with "" to require a
// clean parse.
std::string FirstError(const LogCapture& log) {
  for (const auto& line : log.Lines())
    if (line.prio == ANDROID_LOG_ERROR) return line.text;
  return std::string();
}

struct Blocks {
  MivoEk4Init init{};
  MivoEk4Cfg cfg{};
};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed read
// the blocks are still returned, starting from the zeros set in Blocks.
Blocks Read(Ek4Parser& parser) {
  Blocks b;
  EXPECT_EQ(parser.GetParams(kEk4ParserInit, &b.init), 0);
  EXPECT_EQ(parser.GetParams(kEk4ParserConfig, &b.cfg), 0);
  return b;
}

// Properties and MIVO_ROOT belong to the whole process, so they are put back after each test. log_
// is declared before parser_ and so is built first and destroyed last.
class Ek4ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { MivoPropertiesReset(); }
  void TearDown() override {
    MivoPropertiesReset();
    unsetenv("MIVO_ROOT");
  }
  LogCapture log_;
  Ek4Parser parser_;
};

TEST_F(Ek4ParserTest, ValidFilePutsEveryWordAtItsOffset) {
  // The dump lines checked below need the verbose level. It goes back to info before the first
  // ASSERT, so a failed parse cannot leave later tests with the raised level.
  MivoLog::ek_debug_level = kMivoLogVerbose;
  int ret = parser_.ParseFile(DataPath("valid.xml").c_str());
  MivoLog::ek_debug_level = kMivoLogInfo;
  ASSERT_EQ(ret, 0);
  EXPECT_EQ(FirstError(log_), "");
  EXPECT_TRUE(log_.Contains("init_param_009      0x10009"));
  EXPECT_TRUE(log_.Contains("0x800 0x801 0x802 "));
  EXPECT_TRUE(log_.Contains("Config File Version: 1.2"));
  Blocks b = Read(parser_);
  const uint8_t* init = reinterpret_cast<const uint8_t*>(&b.init);
  for (uint32_t n = 1; n <= kEk4InitArrayCount; ++n) {
    uint32_t offset = 0;
    ASSERT_EQ(parser_.GetInitOffset(n, offset), 0);
    // Arrays 5 and 6 have 32 words and the other six 33, together 262 words or 1048 bytes, which
    // is where the single values begin.
    const uint32_t size = (n == 5 || n == 6) ? 32 : 33;
    for (uint32_t i = 0; i < size; ++i) {
      uint32_t word;
      memcpy(&word, init + offset + 4 * i, 4);
      // The file's words encode their own place: array 8 word 2 is 0x802. A misplaced word
      // therefore shows where it came from.
      ASSERT_EQ(word, n * 0x100 + i) << "array " << n << " word " << i;
    }
  }
  for (uint32_t n = kEk4InitArrayCount + 1; n <= kEk4InitParamCount; ++n) {
    uint32_t offset = 0;
    ASSERT_EQ(parser_.GetInitOffset(n, offset), 0);
    // Single values follow the arrays without a gap: parameter 9 is at byte 4 * 9 + 1012 = 1048
    // (word 262), parameter 75 at 1312 (word 328).
    EXPECT_EQ(offset, 4 * n + 1012);
    EXPECT_EQ(b.init.words[offset / 4], 0x10000 + n) << "init value " << n;
  }
  for (uint32_t n = 1; n <= kEk4CfgParamCount; ++n)
    EXPECT_EQ(b.cfg.words[n - 1], 0x20000 + n) << "config value " << n;
}

TEST_F(Ek4ParserTest, EachInvalidFileFailsWithItsFirstError) {
  const struct {
    const char* file;
    const char* first_error;
  } cases[] = {
      {"wrong_root.xml", "Cannot find root node"},
      {"missing_config.xml", "init node or config node missing"},
      {"init_params_74.xml", "Number of Init parameters: 74, Expected: 75"},
      {"cfg_params_52.xml", "Number of Cfg parameters: 52, Expected: 53"},
      {"child_without_size.xml", "Invalid size for init node init_param_009"},
      {"missing_array_text.xml", "Invalid content for init node init_param_004"},
      {"missing_value_text.xml", "Invalid content for init node init_param_020"},
      {"short_array.xml", "init node init_param_001 holds 5 values, expected 33"},
      {"cfg_size_2.xml", "Invalid size 2 for parameter cfg_param_001"},
      {"cfg_without_size.xml", "Invalid size for cfg node cfg_param_002"},
      {"unknown_cfg_without_text.xml", "Invalid content for cfg node cfg_param_099"},
      {"not_xml.xml", "Failed to open the file"},
      {"no_such_file.xml", "Failed to open the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    log_.Clear();
    // A new parser and a cleared log for each row keep an earlier file's words and errors out of
    // this one.
    Ek4Parser parser;
    EXPECT_EQ(parser.ParseFile(DataPath(c.file).c_str()), -EINVAL);
    EXPECT_NE(FirstError(log_).find(c.first_error), std::string::npos) << FirstError(log_);
  }
}

// A failed parse is not rolled back: the array without text makes the result -EINVAL, yet
// parameter 9 after it is stored and GetParams still answers 0. Callers must go by ParseFile's
// result.
TEST_F(Ek4ParserTest, MissingArrayTextStillReadsTheRestOfInit) {
  EXPECT_EQ(parser_.ParseFile(DataPath("missing_array_text.xml").c_str()), -EINVAL);
  uint32_t offset = 0;
  ASSERT_EQ(parser_.GetInitOffset(9, offset), 0);
  EXPECT_EQ(Read(parser_).init.words[offset / 4], 0x99u);
}

// Small files written by the test, for what one case shows best on its own.
class Ek4ParserTextTest : public Ek4ParserTest {
 protected:
  // The declared counts stay 75 and 53 however few parameters a case passes, and such files still
  // parse, so a test needs to write only the ones it is about.
  int Parse(const std::string& init, const std::string& cfg = "") {
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/mivo_ek_calib_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/calib.cfg";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ParseFile opens it.
    std::ofstream(path) << "<EK4Calib><Init NumOfParams=\"75\">" << init
                        << "</Init><Config NumOfParams=\"53\">" << cfg << "</Config></EK4Calib>";
    int ret = parser_.ParseFile(path.c_str());
    unlink(path.c_str());
    rmdir(dir);
    return ret;
  }
  // Writes decimal digits that the parser reads as hex: the number 33 comes back as 0x33, not
  // 0x21.
  static std::string Words(uint32_t first, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += std::to_string(first + i) + " ";
    return text;
  }
};

// A file is read whole before it is parsed; one past the cap is refused with one line,
// as a file that cannot be opened is, however harmless its content.
TEST_F(Ek4ParserTextTest, FileLargerThanTheCapIsRefused) {
  const std::string value = "<init_param_009 Size=\"1\">0x99</init_param_009>";
  // The tags and the value take 131 bytes, so padding of cap minus 200 ends 69 bytes under the
  // cap. Padding of the full cap below is over it by those 131 bytes.
  ASSERT_EQ(Parse(value, std::string(kMivoMaxConfigFileBytes - 200, ' ')), 0);
  EXPECT_EQ(FirstError(log_), "");
  EXPECT_EQ(Read(parser_).init.words[(4 * 9 + 1012) / 4], 0x99u);

  log_.Clear();
  EXPECT_EQ(Parse(value, std::string(kMivoMaxConfigFileBytes, ' ')), -EINVAL);
  size_t errors = 0;
  for (const auto& line : log_.Lines()) errors += line.prio == ANDROID_LOG_ERROR;
  EXPECT_EQ(errors, 1u);
  EXPECT_NE(FirstError(log_).find("larger than 1048576 bytes, refused"), std::string::npos)
      << FirstError(log_);
}

TEST_F(Ek4ParserTextTest, ArraySizesDecideHowManyWordsAreCopied) {
  // Parameter 5 with 33 words runs into parameter 6's first word, which 6 then rewrites;
  // parameter 1 with 32 words leaves its last word 0; words beyond Size are ignored.
  ASSERT_EQ(Parse("<init_param_005 Size=\"33\">" + Words(1, 33) +
                  "</init_param_005>"
                  "<init_param_001 Size=\"32\">" +
                  Words(1, 34) + "</init_param_001>"),
            0);
  Blocks b = Read(parser_);
  // Parameter 5 starts at byte 528, word 132. Its 33rd word lands at word 164, which is byte 656,
  // the start of parameter 6.
  EXPECT_EQ(b.init.words[528 / 4 + 32], 0x33u);  // "33" read as hex
  EXPECT_EQ(b.init.words[31], 0x32u);
  EXPECT_EQ(b.init.words[32], 0u);
  ASSERT_EQ(Parse("<init_param_005 Size=\"33\">" + Words(1, 33) +
                  "</init_param_005>"
                  "<init_param_006 Size=\"32\">" +
                  Words(70, 32) + "</init_param_006>"),
            0);
  EXPECT_EQ(Read(parser_).init.words[656 / 4], 0x70u);
}

// Text without hex digits gives 0 and trailing text is ignored; neither fails the parse.
// 0x1FFFFFFFF ends as 0xffffffff whether a 64-bit long is cut to 32 bits or a 32-bit long
// saturates.
TEST_F(Ek4ParserTextTest, HexValuesReadAsStrtoulDoes) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0xABCD", 0xabcd}, {"abcd", 0xabcd}, {"  \n\t1f", 0x1f},
      {"zz", 0},          {"12xyz", 0x12},  {"0x1FFFFFFFF", 0xffffffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Parameters 75 and 53 are the last of their blocks, so this also checks the final word of
    // each.
    ASSERT_EQ(Parse("<init_param_075 Size=\"1\">" + std::string(c.text) + "</init_param_075>",
                    "<cfg_param_053 Size=\"1\">" + std::string(c.text) + "</cfg_param_053>"),
              0);
    Blocks b = Read(parser_);
    EXPECT_EQ(b.init.words[(4 * 75 + 1012) / 4], c.value);
    EXPECT_EQ(b.cfg.words[52], c.value);
  }
}

TEST_F(Ek4ParserTextTest, EachParseStartsFromZeroAndALaterValueWins) {
  ASSERT_EQ(Parse("",
                  "<cfg_param_002 Size=\"1\">5</cfg_param_002>"
                  "<cfg_param_002 Size=\"1\">6</cfg_param_002>"),
            0);
  EXPECT_EQ(Read(parser_).cfg.words[1], 6u);
  ASSERT_EQ(Parse("", ""), 0);
  EXPECT_EQ(Read(parser_).cfg.words[1], 0u);
}

// Names that do not match are skipped and the parse still succeeds. cfg_param_000 has three
// digits, but numbering starts at 1, so it must not write anywhere.
TEST_F(Ek4ParserTextTest, NamesNeedExactlyThreeDigits) {
  ASSERT_EQ(Parse("<init_param_09 Size=\"1\">1</init_param_09>"
                  "<init_param_0009 Size=\"1\">2</init_param_0009>"
                  "<Init_param_009 Size=\"1\">3</Init_param_009>",
                  "<cfg_param_01 Size=\"1\">4</cfg_param_01>"
                  "<cfg_param_000 Size=\"1\">5</cfg_param_000>"),
            0);
  Blocks b = Read(parser_);
  EXPECT_EQ(b.init.words[(4 * 9 + 1012) / 4], 0u);
  for (uint32_t word : b.cfg.words) EXPECT_EQ(word, 0u);
}

TEST_F(Ek4ParserTest, PathMustFitItsBufferAndFollowsTheRoot) {
  // 12 + 90 + 4 = 106 characters, past the 91 that the message names.
  std::string long_path = "/vendor/etc/" + std::string(90, 'x') + ".cfg";
  EXPECT_EQ(parser_.ParseFile(long_path.c_str()), -EINVAL);
  EXPECT_TRUE(log_.Contains("calibration file path longer than 91 bytes"));

  // A device path is looked up under MIVO_ROOT.
  const std::string data = DataPath("");
  setenv("MIVO_ROOT", data.c_str(), 1);
  EXPECT_EQ(parser_.ParseFile("/SDR_calib_ref_panel.cfg"), 0);
  EXPECT_TRUE(log_.Contains("Config File Version: sdr-1"));
}

TEST_F(Ek4ParserTest, NullPathReadsTheSdrProperty) {
  // Points the SDR property at an HDR file, which shows that the property's value alone picks the
  // file.
  property_set("ro.vendor.display.ek.sdr_calib_data", DataPath("HDR_calib_ref_panel.cfg").c_str());
  EXPECT_EQ(parser_.ParseFile(nullptr), 0);
  EXPECT_EQ(Read(parser_).cfg.words[kEk4CfgAttBlEnable], 1u);
  property_set("ro.vendor.display.ek.sdr_calib_data", DataPath("absent.cfg").c_str());
  EXPECT_EQ(parser_.ParseFile(nullptr), -EINVAL);
  EXPECT_TRUE(
      log_.Contains("No permission to access calibration data file or file does not exists"));
}

TEST_F(Ek4ParserTest, InterfaceAnswersOnlyTheTwoBlocks) {
  MivoEk4Init init;
  EXPECT_EQ(parser_.GetParams(kEk4ParserInit, nullptr), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid payload input"));
  EXPECT_EQ(parser_.GetParams(static_cast<MivoEkParamType>(1), &init), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid input param_type 1"));
  EXPECT_EQ(parser_.On(), 0);
  EXPECT_EQ(parser_.SetParams(kEk4ParserInit, &init), 0);
  EXPECT_EQ(parser_.Off(), 0);
  // A marker value: the indexes just outside 1 to 75 must return -1 and leave the caller's offset
  // as it was.
  uint32_t offset = 7;
  EXPECT_EQ(parser_.GetInitOffset(0, offset), -1);
  EXPECT_EQ(parser_.GetInitOffset(76, offset), -1);
  EXPECT_EQ(offset, 7u);
  EXPECT_TRUE(log_.Contains("Invalid index 76"));
}

}  // namespace
