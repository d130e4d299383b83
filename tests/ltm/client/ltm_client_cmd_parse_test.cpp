/*
 * Parses command texts and compares the resulting records field by field. Cases builds a table of
 * rows with Ok and Fail, CommandTexts runs them through one parser, and ExpectRecord checks the
 * outcome, including what a failed parse must leave empty. The other tests cover the log lines of
 * failures, null arguments, the length limit and over-long tokens. The last two place texts in
 * heap blocks of exact size, so a memory checker can see a stray access.
 */
#include "ltm/client/ltm_client_cmd_parse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "ltm_sw_interface.h"

namespace {

using Record = MivoLtmSocketCmdParse::Record;

// What a text parses into. Fields left at their defaults are expected empty.
struct Case {
  const char* text = nullptr;
  int rc = 0;
  // Stays 0 in a failed row, so ExpectRecord also demands that a failed parse leaves the record's
  // command at 0.
  uint32_t cmd = 0;
  const char* display = nullptr;
  bool is_val = false;
  uint64_t val = 0;
  const char* str = nullptr;
  std::vector<uint32_t> words;  // the record in data, as u32 words (floats by bit pattern)

  // Returns a changed copy, so it chains onto Ok inside the table's initialiser list.
  Case Val(uint64_t v) const {
    Case c = *this;
    c.is_val = true;
    c.val = v;
    return c;
  }
  Case Str(const char* s) const {
    Case c = *this;
    c.str = s;
    return c;
  }
  Case Words(std::vector<uint32_t> w) const {
    Case c = *this;
    c.words = std::move(w);
    return c;
  }
};

Case Ok(const char* text, uint32_t cmd, const char* display = nullptr) {
  Case c;
  c.text = text;
  c.cmd = cmd;
  c.display = display;
  return c;
}

// A failed parse keeps the display word when it got that far.
Case Fail(const char* text, const char* display = nullptr) {
  Case c;
  c.text = text;
  c.rc = -EINVAL;
  c.display = display;
  return c;
}

// Copies the bytes because reading a float through a uint32_t pointer is undefined; 1.5f becomes
// 0x3FC00000.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

std::vector<Case> Cases() {
  // Rows keep bare pointers; these point to string literals, so they stay valid after the function
  // returns.
  const char* P = "Primary";
  const char* S = "Secondary";
  // A negative number is stored at a width that depends on the command: -5 becomes
  // 0xFFFFFFFFFFFFFFFB for Als but 0xFFFFFFFB for BackLight. Alpha and UserControl both give a
  // seven-word record under the same command, told apart by the first word, 1 or 0. In the unsharp
  // rows, xyz:5 counts as off and its number is dropped, giving {0, 0}.
  return {
      // Numbers, and the scan rules they follow.
      Ok("Ltm:Als:Secondary:70", LTM::kLtmCmdAls, S).Val(70),
      Ok("Ltm:Als:Primary:  70xyz", LTM::kLtmCmdAls, P).Val(70),
      Ok("Ltm:Als:Primary:-5", LTM::kLtmCmdAls, P).Val(static_cast<uint64_t>(-5)),
      Fail("Ltm:Als:Primary:", P),
      Fail("Ltm:Als:Primary:abc", P),
      Fail("Ltm:Als:Primary:99999999999999999999999", P),
      Fail("xx Ltm:Als:Primary:5", P),  // the text must begin with the format
      Ok("Ltm:BackLight:Primary:-5", LTM::kLtmCmdBl, P).Val(0xFFFFFFFBu),
      Ok("Ltm:HdrPresent:Secondary:1", LTM::kLtmCmdHdrPresent, S).Val(1),
      Ok("Ltm:SetFrameRate:Primary:120", LTM::kLtmCmdSetFrameRate, P).Val(120),
      Ok("Ltm:Histogram:Primary:2", LTM::kLtmCmdHistogram, P).Val(2),
      // No argument; the display word may stand anywhere.
      Ok("Ltm:Off:Primary", LTM::kLtmCmdOff, P),
      Ok("Primary Ltm:Off", LTM::kLtmCmdOff, P),
      Fail("Ltm:Off"),
      Ok("Ltm:GetUserFrameRate:Secondary", LTM::kLtmCmdGetUserFrameRate, S),
      Ok("Ltm:Version", LTM::kLtmCmdVersion),
      Fail("Ltm:Nothing:Primary"),
      // Mode words.
      Ok("Ltm:On:Primary:Manual", LTM::kLtmCmdManualOn, P).Str("Manual"),
      Ok("Ltm:On:Secondary:Auto", LTM::kLtmCmdOn, S).Str("Auto"),
      Fail("Ltm:On:Primary"),
      Fail("Ltm:Status:Primary:Ltm:On"),  // "Ltm:On" sorts first and has no mode word
      // Texts.
      Ok("Ltm:UserMode:Primary:outdoor", LTM::kLtmCmdUserMode, P).Str("outdoor"),
      Fail("Ltm:UserMode:Secondary:Primary", P),
      Ok("Ltm:NitsToBl:Primary:420.5", LTM::kLtmCmdNitsToBl, P).Str("420.5"),
      Ok("Ltm:GammaTransfer:Primary:Gamma2_2", LTM::kLtmCmdGammaTransfer, P).Val(1),
      Ok("Ltm:GammaTransfer:Primary:sRGB", LTM::kLtmCmdGammaTransfer, P).Val(0),
      Fail("Ltm:GammaTransfer:Primary:srgb", P),
      // Records.
      Ok("Ltm:Alpha:Primary:128", LTM::kLtmCmdUserAlpha, P).Words({1, 128, 0, 0, 0, 65535, 65535}),
      Ok("Ltm:Roi:Primary:PosX:0:PosY:10:Width:1080:Height:2400", LTM::kLtmCmdRoi, P)
          .Words({0, 10, 1080, 2400}),
      Fail("Ltm:Roi:Primary:PosX:10:PosY:20:Width:100", P),
      Ok("Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:0:Width:1080:Height:2400",
         LTM::kLtmCmdUserAlpha, P)
          .Words({0, 40, 60, 0, 0, 1080, 2400}),
      Fail("Ltm:UserControl:Primary:In:40:PosX:0:PosY:0:Width:1080:Height:2400", P),
      // ON / OFF overrides.
      Ok("Ltm:UnsharpGainLtm:Primary:ON:12", LTM::kLtmCmdUnsharpGainLtm, P).Words({1, 12}),
      Ok("Ltm:UnsharpGainDre:Primary:Off", LTM::kLtmCmdUnsharpGainDre, P).Words({0, 0}),
      Ok("Ltm:UnsharpGainLtm:Primary:xyz:5", LTM::kLtmCmdUnsharpGainLtm, P).Words({0, 0}),
      Fail("Ltm:UnsharpGainLtm:Primary:ON", P),
      Fail("Ltm:UnsharpGainLtm:Primary::5", P),
      Fail("Ltm:UnsharpGainLtm:Primary:ON:", P),
      Fail("Ltm:UnsharpGainLtm:Primary:ON:-3", P),
      Fail("Ltm:UnsharpGainLtm:Primary:ON:12abc", P),
      Ok("Ltm:SatGainOverride:Primary:on:1.5", LTM::kLtmCmdSatGain, P).Words({1, Bits(1.5f)}),
      Fail("Ltm:SatGainOverride:Primary:on:nan", P),
      Fail("Ltm:SatGainOverride:Primary:on:1e60", P),
  };
}

// The command and display are checked before the failure branch because a failed parse may still
// have found its display. An ASSERT here ends only this helper; the caller goes on to its next
// check.
void ExpectRecord(const Case& c, const Record& r) {
  EXPECT_EQ(r.cmd, c.cmd);
  if (c.display == nullptr) {
    EXPECT_EQ(r.display, nullptr);
  } else {
    ASSERT_NE(r.display, nullptr);
    EXPECT_EQ(*r.display, c.display);
  }
  if (c.rc != 0) {  // nothing but the display is filled by a failed parse
    EXPECT_FALSE(r.is_val || r.is_array || r.is_string);
    return;
  }
  EXPECT_EQ(r.is_val, c.is_val);
  EXPECT_EQ(r.val, c.val);
  EXPECT_EQ(r.is_string, c.str != nullptr);
  if (c.str != nullptr) {
    ASSERT_NE(r.str, nullptr);
    EXPECT_EQ(*r.str, c.str);
  }
  EXPECT_EQ(r.is_array, !c.words.empty());
  // Must stop on a mismatch: the memcpy below takes its length from the record but its room from
  // the expected words. Four words, as for Roi, mean 16 bytes.
  ASSERT_EQ(r.data_size, c.words.size() * sizeof(uint32_t));
  std::vector<uint32_t> words(c.words.size());
  // A record without data may hold a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!words.empty()) std::memcpy(words.data(), r.data.get(), r.data_size);
  EXPECT_EQ(words, c.words);
}

TEST(MivoLtmSocketCmdParse, CommandTexts) {
  // One parser serves the whole table, so anything a row left behind in it could show in a later
  // row.
  MivoLtmSocketCmdParse parser;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.text);
    // The server's zero-filled receive buffer.
    std::vector<char> buf(4096, '\0');
    std::memcpy(buf.data(), c.text, std::strlen(c.text));
    Record record;
    EXPECT_EQ(parser.Parse(buf.data(), static_cast<uint32_t>(buf.size()), &record), c.rc);
    ExpectRecord(c, record);
    EXPECT_EQ(record.resp_fd, -1);
  }
}

// Texts repeat because a single failure can log more than one line: ON without a value is reported
// as an unparsable string and again with ret=-22, which is -EINVAL.
TEST(MivoLtmSocketCmdParse, FailuresLogTheirStep) {
  MivoLtmSocketCmdParse parser;
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Ltm:Off", "MivoLtmSocketCmdParse::Parse"},
      {"Ltm:Off", "ParseDisplay failed, ret -22"},
      {"Ltm:Als:Primary:abc", "sscanf failed"},
      {"Ltm:Roi:Primary:PosX:10:PosY:20:Width:100", "Parse Height failed, ret -22"},
      {"Ltm:UserControl:Primary:In:1:PosX:0", "RoiHelper failed for 'Out', ret -22"},
      {"Ltm:GammaTransfer:Primary:srgb", "Invalid input gamma string srgb"},
      {"Ltm:UnsharpGainLtm:Primary:ON", "failed to parse the input string ON"},
      {"Ltm:UnsharpGainLtm:Primary::5", "failed to get expected result is null string"},
      {"Ltm:UnsharpGainLtm:Primary:ON", "Failed to parse input data for input str ON, ret=-22"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Record record;
    EXPECT_EQ(parser.Parse(c.text, static_cast<uint32_t>(std::strlen(c.text)), &record), -EINVAL);
    EXPECT_TRUE(log.Contains(c.line)) << c.text << " should log " << c.line;
  }
}

// The other arguments are usable in both calls, so the null is what gets refused: Ltm:Version
// parses in the table above.
TEST(MivoLtmSocketCmdParse, NullArgumentsAreRefused) {
  MivoLtmSocketCmdParse parser;
  Record record;
  EXPECT_EQ(parser.Parse(nullptr, 10, &record), -EINVAL);
  EXPECT_EQ(parser.Parse("Ltm:Version", 11, nullptr), -EINVAL);
}

// Under AddressSanitizer a read past the given length, or a write past the text
// buffer, fails the test.
TEST(MivoLtmSocketCmdParse, NeverReadsPastTheGivenLength) {
  MivoLtmSocketCmdParse parser;
  const std::string text = "Ltm:Als:Primary:705";
  // A heap block of exactly 19 bytes, so the first byte past the text is already outside the
  // allocation.
  auto exact = std::make_unique<char[]>(text.size());  // no terminating NUL
  std::memcpy(exact.get(), text.data(), text.size());
  Record whole;
  ASSERT_EQ(parser.Parse(exact.get(), static_cast<uint32_t>(text.size()), &whole), 0);
  EXPECT_EQ(whole.val, 705u);
  Record cut;
  // One byte shorter, the text ends in 70; a parser that read the 5 still lying in memory would
  // return 705.
  ASSERT_EQ(parser.Parse(exact.get(), static_cast<uint32_t>(text.size() - 1), &cut), 0);
  EXPECT_EQ(cut.val, 70u);
}

TEST(MivoLtmSocketCmdParse, TextTokenLongerThanItsBufferIsRefused) {
  MivoLtmSocketCmdParse parser;
  const std::string keys[] = {"Ltm:UserMode", "Ltm:RuntimeParameter", "Ltm:UnsharpGainLtm",
                              "Ltm:GammaTransfer"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const std::string prefix = key + ":Primary:";
    Record longest;
    // The longest token that must still be accepted, tried on UserMode, whose argument comes back
    // as written.
    const std::string fits(MivoLtmSocketCmdParse::kMaxTextLen, 'a');
    if (key == "Ltm:UserMode") {
      ASSERT_EQ(parser.Parse((prefix + fits).c_str(), 4096, &longest), 0);
      EXPECT_EQ(*longest.str, fits);
    }
    // Must stay longer than kMaxTextLen: were the limit raised to 40, the UserMode token would fit
    // and be accepted.
    const std::string text = prefix + std::string(40, 'b');
    auto buf = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf.get(), text.c_str(), text.size() + 1);
    Record record;
    EXPECT_EQ(parser.Parse(buf.get(), static_cast<uint32_t>(text.size() + 1), &record), -EINVAL);
    // A refused token must not leave a shortened text behind.
    EXPECT_FALSE(record.is_string || record.is_array || record.is_val);
  }
}

}  // namespace
