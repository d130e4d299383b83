#pragma once

// The driver-probe contract: the one road from every feature driver to the display
// hardware. Both probes (host-backed and direct DRM) speak this vocabulary through
// MivoDriverInterface<MivoDriverProbeParamsType>.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mivo_interface.h"

// Each value answers through one of the two tables only (S = SetParams, G = GetParams).
enum MivoDriverProbeParamsType : uint32_t {
  kProbeReserved0 = 0,
  kProbeReserved1 = 1,
  kProbeReserved2 = 2,
  kProbeReserved3 = 3,
  kProbeReserved4 = 4,
  kProbeGetDriverType = 5,        // G u32*
  kDisplayEkVersion = 6,          // G u32*
  kProbeGetBackLight = 7,         // G size 4, u32
  kProbeGetMaxBrightness = 8,     // G size 4, u32
  kProbeGetDisplayEventType = 9,  // G sizeof(MivoDriverEventInfo)
  kProbeReserved10 = 10,
  kProbeGetDisplayIndexType = 11,       // G size 4, u32
  kProbeSetEk4Mode = 12,                // S size 4, u32 MivoEk4Modes
  kProbeSetEk4Init = 13,                // S size 1316 block; null clears
  kProbeSetEk4Cfg = 14,                 // S size 212 block; null clears
  kProbeSetEk4Input = 15,               // S size 8, u64; null clears
  kProbeSetEk4Backlight = 16,           // S size 8, u64; null clears
  kProbeSetSvBlScale = 17,              // S size 8, u64
  kProbeSetEk4Stravicness = 18,         // S size 8, u64; null clears
  kProbeSetEk4Roi = 19,                 // S the 24-byte region itself; null clears
  kProbeSetCommit = 20,                 // S u8* commit flag
  kProbeSetDisplayPowerEvents = 21,     // S size 1, u8 enable
  kProbeGetDisplayDrmEventInfo = 22,    // G size: bytes read from data on (8 or more)
  kProbeSetDisplayBackLightEvent = 23,  // S size 1, u8
  kProbeSetDisplayEkAttBlEvent = 24,    // S size 1, u8
  kProbeSetEk4ManualStr = 25,           // S direct size 4, host-backed size 8; null clears
  kProbeSetHistogramCtrl = 26,          // S size 4, u32 MivoKivHistModes
  kProbeGetHistogramData = 27,          // G size 4, u32 blob id
  kProbeSetHistogramIrq = 28,           // S argument ignored
  kProbeUpdateLut = 29,                 // S size 1032 block; null clears
  kProbeSetBacklightScale = 30,         // S size 4, u32
  kProbeSetDisplayHistEvent = 31,       // S size 1, u8
  kProbeGetLtmVersion = 32,             // G u32*
  kProbeSetLtmInit = 33,                // S size 16 block; null clears
  kProbeSetLtmCfg = 34,                 // S size 24 block; null clears
  kProbeSetLtmNoiseThresh = 35,         // S size 4, u32
  kProbeLtmQueueBuffer = 36,            // S size 8: u32 framebuffer id, u32 host feature id
  kProbeSetLtmHistCtrl = 37,            // S size 4, u32 0/1
  kProbeSetLtmVlut = 38,                // S size 4224 block; null clears
  kProbeGetLtmBuffers = 39,             // G size 4, u32 count 1..5
  kProbeGetLtmBufferInfo = 40,          // G size 96, LtmBufferSet
  kProbeSetLtmHistEvent = 41,           // S size 1, u8
  kProbeSetLtmWbPbEvent = 42,           // S size 1, u8
  kProbeGetDisplayInfo = 43,            // G sizeof(vdx::MivoDisplayInfoPayload)
  kProbeSetLtmHistOffEvent = 44,        // S size 1, u8
  kProbeSetLtmPcc = 45,                 // S size 280 record
  kProbeParamsMax = 46,
};

// The argument of nearly every SetParams and GetParams; owned by the caller.
struct MivoProbePayload {
  uint32_t size = 0;      // bytes behind data; every handler compares it with its own
  uint32_t out_size = 0;  // set by the getters that answer through out
  void* data = nullptr;   // input, or the destination of a simple getter
  void* out = nullptr;    // set by kProbeGetHistogramData and kProbeGetDisplayDrmEventInfo
};

// The event kinds a feature asks the probe for (kProbeGetDisplayEventType).
enum MivoDriverEvent : uint32_t {
  kDrvEventPower = 0,
  kDrvEventBacklight = 1,
  kDrvEventEkAttBacklight = 2,
  kDrvEventVsync = 3,
  kDrvEventHistogram = 4,
  kDrvEventLtmHist = 5,
  kDrvEventLtmWbPb = 6,
  kDrvEventLtmHistOff = 7,
  kDrvEventMax = 8,
};

// The event kind the probes report: the descriptor is the probe's DRM descriptor.
constexpr uint32_t kDrvEventTypeDrmFd = 1;

// Argument data of kProbeGetDisplayEventType. Its stated size of 40 bytes assumes a
// 24-byte string; the probes compare the payload size with sizeof.
struct MivoDriverEventInfo {
  uint32_t event = 0;       // in: a MivoDriverEvent
  uint32_t event_type = 0;  // out: kDrvEventTypeDrmFd
  std::string sysfs_node;   // never written by the probes
  int32_t fd = -1;          // out: -1 = no descriptor for this event
};

// The driver type both probes report (kProbeGetDriverType).
constexpr uint32_t kProbeDriverTypeDrm = 2;

// Values of the Ek4 mode property.
enum MivoEk4Modes : uint32_t {
  kEk4ModeOff = 1,
  kEk4ModeAutoStrength = 2,
  kEk4ModeCalibration = 3,
  kEk4ModeManual = 4,
};

// Values of the histogram control property.
enum MivoKivHistModes : uint32_t {
  kKivHistOff = 0,
  kKivHistOn = 1,
};

// Ek versions as the probes report them (kDisplayEkVersion).
constexpr uint32_t kProbeEkVersion1 = 1;
constexpr uint32_t kProbeEkVersion2 = 2;
constexpr uint32_t kProbeEkVersionUnknown = 3;

// Byte sizes of the blocks the probes hand on by address.
constexpr uint32_t kProbeEk4InitSize = 1316;
constexpr uint32_t kProbeEk4CfgSize = 212;
constexpr uint32_t kProbeEk4RoiSize = 24;  // six u32
constexpr uint32_t kProbeEk4ManualStrSizeHost = 8;
constexpr uint32_t kProbeEk4ManualStrSizeDirect = 4;
constexpr uint32_t kProbeLutSize = 1032;
constexpr uint32_t kProbeLtmInitSize = 16;
constexpr uint32_t kProbeLtmCfgSize = 24;
constexpr uint32_t kProbeLtmVlutSize = 4224;
constexpr uint32_t kProbeLtmPccSize = 280;
constexpr uint32_t kProbeLtmQueueBufferSize = 8;
constexpr uint32_t kProbeCommitSize = 8;  // u8 flag, seven zero bytes

// LTM histogram buffers: how many a probe may allocate, and each one's size before it
// is rounded up to whole pages.
constexpr uint32_t kProbeLtmBufferMax = 5;
constexpr uint32_t kProbeLtmBufferBytes = 18111;

// The driver probe of one display and one feature.
using MivoDriverProbeIntf = MivoDriverInterface<MivoDriverProbeParamsType>;
