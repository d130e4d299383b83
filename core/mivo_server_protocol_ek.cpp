// The "ek:" group of the control protocol and the data blocks its commands carry.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mivo_server.h"
#include "mivo_server_text.h"

#define MIVO_LOG_CLASS "MivoServer"

namespace {

enum class EkArg { kNone, kNumber, kOnBlock, kText, kManualStrength, kRoi };

struct EkWord {
  const char* word;
  const char* format;  // of a number argument
  MivoMsg cmd;
  EkArg arg;
};

constexpr EkWord kEkWords[] = {
    {"ek:on", nullptr, kEkOnCmd, EkArg::kOnBlock},
    {"ek:off", nullptr, kEkOffCmd, EkArg::kNone},
    {"ek:input", "ek:input;%d", kAlsValueCmd, EkArg::kNumber},
    {"ek:calib:on", nullptr, kEkCalibOnCmd, EkArg::kNone},
    {"ek:calib:off", nullptr, kEkCalibOffCmd, EkArg::kNone},
    {"ek:af", "ek:af;%d", kEkAfCmd, EkArg::kNumber},
    {"ek:init", nullptr, kEkInitCmd, EkArg::kText},
    {"ek:config", nullptr, kEkCfgCmd, EkArg::kText},
    {"ek:stravicness", "ek:stravicness;%d", kEkSetStravicnessCmd, EkArg::kNumber},
    {"ek:query;stravicness", nullptr, kEkGetStravicnessCmd, EkArg::kNone},
    {"ek:strlim", "ek:strlim;%d", kEkSetStrengthLimitCmd, EkArg::kNumber},
    {"ek:query;strlim", nullptr, kEkGetStrengthLimitCmd, EkArg::kNone},
    {"ek:status", nullptr, kEkStatusCmd, EkArg::kNone},
    {"ek:support", nullptr, kEkSupportCmd, EkArg::kNone},
    {"ek:version", nullptr, kEkVersionCmd, EkArg::kNone},
    {"ek:updateCfg", nullptr, kEkUpdateCfgCmd, EkArg::kText},
    {"ek:query;config", nullptr, kEkQueryConfigCmd, EkArg::kNone},
    {"ek:strength", nullptr, kEkStrengthCmd, EkArg::kManualStrength},
    {"ek:refreshscreen", nullptr, kEkRefreshScreenCmd, EkArg::kNone},
    {"ek:setroi", nullptr, kEkSetRoiCmd, EkArg::kRoi},
    {"ek:althreshold", "ek:althreshold;%d", kEkSetAlsThresholdCmd, EkArg::kNumber},
    {"ek:query;althreshold", nullptr, kEkGetAlsThresholdCmd, EkArg::kNone},
};

constexpr uint32_t kEkStrengthMax = 1023;
constexpr uint32_t kEkDefaultSecondStrength = 512;
constexpr uint32_t kEkRoiMax = 65535;
constexpr int kEkRoiValues = 6;
constexpr int kEkOnValues = 3;
constexpr const char* kEkRoiFormat = "ek:setroi;%d;%d;%d;%d;%d;%d";

const EkWord* FindEkWord(const char* text) {
  for (const auto& w : kEkWords)
    if (MivoStartsWith(text, w.word)) return &w;
  return nullptr;
}

// The whole receive buffer: the message, then zero bytes up to the block size.
void AttachTextBlock(const char* text, MivoQueuePayload& payload) {
  auto* block = new std::string(kMivoEkTextBlockSize, '\0');
  memcpy(&(*block)[0], text, strnlen(text, kMivoEkTextBlockSize));
  payload.data = block;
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

int MivoServer::ParseEkManualStrCmdMessage(const char* text, int width,
                                           MivoQueuePayload& payload) {
  const int params = MivoCountChar(text, ';');
  if (params != 1 && params != 2) {
    MIVO_LOGE("Unsupported command format, parmas num is %d", params);
    return -EINVAL;
  }
  const std::string format =
      MivoWidthFormat(params == 1 ? "ek:strength;%d" : "ek:strength;%d;%d", width);
  int values[2] = {0, static_cast<int>(kEkDefaultSecondStrength)};
  const int num = sscanf(text, format.c_str(), &values[0], &values[1]);
  auto* block = new uint32_t[2]{static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1])};
  payload.data = block;
  if (num != params) {
    MIVO_LOGE("Invalid manual strength config, num is %d", num);
    MivoReleasePayloadData(payload);
    return -EINVAL;
  }
  if (block[0] > kEkStrengthMax || block[1] > kEkStrengthMax) {
    MIVO_LOGE("Invalid manual str=[%u, %u], str max value is %u", block[0], block[1],
              kEkStrengthMax);
    MivoReleasePayloadData(payload);
    return -EINVAL;
  }
  MIVO_LOGV(&MivoLog::common_debug_level, "manual str=[%d,%d]", values[0], values[1]);
  return 0;
}

int MivoServer::ParseEkRoiCmdMessage(const char* text, const char* format, int width,
                                     MivoQueuePayload& payload) {
  if (MivoCountChar(format, '%') != kEkRoiValues) {
    MIVO_LOGE("Unsupported format string: %s", format);
    return -EINVAL;
  }
  const std::string scan = MivoWidthFormat(format, width);
  int v[kEkRoiValues] = {};
  const int num = sscanf(text, scan.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  auto* roi = new uint32_t[kEkRoiValues];
  for (int i = 0; i < kEkRoiValues; ++i) roi[i] = static_cast<uint32_t>(v[i]);
  payload.data = roi;
  int ret = 0;
  if (num != kEkRoiValues) {
    MIVO_LOGE("roi params number %d not match", num);
    ret = -EINVAL;
  } else if (roi[0] > kEkRoiMax || roi[1] > kEkRoiMax || roi[2] > kEkRoiMax ||
             roi[3] > kEkRoiMax || roi[4] > kEkRoiMax || roi[5] > kEkRoiMax) {
    MIVO_LOGE("Invalid roi=[%u,%u,%u,%u,%u,%u], MaxLimit is %u", roi[0], roi[1], roi[2], roi[3],
              roi[4], roi[5], kEkRoiMax);
    ret = -EINVAL;
  } else if (roi[0] > roi[1] || roi[2] > roi[3]) {
    MIVO_LOGE("Invalid roi=[%u,%u,%u,%u]", roi[0], roi[1], roi[2], roi[3]);
    ret = -EINVAL;
  }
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
  payload.display_id = kMivoDisplayPrimary;
  int ret = 0;
  switch (w->arg) {
    case EkArg::kNone:
      break;
    case EkArg::kNumber:
      ret = ParseMessage(text, w->format, kNumberWidth, &payload.value) ? 0 : -EOPNOTSUPP;
      break;
    case EkArg::kOnBlock: {
      int v[kEkOnValues] = {};
      const std::string scan = MivoWidthFormat("ek:on;%d;%d;%d", kNumberWidth);
      sscanf(text, scan.c_str(), &v[0], &v[1], &v[2]);  // missing values stay 0
      payload.data = new uint32_t[kEkOnValues]{static_cast<uint32_t>(v[0]),
                                               static_cast<uint32_t>(v[1]),
                                               static_cast<uint32_t>(v[2])};
      break;
    }
    case EkArg::kText:
      if (w->cmd == kEkInitCmd)
        ParseEkInitMessage(text, payload);
      else
        ParseEkConfigMessage(text, payload);
      break;
    case EkArg::kManualStrength:
      ret = ParseEkManualStrCmdMessage(text, kNumberWidth, payload);
      break;
    case EkArg::kRoi:
      ret = ParseEkRoiCmdMessage(text, kEkRoiFormat, kNumberWidth, payload);
      break;
  }
  if (ret != 0) return ret;
  type = (w->cmd == kAlsValueCmd) ? kAlsCmdType
         : (w->cmd == kEkSupportCmd) ? kSupportCmdType
                                     : kEkCmdType;
  return 0;
}
