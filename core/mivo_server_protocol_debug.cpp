// The "debug:" group of the control protocol, and the exported tokenizer.

#include <cerrno>
#include <cstring>

#include "mivo_intf.h"
#include "mivo_server.h"
#include "mivo_server_text.h"

// Handles the "debug:" commands, which set log levels, switch dumps or ask for a panel name, and
// splits strings for outside callers. ParseDebugMessage scans the word after the prefix with
// ParseMessage, then maps it to a value through LevelOfWord or, for "debug:kiv;", through
// ParseKivDebugLevel. The tokenizer at the end shares no state with the parsers.
#define MIVO_LOG_CLASS "MivoServer"

namespace {

// "error" 0, "info" 1, "verbose" 2; any other word sets level 0 as well.
uint32_t LevelOfWord(const char* word) {
  if (MivoStartsWith(word, "info")) return kMivoLogInfo;
  if (MivoStartsWith(word, "verbose")) return kMivoLogVerbose;
  return kMivoLogError;
}

// The format repeats the prefix before its "%s", so a matching prefix leaves only the word to be
// scanned; the two strings must be changed together.
struct LevelCommand {
  const char* prefix;
  const char* format;
  MivoMsg cmd;
};

constexpr LevelCommand kLevelCommands[] = {
    {"debug:al;", "debug:al;%s", kAlDebugCmd},
    {"debug:ltm;", "debug:ltm;%s", kLtmDebugCmd},
    {"debug:mivo;", "debug:mivo;%s", kMivoDebugCmd},
};

// "hist;on" or "lut;off": value 1 only for a second word beginning "on".
void ParseDumpSwitch(const char* word, const char* format, MivoMsg cmd, MivoQueuePayload& payload) {
  payload.cmd = cmd;
  // Off is the starting value, so "hist;" without a second word still gives the command, with
  // value 0.
  payload.value = 0;
  char second[MivoServer::kWordSize] = {};
  if (MivoServer::ParseMessage(word, format, MivoServer::kWordSize, second) &&
      MivoStartsWith(second, "on"))
    payload.value = 1;
}

}  // namespace

int MivoServer::ParseKivDebugLevel(const char* word, MivoQueuePayload& payload) {
  static const char* const kLevels[] = {"error", "info", "verbose"};
  // The position in kLevels is the value sent, so the order of the words matters: "verbose" gives
  // 2.
  for (uint32_t level = 0; level < 3; ++level) {
    if (!MivoStartsWith(word, kLevels[level])) continue;
    payload.cmd = kKivDebugCmd;
    payload.value = level;
    return 0;
  }
  if (MivoStartsWith(word, "hist;")) {
    ParseDumpSwitch(word, "hist;%s", kKivDebugHistCmd, payload);
  } else if (MivoStartsWith(word, "lut;")) {
    ParseDumpSwitch(word, "lut;%s", kKivDebugLutCmd, payload);
  }
  return 0;
}

int MivoServer::ParseDebugMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  char word[kWordSize] = {};
  if (MivoStartsWith(text, "debug:kiv;")) {
    // "%s" stops only at white space, so "debug:kiv;hist;on" yields the word "hist;on", which
    // ParseKivDebugLevel splits further.
    if (!ParseMessage(text, "debug:kiv;%s", kWordSize, word)) return -EOPNOTSUPP;
    ParseKivDebugLevel(word, payload);
    type = kDebugCmdType;
    return 0;
  }
  for (const auto& c : kLevelCommands) {
    if (!MivoStartsWith(text, c.prefix)) continue;
    if (!ParseMessage(text, c.format, kWordSize, word)) return -EOPNOTSUPP;
    payload.cmd = c.cmd;
    payload.value = LevelOfWord(word);
    type = kDebugCmdType;
    return 0;
  }
  if (MivoStartsWith(text, "debug:query_panel_name")) {
    payload.cmd = kMivoQueryPanelNameCmd;
    payload.display_id = kMivoDisplayPrimary;
    // Looks anywhere in the text; primary wins when both names occur and is also the choice when
    // neither does.
    if (strstr(text, "primary") == nullptr && strstr(text, "secondary") != nullptr)
      payload.display_id = kMivoDisplaySecondary;
    MIVO_LOGV(&MivoLog::common_debug_level, "query display type %d panel name", payload.display_id);
    type = kDebugCmdType;
    return 0;
  }
  return -EOPNOTSUPP;
}

// Splits in place: strtok_r writes terminators into text and the tokens point into it, so text
// must be writable and outlive them. Runs of delimiters count as one: "a;;b" gives two tokens.
extern "C" int tokenize_params(char* text, const char* delim, int max_tokens, char** tokens,
                               int* count) {
  if (text == nullptr || delim == nullptr || tokens == nullptr || count == nullptr ||
      max_tokens < 1) {
    MIVO_LOGE("invalid input params: input_params %p delim %p token_str %p",
              static_cast<void*>(text), static_cast<const void*>(delim),
              static_cast<void*>(tokens));
    return -EINVAL;
  }
  int n = 0;
  char* save = nullptr;
  for (char* token = strtok_r(text, delim, &save); token != nullptr;
       token = strtok_r(nullptr, delim, &save)) {
    tokens[n++] = token;
    // Stops before the array would overflow; "a;b;c" with max_tokens 2 gives "a" and "b", count 2,
    // and still returns 0.
    if (n == max_tokens) break;
  }
  *count = n;
  return 0;
}
