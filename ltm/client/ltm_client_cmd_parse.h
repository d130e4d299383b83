#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ltm_command_payload.h"

// Turns one "Ltm:" text command of the control socket into an LTM command record.
// It checks only the form of a command; what a value means is for the LTM client.
// The tables are built once by the constructor; Parse keeps no state, so one parser
// serves the server for its whole life.
class MivoLtmSocketCmdParse
    : public LTM::MivoSocketMsgInterface<LTM::LtmCommandPayload<LTM::LtmCommand>> {
 public:
  using Record = LTM::LtmCommandPayload<LTM::LtmCommand>;

  // A text argument holds at most this many characters.
  static constexpr size_t kMaxTextLen = 31;

  MivoLtmSocketCmdParse();

  // buf: the receive buffer, of which at most len bytes are read (the command ends
  // at the first NUL). 0 with out filled, or -EINVAL (-ENOMEM when out of memory).
  int Parse(const char* buf, uint32_t len, Record* out) override;

 private:
  using Handler = int (MivoLtmSocketCmdParse::*)(std::string_view text, Record* out);

  // One handler per key.
  int ParseLtmOn(std::string_view text, Record* out);
  int ParseLtmAls(std::string_view text, Record* out);
  int ParseLtmAlpha(std::string_view text, Record* out);
  int ParseLtmOff(std::string_view text, Record* out);
  int ParseLtmRoi(std::string_view text, Record* out);
  int ParseLtmSuspend(std::string_view text, Record* out);
  int ParseLtmResume(std::string_view text, Record* out);
  int ParseLtmHistogram(std::string_view text, Record* out);
  int ParseLtmFeatureStatus(std::string_view text, Record* out);
  int ParseLtmFeatureBackLight(std::string_view text, Record* out);
  int ParseLtmLutLogLevel(std::string_view text, Record* out);
  int ParseLtmUserControl(std::string_view text, Record* out);
  int ParseLtmVersion(std::string_view text, Record* out);
  int ParseLtmLuxStartPoint(std::string_view text, Record* out);
  int ParseLtmGetLuxStartPoint(std::string_view text, Record* out);
  int ParseLtmHistogramOff(std::string_view text, Record* out);
  int ParseLtmConstantAls(std::string_view text, Record* out);
  int ParseLtmGetConstantAls(std::string_view text, Record* out);
  int ParseLtmUserMode(std::string_view text, Record* out);
  int ParseLtmGetUserMode(std::string_view text, Record* out);
  int ParseLtmEvtLogger(std::string_view text, Record* out);
  int ParseLtmGetRuntimeResult(std::string_view text, Record* out);
  int ParseLtmRuntimeParameter(std::string_view text, Record* out);
  int ParseLtmSetGammaTransfer(std::string_view text, Record* out);
  int ParseLtmGetSupportedFeatures(std::string_view text, Record* out);
  int ParseLtmSetFrameRate(std::string_view text, Record* out);
  int ParseLtmGetFrameRate(std::string_view text, Record* out);
  int ParseLtmSetHdrPresent(std::string_view text, Record* out);
  int ParseLtmBlToNitsCmd(std::string_view text, Record* out);
  int ParseLtmNitsToBlCmd(std::string_view text, Record* out);
  int ParseLtmSkipSaturationCmd(std::string_view text, Record* out);
  int ParseLtmUserFrameRate(std::string_view text, Record* out);
  int ParseLtmGetUserFrameRate(std::string_view text, Record* out);
  int ParseLtmUnsharpGain(std::string_view text, Record* out);
  int ParseDreUnsharpGain(std::string_view text, Record* out);
  int ParseDreSatGainCmd(std::string_view text, Record* out);

  // The shapes the handlers share.
  int ParseNoArg(std::string_view text, Record* out, LTM::LtmCommand cmd);
  int ParseNumber(std::string_view text, const char* key, const char* conversion, Record* out,
                  LTM::LtmCommand cmd);
  int ParseString(std::string_view text, const char* key, Record* out, LTM::LtmCommand cmd);
  int ParseGainWord(std::string_view text, const char* key, Record* out, bool* enable,
                    std::string_view* value, char (&token)[kMaxTextLen + 1]);
  int ParseUnsignedGain(std::string_view text, const char* key, Record* out, LTM::LtmCommand cmd);

  // Auxiliary steps.
  int ParseDisplay(std::string_view text, Record* out, std::string_view* display);
  int ParseDisplayArg(std::string_view text, const char* key, const char* conversion, Record* out,
                      char (&format)[64]);
  template <typename T>
  int ParseMessage(std::string_view text, std::string_view format, size_t len, T* out);
  int RoiHelper(std::string_view text, std::string_view sub_key, char terminator, uint32_t* out);
  int ParseInputData(std::string_view arg, bool& enable, std::string_view* value);
  static std::shared_ptr<std::string> NewText(std::string_view text);

  std::map<std::string, Handler> key_map_;
  const char* const display_words_[2] = {"Primary", "Secondary"};
  const char* const mode_words_[2] = {"Auto", "Manual"};
};
