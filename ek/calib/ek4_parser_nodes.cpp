// The calibration reader's two parameter groups: each child element of "Init" and of
// "Config" by its name, "Size" and text.

#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ek/calib/ek4_parser.h"

#define MIVO_LOG_CLASS "Ek4Parser"

namespace {

// The larger of the two array sizes ParseInit lets through, so one stack buffer in ParseInitArray
// holds either.
constexpr uint32_t kArrayMaxWords = 33;

// N when name is prefix followed by N in exactly three digits, first <= N <= last;
// else 0.
uint32_t ParamIndex(const char* name, const char* prefix, uint32_t first, uint32_t last) {
  const size_t length = strlen(prefix);
  if (strncmp(name, prefix, length) != 0) return 0;
  const char* digits = name + length;
  uint32_t n = 0;
  for (int i = 0; i < 3; ++i) {
    // The terminator is no digit, so a name that is too short ends here before anything beyond it
    // is read. The cast keeps a negative char out of isdigit, which is undefined for it.
    if (!isdigit(static_cast<unsigned char>(digits[i]))) return 0;
    n = n * 10 + static_cast<uint32_t>(digits[i] - '0');
  }
  // With the prefix "init_param_" and the range 9 to 75, "init_param_012" gives 12.
  // "init_param_12" already failed on its third character, and "init_param_0123" fails here on its
  // fourth. Zero can mean no match because the callers' ranges start at 1 or later.
  return digits[3] == '\0' && n >= first && n <= last ? n : 0;
}

// As strtoul with base 16; the low 32 bits.
uint32_t Hex(const char* text) { return static_cast<uint32_t>(strtoul(text, nullptr, 16)); }

// Reads up to want white-space separated words of text as hexadecimal numbers; the
// count read.
uint32_t HexWords(const char* text, uint32_t want, uint32_t* words) {
  uint32_t count = 0;
  const char* p = text;
  while (count < want) {
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    // strtoul stops at the first character that is not hexadecimal, and the loop below skips the
    // rest of the word. So "1F,2" counts as one word, 0x1f, and a word without hexadecimal digits
    // counts as 0.
    words[count++] = Hex(p);
    while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) ++p;
  }
  return count;
}

}  // namespace

int Ek4Parser::ParseInit(const tinyxml2::XMLElement* init) {
  MIVO_LOGI(log_level_, "Parsing Init parameters");
  // A bad array is only remembered, so the elements after it are still stored before the file is
  // refused. A missing "Size" or an empty single value ends the walk at once.
  bool failed = false;
  for (const tinyxml2::XMLElement* node = init->FirstChildElement(); node != nullptr;
       node = node->NextSiblingElement()) {
    const char* size_text = node->Attribute("Size");
    if (size_text == nullptr) {
      MIVO_LOGE("Invalid size for init node %s", node->Name());
      return -EINVAL;
    }
    // atoi gives 0 for text that is no number. Such an element, like one of any size but 1, 32 and
    // 33, is passed over without an error, whereas ParseConfig refuses it.
    const int size = atoi(size_text);
    if (size == 32 || size == 33) {
      if (!ParseInitArray(node, static_cast<uint32_t>(size))) failed = true;
    } else if (size == 1) {
      // This comes before the name is looked at, so an element of size 1 without text fails the
      // file even if its name is unknown.
      if (node->GetText() == nullptr) {
        MIVO_LOGE("Invalid content for init node %s", node->Name());
        return -EINVAL;
      }
      ParseInitValue(node, Hex(node->GetText()));
    }
  }
  return failed ? -EINVAL : 0;
}

// A text with fewer words than its "Size" fails the file: the missing values would
// otherwise be taken from whatever the block held.
bool Ek4Parser::ParseInitArray(const tinyxml2::XMLElement* node, uint32_t size) {
  const uint32_t index = ParamIndex(node->Name(), "init_param_", 1, kEk4InitArrayCount);
  // A name outside the array range is no error: the element is ignored.
  if (index == 0) return true;
  MIVO_LOGV(log_level_, "%s", node->Name());
  const char* text = node->GetText();
  if (text == nullptr) {
    MIVO_LOGE("Invalid content for init node %s", node->Name());
    return false;
  }
  uint32_t words[kArrayMaxWords] = {};
  const uint32_t count = HexWords(text, size, words);
  if (count < size) {
    MIVO_LOGE("init node %s holds %u values, expected %u", node->Name(), count, size);
    return false;
  }
  if (MivoLogEnabled(log_level_, kMivoLogVerbose)) {
    std::string line;
    char item[16];
    for (uint32_t i = 0; i < count; ++i) {
      snprintf(item, sizeof(item), "0x%x ", words[i]);
      line += item;
    }
    MIVO_LOGV(log_level_, "%s", line.c_str());
  }
  uint32_t offset = 0;
  GetInitOffset(index, offset);
  // The copy waits until the full count has been read, so a short text leaves the block's earlier
  // values whole.
  memcpy(reinterpret_cast<uint8_t*>(&init_) + offset, words, size * sizeof(uint32_t));
  return true;
}

void Ek4Parser::ParseInitValue(const tinyxml2::XMLElement* node, uint32_t value) {
  // The range starts just after the arrays, so an array's name given with size 1 is ignored here.
  const uint32_t index =
      ParamIndex(node->Name(), "init_param_", kEk4InitArrayCount + 1, kEk4InitParamCount);
  if (index == 0) return;
  MIVO_LOGV(log_level_, "%s      0x%x", node->Name(), value);
  uint32_t offset = 0;
  GetInitOffset(index, offset);
  // The offset is in bytes and the block is indexed in words: offset 256 is word 64.
  init_.words[offset / sizeof(uint32_t)] = value;
}

int Ek4Parser::ParseConfig(const tinyxml2::XMLElement* config) {
  MIVO_LOGI(log_level_, "Parsing Cfg parameters");
  for (const tinyxml2::XMLElement* node = config->FirstChildElement(); node != nullptr;
       node = node->NextSiblingElement()) {
    const char* size_text = node->Attribute("Size");
    if (size_text == nullptr) {
      MIVO_LOGE("Invalid size for cfg node %s", node->Name());
      return -EINVAL;
    }
    const int size = atoi(size_text);
    if (size != 1) {
      MIVO_LOGE("Invalid size %d for parameter %s", size, node->Name());
      return -EINVAL;
    }
    const char* text = node->GetText();
    if (text == nullptr) {
      MIVO_LOGE("Invalid content for cfg node %s", node->Name());
      return -EINVAL;
    }
    const uint32_t value = Hex(text);
    // An unknown name is skipped only now, so it too must have had size 1 and a text.
    const uint32_t index = ParamIndex(node->Name(), "cfg_param_", 1, kEk4CfgParamCount);
    if (index == 0) continue;
    MIVO_LOGV(log_level_, "%s      0x%x", node->Name(), value);
    // Names count from 1 and words from 0: "cfg_param_001" lands in words[0].
    cfg_.words[index - 1] = value;
  }
  return 0;
}
