#pragma once

// The simulated display driver: the libdrm functions the driver probes call, linked
// into test binaries and the reference host in place of the real libdrm, over a
// panel model of connectors, encoders, CRTCs, properties and blobs.
//
// Descriptors are real: drmOpen and drmOpenControl hand out one end of a socketpair,
// so a test (or the reference host) writes private DRM events into the other end and
// poll on the probe's descriptor sees them. Every call is checked for the right
// descriptor (control node: resources, objects, properties; primary node: blobs and
// ioctls); property sets and ioctls are recorded; libdrm objects not freed and
// descriptors not closed are counted; any call can be made to fail.
//
// Until Install is called the default panel is in place. Typical use:
//   simdrm::Install(simdrm::DefaultPanel(&ids));     // or simdrm::Reset()
//   ... run the probe ...
//   EXPECT_EQ(simdrm::LiveObjects(), 0u);
//   simdrm::SendEvent(ids.crtc, kDrmEventHistogram, &blob_id, 4);

#include <xf86drmMode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mivo_driver_probe_drm.h"
#include "sim_drm_ltm.h"

namespace simdrm {

// The libdrm calls the simulated driver answers, for failure injection and counts.
enum class Call {
  kOpen,
  kOpenControl,
  kGetResources,
  kGetConnector,
  kGetEncoder,
  kGetCrtc,
  kGetObjectProperties,
  kGetProperty,
  kSetProperty,
  kGetPropertyBlob,
  kIoctl,
  kCount,
};

struct EnumEntry {
  std::string name;
  uint64_t value;
};

struct Property {
  uint32_t id = 0;
  std::string name;
  uint32_t flags = DRM_MODE_PROP_RANGE;
  std::vector<EnumEntry> enums;
  // Non-zero: a value is the address of a block of this many bytes, which every
  // recorded set of a non-zero value copies (as the driver would copy it in).
  uint32_t block_size = 0;
};

struct PropValue {
  uint32_t prop_id;
  uint64_t value;
};

struct Connector {
  uint32_t id = 0;
  uint32_t type = 0;
  drmModeConnection connection = DRM_MODE_DISCONNECTED;
  int modes = 0;
  std::vector<uint32_t> encoders;
  std::vector<PropValue> props;
};

struct Encoder {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t possible_crtcs = 0;  // bit i = CRTC at index i of the resources
};

struct Crtc {
  uint32_t id = 0;
  bool gettable = true;  // false: listed in the resources, but drmModeGetCrtc fails
  std::vector<PropValue> props;
};

// A panel to install. Objects and properties share one id space, counted from
// first_id in the order they are added (resources list them in that order too).
class Panel {
 public:
  explicit Panel(uint32_t first_id = 1) : next_id_(first_id) {}

  uint32_t AddCrtc(bool gettable = true);
  uint32_t AddEncoder(uint32_t type, uint32_t possible_crtcs);
  uint32_t AddConnector(uint32_t type, drmModeConnection connection, int modes,
                        std::vector<uint32_t> encoders);
  // A range property of a CRTC or connector (0 when the object does not exist).
  uint32_t AddProperty(uint32_t object_id, const std::string& name, uint32_t block_size = 0);
  uint32_t AddEnumProperty(uint32_t object_id, const std::string& name,
                           std::vector<EnumEntry> enums);
  void SetBlob(uint32_t blob_id, std::vector<uint8_t> bytes);

  std::string driver_name = kDisplayDriverName;
  std::vector<Connector> connectors;
  std::vector<Encoder> encoders;
  std::vector<Crtc> crtcs;
  std::vector<Property> properties;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blobs;

 private:
  std::vector<PropValue>* PropsOf(uint32_t object_id);

  uint32_t next_id_;
};

// Ids of the default panel's objects.
struct DefaultIds {
  uint32_t crtc;
  uint32_t encoder;
  uint32_t connector;
};

// Enum values of the default panel, chosen apart from the mode numbers.
constexpr uint64_t kDefaultEk4EnumBase = 0x40;  // "off" .. "manual_mode": 0x40 .. 0x43
constexpr uint64_t kDefaultHistOffValue = 0x51;
constexpr uint64_t kDefaultHistOnValue = 0x50;

// One connected DSI connector with modes, its DSI encoder and one CRTC carrying every
// display-engine property (Ek version digit 4), the connector carrying "sv_bl_scale"
// and "bl_scale". Block-valued properties copy their block sizes.
Panel DefaultPanel(DefaultIds* ids = nullptr, uint32_t first_id = 1);

// Replaces the panel and forgets records and pending failures. Descriptors and
// objects already handed out stay valid and keep being counted; later calls on
// them see the new panel.
void Install(const Panel& panel);
// Install(DefaultPanel()).
void Reset();
// A blob of the installed panel (drmModeGetPropertyBlob), added or replaced.
void SetBlob(uint32_t blob_id, std::vector<uint8_t> bytes);

// The call after `skip` further calls of this kind fails with error (a positive errno)
// `times` times in a row: pointer calls give null with errno set, drmOpen and
// drmIoctl give -1 with errno set, the others give -error.
void FailCall(Call call, int error, int skip = 0, int times = 1);
// As FailCall, counting and failing only calls on one of these primary-node
// descriptors or on the control node opened right after one of them (a probe opens
// the two together): the calls of one display.
void FailCallOn(Call call, std::vector<int> fds, int error, int skip = 0, int times = 1);

struct PropertySet {
  int fd;
  uint32_t object_id;
  uint32_t object_type;
  uint32_t prop_id;
  std::string name;  // empty for an unknown property id
  uint64_t value;
  std::vector<uint8_t> block;  // copy of the block the value points to
  int result;
};

struct IoctlCall {
  int fd;
  unsigned long request;
  std::vector<uint8_t> arg;  // the request's bytes at call time
  int result;
};

// Each kind of record keeps its newest kRecordsKept entries; the counts below and
// CallCount go on over a whole run.
constexpr size_t kRecordsKept = 1024;

std::vector<PropertySet> PropertySets();
std::vector<IoctlCall> Ioctls();
// Calls on a wrong, unknown or closed descriptor, frees of unknown pointers.
std::vector<std::string> Misuses();
// Misuses since the last Install or ClearRecords, also those no longer kept.
size_t MisuseCount();
size_t CallCount(Call call);
void ClearRecords();
// Quiet (for benchmarks and long runs): property sets, ioctls and LTM writes and
// returns are counted but neither kept nor described, and a call's descriptor is
// checked by number and kind against those handed out (its identity once, when it was
// opened; OpenDescriptors and drmClose still check it), so the driver costs a frame no
// more than its checks. Misuses are kept either way. Install does not change it.
void SetQuiet(bool quiet);

// libdrm objects handed out and not freed.
size_t LiveObjects();
// Descriptors handed out that are still open (however they were closed).
size_t OpenDescriptors();
// Current value of a property of an object, 0 when it has none.
uint64_t PropertyValue(uint32_t object_id, const std::string& name);

// Primary-node descriptors still open, in the order they were handed out.
std::vector<int> PrimaryDescriptors();
bool IsRegistered(int fd, uint32_t object_id, uint32_t event);
// The driver's end of a descriptor goes away, as when the device is gone: poll on it
// reports POLLHUP with POLLIN and every read gives 0 bytes. 0 or -errno.
int HangUp(int fd);
// Writes raw bytes as one read's worth into a primary descriptor; 0 or -errno.
int WriteEvent(int fd, const void* bytes, size_t size);
// Writes one private event {type, length, request, data}; 0 or -errno.
int WriteDrmEvent(int fd, uint32_t type, const DrmEventRequest& request, const void* data,
                  size_t size);
// Writes one vertical-blank event (DRM_EVENT_VBLANK, 32 bytes) as the kernel sends it
// after a vblank request; 0 or -errno.
int WriteVblankEvent(int fd, uint32_t sequence = 0);
// Writes the event to every primary descriptor that registered it for object_id
// through the event ioctl; returns how many got it.
int SendEvent(uint32_t object_id, uint32_t event, const void* data, size_t size);

}  // namespace simdrm
