// The libdrm functions of the simulated display driver. Each takes the state's lock,
// checks its descriptor, may fail on request, and answers from the installed panel.

#include <sys/ioctl.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim_drm_state.h"

using simdrm::Call;
using simdrm::Held;
using simdrm::NodeKind;
using simdrm::SimState;

namespace {

// Owns the libdrm struct handed to the caller together with the vectors its pointers refer to, so
// one free releases everything. The Call passed to Held records which getter made it;
// drmModeFreeResources names the same kind. The structs below follow the same pattern.
struct ResHeld : Held {
  ResHeld() : Held(Call::kGetResources) {}
  drmModeRes res{};
  std::vector<uint32_t> crtcs, connectors, encoders;
};

// props and values run in parallel: values[i] is the value of the property with id props[i].
struct ConnectorHeld : Held {
  ConnectorHeld() : Held(Call::kGetConnector) {}
  drmModeConnector conn{};
  std::vector<drmModeModeInfo> modes;
  std::vector<uint32_t> props;
  std::vector<uint64_t> values;
  std::vector<uint32_t> encoders;
};

// The encoder struct has no pointers, so no backing vectors are needed.
struct EncoderHeld : Held {
  EncoderHeld() : Held(Call::kGetEncoder) {}
  drmModeEncoder enc{};
};

struct CrtcHeld : Held {
  CrtcHeld() : Held(Call::kGetCrtc) {}
  drmModeCrtc crtc{};
};

// ids and values are parallel lists, like those of a connector.
struct ObjectPropsHeld : Held {
  ObjectPropsHeld() : Held(Call::kGetObjectProperties) {}
  drmModeObjectProperties props{};
  std::vector<uint32_t> ids;
  std::vector<uint64_t> values;
};

// An enum property fills both vectors; a range property fills only values, with its two limits.
struct PropertyHeld : Held {
  PropertyHeld() : Held(Call::kGetProperty) {}
  drmModePropertyRes prop{};
  std::vector<uint64_t> values;
  std::vector<drm_mode_property_enum> enums;
};

// Holds its own copy of the bytes, so a later SetBlob does not change a blob the caller has not
// freed yet.
struct BlobHeld : Held {
  BlobHeld() : Held(Call::kGetPropertyBlob) {}
  drmModePropertyBlobRes blob{};
  std::vector<uint8_t> data;
};

// A name in a fixed libdrm field: up to its length, without a terminator when full.
template <size_t N>
void CopyName(char (&field)[N], const std::string& name) {
  // Clearing first pads a short name with zeros. In a 32-byte field a 40-character name loses its
  // last 8 characters, and a 32-character one fills the field with no zero at the end.
  memset(field, 0, N);
  memcpy(field, name.data(), std::min(N, name.size()));
}

// EventIoctl answers EINVAL for an event not listed here, so a new event has to be added before a
// probe can register it.
bool KnownEvent(uint32_t event) {
  switch (event) {
    case kDrmEventHistogram:
    case kDrmEventEkBacklight:
    case kDrmEventPower:
    case kDrmEventBacklight:
    case kDrmEventLtmHist:
    case kDrmEventLtmWbPb:
    case kDrmEventLtmOff:
      return true;
    default:
      return false;
  }
}

// 0 or the errno of the driver's answer to an event (de)registration.
int EventIoctl(SimState& s, int fd, unsigned long request, const void* arg) {
  if (arg == nullptr) return EFAULT;
  DrmEventRequest req;
  // Copied into a local so that the caller's argument need not be aligned for the struct.
  memcpy(&req, arg, sizeof(req));
  // Type and id have to agree: a connector's id sent with the CRTC type is refused with EINVAL.
  bool crtc = req.object_type == kDrmObjectCrtc && s.FindCrtc(req.object_id) != nullptr;
  bool conn = req.object_type == kDrmObjectConnector && s.FindConnector(req.object_id) != nullptr;
  if ((!crtc && !conn) || !KnownEvent(req.event)) return EINVAL;
  // The descriptor is part of the key, so each descriptor registers for itself and SendEvent can
  // find the ones to write to. Deregistering a key that is not there still answers 0.
  auto key = std::make_tuple(fd, req.object_id, req.event);
  if (request == kDrmIoctlRegisterEvent)
    s.registrations.insert(key);
  else
    s.registrations.erase(key);
  return 0;
}

// Enters a call that answers a pointer: false, with errno set, when it must fail.
bool Begin(SimState& s, Call call, const char* name, int fd, NodeKind want) {
  // Enter reports its errno through a variable; the getters that return pointers can only signal
  // it as null plus errno, so the translation is done once here. The caller must hold the mutex.
  int error = 0;
  if (s.Enter(call, name, fd, want, &error)) return true;
  errno = error;
  return false;
}

// Shared body of the drmModeFree functions. ptr must be the address the matching getter returned,
// because that address is the key the object was stored under.
void FreeHeld(const void* ptr, Call kind, const char* name) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Free(ptr, kind, name);
}

// Checks a property set against the panel the way the driver would, and applies it.
int ApplySet(SimState& s, const simdrm::Property* p, simdrm::PropertySet& record) {
  // An unknown property, an unknown object and a property the object does not carry all end in
  // EINVAL, with the panel unchanged.
  std::vector<simdrm::PropValue>* props = s.PropsOf(record.object_id, record.object_type);
  if (p == nullptr || props == nullptr) return EINVAL;
  auto pv = std::find_if(props->begin(), props->end(),
                         [&](const simdrm::PropValue& v) { return v.prop_id == p->id; });
  if (pv == props->end()) return EINVAL;
  uint64_t value = record.value;
  bool listed = std::any_of(p->enums.begin(), p->enums.end(),
                            [value](const simdrm::EnumEntry& e) { return e.value == value; });
  // A property with an enum list takes only listed values: one listing 0x50 and 0x51 accepts 0x50
  // and refuses 1. A range property has an empty list and skips this check.
  if (!p->enums.empty() && !listed) return EINVAL;
  // For a block property a non-zero value is an address in this process, with block_size readable
  // bytes behind it. Zero means no block and is not dereferenced. The copy is made during the
  // call, so the caller may reuse its memory afterwards.
  if (p->block_size != 0 && value != 0 && !s.quiet) {
    const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(value));
    record.block.assign(block, block + p->block_size);
  }
  // Stored only after the checks have passed, so later reads through PropertyValue or the getters
  // see accepted values only.
  pv->value = value;
  return 0;
}

// As the kernel answers it: the blob's bytes are copied only when the caller's length
// is the blob's; the length is answered either way. Counted and failed like
// drmModeGetPropertyBlob, which reads the same blobs; not an ioctl record.
int GetBlobIoctl(SimState& s, int fd, drm_mode_get_blob* request) {
  // Enter comes before the null check, so a call with a null request is still counted and can
  // still be made to fail.
  int error = 0;
  if (!s.Enter(Call::kGetPropertyBlob, "drmIoctl(DRM_IOCTL_MODE_GETPROPBLOB)", fd,
               NodeKind::kPrimary, &error))
    return error;
  if (request == nullptr) return EFAULT;
  const std::vector<uint8_t>* bytes = s.FindBlob(request->blob_id);
  if (bytes == nullptr) return ENOENT;
  // Callers usually ask twice. For a 16-byte blob, length 0 copies nothing and answers 16; a
  // second call with length 16 gets the bytes. A length of 8 also copies nothing and answers 16,
  // so no buffer is overrun. An empty blob skips this block, so a null data pointer is no fault
  // there.
  if (request->length == bytes->size() && !bytes->empty()) {
    if (request->data == 0) return EFAULT;
    memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(request->data)), bytes->data(),
           bytes->size());
  }
  request->length = static_cast<uint32_t>(bytes->size());
  return 0;
}

drmModeModeInfo PanelMode() {
  // One fixed mode serves all connectors and CRTCs; the fields not set here, such as the pixel
  // clock, stay zero.
  drmModeModeInfo mode{};
  mode.hdisplay = 1080;
  mode.vdisplay = 2400;
  mode.vrefresh = 60;
  snprintf(mode.name, sizeof(mode.name), "1080x2400");
  return mode;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

int drmOpen(const char* name, const char*) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  int error = 0;
  // No descriptor exists yet, hence -1 and kAny. The call is entered before the name is looked at,
  // so an open with the wrong name is counted too.
  if (!s.Enter(Call::kOpen, "drmOpen", -1, NodeKind::kAny, &error)) {
    errno = error;
    return -1;
  }
  // The null test has to come first, as comparing a std::string with a null pointer is undefined.
  if (name == nullptr || s.panel.driver_name != name) {
    errno = ENODEV;
    return -1;
  }
  int fd = s.OpenNode(false);
  // OpenNode answers a negative errno on failure, which becomes -1 with errno set here;
  // drmOpenControl passes it on unchanged.
  if (fd < 0) errno = -fd;
  return fd < 0 ? -1 : fd;
}

int drmOpenControl(int minor) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  int error = 0;
  // Errors come back as -errno and errno itself is not set, unlike drmOpen.
  if (!s.Enter(Call::kOpenControl, "drmOpenControl", -1, NodeKind::kAny, &error)) return -error;
  if (minor != kDisplayDriverControlMinor) return -ENODEV;
  return s.OpenNode(true);
}

int drmClose(int fd) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An unknown number is reported but not closed, since it may belong to something else in the
  // process.
  if (s.FindNode(fd) == nullptr) {
    s.Misuse("drmClose on unknown descriptor " + std::to_string(fd));
    errno = EBADF;
    return -1;
  }
  // The node is dropped before the close: once closed, the number can be given out again at any
  // moment by another thread, and the state must not still list it as this node.
  s.DropNode(fd);
  return close(fd);
}

int drmIoctl(int fd, unsigned long request, void* arg) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Blob requests branch off before the record is built, so they count as kGetPropertyBlob and do
  // not show up in Ioctls().
  if (request == DRM_IOCTL_MODE_GETPROPBLOB) {
    int error = GetBlobIoctl(s, fd, static_cast<drm_mode_get_blob*>(arg));
    if (error != 0) errno = error;
    return error == 0 ? 0 : -1;
  }
  simdrm::IoctlCall record{fd, request, {}, -1};
  // The argument is captured before the request is carried out. Only requests that pass data into
  // the kernel (_IOC_WRITE) are copied, and _IOC_SIZE gives the length, so arg must point to at
  // least that many bytes.
  if (!s.quiet && arg != nullptr && (_IOC_DIR(request) & _IOC_WRITE) != 0) {
    const auto* bytes = static_cast<const uint8_t*>(arg);
    record.arg.assign(bytes, bytes + _IOC_SIZE(request));
  }
  int error = 0;
  if (s.Enter(Call::kIoctl, "drmIoctl", fd, NodeKind::kPrimary, &error)) {
    bool event = request == kDrmIoctlRegisterEvent || request == kDrmIoctlDeregisterEvent;
    // Apart from the blob request handled above, the two event requests are the only ones
    // answered; others get ENOTTY, as from a kernel driver that does not know them.
    error = event ? EventIoctl(s, fd, request, arg) : ENOTTY;
  }
  record.result = error == 0 ? 0 : -1;
  // Refused and failed requests are passed on as well, with result -1.
  s.ioctls.Add(std::move(record));
  // errno is set last, so that nothing done for the record can overwrite it.
  if (error != 0) errno = error;
  return error == 0 ? 0 : -1;
}

drmModeResPtr drmModeGetResources(int fd) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetResources, "drmModeGetResources", fd, NodeKind::kControl)) return nullptr;
  auto held = std::make_unique<ResHeld>();
  for (const auto& c : s.panel.crtcs) held->crtcs.push_back(c.id);
  for (const auto& c : s.panel.connectors) held->connectors.push_back(c.id);
  for (const auto& e : s.panel.encoders) held->encoders.push_back(e.id);
  // The pointers are taken after the vectors are filled, because a push_back may move a vector's
  // storage. The held object lives on the heap, so handing over its unique_ptr moves neither the
  // struct nor the lists.
  drmModeRes& r = held->res;
  r.count_crtcs = static_cast<int>(held->crtcs.size());
  r.crtcs = held->crtcs.data();
  r.count_connectors = static_cast<int>(held->connectors.size());
  r.connectors = held->connectors.data();
  r.count_encoders = static_cast<int>(held->encoders.size());
  r.encoders = held->encoders.data();
  r.max_width = r.max_height = 4096;
  // The address of the libdrm struct is the key, since it is all the caller passes back to
  // drmModeFreeResources.
  return &s.Hold(std::move(held), &r)->res;
}

drmModeConnectorPtr drmModeGetConnector(int fd, uint32_t id) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetConnector, "drmModeGetConnector", fd, NodeKind::kControl)) return nullptr;
  const simdrm::Connector* c = s.FindConnector(id);
  // Begin has already counted the call, so a lookup of an unknown id shows in CallCount too.
  if (c == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<ConnectorHeld>();
  // A negative mode count is taken as 0; a count of 3 gives three identical modes.
  held->modes.assign(static_cast<size_t>(std::max(c->modes, 0)), PanelMode());
  for (const auto& pv : c->props) {
    held->props.push_back(pv.prop_id);
    held->values.push_back(pv.value);
  }
  held->encoders = c->encoders;
  drmModeConnector& r = held->conn;
  r.connector_id = c->id;
  r.connector_type = c->type;
  // The same number for all connectors, so two of one type differ only in connector_id.
  r.connector_type_id = 1;
  r.connection = c->connection;
  r.subpixel = DRM_MODE_SUBPIXEL_UNKNOWN;
  r.count_modes = static_cast<int>(held->modes.size());
  r.modes = held->modes.data();
  r.count_props = static_cast<int>(held->props.size());
  r.props = held->props.data();
  r.prop_values = held->values.data();
  r.count_encoders = static_cast<int>(held->encoders.size());
  r.encoders = held->encoders.data();
  return &s.Hold(std::move(held), &r)->conn;
}

drmModeEncoderPtr drmModeGetEncoder(int fd, uint32_t id) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetEncoder, "drmModeGetEncoder", fd, NodeKind::kControl)) return nullptr;
  const simdrm::Encoder* e = s.FindEncoder(id);
  if (e == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<EncoderHeld>();
  // The zeros are the current CRTC and the possible clones. With no current CRTC given, a caller
  // has to choose from possible_crtcs, where 0x2 stands for the second CRTC of the resources.
  held->enc = {e->id, e->type, 0, e->possible_crtcs, 0};
  // The key is read before the call: within one argument list the move out of held could happen
  // first and leave held null.
  const void* key = &held->enc;
  return &s.Hold(std::move(held), key)->enc;
}

drmModeCrtcPtr drmModeGetCrtc(int fd, uint32_t id) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetCrtc, "drmModeGetCrtc", fd, NodeKind::kControl)) return nullptr;
  const simdrm::Crtc* c = s.FindCrtc(id);
  // A CRTC marked not gettable fails just like an unknown id, although drmModeGetResources lists
  // it.
  if (c == nullptr || !c->gettable) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<CrtcHeld>();
  held->crtc.crtc_id = c->id;
  held->crtc.mode = PanelMode();
  held->crtc.mode_valid = 1;
  const void* key = &held->crtc;
  return &s.Hold(std::move(held), key)->crtc;
}

drmModeObjectPropertiesPtr drmModeObjectGetProperties(int fd, uint32_t id, uint32_t type) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetObjectProperties, "drmModeObjectGetProperties", fd, NodeKind::kControl))
    return nullptr;
  // The lookup uses id and type together, so the right id with the wrong type is ENOENT.
  const std::vector<simdrm::PropValue>* props = s.PropsOf(id, type);
  if (props == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<ObjectPropsHeld>();
  // As libdrm, the lists are allocated even when the object has no property.
  held->ids.reserve(props->size() + 1);
  held->values.reserve(props->size() + 1);
  for (const auto& pv : *props) {
    held->ids.push_back(pv.prop_id);
    held->values.push_back(pv.value);
  }
  // Pointers and count are set once the lists are complete; both lists have the same length, so
  // one count covers them.
  held->props.count_props = static_cast<uint32_t>(held->ids.size());
  held->props.props = held->ids.data();
  held->props.prop_values = held->values.data();
  const void* key = &held->props;
  return &s.Hold(std::move(held), key)->props;
}

drmModePropertyPtr drmModeGetProperty(int fd, uint32_t id) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetProperty, "drmModeGetProperty", fd, NodeKind::kControl)) return nullptr;
  const simdrm::Property* p = s.FindProperty(id);
  if (p == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<PropertyHeld>();
  // Each enum value goes into both lists at the same index, so values[i] equals enums[i].value.
  for (const auto& e : p->enums) {
    drm_mode_property_enum entry{};
    entry.value = e.value;
    CopyName(entry.name, e.name);
    held->enums.push_back(entry);
    held->values.push_back(e.value);
  }
  // A range property is described by its minimum and maximum. The full 64-bit range fits ApplySet,
  // which puts no limit on such values.
  if (p->enums.empty()) held->values = {0, UINT64_MAX};
  drmModePropertyRes& r = held->prop;
  r.prop_id = p->id;
  r.flags = p->flags;
  CopyName(r.name, p->name);
  r.count_values = static_cast<int>(held->values.size());
  r.values = held->values.data();
  r.count_enums = static_cast<int>(held->enums.size());
  // Null for a range property, whose count_enums is 0.
  r.enums = held->enums.empty() ? nullptr : held->enums.data();
  return &s.Hold(std::move(held), &r)->prop;
}

int drmModeObjectSetProperty(int fd, uint32_t object_id, uint32_t object_type, uint32_t property_id,
                             uint64_t value) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Looked up before Enter, so that the record can carry the name even when the call is refused or
  // made to fail.
  const simdrm::Property* p = s.FindProperty(property_id);
  simdrm::PropertySet record{fd, object_id, object_type, property_id, {}, value, {}, 0};
  if (!s.quiet && p != nullptr) record.name = p->name;
  int error = 0;
  if (s.Enter(Call::kSetProperty, "drmModeObjectSetProperty", fd, NodeKind::kControl, &error))
    error = ApplySet(s, p, record);
  // Refused sets are recorded too, with the negative errno as result; a test that wants only the
  // applied ones has to look for result 0.
  record.result = -error;
  if (s.quiet)
    s.sets.Count();
  else
    s.sets.Add(std::move(record));
  // The error is in the return value alone; errno is not set.
  return -error;
}

drmModePropertyBlobPtr drmModeGetPropertyBlob(int fd, uint32_t blob_id) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Begin(s, Call::kGetPropertyBlob, "drmModeGetPropertyBlob", fd, NodeKind::kPrimary))
    return nullptr;
  const std::vector<uint8_t>* bytes = s.FindBlob(blob_id);
  if (bytes == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  auto held = std::make_unique<BlobHeld>();
  // The pointer in the struct refers to this copy, not to the panel's bytes, which SetBlob or
  // Install may replace.
  held->data = *bytes;
  held->blob.id = blob_id;
  held->blob.length = static_cast<uint32_t>(held->data.size());
  // An empty blob is a valid answer with length 0 and null data, distinct from the null result for
  // an unknown id.
  held->blob.data = held->data.empty() ? nullptr : held->data.data();
  const void* key = &held->blob;
  return &s.Hold(std::move(held), key)->blob;
}

// Each free function below passes the kind of its own getter, so the state knows both the pointer
// and the type the caller believes it has.
void drmModeFreeResources(drmModeResPtr ptr) {
  FreeHeld(ptr, Call::kGetResources, "drmModeFreeResources");
}

void drmModeFreeConnector(drmModeConnectorPtr ptr) {
  FreeHeld(ptr, Call::kGetConnector, "drmModeFreeConnector");
}

void drmModeFreeEncoder(drmModeEncoderPtr ptr) {
  FreeHeld(ptr, Call::kGetEncoder, "drmModeFreeEncoder");
}

void drmModeFreeCrtc(drmModeCrtcPtr ptr) { FreeHeld(ptr, Call::kGetCrtc, "drmModeFreeCrtc"); }

void drmModeFreeObjectProperties(drmModeObjectPropertiesPtr ptr) {
  FreeHeld(ptr, Call::kGetObjectProperties, "drmModeFreeObjectProperties");
}

void drmModeFreeProperty(drmModePropertyPtr ptr) {
  FreeHeld(ptr, Call::kGetProperty, "drmModeFreeProperty");
}

void drmModeFreePropertyBlob(drmModePropertyBlobPtr ptr) {
  FreeHeld(ptr, Call::kGetPropertyBlob, "drmModeFreePropertyBlob");
}

}  // extern "C"
#pragma GCC visibility pop
