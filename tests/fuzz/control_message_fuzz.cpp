// Arbitrary client messages through the server's parser, as the receive buffer holds
// them: at most 4096 bytes, zero after the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mivo_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> buf(MivoServer::kMessageSize + 1, '\0');
  memcpy(buf.data(), data, size < MivoServer::kMessageSize ? size : MivoServer::kMessageSize);
  MivoQueuePayload payload{};
  payload.reply_fd = -1;
  MivoCmdType type = kMivoCmdTypeNone;
  int ret = MivoServer::ParseClientMessage(buf.data(), payload, type);
  if (ret == 0 && (type < kRiloCmdType || type > kQueryCmdType)) __builtin_trap();
  if (ret == 0 && payload.display_id >= kMivoDisplayMax) __builtin_trap();
  MivoReleasePayloadData(payload);
  if (payload.data != nullptr) __builtin_trap();
  return 0;
}
