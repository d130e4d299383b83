#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The scanning steps of the LTM command parser, bounded by the text they are given:
// nothing here reads past a view or writes past a buffer.
class LtmCmdScan {
 public:
  // Matches a literal the way scanf does (white space matches any run of white
  // space, anything else itself); on success text is advanced past it.
  static bool MatchLiteral(std::string_view literal, std::string_view* text);
  // A decimal integer after optional white space, with an optional sign; what
  // follows it is ignored. bits is 32 or 64: the value must fit that many bits as a
  // signed or an unsigned number, and its bit pattern of that width is returned.
  static bool ScanInteger(std::string_view text, int bits, uint64_t* value);
  // One token without white space after optional white space, copied with its NUL
  // into buf. False when there is none or it does not fit (size - 1 characters);
  // found is the token's length either way.
  static bool ScanToken(std::string_view text, char* buf, size_t size, size_t* found);
  // The whole text is an unsigned decimal number of 32 bits: no sign, no blanks.
  static bool ParseUnsigned(std::string_view text, uint32_t* value);
  // The whole text is a finite decimal floating-point number.
  static bool ParseFloat(std::string_view text, float* value);
};
