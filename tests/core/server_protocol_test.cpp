/*
 * Feeds client texts to MivoServer's parser and compares the command, type, display, value and
 * data block that come out. Several tests are tables: Parse puts a text in a buffer shaped like
 * the server's, and ExpectCases or a local loop checks the result. A parse that succeeds may hand
 * over a data block, which the test then has to release. The last tests call the scanning and
 * splitting helpers directly, with formats and sizes of their own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/mivo_server.h"
#include "log_capture.h"
#include "mivo_intf.h"

namespace {

// The cmd of a message that is accepted with a type but names no ring command, such as
// "Ltmanything" with kLtmCmdType.
constexpr uint32_t kNoCmd = 0;
constexpr int kNotOurs = -EOPNOTSUPP;

// A client message as the server holds it: the receive buffer, zero after the text.
struct Message {
  // The extra byte stays zero even when the text fills kMessageSize, and longer text is cut there,
  // so c_str() ends inside the buffer.
  explicit Message(const std::string& text) : buf(MivoServer::kMessageSize + 1, '\0') {
    memcpy(&buf[0], text.data(), std::min(text.size(), MivoServer::kMessageSize));
  }
  const char* c_str() const { return buf.data(); }
  std::string buf;
};

struct Parsed {
  int ret;
  MivoQueuePayload payload;
  MivoCmdType type;
};

// Preset values show what the parser leaves alone: 7 is a marker for reply_fd, not a descriptor
// opened here. The buffer is gone on return, so a data block that is looked at later has to be a
// copy.
Parsed Parse(const std::string& text) {
  Parsed p{};
  p.payload.reply_fd = 7;
  p.type = kMivoCmdTypeNone;
  Message m(text);
  p.ret = MivoServer::ParseClientMessage(m.c_str(), p.payload, p.type);
  return p;
}

struct Case {
  const char* text;
  int ret;
  uint32_t cmd;
  MivoCmdType type;
  // 3 for "secondary", 0 for "primary" or no display word.
  uint32_t display;
  uint32_t value;
};

// The zeros are fillers: ExpectCases compares just ret and reply_fd for a refused text.
Case Fails(const char* text, int ret) { return {text, ret, 0, kMivoCmdTypeNone, 0, 0}; }

void ExpectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.ret, c.ret);
    // Checked before the refused cases are skipped, since the parser must keep the caller's
    // descriptor whatever the result.
    EXPECT_EQ(p.payload.reply_fd, 7);
    if (c.ret != 0) continue;
    EXPECT_EQ(p.payload.cmd, c.cmd);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.payload.display_id, c.display);
    EXPECT_EQ(p.payload.value, c.value);
    MivoReleasePayloadData(p.payload);
  }
}

// Words turn into numbers: High and Auto give 3, Medium 2 and Low 1, and "default" gives nuro mode
// 255. "rilo:on" matches as a prefix, so "rilo:onward" counts as the same command, while a command
// that needs an argument is refused without a usable one, as "rilo:set" and "tez:set:strength:x"
// are.
TEST(ServerProtocolTest, FeatureGroupsWithDisplayWords) {
  ExpectCases({
      {"rilo:on", 0, kRiloOnCmd, kRiloCmdType, 0, 0},
      {"rilo:on:secondary", 0, kRiloOnCmd, kRiloCmdType, 3, 0},
      {"rilo:on:primary", 0, kRiloOnCmd, kRiloCmdType, 0, 0},
      {"rilo:onward", 0, kRiloOnCmd, kRiloCmdType, 0, 0},
      {"rilo:off:secondary", 0, kRiloOffCmd, kRiloCmdType, 3, 0},
      {"rilo:set Auto", 0, kRiloSetQualityCmd, kRiloCmdType, 0, 3},
      {"rilo:set High", 0, kRiloSetQualityCmd, kRiloCmdType, 0, 3},
      {"rilo:set Medium", 0, kRiloSetQualityCmd, kRiloCmdType, 0, 2},
      {"rilo:set:secondary Low", 0, kRiloSetQualityCmd, kRiloCmdType, 3, 1},
      Fails("rilo:set Ultra", kNotOurs),
      Fails("rilo:set", kNotOurs),
      {"rilo:status", 0, kRiloGetStatusCmd, kRiloCmdType, 0, 0},
      {"rilo:get", 0, kRiloGetQualityCmd, kRiloCmdType, 0, 0},
      {"rilo:scale:secondary", 0, kRiloGetScaleCmd, kRiloCmdType, 3, 0},
      {"rilo:support", 0, kRiloSupportCmd, kSupportCmdType, 0, 0},
      Fails("rilo:dance", kNotOurs),
      {"nuro:on", 0, kNuroOnCmd, kNuroCmdType, 0, 0},
      {"nuro:off:secondary", 0, kNuroOffCmd, kNuroCmdType, 3, 0},
      {"nuro:status", 0, kNuroGetStatusCmd, kNuroCmdType, 0, 0},
      {"nuro:support", 0, kNuroSupportCmd, kSupportCmdType, 0, 0},
      {"nuro:set:mode;7", 0, kNuroSetModeCmd, kNuroCmdType, 0, 7},
      {"nuro:set:mode:secondary;9", 0, kNuroSetModeCmd, kNuroCmdType, 3, 9},
      {"nuro:set:mode;default", 0, kNuroSetModeCmd, kNuroCmdType, 0, 255},
      {"nuro:set:mode:secondary;default", 0, kNuroSetModeCmd, kNuroCmdType, 3, 255},
      Fails("nuro:set:mode;x", kNotOurs),
      Fails("nuro:bogus", -EINVAL),
      {"tez:on", 0, kTezOnCmd, kTezCmdType, 0, 0},
      {"tez:off", 0, kTezOffCmd, kTezCmdType, 0, 0},
      {"tez:range", 0, kTezGetStrengthRangeCmd, kTezCmdType, 0, 0},
      {"tez:get:strength", 0, kTezGetStrengthCmd, kTezCmdType, 0, 0},
      {"tez:set:strength:40", 0, kTezSetStrengthCmd, kTezCmdType, 0, 40},
      {"tez:set:strength:secondary:7", 0, kTezSetStrengthCmd, kTezCmdType, 3, 7},
      Fails("tez:set:strength:x", kNotOurs),
      {"tez:status", 0, kTezGetStatusCmd, kTezCmdType, 0, 0},
      {"tez:support:secondary", 0, kTezSupportCmd, kSupportCmdType, 3, 0},
      Fails("tez:", kNotOurs),
  });
}

// The sign counts as one of the eight: "-9999999" fits whole, while "123456789" loses its 9 and
// "2147483648" is read as 21474836. The largest result, 99999999, is below INT_MAX, so a number
// cannot overflow. Negative values are kept in their uint32_t form, so -5 becomes 4294967291.
TEST(ServerProtocolTest, NumbersHaveEightCharacters) {
  ExpectCases({
      {"tez:set:strength:123456789", 0, kTezSetStrengthCmd, kTezCmdType, 0, 12345678},
      {"tez:set:strength:-5", 0, kTezSetStrengthCmd, kTezCmdType, 0, static_cast<uint32_t>(-5)},
      {"tez:set:strength:-9999999", 0, kTezSetStrengthCmd, kTezCmdType, 0,
       static_cast<uint32_t>(-9999999)},
      {"als:input;99999999", 0, kAlsValueCmd, kAlsCmdType, 0, 99999999},
      {"als:input;2147483648", 0, kAlsValueCmd, kAlsCmdType, 0, 21474836},
  });
}

// Groups can share a command: "ek:input" and "als:input" both give kAlsValueCmd with kAlsCmdType.
// Debug level words map error to 0, info to 1 and verbose to 2, and an unknown word such as "loud"
// falls back to 0 without a refusal. The hist and lut switches give 1 for "on". "mivo:exit" is
// refused, so this text does not lead to kMivoExitCmd.
TEST(ServerProtocolTest, ServiceDebugAndOtherGroups) {
  ExpectCases({
      {"ek:input;50", 0, kAlsValueCmd, kAlsCmdType, 0, 50},
      {"ek:af;1", 0, kEkAfCmd, kEkCmdType, 0, 1},
      Fails("ek:af;x", kNotOurs),
      {"ek:stravicness;3", 0, kEkSetStravicnessCmd, kEkCmdType, 0, 3},
      {"ek:query;stravicness", 0, kEkGetStravicnessCmd, kEkCmdType, 0, 0},
      {"ek:strlim;9", 0, kEkSetStrengthLimitCmd, kEkCmdType, 0, 9},
      {"ek:query;strlim", 0, kEkGetStrengthLimitCmd, kEkCmdType, 0, 0},
      {"ek:status", 0, kEkStatusCmd, kEkCmdType, 0, 0},
      {"ek:support", 0, kEkSupportCmd, kSupportCmdType, 0, 0},
      {"ek:version", 0, kEkVersionCmd, kEkCmdType, 0, 0},
      {"ek:query;config", 0, kEkQueryConfigCmd, kEkCmdType, 0, 0},
      {"ek:refreshscreen", 0, kEkRefreshScreenCmd, kEkCmdType, 0, 0},
      {"ek:althreshold;7", 0, kEkSetAlsThresholdCmd, kEkCmdType, 0, 7},
      {"ek:query;althreshold", 0, kEkGetAlsThresholdCmd, kEkCmdType, 0, 0},
      {"ek:calib:on", 0, kEkCalibOnCmd, kEkCmdType, 0, 0},
      {"ek:calib:off", 0, kEkCalibOffCmd, kEkCmdType, 0, 0},
      {"ek:off", 0, kEkOffCmd, kEkCmdType, 0, 0},
      Fails("ek:nothing", kNotOurs),
      {"bl:set;10", 0, kEkCalibBlCmd, kEkCmdType, 0, 10},
      Fails("bl:set", kNotOurs),
      {"als:input;100", 0, kAlsValueCmd, kAlsCmdType, 0, 100},
      {"als:input:secondary;100", 0, kAlsValueCmd, kAlsCmdType, 3, 100},
      {"als:input;-3", 0, kAlsValueCmd, kAlsCmdType, 0, static_cast<uint32_t>(-3)},
      Fails("als:input;x", kNotOurs),
      {"refresh:on", 0, kMivoRefreshOnCmd, kRefreshCmdType, 0, 0},
      {"refresh:off:secondary", 0, kMivoRefreshOffCmd, kRefreshCmdType, 3, 0},
      Fails("refresh:maybe", kNotOurs),
      Fails("refreshing", kNotOurs),
      {"mivo:query;active_display", 0, kMivoQueryActiveDisplayCmd, kQueryCmdType, 0, 0},
      {"mivo:on", 0, kMivoOnCmd, kMivoCtrlCmdType, 0, 0},
      {"mivo:off", 0, kMivoOffCmd, kMivoCtrlCmdType, 0, 0},
      Fails("mivo:exit", kNotOurs),
      {"Ltm:On:Primary", 0, kNoCmd, kLtmCmdType, 0, 0},
      {"Ltmanything", 0, kNoCmd, kLtmCmdType, 0, 0},
      {"debug:kiv;verbose", 0, kKivDebugCmd, kDebugCmdType, 0, 2},
      {"debug:kiv;error", 0, kKivDebugCmd, kDebugCmdType, 0, 0},
      {"debug:kiv;hist;on", 0, kKivDebugHistCmd, kDebugCmdType, 0, 1},
      {"debug:kiv;hist;off", 0, kKivDebugHistCmd, kDebugCmdType, 0, 0},
      {"debug:kiv;lut;on", 0, kKivDebugLutCmd, kDebugCmdType, 0, 1},
      {"debug:kiv;lut;maybe", 0, kKivDebugLutCmd, kDebugCmdType, 0, 0},
      {"debug:kiv;bogus", 0, kNoCmd, kDebugCmdType, 0, 0},
      Fails("debug:kiv;", kNotOurs),
      {"debug:al;info", 0, kAlDebugCmd, kDebugCmdType, 0, 1},
      {"debug:al;loud", 0, kAlDebugCmd, kDebugCmdType, 0, 0},
      {"debug:ltm;verbose", 0, kLtmDebugCmd, kDebugCmdType, 0, 2},
      {"debug:mivo;info", 0, kMivoDebugCmd, kDebugCmdType, 0, 1},
      Fails("debug:mivo;", kNotOurs),
      {"debug:query_panel_name", 0, kMivoQueryPanelNameCmd, kDebugCmdType, 0, 0},
      {"debug:query_panel_name;secondary", 0, kMivoQueryPanelNameCmd, kDebugCmdType, 3, 0},
      {"debug:query_panel_name;primary", 0, kMivoQueryPanelNameCmd, kDebugCmdType, 0, 0},
      Fails("debug:other", kNotOurs),
  });
}

TEST(ServerProtocolTest, UnknownTextIsNoCommand) {
  LogCapture log;
  Parsed p = Parse("hello");
  EXPECT_EQ(p.ret, -EOPNOTSUPP);
  // kMivoMsgMax is a value that the ring's Post refuses, so a caller that overlooks ret still
  // queues nothing.
  EXPECT_EQ(p.payload.cmd, kMivoMsgMax);
  EXPECT_TRUE(log.Contains("unsupported MIVO command hello"));
  EXPECT_EQ(Parse("").ret, -EOPNOTSUPP);
  MivoQueuePayload payload{};
  MivoCmdType type{};
  EXPECT_EQ(MivoServer::ParseClientMessage(nullptr, payload, type), -EINVAL);
}

// The block carries no length, so n has to be the count that belongs to the command: 3 for
// kEkOnCmd, 2 for kEkStrengthCmd, 6 for kEkSetRoiCmd. A larger n reads past the end. A null block
// gives an empty vector, which fails the comparison instead of crashing.
std::vector<uint32_t> Block(const Parsed& p, size_t n) {
  const auto* values = static_cast<const uint32_t*>(p.payload.data);
  return values ? std::vector<uint32_t>(values, values + n) : std::vector<uint32_t>{};
}

// Each command treats missing numbers its own way. kEkOnCmd fills them with 0; kEkStrengthCmd
// needs the first, takes 512 for the second and accepts 0 to 1023 in both; kEkSetRoiCmd needs all
// six, none above 65535, and refuses a first or second pair in falling order, such as 100;0 or
// 60;50.
TEST(ServerProtocolTest, EkNumberBlocks) {
  struct BlockCase {
    BlockCase(const char* t, int r, uint32_t c = 0, std::vector<uint32_t> b = {})
        : text(t), ret(r), cmd(c), block(std::move(b)) {}
    const char* text;
    int ret;
    uint32_t cmd;
    std::vector<uint32_t> block;
  } cases[] = {
      {"ek:on;1;2;3", 0, kEkOnCmd, {1, 2, 3}},
      {"ek:on;5", 0, kEkOnCmd, {5, 0, 0}},
      {"ek:on", 0, kEkOnCmd, {0, 0, 0}},
      // The width bound: eight characters, then the literal ';' fails to match.
      {"ek:on;123456789;1;1", 0, kEkOnCmd, {12345678, 0, 0}},
      {"ek:strength;100", 0, kEkStrengthCmd, {100, 512}},
      {"ek:strength;100;200", 0, kEkStrengthCmd, {100, 200}},
      {"ek:strength;1023;1023", 0, kEkStrengthCmd, {1023, 1023}},
      {"ek:strength;1024", -EINVAL},
      {"ek:strength;5;1024", -EINVAL},
      {"ek:strength;-1", -EINVAL},
      {"ek:strength;1;2;3", -EINVAL},
      {"ek:strength", -EINVAL},
      {"ek:strength;x", -EINVAL},
      {"ek:setroi;0;100;0;50;1;1", 0, kEkSetRoiCmd, {0, 100, 0, 50, 1, 1}},
      {"ek:setroi;0;65535;0;65535;65535;65535",
       0,
       kEkSetRoiCmd,
       {0, 65535, 0, 65535, 65535, 65535}},
      {"ek:setroi;100;0;0;50;1;1", -EINVAL},
      {"ek:setroi;0;100;60;50;1;1", -EINVAL},
      {"ek:setroi;0;65536;0;50;1;1", -EINVAL},
      {"ek:setroi;0;100;0;50;1;65536", -EINVAL},
      {"ek:setroi;0;1;2", -EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = Parse(c.text);
    ASSERT_EQ(p.ret, c.ret);
    if (c.ret != 0) {
      // The server keeps nothing of a refused command; the parser freed the block.
      EXPECT_EQ(p.payload.data, nullptr);
      continue;
    }
    EXPECT_EQ(p.payload.cmd, c.cmd);
    EXPECT_EQ(p.type, kEkCmdType);
    EXPECT_EQ(Block(p, c.block.size()), c.block);
    MivoReleasePayloadData(p.payload);
  }
}

// The command word stays in the block: "ek:init;abc" starts at offset 0 and zeros fill the rest up
// to kMivoEkTextBlockSize. Whoever reads the block has to step over the prefix.
TEST(ServerProtocolTest, EkTextBlockIsTheWholeReceiveBuffer) {
  for (const char* text : {"ek:init;abc", "ek:config;x=1", "ek:updateCfg;y"}) {
    SCOPED_TRACE(text);
    Parsed p = Parse(text);
    ASSERT_EQ(p.ret, 0);
    ASSERT_NE(p.payload.data, nullptr);
    const auto& block = *static_cast<const std::string*>(p.payload.data);
    EXPECT_EQ(block.size(), kMivoEkTextBlockSize);
    EXPECT_EQ(block.compare(0, strlen(text), text), 0);
    EXPECT_EQ(block.find_first_not_of('\0', strlen(text)), std::string::npos);
    MivoReleasePayloadData(p.payload);
  }
  // A shorter buffer than the server's is copied only up to its terminator.
  MivoQueuePayload payload{};
  MivoCmdType type{};
  ASSERT_EQ(MivoServer::ParseClientMessage("ek:init", payload, type), 0);
  // The explicit length 8 keeps the final '\0' in the expected string; built from the literal
  // alone it would end after 7 characters.
  EXPECT_EQ(static_cast<const std::string*>(payload.data)->substr(0, 8),
            std::string("ek:init\0", 8));
  MivoReleasePayloadData(payload);
}

TEST(ServerProtocolTest, ScanningRules) {
  uint32_t value = 0;
  // The size 9 counts the terminator, which leaves eight characters for the number; the unread 9
  // at the end does not make the match fail.
  EXPECT_TRUE(MivoServer::ParseMessage("bl:set;123456789", "bl:set;%d", 9, &value));
  EXPECT_EQ(value, 12345678u);
  EXPECT_FALSE(MivoServer::ParseMessage("bl:set;1", "bl:set;%d;%d", 9, &value));
  EXPECT_FALSE(MivoServer::ParseMessage("bl:set;1", "bl:set;%x", 9, &value));
  EXPECT_FALSE(MivoServer::ParseMessage("bl:sat;1", "bl:set;%d", 9, &value));
  char word[MivoServer::kWordSize];
  const std::string longword(40, 'w');
  const std::string longest(31, 'w');
  EXPECT_TRUE(MivoServer::ParseMessage(("x;" + longest).c_str(), "x;%s", 32, word));
  EXPECT_EQ(std::string(word), longest);
  EXPECT_TRUE(MivoServer::ParseMessage(("x;" + longest + " tail").c_str(), "x;%s", 32, word));
  // A longer word is refused, never cut into a word that might mean something else.
  EXPECT_FALSE(MivoServer::ParseMessage(("x;" + longword).c_str(), "x;%s", 32, word));
  EXPECT_FALSE(MivoServer::ParseMessage("rilo:set LowLowLowLowLowLowLowLowLowLowLow", "rilo:set %s",
                                        32, word));

  MivoQueuePayload payload{};
  EXPECT_EQ(MivoServer::ParseCmdInfo("rilo:on", "", payload), -EINVAL);
  EXPECT_EQ(MivoServer::ParseCmdInfo(nullptr, "rilo:on", payload), -EINVAL);
  EXPECT_EQ(MivoServer::ParseCmdInfo("a;1;2", "a;%d;%d", payload), -EOPNOTSUPP);
  EXPECT_EQ(MivoServer::ParseCmdInfo("a;1", "a;%x", payload), -EOPNOTSUPP);
  // A word argument needs the parser's buffer.
  EXPECT_EQ(MivoServer::ParseCmdInfo("a w", "a %s", payload), -EOPNOTSUPP);
}

TEST(ServerProtocolTest, TokenizeParams) {
  // A writable array, as the split may put terminators into it. Runs of ";" count as one separator
  // and leading ones are dropped, so the text holds a, b, c and d; with a limit of 3, d is left
  // out and tokens[3] keeps its null.
  char text[] = ";;a;b;;c;d";
  char* tokens[4] = {};
  int count = -1;
  ASSERT_EQ(tokenize_params(text, ";", 3, tokens, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(tokens[0], "a");
  EXPECT_STREQ(tokens[1], "b");
  EXPECT_STREQ(tokens[2], "c");
  EXPECT_EQ(tokens[3], nullptr);

  char empty[] = ";;;";
  // Separators alone are no error: the call succeeds with a count of 0, so a caller must look at
  // count before it uses tokens.
  ASSERT_EQ(tokenize_params(empty, ";", 3, tokens, &count), 0);
  EXPECT_EQ(count, 0);

  char some[] = "x";
  // Each call spoils one argument, in turn the limit, the count, the separators, the token array
  // and the text, and gets -EINVAL.
  EXPECT_EQ(tokenize_params(some, ";", 0, tokens, &count), -EINVAL);
  EXPECT_EQ(tokenize_params(some, ";", 1, tokens, nullptr), -EINVAL);
  EXPECT_EQ(tokenize_params(some, nullptr, 1, tokens, &count), -EINVAL);
  EXPECT_EQ(tokenize_params(some, ";", 1, nullptr, &count), -EINVAL);
  EXPECT_EQ(tokenize_params(nullptr, ";", 1, tokens, &count), -EINVAL);
}

}  // namespace
