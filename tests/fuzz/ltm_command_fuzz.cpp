// Arbitrary "Ltm" messages through the LTM command parser, with the receive buffer
// and size the server hands it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ltm/client/ltm_client_cmd_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MivoLtmSocketCmdParse parser;
  constexpr size_t kMessageSize = 4096;
  std::vector<char> buf(kMessageSize + 1, '\0');
  memcpy(buf.data(), data, size < kMessageSize ? size : kMessageSize);
  MivoLtmSocketCmdParse::Record record;
  parser.Parse(buf.data(), kMessageSize, &record);
  return 0;
}
