#pragma once

// Small text helpers of the control protocol's parsers.

#include <cstddef>
#include <cstring>
#include <string>

#include "mivo_types.h"

// True when text begins with word (compared over the word's length).
inline bool MivoStartsWith(const char* text, const char* word) {
  return strncmp(text, word, strlen(word)) == 0;
}

inline int MivoCountChar(const char* text, char c) {
  int n = 0;
  for (; *text != '\0'; ++text)
    if (*text == c) ++n;
  return n;
}

// The format with every conversion given the field width width - 1, so that a
// number takes at most that many characters (sign included) and a word fits a
// buffer of width bytes.
inline std::string MivoWidthFormat(const char* format, int width) {
  std::string out;
  const std::string digits = std::to_string(width - 1);
  for (const char* p = format; *p != '\0'; ++p) {
    out += *p;
    if (*p == '%') out += digits;
  }
  return out;
}

// One command word of a group, in matching order.
struct MivoCommandWord {
  const char* word;
  const char* format;  // for ParseCmdInfo; the word itself when it takes no argument
  MivoMsg cmd;
  MivoCmdType type;
};

template <size_t N>
const MivoCommandWord* MivoFindWord(const MivoCommandWord (&words)[N], const char* text) {
  for (const auto& w : words)
    if (MivoStartsWith(text, w.word)) return &w;
  return nullptr;
}
