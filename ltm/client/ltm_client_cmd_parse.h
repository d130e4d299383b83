#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ltm_command_payload.h"

// Turns one "Ltm:" text command of the control socket into an LTM command record.
// It checks only the form of a command; what a value means is for the LTM client.
// Parse keeps no state, so one parser serves the server for its whole life.
class MivoLtmSocketCmdParse
    : public LTM::MivoSocketMsgInterface<LTM::LtmCommandPayload<LTM::LtmCommand>> {
 public:
  using Record = LTM::LtmCommandPayload<LTM::LtmCommand>;

  // A text argument holds at most this many characters.
  static constexpr size_t kMaxTextLen = 31;

  // Makes the display texts that every record naming a display shares.
  MivoLtmSocketCmdParse();

  // buf: the receive buffer, of which at most len bytes are read (the command ends
  // at the first NUL). 0 with out filled, or -EINVAL (-ENOMEM when out of memory).
  int Parse(const char* buf, uint32_t len, Record* out) override;

 private:
  struct KeyRow;
  using Handler = int (MivoLtmSocketCmdParse::*)(std::string_view text, const KeyRow& row,
                                                 Record* out);
  // A key of the protocol, the handler that parses a text holding it, the command it
  // makes and, for a number, the conversion it is scanned with.
  struct KeyRow {
    const char* key;
    Handler parse;
    LTM::LtmCommand cmd;
    const char* conversion;
  };

  // Commands whose argument is their own.
  int ParseLtmOn(std::string_view text, const KeyRow& row, Record* out);
  int ParseLtmAlpha(std::string_view text, const KeyRow& row, Record* out);
  int ParseLtmRoi(std::string_view text, const KeyRow& row, Record* out);
  int ParseLtmUserControl(std::string_view text, const KeyRow& row, Record* out);
  int ParseLtmVersion(std::string_view text, const KeyRow& row, Record* out);
  int ParseLtmSetGammaTransfer(std::string_view text, const KeyRow& row, Record* out);
  int ParseDreSatGainCmd(std::string_view text, const KeyRow& row, Record* out);

  // The shapes the other keys share: the row gives the key, command and conversion.
  int ParseNoArg(std::string_view text, const KeyRow& row, Record* out);
  int ParseNumber(std::string_view text, const KeyRow& row, Record* out);
  int ParseString(std::string_view text, const KeyRow& row, Record* out);
  int ParseUnsignedGain(std::string_view text, const KeyRow& row, Record* out);
  int ParseNoArg(std::string_view text, Record* out, LTM::LtmCommand cmd);
  int ParseGainWord(std::string_view text, const char* key, Record* out, bool* enable,
                    std::string_view* value, char (&token)[kMaxTextLen + 1]);

  // Auxiliary steps.
  int ParseDisplay(std::string_view text, Record* out, std::string_view* display);
  int ParseDisplayArg(std::string_view text, const char* key, const char* conversion, Record* out,
                      char (&format)[64]);
  template <typename T>
  int ParseMessage(std::string_view text, std::string_view format, size_t len, T* out);
  int RoiHelper(std::string_view text, std::string_view sub_key, char terminator, uint32_t* out);
  int ParseInputData(std::string_view arg, bool& enable, std::string_view* value);
  static std::shared_ptr<std::string> NewText(std::string_view text);

  const char* const display_words_[2] = {"Primary", "Secondary"};
  // One text per display word, made once: a record shares it, so naming a display
  // allocates nothing. Null only when it could not be made; a record then gets its own.
  std::shared_ptr<std::string> display_texts_[2];
  const char* const mode_words_[2] = {"Auto", "Manual"};
};
