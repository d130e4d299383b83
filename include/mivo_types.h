#pragma once

// The commands, events and records that every part of the service core speaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "mivo_payload_data.h"

namespace vdx {
class MivoPropIntf;
}

// Commands 2..69 are announced on a feature ring's wake pipe; internal events
// 71..77 are queued without a wake byte.
enum MivoMsg : uint32_t {
  kMivoMsgNone = 0,
  kMivoMsgPipe = 1,
  kRiloOnCmd = 2,
  kRiloOffCmd = 3,
  kNuroOnCmd = 4,
  kNuroOffCmd = 5,
  kTezOffCmd = 6,
  kTezOnCmd = 7,
  kEkVersionCmd = 8,
  kEkOnCmd = 9,
  kEkOffCmd = 10,
  kAlsValueCmd = 11,
  kEkCalibOnCmd = 12,
  kEkCalibOffCmd = 13,
  kEkAfCmd = 14,
  kEkInitCmd = 15,
  kEkCfgCmd = 16,
  kEkCommitCmd = 17,
  kEkUpdateCfgCmd = 18,
  kEkCalibBlCmd = 19,
  kEkStatusCmd = 20,
  kEkGetStravicnessCmd = 21,
  kEkSetStravicnessCmd = 22,
  kEkGetStrengthLimitCmd = 23,
  kEkSetStrengthLimitCmd = 24,
  kEkQueryConfigCmd = 25,
  kEkStrengthCmd = 26,
  kEkRefreshScreenCmd = 27,
  kEkSetRoiCmd = 28,
  kEkSetAlsThresholdCmd = 29,
  kEkGetAlsThresholdCmd = 30,
  kRiloSetQualityCmd = 31,
  kRiloGetStatusCmd = 32,
  kRiloGetQualityCmd = 33,
  kRiloGetScaleCmd = 34,
  kRiloSupportCmd = 35,
  kNuroGetStatusCmd = 36,
  kNuroSupportCmd = 37,
  kNuroSetModeCmd = 38,
  kTezGetStrengthRangeCmd = 39,
  kTezGetStrengthCmd = 40,
  kTezSetStrengthCmd = 41,
  kTezGetStatusCmd = 42,
  kTezSupportCmd = 43,
  kEkSupportCmd = 44,
  kMivoReserved45Cmd = 45,
  kMivoReserved46Cmd = 46,
  kMivoReserved47Cmd = 47,
  kMivoReserved48Cmd = 48,
  kMivoReserved49Cmd = 49,
  kMivoReserved50Cmd = 50,
  kKivDebugCmd = 51,
  kKivDebugHistCmd = 52,
  kKivDebugLutCmd = 53,
  kAlDebugCmd = 54,
  kLtmDebugCmd = 55,
  kMivoDebugCmd = 56,
  kAlsSourceErrorEvent = 57,
  kMivoRefreshOnCmd = 58,
  kMivoRefreshOffCmd = 59,
  kMivoOnCmd = 60,
  kMivoOffCmd = 61,
  kMivoReserved62Cmd = 62,
  kMivoQueryActiveDisplayCmd = 63,
  kMivoExitCmd = 64,
  kAlsSourceDeadEvent = 65,
  kMivoQueryPanelNameCmd = 66,
  kMivoGammaTransferCmd = 67,
  kMivoUpdateFpsCmd = 68,
  kMivoHdrPresentCmd = 69,
  kNuroUnsupportedCmd = 70,
  kBackLightEvent = 71,
  kSuspendEvent = 72,
  kResumeEvent = 73,
  kHistogramEvent = 74,
  kEkVsyncEvent = 75,
  kEkBlEvent = 76,
  kEkAttBlEvent = 77,
  kMivoMsgMax = 78,
};

inline bool MivoIsCommand(uint32_t cmd) { return cmd >= kRiloOnCmd && cmd <= kMivoHdrPresentCmd; }
inline bool MivoIsInternalEvent(uint32_t cmd) {
  return cmd >= kBackLightEvent && cmd <= kEkAttBlEvent;
}

// The server's routing class of a parsed client command.
enum MivoCmdType : uint32_t {
  kMivoCmdTypeNone = 0,
  kRiloCmdType = 1,
  kNuroCmdType = 2,
  kTezCmdType = 3,
  kEkCmdType = 4,
  kAlsCmdType = 5,
  kSupportCmdType = 6,
  kDebugCmdType = 7,
  kRefreshCmdType = 8,
  kMivoCtrlCmdType = 9,
  kLtmCmdType = 10,
  kQueryCmdType = 11,
};

enum MivoDisplayType : uint32_t {
  kMivoDisplayPrimary = 0,
  kMivoDisplayHostType1 = 1,
  kMivoDisplayHostType2 = 2,
  kMivoDisplaySecondary = 3,
  kMivoDisplayMax = 4,
};

// Copied whole, as raw bytes, through the server's wake pipe and every feature ring.
struct MivoQueuePayload {
  uint32_t cmd;
  int32_t reply_fd;
  uint32_t value;
  uint32_t display_id;
  MivoPayloadData data;
};
static_assert(sizeof(MivoQueuePayload) == 24, "MivoQueuePayload crosses pipes as 24 bytes");
static_assert(std::is_trivially_copyable<MivoQueuePayload>::value,
              "MivoQueuePayload crosses pipes as raw bytes");
static_assert(offsetof(MivoQueuePayload, cmd) == 0, "cmd comes first");
static_assert(offsetof(MivoQueuePayload, reply_fd) == 4, "reply_fd at 4");
static_assert(offsetof(MivoQueuePayload, value) == 8, "value at 8");
static_assert(offsetof(MivoQueuePayload, display_id) == 12, "display_id at 12");
static_assert(offsetof(MivoQueuePayload, data) == 16, "data at 16");

// A payload that the service makes for itself: zero-filled, no reply descriptor.
inline MivoQueuePayload MivoMakePayload(uint32_t cmd, uint32_t value = 0,
                                        uint32_t display = kMivoDisplayPrimary) {
  MivoQueuePayload p{};
  p.cmd = cmd;
  p.reply_fd = -1;
  p.value = value;
  p.display_id = display;
  return p;
}

// Size of the text block that "ek:init", "ek:config" and "ek:updateCfg" carry.
constexpr size_t kMivoEkTextBlockSize = 4096;

// Frees the data block a payload carries as its kind says (see MivoPayloadData),
// whatever the command, and clears it.
void MivoReleasePayloadData(MivoQueuePayload& payload);
// What a receiver does with a command it is done with: frees its block and closes
// its own reply descriptor.
void MivoReleasePayload(MivoQueuePayload& payload);

struct DisplayInfo {
  MivoDisplayType display_type = kMivoDisplayMax;
  uint32_t host_value0 = 0;  // host display record, offset 12
  vdx::MivoPropIntf* intf = nullptr;
  std::string panel_name;
  uint32_t host_value1 = 0;  // host display record, offset 44
};

template <typename T>
class MivoNotifyInterface;

struct MivoInitFeature {
  uint32_t display_type = kMivoDisplayMax;
  MivoNotifyInterface<struct MivoQueuePayload>* notify = nullptr;
  std::string panel_name;
};

// What an event poll reports to its context's Notify.
enum MivoEventRespType : uint32_t {
  kEventRespQueue = 0,
  kEventRespSuspend = 1,
  kEventRespResume = 2,
  kEventRespHistogram = 3,
  kEventRespBackLight = 4,
  kEventRespVsync = 5,
  kEventRespAttBackLight = 7,
  kEventRespWbPb = 8,
  kEventRespHistOff = 9,
};

struct MivoEventRespPayload {
  MivoEventRespType type;
  void* data;
};

// The feature on whose behalf a driver probe is asked for.
enum MivoFeature : uint32_t {
  kMivoFeatureKiv = 1,
  kMivoFeatureEk = 2,
  kMivoFeatureLtm = 3,
};
