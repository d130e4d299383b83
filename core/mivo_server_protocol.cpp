// The control protocol's first-level parser, the Rilo, Nuro, Tez, refresh and
// service-control groups, and the scanning rules they share.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mivo_server.h"
#include "mivo_server_text.h"

// Turns one text command into a payload (command, display, value) and a command type.
// ParseClientMessage picks the group by prefix; a group parser finds its word in a constant table,
// and ApplyWord hands the entry's format to ParseCmdInfo, which settles the display word and lets
// ParseMessage scan the argument. The mivo:on and mivo:off words skip that scan, and the Rilo
// quality word gets a parser of its own. Results are 0 or a negative errno. The type is written
// only on success, but the payload may already be partly filled when a failure is returned.
#define MIVO_LOG_CLASS "MivoServer"

namespace {

// MivoFindWord compares prefixes and returns the first hit, so a word that is the beginning of
// another must stand after it. No two words here overlap that way; check this when adding one.
constexpr MivoCommandWord kRiloWords[] = {
    {"rilo:on", "rilo:on", kRiloOnCmd, kRiloCmdType},
    {"rilo:off", "rilo:off", kRiloOffCmd, kRiloCmdType},
    {"rilo:set", "rilo:set %s", kRiloSetQualityCmd, kRiloCmdType},
    {"rilo:status", "rilo:status", kRiloGetStatusCmd, kRiloCmdType},
    {"rilo:get", "rilo:get", kRiloGetQualityCmd, kRiloCmdType},
    {"rilo:scale", "rilo:scale", kRiloGetScaleCmd, kRiloCmdType},
    {"rilo:support", "rilo:support", kRiloSupportCmd, kSupportCmdType},
};

constexpr MivoCommandWord kNuroWords[] = {
    {"nuro:on", "nuro:on", kNuroOnCmd, kNuroCmdType},
    {"nuro:off", "nuro:off", kNuroOffCmd, kNuroCmdType},
    {"nuro:status", "nuro:status", kNuroGetStatusCmd, kNuroCmdType},
    {"nuro:support", "nuro:support", kNuroSupportCmd, kSupportCmdType},
    {"nuro:set:mode", "nuro:set:mode;%d", kNuroSetModeCmd, kNuroCmdType},
};

// The second string drives the scan: without a '%' it is the plain word and no argument is read,
// with one it names the single argument and the separator before it. The separator must be exactly
// one character, because ParseCmdInfo cuts the format one character before the '%'.
constexpr MivoCommandWord kTezWords[] = {
    {"tez:on", "tez:on", kTezOnCmd, kTezCmdType},
    {"tez:off", "tez:off", kTezOffCmd, kTezCmdType},
    {"tez:range", "tez:range", kTezGetStrengthRangeCmd, kTezCmdType},
    {"tez:get:strength", "tez:get:strength", kTezGetStrengthCmd, kTezCmdType},
    {"tez:set:strength", "tez:set:strength:%d", kTezSetStrengthCmd, kTezCmdType},
    {"tez:status", "tez:status", kTezGetStatusCmd, kTezCmdType},
    {"tez:support", "tez:support", kTezSupportCmd, kSupportCmdType},
};

constexpr MivoCommandWord kRefreshWords[] = {
    {"refresh:on", "refresh:on", kMivoRefreshOnCmd, kRefreshCmdType},
    {"refresh:off", "refresh:off", kMivoRefreshOffCmd, kRefreshCmdType},
};

constexpr MivoCommandWord kMivoCtrlWords[] = {
    {"mivo:on", "mivo:on", kMivoOnCmd, kMivoCtrlCmdType},
    {"mivo:off", "mivo:off", kMivoOffCmd, kMivoCtrlCmdType},
};

// "nuro:set:mode;default" anywhere in the text selects the default mode; the display
// words still go right after the command word.
constexpr uint32_t kNuroDefaultMode = 255;

// The display word and argument of a group's command; the command and its class are
// set only when they scan. group names the group in the failure line.
int ApplyWord(const MivoCommandWord* w, const std::string& format, const char* group,
              const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  // This may set display_id and value even when it fails later in the scan, so a caller must go by
  // the return code and not by the payload.
  int ret = MivoServer::ParseCmdInfo(text, format, payload);
  if (ret != 0) {
    MIVO_LOGE("Parse %s command failed ret %d, %s", group, ret, text);
    return ret;
  }
  // An unknown word comes with an empty format, which ParseCmdInfo refuses above.
  payload.cmd = w->cmd;  // NOLINT(clang-analyzer-core.NullDereference)
  type = w->type;
  return 0;
}

}  // namespace

// The tests run from top to bottom and the first matching prefix decides, so a longer prefix has
// to come before a shorter one that would also match it.
int MivoServer::ParseClientMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  if (text == nullptr) {
    MIVO_LOGE("invalid client message buffer %p", static_cast<const void*>(text));
    return -EINVAL;
  }
  // No other prefix begins with 'L': the LTM texts, the busiest, are told apart first.
  if (MivoStartsWith(text, "Ltm")) {
    type = kLtmCmdType;  // the gate sees command 0
    return 0;
  }
  if (MivoStartsWith(text, "rilo:")) return ParseRiloMessage(text, payload, type);
  if (MivoStartsWith(text, "nuro:")) return ParseNuroMessage(text, payload, type);
  if (MivoStartsWith(text, "tez:")) return ParseTezMessage(text, payload, type);
  if (MivoStartsWith(text, "ek:")) return ParseEkMessage(text, payload, type);
  if (MivoStartsWith(text, "debug:")) return ParseDebugMessage(text, payload, type);
  if (MivoStartsWith(text, "als:input")) {
    payload.cmd = kAlsValueCmd;
    int ret = ParseCmdInfo(text, "als:input;%d", payload);
    if (ret != 0) {
      MIVO_LOGE("Parse als input command fail ret %d, %s", ret, text);
      return ret;
    }
    type = kAlsCmdType;
    return 0;
  }
  if (MivoStartsWith(text, "bl:set")) {
    // The command is stored before the scan, so it stays in the payload when the number is missing
    // and -EOPNOTSUPP is returned; the type is then left alone.
    payload.cmd = kEkCalibBlCmd;
    if (!ParseMessage(text, "bl:set;%d", kNumberWidth, &payload.value)) return -EOPNOTSUPP;
    type = kEkCmdType;
    return 0;
  }
  if (MivoStartsWith(text, "refresh")) return ParseRefreshMessage(text, payload, type);
  // Must come before the plain "mivo" test below, which would also match this text and then refuse
  // it, as kMivoCtrlWords has no query word.
  if (MivoStartsWith(text, "mivo:query;active_display")) {
    payload.cmd = kMivoQueryActiveDisplayCmd;
    type = kQueryCmdType;
    return 0;
  }
  if (MivoStartsWith(text, "mivo")) return ParseMivoCtrlMessage(text, payload, type);
  MIVO_LOGE("unsupported MIVO command %s", text);
  // Marks the payload with the end value, so that an unknown text does not leave an earlier
  // command in it.
  payload.cmd = kMivoMsgMax;
  return -EOPNOTSUPP;
}

// Compares beginnings only and is case-sensitive: "Low" and "Lowest" both give the low level,
// "low" is refused. "Auto" has no level of its own and maps to high. On failure level is not
// touched.
int MivoServer::ParseRiloQualityLevel(const char* word, RiloQualityLevels& level) {
  if (MivoStartsWith(word, "Low")) {
    level = kRiloQualityLow;
  } else if (MivoStartsWith(word, "Medium")) {
    level = kRiloQualityMedium;
  } else if (MivoStartsWith(word, "High") || MivoStartsWith(word, "Auto")) {
    level = kRiloQualityHigh;
  } else {
    MIVO_LOGE("Unrecognized quality level %s", word);
    return -EOPNOTSUPP;
  }
  return 0;
}

int MivoServer::ParseRiloMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  const MivoCommandWord* w = MivoFindWord(kRiloWords, text);
  if (w == nullptr) {
    MIVO_LOGE("unsupported RILO command %s", text);
    return -EOPNOTSUPP;
  }
  // Only the set command carries a word argument; the others need no buffer and take the common
  // path.
  if (w->cmd != kRiloSetQualityCmd) return ApplyWord(w, w->format, "RILO", text, payload, type);
  // The level word goes through a buffer of the parser's own; data is null again after.
  // (borrowed: the payload frees nothing).
  alignas(uint32_t) char word[kWordSize] = {};
  // ParseCmdInfo refuses a "%s" format while data is null, so the buffer has to be attached before
  // the call.
  payload.data = word;
  int ret = ParseCmdInfo(text, w->format, payload);
  // Cleared before the result is looked at, so that no return path leaves the payload pointing at
  // this function's stack.
  payload.data = nullptr;
  if (ret != 0) {
    MIVO_LOGE("Parse RILO set quality command fail ret %d, %s", ret, text);
    return ret;
  }
  RiloQualityLevels level = kRiloQualityHigh;
  ret = ParseRiloQualityLevel(word, level);
  if (ret != 0) {
    MIVO_LOGE("failed to parse RILO quality message %s, ret %s", word, MivoStrError(-ret).text);
    return ret;
  }
  // The payload carries the level as a number; the scanned word itself ends with this function.
  payload.value = level;
  payload.cmd = w->cmd;
  type = w->type;
  return 0;
}

int MivoServer::ParseNuroMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  const MivoCommandWord* w = MivoFindWord(kNuroWords, text);
  std::string format;
  // An unknown word leaves the format empty and still goes on to ApplyWord, where ParseCmdInfo
  // answers -EINVAL before w is used. The Rilo and Tez parsers answer -EOPNOTSUPP for the same
  // case.
  if (w == nullptr) {
    MIVO_LOGE("unsupported NURO command %s", text);
  } else if (w->cmd == kNuroSetModeCmd && strstr(text, ";default") != nullptr) {
    // The bare word has no '%', so ParseCmdInfo only settles the display and leaves the value set
    // here alone. With "nuro:set:mode;%d" the scan would fail on the letters of "default".
    format = w->word;
    payload.value = kNuroDefaultMode;
  } else {
    format = w->format;
  }
  return ApplyWord(w, format, "NURO", text, payload, type);
}

int MivoServer::ParseTezMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  const MivoCommandWord* w = MivoFindWord(kTezWords, text);
  if (w == nullptr) {
    MIVO_LOGE("unsupported TEZ command %s", text);
    return -EOPNOTSUPP;
  }
  return ApplyWord(w, w->format, "TEZ", text, payload, type);
}

int MivoServer::ParseRefreshMessage(const char* text, MivoQueuePayload& payload,
                                    MivoCmdType& type) {
  const MivoCommandWord* w = MivoFindWord(kRefreshWords, text);
  if (w == nullptr) return -EOPNOTSUPP;
  return ApplyWord(w, w->format, "refresh control", text, payload, type);
}

int MivoServer::ParseMivoCtrlMessage(const char* text, MivoQueuePayload& payload,
                                     MivoCmdType& type) {
  const MivoCommandWord* w = MivoFindWord(kMivoCtrlWords, text);
  if (w == nullptr) return -EOPNOTSUPP;
  // Taken straight from the table without ParseCmdInfo: no display word is looked for, and
  // display_id stays as the caller had it.
  payload.cmd = w->cmd;
  type = w->type;
  return 0;
}

// A command word with its optional display word (":primary", ":secondary") and at
// most one argument, scanned into value ("%d") or into the 32-byte buffer that data
// points to ("%s").
int MivoServer::ParseCmdInfo(const char* text, const std::string& format,
                             MivoQueuePayload& payload) {
  if (text == nullptr || format.empty()) {
    MIVO_LOGE("Invalid params in_str %p in_format is empty %d", static_cast<const void*>(text),
              format.empty());
    return -EINVAL;
  }
  const size_t percent = format.find('%');
  // At most one argument is supported. A '%' at position 0 is refused because the cut at percent -
  // 1 below would wrap around.
  if (MivoCountChar(format.c_str(), '%') >= 2 || percent == 0) {
    MIVO_LOGE("Unsupported format string: %s", format.c_str());
    return -EOPNOTSUPP;
  }
  const bool has_arg = percent != std::string::npos;
  // Drops the '%' and the separator before it: "tez:set:strength:%d" has its '%' at 17, so the
  // stem is the first 16 characters, "tez:set:strength".
  const std::string stem = has_arg ? format.substr(0, percent - 1) : format;
  const struct {
    std::string text;
    uint32_t display;
  } candidates[] = {
      {stem + ":primary", kMivoDisplayPrimary},
      {stem + ":secondary", kMivoDisplaySecondary},
      {stem, kMivoDisplayPrimary},
  };
  const std::string* match = nullptr;
  // The bare stem comes last because it also matches texts with a display word. Tried first, it
  // would turn "tez:set:strength:secondary:40" into a primary command whose number scan then
  // fails.
  for (const auto& c : candidates) {
    if (!MivoStartsWith(text, c.text.c_str())) continue;
    match = &c.text;
    payload.display_id = c.display;
    break;
  }
  if (match == nullptr) {
    MIVO_LOGE("Unsupported command string: %s\n", text);
    return -EOPNOTSUPP;
  }
  if (!has_arg) return 0;
  // Puts separator and conversion back behind the part that matched: "tez:set:strength:secondary"
  // and ":%d" give a format that reads 40 from "tez:set:strength:secondary:40".
  const std::string scan = *match + format.substr(percent - 1);
  // A format that ends in '%' yields '\0' here and falls through to the refusal below.
  const char conversion = percent + 1 < format.size() ? format[percent + 1] : '\0';
  bool ok = false;
  if (conversion == 'd') {
    ok = ParseMessage(text, scan.c_str(), kNumberWidth, &payload.value);
  } else if (conversion == 's' && payload.data != nullptr) {
    ok = ParseMessage(text, scan.c_str(), kWordSize, payload.data.Get());
  } else {
    MIVO_LOGE("Unsupported command format: %s\n", format.c_str());
    return -EOPNOTSUPP;
  }
  return ok ? 0 : -EOPNOTSUPP;
}

// Scans one "%d" (into 32 bits) or "%s" (into width bytes) with the field width
// width - 1. The text before the argument must match the format literally.
bool MivoServer::ParseMessage(const char* text, const char* format, int width, void* out) {
  // A width below 2 would leave no room for a character beside the terminator, and a second
  // conversion would make sscanf write through an argument that is not passed.
  if (text == nullptr || format == nullptr || out == nullptr || width < 2 ||
      MivoCountChar(format, '%') != 1) {
    MIVO_LOGE("Unsupported format string: %s", format != nullptr ? format : "(null)");
    return false;
  }
  const char conversion = strchr(format, '%')[1];
  const std::string scan = MivoWidthFormat(format, width);
  int matched = 0;
  if (conversion == 'd') {
    // Scanned into a local first, so out keeps its old value when no number is found; memcpy also
    // puts no alignment demand on out.
    int number = 0;
    matched = sscanf(text, scan.c_str(), &number);
    if (matched == 1) memcpy(out, &number, sizeof(number));
  } else if (conversion == 's') {
    // A word longer than the buffer is refused, not cut into a shorter word.
    int consumed = 0;
    // With width 32, "rilo:set %s" is scanned as "rilo:set %31s%n": at most 31 characters and the
    // terminator. The "%n" records where the word ended and does not count in the result. Unlike
    // the number case, out may have been written even when false is returned.
    matched = sscanf(text, (scan + "%n").c_str(), static_cast<char*>(out), &consumed);
    if (matched == 1 && text[consumed] != '\0' &&
        !isspace(static_cast<unsigned char>(text[consumed])))
      matched = 0;
  }
  // Covers 0, the end-of-input result of sscanf, an unknown conversion and the overlong word
  // refused above.
  if (matched != 1) {
    MIVO_LOGE("Unsupported message %s", text);
    return false;
  }
  return true;
}
