#pragma once

// The LTM command record that carries one LTM request from its producer (the socket
// parser and the server, the server's host notifications, the LTM feature's light
// observer) into the command queue of the display's LTM client; the command codes;
// the small records that travel in it; and the interface of the socket parser.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace LTM {

enum LtmCommand : uint32_t {
  kLtmCmdOn = 0,
  kLtmCmdManualOn = 1,
  kLtmCmdOff = 2,
  kLtmCmdAls = 3,
  kLtmCmdBl = 4,
  kLtmCmdUserAlpha = 5,
  kLtmCmdStatus = 6,
  kLtmCmdRoi = 7,
  kLtmCmdLutLog = 8,
  kLtmCmdVersion = 9,
  kLtmCmdLuxStartPoint = 10,
  kLtmCmdGetLuxStartPoint = 11,
  kLtmCmdConstantAls = 12,
  kLtmCmdGetConstantAls = 13,
  kLtmCmdUserMode = 14,
  kLtmCmdGetUserMode = 15,
  kLtmCmdEvtLogger = 16,
  kLtmCmdGetRuntimeResult = 17,
  kLtmCmdRuntimeParameter = 18,
  kLtmCmdGetSupportedFeatures = 19,
  kLtmCmdSetFrameRate = 20,
  kLtmCmdGetFrameRate = 21,
  kLtmCmdBlToNits = 22,
  kLtmCmdNitsToBl = 23,
  kLtmCmdSkipSaturation = 24,
  kLtmCmdUserFrameRate = 25,
  kLtmCmdGetUserFrameRate = 26,
  kLtmCmdUnsharpGainLtm = 27,
  kLtmCmdUnsharpGainDre = 28,
  kLtmCmdSatGain = 29,
  kLtmCmdSuspend = 30,
  kLtmCmdResume = 31,
  kLtmCmdHistogram = 32,
  kLtmCmdHistogramOff = 33,
  kLtmCmdGammaTransfer = 34,
  kLtmCmdHdrPresent = 35,
  kLtmCmdMax = 36,
};

// Region of interest of "Ltm:Roi".
struct LtmRoiInfo {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(LtmRoiInfo) == 16, "LtmRoiInfo is four u32");

// An override that is either off, or on with a value (0 when off).
template <typename T>
struct LtmDataPayload {
  uint32_t enable;
  T value;
};
static_assert(sizeof(LtmDataPayload<unsigned int>) == 8, "flag word, then the value");
static_assert(sizeof(LtmDataPayload<float>) == 8, "flag word, then the value");

// One command. It carries at most one argument kind: a number (is_val), a record in
// data (is_array) or a text (is_string). Copies share display, data and str; the last
// holder frees them. A default record has no display, no argument and no reply.
template <typename T>
struct LtmCommandPayload {
  T cmd{};
  std::shared_ptr<std::string> display;  // "Primary" / "Secondary"; null when none named
  bool is_val = false;
  uint64_t val = 0;
  bool is_array = false;
  std::shared_ptr<uint8_t[]> data;
  uint32_t data_size = 0;
  bool is_string = false;
  std::shared_ptr<std::string> str;  // at most 31 characters from the socket
  int32_t resp_fd = -1;              // -1: no reply

  // Places a copy of rec in data. -ENOMEM when it cannot be allocated.
  template <typename R>
  int SetRecord(const R& rec) {
    std::shared_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[sizeof(R)]);
    if (bytes == nullptr) return -ENOMEM;
    std::memcpy(bytes.get(), &rec, sizeof(R));
    data = std::move(bytes);
    data_size = sizeof(R);
    is_array = true;
    return 0;
  }

  // Copies the record out of data only when data holds exactly one R: -EINVAL for a
  // record of another size or none at all.
  template <typename R>
  int GetRecord(R* out) const {
    if (out == nullptr || !is_array || data == nullptr || data_size != sizeof(R)) return -EINVAL;
    std::memcpy(out, data.get(), sizeof(R));
    return 0;
  }
};
static_assert(sizeof(LtmCommandPayload<LtmCommand>) == 96, "the command record is 96 bytes");

// A record with a number and no reply, as the server's host notifications and the
// LTM feature's light observer post it.
inline LtmCommandPayload<LtmCommand> MakeLtmValueCommand(LtmCommand cmd, uint64_t val) {
  LtmCommandPayload<LtmCommand> record;
  record.cmd = cmd;
  record.is_val = true;
  record.val = val;
  return record;
}

// The parser of one socket protocol: 0 with out filled, or a negative errno.
template <typename T>
class MivoSocketMsgInterface {
 public:
  virtual int Parse(const char* buf, uint32_t len, T* out) = 0;
  virtual ~MivoSocketMsgInterface() = default;
};

}  // namespace LTM
