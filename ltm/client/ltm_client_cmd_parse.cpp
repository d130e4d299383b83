/*
 * Finds which command a socket text holds and lets that command's handler fill the record. Parse
 * cuts the text at its first NUL, looks for a known key at each "Ltm:" in it, and calls the
 * handler of the winning row through a member pointer. The row goes along with the call, so a few
 * shared handlers serve many keys. The key table carries the rules of the search, and two
 * compile-time checks hold it to them.
 */
#include "ltm_client_cmd_parse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "ltm_client_cmd_parse_scan.h"
#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoLtmSocketCmdParse"

namespace {

// Strict byte order, usable at compile time. Bytes compare as unsigned, the same order string_view
// uses in KeyAt; two equal keys give false, so KeysAscend also refuses duplicates.
constexpr bool KeyBefore(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

template <typename Row, size_t N>
constexpr bool KeysAscend(const Row (&rows)[N]) {
  for (size_t i = 1; i < N; ++i)
    if (!KeyBefore(rows[i - 1].key, rows[i].key)) return false;
  return true;
}

constexpr char kKeyStem[] = "Ltm:";

// A text shorter than word fails at its own NUL, which differs from the next character of word, so
// the loop does not run past the end.
constexpr bool StartsWith(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if (*text != *word) return false;
  return true;
}

// Every key begins with the stem and none begins another: at any place of a text at
// most one key starts, the last key in byte order not above the rest of the text.
template <typename Row, size_t N>
constexpr bool KeysStemmedPrefixFree(const Row (&rows)[N]) {
  // KeyAt looks at one candidate only and depends on this. If "Ltm:On" and "Ltm:OnX" were both
  // keys, the text "Ltm:Onz" would lead it to "Ltm:OnX", which does not match, and "Ltm:On" would
  // be missed.
  for (size_t i = 0; i < N; ++i) {
    if (!StartsWith(rows[i].key, kKeyStem)) return false;
    for (size_t j = 0; j < N; ++j)
      if (i != j && StartsWith(rows[j].key, rows[i].key)) return false;
  }
  return true;
}

// The row whose key starts text, or nullptr.
template <typename Row, size_t N>
const Row* KeyAt(const Row (&rows)[N], std::string_view text) {
  // Finds the first key above the text; the candidate is the row before it. For "Ltm:Off:Primary"
  // that first key is "Ltm:On", so the candidate is "Ltm:Off".
  const Row* after = std::upper_bound(std::begin(rows), std::end(rows), text,
                                      [](std::string_view t, const Row& r) { return t < r.key; });
  // The text sorts before the first key, so there is no row to step back to.
  if (after == std::begin(rows)) return nullptr;
  const Row* row = after - 1;
  // Sorting next to the text is not enough: the candidate must also be a prefix of it. "Ltm:Zoom"
  // leads to the last row, "Ltm:Version", and is refused here.
  return text.substr(0, std::char_traits<char>::length(row->key)) == row->key ? row : nullptr;
}

}  // namespace

// The first key found in the text wins; keys are tried in byte order, which decides
// only for a text that holds two keys.
int MivoLtmSocketCmdParse::Parse(const char* buf, uint32_t len, Record* out) {
  // The place of a row counts twice: the binary search needs byte order, and Parse prefers the
  // earlier row. A new key must therefore go in at its sorted place. The conversion is set for
  // ParseNumber rows and is nullptr for the others, whose handlers do not read it.
  static constexpr KeyRow kKeyRows[] = {
      {"Ltm:Alpha", &MivoLtmSocketCmdParse::ParseLtmAlpha, LTM::kLtmCmdUserAlpha, nullptr},
      {"Ltm:Als", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdAls, "%ld"},
      {"Ltm:BackLight", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdBl, "%d"},
      {"Ltm:BlToNits", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdBlToNits, "%d"},
      {"Ltm:ConstantAls", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdConstantAls, "%ld"},
      {"Ltm:EvtLogger", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdEvtLogger, "%d"},
      {"Ltm:GammaTransfer", &MivoLtmSocketCmdParse::ParseLtmSetGammaTransfer,
       LTM::kLtmCmdGammaTransfer, nullptr},
      {"Ltm:GetConstantAls", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdGetConstantAls,
       nullptr},
      {"Ltm:GetFrameRate", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdGetFrameRate, nullptr},
      {"Ltm:GetLuxStartPoint", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdGetLuxStartPoint,
       nullptr},
      {"Ltm:GetRuntimeResult", &MivoLtmSocketCmdParse::ParseString, LTM::kLtmCmdGetRuntimeResult,
       nullptr},
      {"Ltm:GetSupportedFeatures", &MivoLtmSocketCmdParse::ParseNoArg,
       LTM::kLtmCmdGetSupportedFeatures, nullptr},
      {"Ltm:GetUserFrameRate", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdGetUserFrameRate,
       nullptr},
      {"Ltm:GetUserMode", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdGetUserMode, nullptr},
      {"Ltm:HdrPresent", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdHdrPresent, "%d"},
      {"Ltm:HistOff", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdHistogramOff, nullptr},
      {"Ltm:Histogram", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdHistogram, "%ld"},
      {"Ltm:LutLogLevel", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdLutLog, "%ld"},
      {"Ltm:LuxStartPoint", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdLuxStartPoint, "%ld"},
      {"Ltm:NitsToBl", &MivoLtmSocketCmdParse::ParseString, LTM::kLtmCmdNitsToBl, nullptr},
      {"Ltm:Off", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdOff, nullptr},
      {"Ltm:On", &MivoLtmSocketCmdParse::ParseLtmOn, LTM::kLtmCmdOn, nullptr},
      {"Ltm:Resume", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdResume, nullptr},
      {"Ltm:Roi", &MivoLtmSocketCmdParse::ParseLtmRoi, LTM::kLtmCmdRoi, nullptr},
      {"Ltm:RuntimeParameter", &MivoLtmSocketCmdParse::ParseString, LTM::kLtmCmdRuntimeParameter,
       nullptr},
      {"Ltm:SatGainOverride", &MivoLtmSocketCmdParse::ParseDreSatGainCmd, LTM::kLtmCmdSatGain,
       nullptr},
      {"Ltm:SetFrameRate", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdSetFrameRate, "%ld"},
      {"Ltm:SkipSaturation", &MivoLtmSocketCmdParse::ParseString, LTM::kLtmCmdSkipSaturation,
       nullptr},
      {"Ltm:Status", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdStatus, nullptr},
      {"Ltm:Suspend", &MivoLtmSocketCmdParse::ParseNoArg, LTM::kLtmCmdSuspend, nullptr},
      {"Ltm:UnsharpGainDre", &MivoLtmSocketCmdParse::ParseUnsignedGain, LTM::kLtmCmdUnsharpGainDre,
       nullptr},
      {"Ltm:UnsharpGainLtm", &MivoLtmSocketCmdParse::ParseUnsignedGain, LTM::kLtmCmdUnsharpGainLtm,
       nullptr},
      {"Ltm:UserControl", &MivoLtmSocketCmdParse::ParseLtmUserControl, LTM::kLtmCmdUserAlpha,
       nullptr},
      {"Ltm:UserFrameRate", &MivoLtmSocketCmdParse::ParseNumber, LTM::kLtmCmdUserFrameRate, "%ld"},
      {"Ltm:UserMode", &MivoLtmSocketCmdParse::ParseString, LTM::kLtmCmdUserMode, nullptr},
      {"Ltm:Version", &MivoLtmSocketCmdParse::ParseLtmVersion, LTM::kLtmCmdVersion, nullptr},
  };
  static_assert(KeysAscend(kKeyRows), "keys in byte order, each once");
  static_assert(KeysStemmedPrefixFree(kKeyRows), "one key at most starts at any place");
  if (buf == nullptr || out == nullptr) return -EINVAL;
  // The view ends at the first NUL or at len, whichever comes first, so the buffer need not be
  // terminated.
  std::string_view text(buf, strnlen(buf, len));
  // Every key found starts at a stem: the keys starting at each stem of the text are
  // looked up, and the first of them in table order wins.
  const KeyRow* found = nullptr;
  for (size_t at = text.find(kKeyStem); at != std::string_view::npos;
       at = text.find(kKeyStem, at + 1)) {
    const KeyRow* row = KeyAt(kKeyRows, text.substr(at));
    // Rows are compared by address, which is table order. In "Ltm:Roi Ltm:Off" the first stem
    // finds "Ltm:Roi", but "Ltm:Off" stands earlier in the table and replaces it.
    if (row != nullptr && (found == nullptr || row < found)) found = row;
  }
  return found != nullptr ? (this->*found->parse)(text, *found, out) : -EINVAL;
}

// The only command that names no display.
int MivoLtmSocketCmdParse::ParseLtmVersion(std::string_view, const KeyRow&, Record* out) {
  out->cmd = LTM::kLtmCmdVersion;
  return 0;
}

// ---- ON / OFF overrides -----------------------------------------------------------------

int MivoLtmSocketCmdParse::ParseDreSatGainCmd(std::string_view text, const KeyRow&, Record* out) {
  bool enable = false;
  std::string_view value;
  // ParseGainWord makes value a view into this buffer, so the buffer has to live until the number
  // is parsed.
  char token[kMaxTextLen + 1];
  int ret = ParseGainWord(text, "Ltm:SatGainOverride", out, &enable, &value, token);
  if (ret != 0) return ret;
  // "ON:1.5" gives 1 and 1.5, while "OFF" gives 0 and 0.0 because the number is parsed only when
  // enable is set.
  LTM::LtmDataPayload<float> gain{enable ? 1u : 0u, 0.0f};
  if (enable && !LtmCmdScan::ParseFloat(value, &gain.value)) {
    MIVO_LOGE("Failed to parse input data for input str %s, ret=%d", token, -EINVAL);
    return -EINVAL;
  }
  if (out->SetRecord(gain) != 0) return -ENOMEM;
  // The command is set last, once the payload is stored.
  out->cmd = LTM::kLtmCmdSatGain;
  return 0;
}
