#include "ltm_client_cmd_parse.h"

#include <cerrno>
#include <cstring>

#include "ltm_client_cmd_parse_scan.h"
#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoLtmSocketCmdParse"

namespace {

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

}  // namespace

// The first key found in the text wins; keys are tried in byte order, which decides
// only for a text that holds two keys.
int MivoLtmSocketCmdParse::Parse(const char* buf, uint32_t len, Record* out) {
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
  if (buf == nullptr || out == nullptr) return -EINVAL;
  std::string_view text(buf, strnlen(buf, len));
  for (const KeyRow& row : kKeyRows)
    if (text.find(row.key) != std::string_view::npos) return (this->*row.parse)(text, row, out);
  return -EINVAL;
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
  char token[kMaxTextLen + 1];
  int ret = ParseGainWord(text, "Ltm:SatGainOverride", out, &enable, &value, token);
  if (ret != 0) return ret;
  LTM::LtmDataPayload<float> gain{enable ? 1u : 0u, 0.0f};
  if (enable && !LtmCmdScan::ParseFloat(value, &gain.value)) {
    MIVO_LOGE("Failed to parse input data for input str %s, ret=%d", token, -EINVAL);
    return -EINVAL;
  }
  if (out->SetRecord(gain) != 0) return -ENOMEM;
  out->cmd = LTM::kLtmCmdSatGain;
  return 0;
}
