#pragma once

// What the service fixes of the kernel display driver: its name and control node, the
// objects it works on, the display-engine property and enum names, the private DRM
// events with their registration record and ioctls, and the sysfs backlight files.
// The driver probes, the event polls and the simulated display driver share it.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr char kDisplayDriverName[] = "kvr_drm";
constexpr int kDisplayDriverControlMinor = 64;

// DRM object types as the driver and the host name them.
constexpr uint32_t kDrmObjectCrtc = 0xCCCCCCCCu;
constexpr uint32_t kDrmObjectConnector = 0xC0C0C0C0u;

// The panel: the first connected DSI connector with modes, its DSI encoder.
constexpr uint32_t kDrmConnectorTypeDsi = 16;
constexpr uint32_t kDrmEncoderTypeDsi = 6;
constexpr uint32_t kDrmConnectorConnected = 1;

// Private DRM events of the display driver.
enum MivoDrmEventCode : uint32_t {
  kDrmEventHistogram = 0x80000000u,    // CRTC; data u32 histogram blob id
  kDrmEventEkBacklight = 0x80000001u,  // CRTC; Ek attenuated-backlight data
  kDrmEventPower = 0x80000002u,        // CRTC; data u32, non-zero = panel on
  kDrmEventBacklight = 0x80000003u,    // connector; data u32 backlight level
  kDrmEventLtmHist = 0x80000008u,      // CRTC; LTM histogram data
  kDrmEventLtmWbPb = 0x80000009u,      // CRTC
  kDrmEventLtmOff = 0x8000000Au,       // CRTC
};

// The standard vertical-blank event (DRM_EVENT_VBLANK): header, user data, time,
// sequence and CRTC, no request copy.
constexpr uint32_t kDrmEventVblank = 1;
constexpr uint32_t kDrmEventVblankSize = 32;

// Registration of one private event on one object for the DRM descriptor it is sent on.
struct DrmEventRequest {
  uint32_t object_id;
  uint32_t object_type;
  uint32_t event;
  uint32_t reserved0;
  uint64_t client_context;
  uint32_t index;
  uint32_t reserved1;
};
static_assert(sizeof(DrmEventRequest) == 32, "DrmEventRequest is 32 bytes");

constexpr unsigned long kDrmIoctlRegisterEvent = 0x40206481ul;
constexpr unsigned long kDrmIoctlDeregisterEvent = 0x40206482ul;

// A private event as read from the DRM descriptor: the standard event header
// {u32 type, u32 length of the whole event}, the copy of the request, the data.
constexpr size_t kDrmEventHeaderSize = 8;
constexpr size_t kDrmEventDataOffset = kDrmEventHeaderSize + sizeof(DrmEventRequest);

// Length of the event at the start of `avail` bytes read from a DRM descriptor, or
// -EINVAL when the bytes cannot hold its header or its length is below the header or
// past the bytes read. A walk over a read buffer stops at the first -EINVAL.
inline long MivoDrmEventLength(const void* bytes, size_t avail) {
  if (bytes == nullptr || avail < kDrmEventHeaderSize) return -EINVAL;
  uint32_t length = 0;
  memcpy(&length, static_cast<const uint8_t*>(bytes) + 4, sizeof(length));
  if (length < kDrmEventHeaderSize || length > avail) return -EINVAL;
  return static_cast<long>(length);
}

// CRTC properties of the display engine.
constexpr char kPropEk4Mode[] = "ZOR_KOPL_EK_V4_MODE";
constexpr char kPropEk4Init[] = "ZOR_KOPL_EK_V4_INIT";
constexpr char kPropEk4Cfg[] = "ZOR_KOPL_EK_V4_CFG";
constexpr char kPropEk4Input[] = "ZOR_KOPL_EK_V4_INPUT";
constexpr char kPropEk4Backlight[] = "ZOR_KOPL_EK_V4_BACKLIGHT";
constexpr char kPropEk4Stravicness[] = "ZOR_KOPL_EK_V4_STRAVICNESS";
constexpr char kPropEk4Strength[] = "ZOR_KOPL_EK_V4_STRENGTH";
constexpr char kPropHistCtrl[] = "ZOR_KOPL_HIST_CTRL_V1";
constexpr char kPropHistIrq[] = "ZOR_KOPL_HIST_IRQ_V1";
constexpr char kPropVlut[] = "ZOR_KOPL_VLUT_V1";
// Followed by the Ek version digit in the name of one CRTC property.
constexpr char kPropEkVersionPrefix[] = "ZOR_KOPL_EK_V";
// Connector properties.
constexpr char kPropSvBlScale[] = "sv_bl_scale";
constexpr char kPropBlScale[] = "bl_scale";

// Enum names of the Ek4 mode property, for MivoEk4Modes 1 to 4.
constexpr char kEnumEk4Off[] = "off";
constexpr char kEnumEk4AutoStrength[] = "auto_strength_mode";
constexpr char kEnumEk4Calibration[] = "calibration_mode";
constexpr char kEnumEk4Manual[] = "manual_mode";
// Enum names of the histogram control property, for MivoKivHistModes 0 and 1.
constexpr char kEnumHistOff[] = "hist_off";
constexpr char kEnumHistOn[] = "hist_on";

// Bytes of a histogram blob that the service uses.
constexpr size_t kDrmHistogramBlobSize = 1032;

// The panel's sysfs backlight: the directory (the host-backed probe takes it from the
// host) and the two files in it.
constexpr char kBacklightBasePath[] = "/sys/class/backlight/panel0-backlight/";
constexpr char kBacklightBrightness[] = "brightness";
constexpr char kBacklightMaxBrightness[] = "max_brightness";
