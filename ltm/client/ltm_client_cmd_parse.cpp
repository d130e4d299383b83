#include "ltm_client_cmd_parse.h"

#include <cerrno>
#include <cstring>

#include "ltm_client_cmd_parse_scan.h"
#include "mivo_log.h"

#define MIVO_LOG_CLASS "MivoLtmSocketCmdParse"

using LTM::LtmCommand;

// Keys are entered in the order of the protocol's table; the map walks them in byte
// order, which decides only for a text that holds two keys.
MivoLtmSocketCmdParse::MivoLtmSocketCmdParse()
    : key_map_{
          {"Ltm:On", &MivoLtmSocketCmdParse::ParseLtmOn},
          {"Ltm:Als", &MivoLtmSocketCmdParse::ParseLtmAls},
          {"Ltm:Alpha", &MivoLtmSocketCmdParse::ParseLtmAlpha},
          {"Ltm:Off", &MivoLtmSocketCmdParse::ParseLtmOff},
          {"Ltm:Roi", &MivoLtmSocketCmdParse::ParseLtmRoi},
          {"Ltm:Suspend", &MivoLtmSocketCmdParse::ParseLtmSuspend},
          {"Ltm:Resume", &MivoLtmSocketCmdParse::ParseLtmResume},
          {"Ltm:Histogram", &MivoLtmSocketCmdParse::ParseLtmHistogram},
          {"Ltm:Status", &MivoLtmSocketCmdParse::ParseLtmFeatureStatus},
          {"Ltm:BackLight", &MivoLtmSocketCmdParse::ParseLtmFeatureBackLight},
          {"Ltm:LutLogLevel", &MivoLtmSocketCmdParse::ParseLtmLutLogLevel},
          {"Ltm:UserControl", &MivoLtmSocketCmdParse::ParseLtmUserControl},
          {"Ltm:Version", &MivoLtmSocketCmdParse::ParseLtmVersion},
          {"Ltm:LuxStartPoint", &MivoLtmSocketCmdParse::ParseLtmLuxStartPoint},
          {"Ltm:GetLuxStartPoint", &MivoLtmSocketCmdParse::ParseLtmGetLuxStartPoint},
          {"Ltm:HistOff", &MivoLtmSocketCmdParse::ParseLtmHistogramOff},
          {"Ltm:ConstantAls", &MivoLtmSocketCmdParse::ParseLtmConstantAls},
          {"Ltm:GetConstantAls", &MivoLtmSocketCmdParse::ParseLtmGetConstantAls},
          {"Ltm:UserMode", &MivoLtmSocketCmdParse::ParseLtmUserMode},
          {"Ltm:GetUserMode", &MivoLtmSocketCmdParse::ParseLtmGetUserMode},
          {"Ltm:EvtLogger", &MivoLtmSocketCmdParse::ParseLtmEvtLogger},
          {"Ltm:GetRuntimeResult", &MivoLtmSocketCmdParse::ParseLtmGetRuntimeResult},
          {"Ltm:RuntimeParameter", &MivoLtmSocketCmdParse::ParseLtmRuntimeParameter},
          {"Ltm:GammaTransfer", &MivoLtmSocketCmdParse::ParseLtmSetGammaTransfer},
          {"Ltm:GetSupportedFeatures", &MivoLtmSocketCmdParse::ParseLtmGetSupportedFeatures},
          {"Ltm:SetFrameRate", &MivoLtmSocketCmdParse::ParseLtmSetFrameRate},
          {"Ltm:GetFrameRate", &MivoLtmSocketCmdParse::ParseLtmGetFrameRate},
          {"Ltm:HdrPresent", &MivoLtmSocketCmdParse::ParseLtmSetHdrPresent},
          {"Ltm:BlToNits", &MivoLtmSocketCmdParse::ParseLtmBlToNitsCmd},
          {"Ltm:NitsToBl", &MivoLtmSocketCmdParse::ParseLtmNitsToBlCmd},
          {"Ltm:SkipSaturation", &MivoLtmSocketCmdParse::ParseLtmSkipSaturationCmd},
          {"Ltm:UserFrameRate", &MivoLtmSocketCmdParse::ParseLtmUserFrameRate},
          {"Ltm:GetUserFrameRate", &MivoLtmSocketCmdParse::ParseLtmGetUserFrameRate},
          {"Ltm:UnsharpGainLtm", &MivoLtmSocketCmdParse::ParseLtmUnsharpGain},
          {"Ltm:UnsharpGainDre", &MivoLtmSocketCmdParse::ParseDreUnsharpGain},
          {"Ltm:SatGainOverride", &MivoLtmSocketCmdParse::ParseDreSatGainCmd},
      } {}

int MivoLtmSocketCmdParse::Parse(const char* buf, uint32_t len, Record* out) {
  if (buf == nullptr || out == nullptr) return -EINVAL;
  std::string_view text(buf, strnlen(buf, len));
  for (const auto& entry : key_map_)
    if (text.find(entry.first) != std::string_view::npos) return (this->*entry.second)(text, out);
  return -EINVAL;
}

// ---- Commands without an argument --------------------------------------------------

int MivoLtmSocketCmdParse::ParseLtmOff(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdOff);
}
int MivoLtmSocketCmdParse::ParseLtmSuspend(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdSuspend);
}
int MivoLtmSocketCmdParse::ParseLtmResume(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdResume);
}
int MivoLtmSocketCmdParse::ParseLtmFeatureStatus(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdStatus);
}
int MivoLtmSocketCmdParse::ParseLtmGetLuxStartPoint(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetLuxStartPoint);
}
int MivoLtmSocketCmdParse::ParseLtmHistogramOff(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdHistogramOff);
}
int MivoLtmSocketCmdParse::ParseLtmGetConstantAls(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetConstantAls);
}
int MivoLtmSocketCmdParse::ParseLtmGetUserMode(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetUserMode);
}
int MivoLtmSocketCmdParse::ParseLtmGetSupportedFeatures(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetSupportedFeatures);
}
int MivoLtmSocketCmdParse::ParseLtmGetFrameRate(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetFrameRate);
}
int MivoLtmSocketCmdParse::ParseLtmGetUserFrameRate(std::string_view text, Record* out) {
  return ParseNoArg(text, out, LTM::kLtmCmdGetUserFrameRate);
}

// The only command that names no display.
int MivoLtmSocketCmdParse::ParseLtmVersion(std::string_view, Record* out) {
  out->cmd = LTM::kLtmCmdVersion;
  return 0;
}

// ---- Commands with a number ----------------------------------------------------------

int MivoLtmSocketCmdParse::ParseLtmAls(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:Als", "%ld", out, LTM::kLtmCmdAls);
}
int MivoLtmSocketCmdParse::ParseLtmHistogram(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:Histogram", "%ld", out, LTM::kLtmCmdHistogram);
}
int MivoLtmSocketCmdParse::ParseLtmFeatureBackLight(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:BackLight", "%d", out, LTM::kLtmCmdBl);
}
int MivoLtmSocketCmdParse::ParseLtmLutLogLevel(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:LutLogLevel", "%ld", out, LTM::kLtmCmdLutLog);
}
int MivoLtmSocketCmdParse::ParseLtmLuxStartPoint(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:LuxStartPoint", "%ld", out, LTM::kLtmCmdLuxStartPoint);
}
int MivoLtmSocketCmdParse::ParseLtmConstantAls(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:ConstantAls", "%ld", out, LTM::kLtmCmdConstantAls);
}
int MivoLtmSocketCmdParse::ParseLtmEvtLogger(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:EvtLogger", "%d", out, LTM::kLtmCmdEvtLogger);
}
int MivoLtmSocketCmdParse::ParseLtmSetFrameRate(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:SetFrameRate", "%ld", out, LTM::kLtmCmdSetFrameRate);
}
int MivoLtmSocketCmdParse::ParseLtmSetHdrPresent(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:HdrPresent", "%d", out, LTM::kLtmCmdHdrPresent);
}
int MivoLtmSocketCmdParse::ParseLtmBlToNitsCmd(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:BlToNits", "%d", out, LTM::kLtmCmdBlToNits);
}
int MivoLtmSocketCmdParse::ParseLtmUserFrameRate(std::string_view text, Record* out) {
  return ParseNumber(text, "Ltm:UserFrameRate", "%ld", out, LTM::kLtmCmdUserFrameRate);
}

// ---- Commands with a text ------------------------------------------------------------

int MivoLtmSocketCmdParse::ParseLtmUserMode(std::string_view text, Record* out) {
  return ParseString(text, "Ltm:UserMode", out, LTM::kLtmCmdUserMode);
}
int MivoLtmSocketCmdParse::ParseLtmGetRuntimeResult(std::string_view text, Record* out) {
  return ParseString(text, "Ltm:GetRuntimeResult", out, LTM::kLtmCmdGetRuntimeResult);
}
int MivoLtmSocketCmdParse::ParseLtmRuntimeParameter(std::string_view text, Record* out) {
  return ParseString(text, "Ltm:RuntimeParameter", out, LTM::kLtmCmdRuntimeParameter);
}
int MivoLtmSocketCmdParse::ParseLtmNitsToBlCmd(std::string_view text, Record* out) {
  return ParseString(text, "Ltm:NitsToBl", out, LTM::kLtmCmdNitsToBl);
}
int MivoLtmSocketCmdParse::ParseLtmSkipSaturationCmd(std::string_view text, Record* out) {
  return ParseString(text, "Ltm:SkipSaturation", out, LTM::kLtmCmdSkipSaturation);
}

// ---- ON / OFF overrides -----------------------------------------------------------------

int MivoLtmSocketCmdParse::ParseLtmUnsharpGain(std::string_view text, Record* out) {
  return ParseUnsignedGain(text, "Ltm:UnsharpGainLtm", out, LTM::kLtmCmdUnsharpGainLtm);
}
int MivoLtmSocketCmdParse::ParseDreUnsharpGain(std::string_view text, Record* out) {
  return ParseUnsignedGain(text, "Ltm:UnsharpGainDre", out, LTM::kLtmCmdUnsharpGainDre);
}

int MivoLtmSocketCmdParse::ParseDreSatGainCmd(std::string_view text, Record* out) {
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
