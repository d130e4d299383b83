// The "ek:" group of the control protocol and the data blocks its commands carry.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mivo_server.h"
#include "mivo_server_text.h"

// Parses the "ek:" commands by table: ParseEkMessage finds the first matching word, stores its
// command and runs the entry's argument function, which fills either payload.value or a heap block
// in payload.data. The type is written only once that function has succeeded. Strength and region
// blocks are range-checked after they are attached, so their failure paths release them again
// through MivoReleasePayloadData.
#define MIVO_LOG_CLASS "MivoServer"

namespace {

// Declared ahead because EkArgParse takes an EkWord while EkWord holds an EkArgParse.
struct EkWord;
// Scans a command's argument into the payload: 0, or the failure the command answers.
using EkArgParse = int (*)(const char* text, const EkWord& w, MivoQueuePayload& payload);

// One table row. The format is null unless parse is NumberArg, the only argument function that
// reads it.
struct EkWord {
  const char* word;
  const char* format;  // of a number argument
  MivoMsg cmd;
  MivoCmdType type;
  EkArgParse parse;
};

constexpr uint32_t kEkStrengthMax = 1023;
// Stands in for the second strength when a command gives only one.
constexpr uint32_t kEkDefaultSecondStrength = 512;
constexpr uint32_t kEkRoiMax = 65535;
constexpr int kEkRoiValues = 6;
constexpr int kEkOnValues = 3;
constexpr const char* kEkRoiFormat = "ek:setroi;%d;%d;%d;%d;%d;%d";

// The whole receive buffer: the message, then zero bytes up to the block size.
void AttachTextBlock(const char* text, MivoQueuePayload& payload) {
  // The block has the full size however short the text is, and strnlen keeps a longer text from
  // running past it. The payload takes the pointer over from here.
  auto* block = new std::string(kMivoEkTextBlockSize, '\0');
  memcpy(&(*block)[0], text, strnlen(text, kMivoEkTextBlockSize));
  payload.data = block;
}

// Leaves the payload as it is and ignores whatever follows the command word.
int NoArg(const char*, const EkWord&, MivoQueuePayload&) { return 0; }

int NumberArg(const char* text, const EkWord& w, MivoQueuePayload& payload) {
  return MivoServer::ParseMessage(text, w.format, MivoServer::kNumberWidth, &payload.value)
             ? 0
             : -EOPNOTSUPP;
}

int OnBlockArg(const char* text, const EkWord&, MivoQueuePayload& payload) {
  int v[kEkOnValues] = {};
  const std::string scan = MivoWidthFormat("ek:on;%d;%d;%d", MivoServer::kNumberWidth);
  // The scan stops at the first part that does not fit: "ek:on;5" gives 5, 0, 0 and plain "ek:on"
  // gives three zeros. Neither is a failure, so the count is not looked at.
  sscanf(text, scan.c_str(), &v[0], &v[1], &v[2]);  // missing values stay 0
  payload.data = new uint32_t[kEkOnValues]{static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                                           static_cast<uint32_t>(v[2])};
  return 0;
}

int InitTextArg(const char* text, const EkWord&, MivoQueuePayload& payload) {
  MivoServer::ParseEkInitMessage(text, payload);
  return 0;
}

int ConfigTextArg(const char* text, const EkWord&, MivoQueuePayload& payload) {
  MivoServer::ParseEkConfigMessage(text, payload);
  return 0;
}

int ManualStrengthArg(const char* text, const EkWord&, MivoQueuePayload& payload) {
  return MivoServer::ParseEkManualStrCmdMessage(text, MivoServer::kNumberWidth, payload);
}

int RoiArg(const char* text, const EkWord&, MivoQueuePayload& payload) {
  return MivoServer::ParseEkRoiCmdMessage(text, kEkRoiFormat, MivoServer::kNumberWidth, payload);
}

// The first word the text starts with wins.
constexpr EkWord kEkWords[] = {
    {"ek:on", nullptr, kEkOnCmd, kEkCmdType, OnBlockArg},
    {"ek:off", nullptr, kEkOffCmd, kEkCmdType, NoArg},
    {"ek:input", "ek:input;%d", kAlsValueCmd, kAlsCmdType, NumberArg},
    {"ek:calib:on", nullptr, kEkCalibOnCmd, kEkCmdType, NoArg},
    {"ek:calib:off", nullptr, kEkCalibOffCmd, kEkCmdType, NoArg},
    {"ek:af", "ek:af;%d", kEkAfCmd, kEkCmdType, NumberArg},
    {"ek:init", nullptr, kEkInitCmd, kEkCmdType, InitTextArg},
    {"ek:config", nullptr, kEkCfgCmd, kEkCmdType, ConfigTextArg},
    {"ek:stravicness", "ek:stravicness;%d", kEkSetStravicnessCmd, kEkCmdType, NumberArg},
    {"ek:query;stravicness", nullptr, kEkGetStravicnessCmd, kEkCmdType, NoArg},
    {"ek:strlim", "ek:strlim;%d", kEkSetStrengthLimitCmd, kEkCmdType, NumberArg},
    {"ek:query;strlim", nullptr, kEkGetStrengthLimitCmd, kEkCmdType, NoArg},
    {"ek:status", nullptr, kEkStatusCmd, kEkCmdType, NoArg},
    {"ek:support", nullptr, kEkSupportCmd, kSupportCmdType, NoArg},
    {"ek:version", nullptr, kEkVersionCmd, kEkCmdType, NoArg},
    {"ek:updateCfg", nullptr, kEkUpdateCfgCmd, kEkCmdType, ConfigTextArg},
    {"ek:query;config", nullptr, kEkQueryConfigCmd, kEkCmdType, NoArg},
    {"ek:strength", nullptr, kEkStrengthCmd, kEkCmdType, ManualStrengthArg},
    {"ek:refreshscreen", nullptr, kEkRefreshScreenCmd, kEkCmdType, NoArg},
    {"ek:setroi", nullptr, kEkSetRoiCmd, kEkCmdType, RoiArg},
    {"ek:althreshold", "ek:althreshold;%d", kEkSetAlsThresholdCmd, kEkCmdType, NumberArg},
    {"ek:query;althreshold", nullptr, kEkGetAlsThresholdCmd, kEkCmdType, NoArg},
};

// Prefix comparison in table order, as in MivoFindWord, so a new word that begins like an existing
// longer one belongs after it.
const EkWord* FindEkWord(const char* text) {
  for (const auto& w : kEkWords)
    if (MivoStartsWith(text, w.word)) return &w;
  return nullptr;
}

}  // namespace

int MivoServer::ParseEkInitMessage(const char* text, MivoQueuePayload& payload) {
  AttachTextBlock(text, payload);
  return 0;
}

int MivoServer::ParseEkConfigMessage(const char* text, MivoQueuePayload& payload) {
  AttachTextBlock(text, payload);
  return 0;
}

int MivoServer::ParseEkManualStrCmdMessage(const char* text, int width, MivoQueuePayload& payload) {
  // The number of semicolons tells how many values to expect: one for "ek:strength;300", two for
  // "ek:strength;300;400". Other counts are refused before anything is allocated.
  const int params = MivoCountChar(text, ';');
  if (params != 1 && params != 2) {
    MIVO_LOGE("Unsupported command format, parmas num is %d", params);
    return -EINVAL;
  }
  const std::string format =
      MivoWidthFormat(params == 1 ? "ek:strength;%d" : "ek:strength;%d;%d", width);
  int values[2] = {0, static_cast<int>(kEkDefaultSecondStrength)};
  // Both addresses are passed even when the format has one conversion; sscanf ignores the surplus
  // argument, and values[1] keeps its default. "ek:strength;300" thus gives 300 and 512.
  const int num = sscanf(text, format.c_str(), &values[0], &values[1]);
  auto* block = new uint32_t[2]{static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1])};
  payload.data = block;
  // Catches a semicolon without a number behind it, as in "ek:strength;300;", where two values are
  // expected and one is read.
  if (num != params) {
    MIVO_LOGE("Invalid manual strength config, num is %d", num);
    MivoReleasePayloadData(payload);
    return -EINVAL;
  }
  // The comparison is unsigned, so it refuses negative input too: -1 has become 4294967295, far
  // above 1023.
  if (block[0] > kEkStrengthMax || block[1] > kEkStrengthMax) {
    MIVO_LOGE("Invalid manual str=[%u, %u], str max value is %u", block[0], block[1],
              kEkStrengthMax);
    // The block is already attached to the payload, so every failure from here on has to release
    // it.
    MivoReleasePayloadData(payload);
    return -EINVAL;
  }
  MIVO_LOGV(&MivoLog::common_debug_level, "manual str=[%d,%d]", values[0], values[1]);
  return 0;
}

int MivoServer::ParseEkRoiCmdMessage(const char* text, const char* format, int width,
                                     MivoQueuePayload& payload) {
  // The sscanf call below passes exactly six addresses; a format with more conversions would write
  // through missing arguments.
  if (MivoCountChar(format, '%') != kEkRoiValues) {
    MIVO_LOGE("Unsupported format string: %s", format);
    return -EINVAL;
  }
  const std::string scan = MivoWidthFormat(format, width);
  int v[kEkRoiValues] = {};
  const int num = sscanf(text, scan.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  auto* roi = new uint32_t[kEkRoiValues];
  // Negative numbers turn into very large unsigned ones, so the single upper limit below rejects
  // them as well.
  for (int i = 0; i < kEkRoiValues; ++i) roi[i] = static_cast<uint32_t>(v[i]);
  payload.data = roi;
  int ret = 0;
  // The count is tested first, since values that were not read are still 0 and would pass the
  // range test.
  if (num != kEkRoiValues) {
    MIVO_LOGE("roi params number %d not match", num);
    ret = -EINVAL;
  } else if (roi[0] > kEkRoiMax || roi[1] > kEkRoiMax || roi[2] > kEkRoiMax || roi[3] > kEkRoiMax ||
             roi[4] > kEkRoiMax || roi[5] > kEkRoiMax) {
    MIVO_LOGE("Invalid roi=[%u,%u,%u,%u,%u,%u], MaxLimit is %u", roi[0], roi[1], roi[2], roi[3],
              roi[4], roi[5], kEkRoiMax);
    ret = -EINVAL;
  } else if (roi[0] > roi[1] || roi[2] > roi[3]) {
    MIVO_LOGE("Invalid roi=[%u,%u,%u,%u]", roi[0], roi[1], roi[2], roi[3]);
    ret = -EINVAL;
  }
  // One release point for the three refusals above; on success the block stays with the payload.
  if (ret != 0) MivoReleasePayloadData(payload);
  return ret;
}

int MivoServer::ParseEkMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type) {
  const EkWord* w = FindEkWord(text);
  if (w == nullptr) {
    MIVO_LOGE("unsupported EK command %s", text);
    return -EOPNOTSUPP;
  }
  payload.cmd = w->cmd;
  // The "ek:" words take no display word, so the primary display is set for the whole group.
  payload.display_id = kMivoDisplayPrimary;
  int ret = w->parse(text, *w, payload);
  if (ret != 0) return ret;
  type = w->type;
  return 0;
}
