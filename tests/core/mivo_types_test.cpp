#include "mivo_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
