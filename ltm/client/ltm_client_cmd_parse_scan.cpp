/*
 * Turns pieces of command text into integers, tokens and floats without relying on a terminating
 * NUL. The scan functions skip leading white space and accept text after the value, as scanf does,
 * while the two parse functions demand that the whole text be the number. Both integer paths end
 * in Accumulate, which does the overflow check.
 */
#include "ltm_client_cmd_parse_scan.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The cast matters: isspace is undefined for a negative char other than EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

// Digits at the start of text, accumulated while they stay at or below limit.
bool Accumulate(std::string_view text, uint64_t limit, uint64_t* magnitude) {
  if (text.empty() || !IsDigit(text[0])) return false;
  uint64_t m = 0;
  for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so m cannot wrap. With the limit 4294967295 and m at 429496729, a
    // 5 is accepted, but a 6 lowers the bound to 429496728 and is refused.
    if (m > (limit - digit) / 10) return false;
    m = m * 10 + digit;
  }
  *magnitude = m;
  return true;
}

}  // namespace

bool LtmCmdScan::MatchLiteral(std::string_view literal, std::string_view* text) {
  // Works on a copy, so a failed match leaves the caller's view where it was.
  std::string_view rest = *text;
  for (char c : literal) {
    if (IsSpace(c)) {
      rest = SkipSpace(rest);
      continue;
    }
    if (rest.empty() || rest[0] != c) return false;
    rest.remove_prefix(1);
  }
  *text = rest;
  return true;
}

bool LtmCmdScan::ScanInteger(std::string_view text, int bits, uint64_t* value) {
  text = SkipSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const uint64_t unsigned_max = bits == 64 ? UINT64_MAX : UINT32_MAX;
  // The magnitude of the lowest signed value, so -2147483648 still fits 32 bits.
  const uint64_t negative_max = bits == 64 ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
  uint64_t magnitude = 0;
  if (!Accumulate(text, negative ? negative_max : unsigned_max, &magnitude)) return false;
  // Two's complement negation: -1 becomes all ones, which the mask below cuts to 4294967295 for 32
  // bits.
  uint64_t pattern = negative ? (~magnitude + 1) : magnitude;
  *value = bits == 64 ? pattern : (pattern & UINT32_MAX);
  return true;
}

bool LtmCmdScan::ScanToken(std::string_view text, char* buf, size_t size, size_t* found) {
  text = SkipSpace(text);
  size_t n = 0;
  while (n < text.size() && !IsSpace(text[n])) ++n;
  *found = n;
  // The test for size 0 comes first, since size - 1 would wrap.
  if (n == 0 || size == 0 || n > size - 1) return false;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return true;
}

bool LtmCmdScan::ParseUnsigned(std::string_view text, uint32_t* value) {
  uint64_t m = 0;
  // Accumulate stops quietly at the first non-digit, so "12x" has to be refused here.
  for (char c : text)
    if (!IsDigit(c)) return false;
  if (!Accumulate(text, UINT32_MAX, &m)) return false;
  *value = static_cast<uint32_t>(m);
  return true;
}

bool LtmCmdScan::ParseFloat(std::string_view text, float* value) {
  char buf[64];
  if (text.empty() || text.size() >= sizeof(buf)) return false;
  // Keeps out forms strtof would accept, such as "inf", "nan", hexadecimal and leading blanks.
  for (char c : text)
    if (!IsDigit(c) && std::strchr("+-.eE", c) == nullptr) return false;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  char* end = nullptr;
  float v = std::strtof(buf, &end);
  // The end test refuses leftovers as in "1.5-2", and the finite test refuses overflow as in
  // "1e99".
  if (end != buf + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}
