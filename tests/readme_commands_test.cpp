// The README's tables of control commands against the service's own parsers: each
// example parses to the number its row gives, and every command the parsers know has
// a row. A command added to the protocol or the README fails here until both agree.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/mivo_server.h"
#include "ltm/client/ltm_client_cmd_parse.h"
#include "ltm_command_payload.h"
#include "mivo_types.h"

namespace {

struct Row {
  std::string text;
  uint32_t number;
};

// Rows "| `TEXT` ... | NUMBER | ..." of the README's command tables.
std::vector<Row> ReadmeRows() {
  std::ifstream in(MIVO_SOURCE_DIR "/README.md");
  std::vector<Row> rows;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Talking to the service";
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    const size_t end = line.find('`', 3);
    const size_t bar = line.find('|', end);
    const size_t next = line.find('|', bar + 1);
    if (end == std::string::npos || bar == std::string::npos || next == std::string::npos) continue;
    rows.push_back({line.substr(3, end - 3),
                    static_cast<uint32_t>(std::stoul(line.substr(bar + 1, next - bar - 1)))});
  }
  return rows;
}

bool IsLtm(const Row& row) { return row.text.rfind("Ltm", 0) == 0; }

// Numbers no client text produces: reserved slots, the service's own messages and
// the host's notifications.
const std::set<uint32_t> kNotFromClients = {
    kEkCommitCmd,       kMivoReserved45Cmd, kMivoReserved46Cmd,  kMivoReserved47Cmd,
    kMivoReserved48Cmd, kMivoReserved49Cmd, kMivoReserved50Cmd,  kAlsSourceErrorEvent,
    kMivoReserved62Cmd, kMivoExitCmd,       kAlsSourceDeadEvent, kMivoGammaTransferCmd,
    kMivoUpdateFpsCmd,  kMivoHdrPresentCmd,
};

TEST(ReadmeCommandsTest, EveryServerCommandHasARowAndEachRowParsesToItsNumber) {
  std::set<uint32_t> documented;
  for (const Row& row : ReadmeRows()) {
    if (IsLtm(row)) continue;
    SCOPED_TRACE(row.text);
    std::string buf(MivoServer::kMessageSize + 1, '\0');
    memcpy(&buf[0], row.text.data(), row.text.size());
    MivoQueuePayload payload{};
    MivoCmdType type = kMivoCmdTypeNone;
    ASSERT_EQ(MivoServer::ParseClientMessage(buf.c_str(), payload, type), 0);
    EXPECT_EQ(payload.cmd, row.number);
    MivoReleasePayloadData(payload);
    documented.insert(row.number);
  }
  for (uint32_t cmd = kRiloOnCmd; cmd <= kMivoHdrPresentCmd; cmd++) {
    if (kNotFromClients.count(cmd) != 0) continue;
    EXPECT_EQ(documented.count(cmd), 1u) << "command " << cmd << " has no row in README.md";
  }
}

TEST(ReadmeCommandsTest, EveryLtmCommandHasARowAndEachRowParsesToItsNumber) {
  MivoLtmSocketCmdParse parser;
  std::set<uint32_t> documented;
  for (const Row& row : ReadmeRows()) {
    if (!IsLtm(row)) continue;
    SCOPED_TRACE(row.text);
    MivoLtmSocketCmdParse::Record record{};
    ASSERT_EQ(parser.Parse(row.text.c_str(), static_cast<uint32_t>(row.text.size()), &record), 0);
    EXPECT_EQ(static_cast<uint32_t>(record.cmd), row.number);
    documented.insert(row.number);
  }
  for (uint32_t cmd = 0; cmd < LTM::kLtmCmdMax; cmd++) {
    EXPECT_EQ(documented.count(cmd), 1u) << "Ltm command " << cmd << " has no row in README.md";
  }
}

}  // namespace
