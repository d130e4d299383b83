#include "mivo_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

TEST(MivoQueuePayloadTest, ServiceMadePayloadsWaitForNoReply) {
  MivoQueuePayload p = MivoMakePayload(kMivoExitCmd);
  EXPECT_EQ(p.reply_fd, -1);
  EXPECT_EQ(p.value, 0u);
  EXPECT_EQ(p.data, nullptr);
  // Raw bytes are what crosses the server's pipe: cmd comes first.
  uint8_t bytes[sizeof(p)];
  memcpy(bytes, &p, sizeof(p));
  uint32_t cmd;
  memcpy(&cmd, bytes, 4);
  EXPECT_EQ(cmd, static_cast<uint32_t>(kMivoExitCmd));
}

TEST(MivoQueuePayloadTest, ReleaseFreesOwnedBlocksOnly) {
  // Under AddressSanitizer a wrong delete form or a leak fails this test.
  MivoQueuePayload on = MivoMakePayload(kEkOnCmd);
  on.data = new uint32_t[3]();
  MivoReleasePayloadData(on);
  EXPECT_EQ(on.data, nullptr);

  MivoQueuePayload cfg = MivoMakePayload(kEkCfgCmd);
  cfg.data = new std::string(kMivoEkTextBlockSize, '\0');
  MivoReleasePayloadData(cfg);
  EXPECT_EQ(cfg.data, nullptr);

  char borrowed[32];
  MivoQueuePayload rilo = MivoMakePayload(kRiloSetQualityCmd);
  rilo.data = borrowed;
  MivoReleasePayloadData(rilo);  // not owned: only forgotten
  EXPECT_EQ(rilo.data, nullptr);
}

TEST(MivoQueuePayloadTest, ReleaseFollowsTheBlockNotTheCommand) {
  // A block under a command that never carried one is freed all the same (a leak
  // under AddressSanitizer otherwise), and a borrowed buffer under a command whose
  // blocks are owned is left alone (a bad free otherwise).
  MivoQueuePayload words = MivoMakePayload(kRiloOnCmd);
  words.data = new uint32_t[2]();
  MivoReleasePayloadData(words);
  EXPECT_EQ(words.data, nullptr);

  MivoQueuePayload text = MivoMakePayload(kMivoExitCmd);
  text.data = new std::string("text");
  MivoQueuePayload copy = text;  // through a pipe: the copy owns it now
  MivoReleasePayloadData(copy);
  EXPECT_EQ(copy.data, nullptr);

  alignas(uint32_t) char borrowed[8] = "word";
  MivoQueuePayload on = MivoMakePayload(kEkOnCmd);
  on.data = borrowed;
  EXPECT_EQ(static_cast<char*>(on.data), borrowed);
  MivoReleasePayloadData(on);
  EXPECT_EQ(on.data, nullptr);
  EXPECT_STREQ(borrowed, "word");
}

// A block of a kind that has no way to be freed yet does not compile.
static_assert(!std::is_assignable<MivoPayloadData&, void*>::value, "untyped block refused");
static_assert(!std::is_assignable<MivoPayloadData&, int*>::value, "unknown kind refused");
static_assert(std::is_assignable<MivoPayloadData&, uint32_t*>::value, "number block");

}  // namespace
