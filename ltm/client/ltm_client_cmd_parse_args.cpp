// The argument forms of the LTM command parser: display and mode words, one-value
// scans, sub-key values and ON/OFF overrides.

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <new>

#include "ltm_client_cmd_parse.h"
#include "ltm_client_cmd_parse_scan.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoLtmSocketCmdParse"

namespace {

MivoLogLevel* const kLogLevel = &MivoLog::ltm_debug_level;

// A sub-key as it is searched for, its name in log lines and the field it fills.
struct SubKey {
  const char* key;
  const char* name;
  uint32_t* field;
};

// The overload is picked by the type of the output, and each accepts only the letters that suit
// it. Here "%d" is held to 32 bits even though the output has 64, so -1 comes out as 4294967295
// and is not sign-extended.
bool Convert(std::string_view text, char letter, size_t, uint64_t* out) {
  if (letter == 's') return false;
  return LtmCmdScan::ScanInteger(text, letter == 'l' ? 64 : 32, out);
}

bool Convert(std::string_view text, char letter, size_t, uint32_t* out) {
  uint64_t v = 0;
  // "%ld" is refused for a 32-bit field, so the cast below cannot lose bits.
  if (letter != 'd' || !LtmCmdScan::ScanInteger(text, 32, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A token that does not fit is refused rather than cut: a cut text would be taken
// for another value.
bool Convert(std::string_view text, char letter, size_t len, char* out) {
  size_t found = 0;
  if (letter != 's') return false;
  if (LtmCmdScan::ScanToken(text, out, len, &found)) return true;
  // A length above zero means a token was there but too long; a missing token gets only the
  // caller's message.
  if (found > 0) MIVO_LOGE("text value of %zu characters, at most %zu allowed", found, len - 1);
  return false;
}

}  // namespace

// Turns an allocation failure into nullptr, so the handlers can answer -ENOMEM and no exception
// leaves the parser.
std::shared_ptr<std::string> MivoLtmSocketCmdParse::NewText(std::string_view text) {
  try {
    return std::make_shared<std::string>(text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

MivoLtmSocketCmdParse::MivoLtmSocketCmdParse() {
  for (size_t i = 0; i < std::size(display_words_); ++i)
    display_texts_[i] = NewText(display_words_[i]);
}

// Looks for a display word anywhere in the text, not at a fixed place. "Primary" is tried first
// and wins when both words occur. The returned view points at the literal itself, so it stays
// valid after the call.
int MivoLtmSocketCmdParse::ParseDisplay(std::string_view text, Record* out,
                                        std::string_view* display) {
  for (size_t i = 0; i < std::size(display_words_); ++i) {
    const char* word = display_words_[i];
    if (text.find(word) == std::string_view::npos) continue;
    // The record shares the parser's string, so a change made through one record would show in the
    // others that name this display.
    out->display = display_texts_[i] ? display_texts_[i] : NewText(word);
    if (out->display == nullptr) {
      MIVO_LOGE("failed to create display string");
      return -ENOMEM;
    }
    *display = word;
    return 0;
  }
  return -EINVAL;
}

// Finds the display word and builds the scan format "<key>:<display>:<conversion>".
int MivoLtmSocketCmdParse::ParseDisplayArg(std::string_view text, const char* key,
                                           const char* conversion, Record* out,
                                           char (&format)[64]) {
  std::string_view display;
  int ret = ParseDisplay(text, out, &display);
  if (ret != 0) {
    MIVO_LOGE("ParseDisplay failed, ret %d", ret);
    return ret;
  }
  // The view carries its own length, hence "%.*s". The longest result with the present keys is 33
  // characters, such as "Ltm:RuntimeParameter:Secondary:%s"; a key too long for the buffer would
  // be cut here without an error.
  snprintf(format, sizeof(format), "%s:%.*s:%s", key, static_cast<int>(display.size()),
           display.data(), conversion);
  return 0;
}

template <typename T>
int MivoLtmSocketCmdParse::ParseMessage(std::string_view text, std::string_view format, size_t len,
                                        T* out) {
  // Handles a small part of what sscanf does: literal text, then exactly one conversion, which is
  // d, ld or s. For "Ltm:Als:Primary:%ld" and the text "Ltm:Als:Primary:300", the part before the
  // percent sign is matched and 300 is converted. The literal has to stand at the very start of
  // the text, although Parse finds a key anywhere. len matters only for a text output, where it is
  // the size of the buffer.
  size_t percent = format.find('%');
  if (percent == std::string_view::npos || format.find('%', percent + 1) != std::string_view::npos)
    return -EINVAL;
  std::string_view conversion = format.substr(percent + 1);
  char letter = conversion.empty() ? '\0' : conversion[0];
  bool known = letter == 'd' || letter == 's' ||
               (letter == 'l' && conversion.size() > 1 && conversion[1] == 'd');
  if (!known) {
    MIVO_LOGE("unknown format %c", letter);
    return -EINVAL;
  }
  std::string_view rest = text;
  // The conversion runs only after the literal has matched, because rest then begins at the value.
  if (!LtmCmdScan::MatchLiteral(format.substr(0, percent), &rest) ||
      !Convert(rest, letter, len, out)) {
    MIVO_LOGE("sscanf failed");
    return -EINVAL;
  }
  return 0;
}

// Shared by the keys without an argument and by ParseLtmOn, which chooses its command itself. Text
// after the key and display word is not looked at.
int MivoLtmSocketCmdParse::ParseNoArg(std::string_view text, Record* out, LTM::LtmCommand cmd) {
  std::string_view display;
  int ret = ParseDisplay(text, out, &display);
  if (ret != 0) {
    MIVO_LOGE("ParseDisplay failed, ret %d", ret);
    return ret;
  }
  out->cmd = cmd;
  return 0;
}

int MivoLtmSocketCmdParse::ParseNoArg(std::string_view text, const KeyRow& row, Record* out) {
  return ParseNoArg(text, out, row.cmd);
}

// The row supplies key and conversion, so one handler serves both 32-bit and 64-bit numbers. On a
// bad number out may already name the display, while cmd and val are not yet written.
int MivoLtmSocketCmdParse::ParseNumber(std::string_view text, const KeyRow& row, Record* out) {
  char format[64];
  int ret = ParseDisplayArg(text, row.key, row.conversion, out, format);
  uint64_t value = 0;
  if (ret == 0) ret = ParseMessage(text, format, sizeof(value), &value);
  if (ret != 0) return ret;
  out->cmd = row.cmd;
  out->is_val = true;
  out->val = value;
  return 0;
}

int MivoLtmSocketCmdParse::ParseString(std::string_view text, const KeyRow& row, Record* out) {
  char format[64];
  // One more than kMaxTextLen, for the NUL: 31 characters fit and 32 are refused.
  char token[kMaxTextLen + 1];
  int ret = ParseDisplayArg(text, row.key, "%s", out, format);
  if (ret == 0) ret = ParseMessage(text, format, sizeof(token), token);
  if (ret != 0) return ret;
  // The string is made before the fields are set, so running out of memory leaves cmd and
  // is_string as they were.
  std::shared_ptr<std::string> str = NewText(token);
  if (str == nullptr) {
    MIVO_LOGE("failed to create string obj");
    return -ENOMEM;
  }
  out->cmd = row.cmd;
  out->is_string = true;
  out->str = std::move(str);
  return 0;
}

// The mode word is searched for anywhere in the text, "Auto" before "Manual", and a command
// without either is refused. "Ltm:On:Primary:Manual" gives kLtmCmdManualOn with the text "Manual".
int MivoLtmSocketCmdParse::ParseLtmOn(std::string_view text, const KeyRow&, Record* out) {
  const char* mode = nullptr;
  for (const char* word : mode_words_) {
    if (text.find(word) != std::string_view::npos) {
      mode = word;
      break;
    }
  }
  if (mode == nullptr) {
    MIVO_LOGE("no mode word in %.*s", static_cast<int>(text.size()), text.data());
    return -EINVAL;
  }
  out->str = NewText(mode);
  if (out->str == nullptr) {
    MIVO_LOGE("failed to create string obj");
    return -ENOMEM;
  }
  out->is_string = true;
  // Comparing pointers is enough, because mode was taken from mode_words_ itself.
  out->cmd = mode == mode_words_[0] ? LTM::kLtmCmdOn : LTM::kLtmCmdManualOn;
  // The display is parsed last, so when it is missing the error comes back with str and cmd
  // already set.
  return ParseNoArg(text, out, out->cmd);
}

int MivoLtmSocketCmdParse::ParseLtmAlpha(std::string_view text, const KeyRow&, Record* out) {
  char format[64];
  uint32_t alpha = 0;
  int ret = ParseDisplayArg(text, "Ltm:Alpha", "%d", out, format);
  if (ret == 0) ret = ParseMessage(text, format, sizeof(alpha), &alpha);
  if (ret != 0) return ret;
  // Filled by position, so it depends on the member order of LtmUserCtrlInfo. Only the second
  // member comes from the command; the rest are fixed. ParseLtmUserControl sends the same struct
  // under the same command, with its values read from the text.
  LtmUserCtrlInfo info{1, alpha, 0, 0, 0, 65535, 65535};
  if (out->SetRecord(info) != 0) return -ENOMEM;
  out->cmd = LTM::kLtmCmdUserAlpha;
  return 0;
}

// Reads the number behind the first occurrence of sub_key, up to the terminator or the end of the
// text. In "Height:1080:Width:2400" the sub-key "Height:" gives 1080. Since each sub-key is
// searched for from the start, their order in the command is free.
int MivoLtmSocketCmdParse::RoiHelper(std::string_view text, std::string_view sub_key,
                                     char terminator, uint32_t* out) {
  size_t at = text.find(sub_key);
  if (at == std::string_view::npos) return -EINVAL;
  std::string_view value = text.substr(at + sub_key.size());
  // Without a terminator find returns npos, and substr then keeps the whole rest, which is how the
  // last value of a command is read.
  value = value.substr(0, value.find(terminator));
  uint64_t v = 0;
  if (!LtmCmdScan::ScanInteger(value, 32, &v)) return -EINVAL;
  *out = static_cast<uint32_t>(v);
  return 0;
}

int MivoLtmSocketCmdParse::ParseLtmRoi(std::string_view text, const KeyRow&, Record* out) {
  std::string_view display;
  int ret = ParseDisplay(text, out, &display);
  if (ret != 0) {
    MIVO_LOGE("ParseDisplay failed, ret %d", ret);
    return ret;
  }
  LTM::LtmRoiInfo roi{};
  const SubKey subs[] = {{"Height:", "Height", &roi.height},
                         {"Width:", "Width", &roi.width},
                         {"PosX:", "PosX", &roi.x},
                         {"PosY:", "PosY", &roi.y}};
  for (const auto& sub : subs) {
    // Every sub-key is required; the first one missing or without a number ends the command before
    // a record is stored.
    ret = RoiHelper(text, sub.key, ':', sub.field);
    if (ret != 0) {
      MIVO_LOGE("Parse %s failed, ret %d", sub.name, ret);
      return ret;
    }
  }
  if (out->SetRecord(roi) != 0) return -ENOMEM;
  out->cmd = LTM::kLtmCmdRoi;
  return 0;
}

int MivoLtmSocketCmdParse::ParseLtmUserControl(std::string_view text, const KeyRow&, Record* out) {
  std::string_view display;
  int ret = ParseDisplay(text, out, &display);
  if (ret != 0) {
    MIVO_LOGE("ParseDisplay failed, ret %d", ret);
    return ret;
  }
  LtmUserCtrlInfo info{};
  const SubKey subs[] = {{"In:", "In", &info.in},          {"Out:", "Out", &info.out},
                         {"PosX:", "PosX", &info.pos_x},   {"PosY:", "PosY", &info.pos_y},
                         {"Width:", "Width", &info.width}, {"Height:", "Height", &info.height}};
  // As in ParseLtmRoi, no sub-key has a default, so all six must be present.
  for (const auto& sub : subs) {
    ret = RoiHelper(text, sub.key, ':', sub.field);
    if (ret != 0) {
      MIVO_LOGE("RoiHelper failed for '%s', ret %d", sub.name, ret);
      return ret;
    }
  }
  info.mode = 0;
  if (out->SetRecord(info) != 0) return -ENOMEM;
  out->cmd = LTM::kLtmCmdUserAlpha;
  return 0;
}

int MivoLtmSocketCmdParse::ParseLtmSetGammaTransfer(std::string_view text, const KeyRow&,
                                                    Record* out) {
  char format[64];
  char token[kMaxTextLen + 1];
  int ret = ParseDisplayArg(text, "Ltm:GammaTransfer", "%s", out, format);
  if (ret == 0) ret = ParseMessage(text, format, sizeof(token), token);
  if (ret != 0) return ret;
  std::string_view word(token);
  // The words are matched exactly, case included, and checked before the command and value are
  // written. The choice below can therefore treat whatever is not "sRGB" as "Gamma2_2".
  if (word != "sRGB" && word != "Gamma2_2") {
    MIVO_LOGE("Invalid input gamma string %s", token);
    return -EINVAL;
  }
  out->cmd = LTM::kLtmCmdGammaTransfer;
  out->is_val = true;
  out->val = word == "sRGB" ? kLtmGammaSrgb : kLtmGamma22;
  return 0;
}

// Splits an override into its switch and its number. "ON:1.5" gives enable true and the value
// "1.5"; a plain "OFF" gives false and an empty value. "ON" without a colon is refused, because
// switching on needs a number.
int MivoLtmSocketCmdParse::ParseInputData(std::string_view arg, bool& enable,
                                          std::string_view* value) {
  // The view need not end in a NUL, so the log lines print it with an explicit length, which
  // printf takes as an int.
  const int shown_len = static_cast<int>(arg.size());
  size_t colon = arg.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view word = arg.substr(0, colon);
    if (word.empty()) {
      MIVO_LOGE("failed to get expected result is null string");
      return -EINVAL;
    }
    // For "OFF:3" enable is false and the number is dropped unread. For "ON:" the value is empty,
    // which the callers' number parsers refuse.
    enable = word == "ON" || word == "on" || word == "On";
    *value = enable ? arg.substr(colon + 1) : std::string_view();
    return 0;
  }
  // Logged as information only, since a plain "OFF" takes this path normally.
  MIVO_LOGI(kLogLevel, "failed to find colon in %.*s", shown_len, arg.data());
  if (arg == "OFF" || arg == "Off" || arg == "off") {
    enable = false;
    *value = std::string_view();
    return 0;
  }
  MIVO_LOGE("failed to parse the input string %.*s", shown_len, arg.data());
  return -EINVAL;
}

// The token and its ON/OFF split; value points into token.
int MivoLtmSocketCmdParse::ParseGainWord(std::string_view text, const char* key, Record* out,
                                         bool* enable, std::string_view* value,
                                         char (&token)[kMaxTextLen + 1]) {
  // The token buffer belongs to the caller because value points into it; a local one would be gone
  // when the caller parses the number.
  char format[64];
  int ret = ParseDisplayArg(text, key, "%s", out, format);
  if (ret == 0) ret = ParseMessage(text, format, sizeof(token), token);
  if (ret != 0) return ret;
  ret = ParseInputData(token, *enable, value);
  if (ret != 0) MIVO_LOGE("Failed to parse input data for input str %s, ret=%d", token, ret);
  return ret;
}

int MivoLtmSocketCmdParse::ParseUnsignedGain(std::string_view text, const KeyRow& row,
                                             Record* out) {
  bool enable = false;
  std::string_view value;
  char token[kMaxTextLen + 1];
  int ret = ParseGainWord(text, row.key, out, &enable, &value, token);
  if (ret != 0) return ret;
  // The float override uses the same payload template with another type, so whoever reads the
  // record must choose the type by its command. When enable is false both members are 0.
  LTM::LtmDataPayload<unsigned int> gain{enable ? 1u : 0u, 0u};
  if (enable && !LtmCmdScan::ParseUnsigned(value, &gain.value)) {
    MIVO_LOGE("Failed to parse input data for input str %s, ret=%d", token, -EINVAL);
    return -EINVAL;
  }
  if (out->SetRecord(gain) != 0) return -ENOMEM;
  out->cmd = row.cmd;
  return 0;
}
