// Parsing an "Ltm:" command allocates nothing for the display it names: the server
// parses one for every command it forwards, so a display text made per command would
// be a heap allocation on the server thread and a free on LTM_THREAD every time.

#include <gtest/gtest.h>

#include <cstring>

#include "alloc_count.h"
#include "ltm/client/ltm_client_cmd_parse.h"

namespace {

using Record = MivoLtmSocketCmdParse::Record;

// Commands whose argument needs no record or text of its own: all that a parse could
// allocate is the display text.
TEST(LtmClientCmdParseAllocTest, NamingADisplayAllocatesNothing) {
  const struct {
    const char* text;
    const char* display;
  } cases[] = {
      {"Ltm:GetConstantAls:Primary", "Primary"},
      {"Ltm:Status:Secondary", "Secondary"},
      {"Ltm:Off:Primary", "Primary"},
      {"Ltm:Als:Secondary:300", "Secondary"},
      {"Ltm:SetFrameRate:Primary:120", "Primary"},
      {"Ltm:GammaTransfer:Secondary:sRGB", "Secondary"},
  };
  MivoLtmSocketCmdParse parser;
  for (const auto& c : cases) {
    char buf[4096] = {};
    std::strncpy(buf, c.text, sizeof(buf) - 1);
    Record first;
    Record second;
    const unsigned long before = g_alloc_count.load();
    ASSERT_EQ(parser.Parse(buf, sizeof(buf), &first), 0) << c.text;
    ASSERT_EQ(parser.Parse(buf, sizeof(buf), &second), 0) << c.text;
    EXPECT_EQ(g_alloc_count.load() - before, 0u) << c.text;
    ASSERT_NE(first.display, nullptr) << c.text;
    EXPECT_EQ(*first.display, c.display) << c.text;
    // Records share the one text of their word; a copy shares it as well.
    EXPECT_EQ(first.display, second.display) << c.text;
  }
}

}  // namespace
