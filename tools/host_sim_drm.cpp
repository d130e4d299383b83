/*
 * Plays a display driver on request: a command line is split into words, the display is looked up
 * in the host, and an event is written to the descriptor that display last registered for it. The
 * registrations come from what HostDisplay recorded, the object ids from the panel that Start
 * installs, so Start has to run before an event is sent. The Run methods check the words and build
 * the reply; the Send methods do the work and return 0 or a negative errno with a text. Report
 * goes the other way and turns the simulated driver's records into lines.
 */
#include "host_sim_drm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mivo_driver_probe_drm.h"

namespace {

constexpr const char* kLinePrefix = "mivo_host: drm: ";
// A histogram file bigger than this is not a histogram.
constexpr size_t kMaxBlobFile = 64 * 1024;
// Generated histograms are 8 header bytes, left zero, and 256 bins of four bytes: 1032 bytes in
// all.
constexpr size_t kHistogramHeaderSize = 8;
constexpr size_t kHistogramBins = 256;

// By simdrm::Call.
constexpr const char* kCallNames[] = {
    "drmOpen",
    "drmOpenControl",
    "drmModeGetResources",
    "drmModeGetConnector",
    "drmModeGetEncoder",
    "drmModeGetCrtc",
    "drmModeObjectGetProperties",
    "drmModeGetProperty",
    "drmModeObjectSetProperty",
    "drmModeGetPropertyBlob",
    "drmIoctl",
};
// This checks the number of names, not their order. The position is the enum value, both for the
// counts in the report and for the call that RunFail makes fail, so a new call needs its name at
// the same place.
static_assert(std::size(kCallNames) == static_cast<size_t>(simdrm::Call::kCount),
              "a name for every call");

std::string Hex(uint64_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << value;
  return s.str();
}

// Calls with a count of zero are left out, as in "calls drmOpen 1, drmIoctl 3"; with no calls at
// all the text is "calls none".
std::string DescribeCalls() {
  std::string text;
  for (size_t i = 0; i < std::size(kCallNames); ++i) {
    size_t n = simdrm::CallCount(static_cast<simdrm::Call>(i));
    if (n == 0) continue;
    text += (text.empty() ? " " : ", ") + std::string(kCallNames[i]) + " " + std::to_string(n);
  }
  return "calls" + (text.empty() ? std::string(" none") : text);
}

// Control descriptors are the open ones that are not primary: 3 open with 2 primary gives 1. The
// two numbers come from separate calls, so the subtraction is guarded against wrapping below zero.
std::string DescribeDescriptors() {
  std::vector<int> primary = simdrm::PrimaryDescriptors();
  size_t open = simdrm::OpenDescriptors();
  std::string text = "descriptors open " + std::to_string(open) + " (primary";
  for (int fd : primary) text += " " + std::to_string(fd);
  if (primary.empty()) text += " none";
  text += ", control " + std::to_string(open >= primary.size() ? open - primary.size() : 0);
  return text + "), objects not freed " + std::to_string(simdrm::LiveObjects());
}

std::string DescribeSet(const simdrm::PropertySet& set) {
  std::string text = "set-property fd " + std::to_string(set.fd) + " " +
                     HostDisplay::ObjectName(set.object_type) + " " +
                     std::to_string(set.object_id) + " " +
                     (set.name.empty() ? "property " + std::to_string(set.prop_id) : set.name) +
                     " = " + Hex(set.value);
  if (!set.block.empty()) text += " (block of " + std::to_string(set.block.size()) + " bytes)";
  return text + " -> " + std::to_string(set.result);
}

// Requests that register or deregister an event are decoded by object and event; others, and those
// whose argument is too short for a DrmEventRequest, show just the request number.
std::string DescribeIoctl(const simdrm::IoctlCall& call) {
  std::string text = "ioctl fd " + std::to_string(call.fd) + " ";
  const bool event =
      call.request == kDrmIoctlRegisterEvent || call.request == kDrmIoctlDeregisterEvent;
  if (event && call.arg.size() >= sizeof(DrmEventRequest)) {
    DrmEventRequest r;
    memcpy(&r, call.arg.data(), sizeof(r));
    text += std::string(call.request == kDrmIoctlRegisterEvent ? "register" : "deregister") +
            "-event " + HostDisplay::ObjectName(r.object_type) + " " + std::to_string(r.object_id) +
            " event " + Hex(r.event) + " (" + HostDisplay::EventName(r.event) + ")";
  } else {
    text += "request " + Hex(call.request);
  }
  return text + " -> " + std::to_string(call.result);
}

// Bin i holds flat + i * step: Histogram(1, 0) counts from 0 to 255, and Histogram(0, 7) puts 7 in
// each bin.
std::vector<uint8_t> Histogram(uint32_t step, uint32_t flat) {
  std::vector<uint8_t> blob(kHistogramHeaderSize + kHistogramBins * sizeof(uint32_t), 0);
  for (uint32_t i = 0; i < kHistogramBins; ++i) {
    uint32_t bin = flat + i * step;
    memcpy(blob.data() + kHistogramHeaderSize + i * sizeof(bin), &bin, sizeof(bin));
  }
  return blob;
}

// The whole text must be a number: "12x" stops at the x and is refused. A minus sign is turned
// away first because strtoul would accept it and wrap the value. Base 0 lets the prefix choose, so
// "0x10" is 16. On failure value keeps what it had, which callers use for their defaults.
bool ParseU32(const std::string& text, uint32_t& value) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text.c_str(), &end, 0);
  // Where unsigned long has 64 bits, 4294967296 parses without an error, so the range is compared
  // as well.
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ReadBlobFile(const std::string& path, std::vector<uint8_t>& blob, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (blob.empty() || blob.size() > kMaxBlobFile) {
    error = path + " holds " + std::to_string(blob.size()) + " bytes, want 1 to " +
            std::to_string(kMaxBlobFile);
    return false;
  }
  return true;
}

// The Ek events the driver sends with a u32 of data, by command word.
struct EkEventKind {
  // One row links the word typed, the host feature whose registration names the descriptor, and
  // the event then written there. "vblank" has no row because it carries no value and borrows the
  // registration of "att-bl".
  const char* name;
  uint32_t feature;  // the host feature that registers it
  uint32_t event;
};
constexpr EkEventKind kEkEventKinds[] = {
    {"power", vdx::kFeaturePowerEvent, kDrmEventPower},
    {"backlight", vdx::kFeatureBacklightEvent, kDrmEventBacklight},
    {"att-bl", vdx::kFeatureEkAttBlEvent, kDrmEventEkBacklight},
};

}  // namespace

// A word other than "primary" selects a secondary, so callers check the word first. With several
// secondaries the one with the lowest index is found.
const HostDisplay* HostSimDrm::FindDisplay(const ReferenceHost& host, const std::string& which) {
  for (size_t i = 0; i < host.DisplayCount(); ++i) {
    const HostDisplay* d = host.Display(i);
    if (d->config().primary == (which == "primary")) return d;
  }
  return nullptr;
}

// Lends the file-local ParseU32 to the LTM commands, which are defined in another source file.
bool HostSimDrm::ParseNumber(const std::string& text, uint32_t& value) {
  return ParseU32(text, value);
}

// The clock receives a reference to an object still under construction. It is declared as the last
// member, so the ids, counter and tallies exist before it and outlive it.
HostSimDrm::HostSimDrm(FILE* out, FILE* summary)
    : out_(out), clock_(*this, summary != nullptr ? summary : out) {}

void HostSimDrm::Quiesce() { clock_.Stop(); }

void HostSimDrm::InstallNoDriver() {
  simdrm::Panel none;
  none.driver_name.clear();
  simdrm::Install(none);
}

// Installing the default panel also fills ids_, which later events carry. The histogram counter
// starts over with the new panel, so the first blob id is kFirstBlobId again.
int HostSimDrm::Start(ReferenceHost&) {
  simdrm::Install(simdrm::DefaultPanel(&ids_));
  histograms_sent_ = 0;
  if (out_ != nullptr) {
    fprintf(out_, "mivo_host: simulated display driver %s: crtc %u, encoder %u, connector %u\n",
            kDisplayDriverName, ids_.crtc, ids_.encoder, ids_.connector);
    (void)fflush(out_);  // the line is for a reader: the driver is up either way
  }
  return 0;
}

const char* HostSimDrm::Commands() const {
  return "drm | hist primary|secondary ramp|flat:N|FILE | "
         "ek primary|secondary power|backlight|att-bl N | ek primary|secondary vblank | "
         "ltm primary|secondary flat:N|ramp|window|FILE [COUNT] | "
         "clock RATE COUNT|Nms|Ns [flat:N|ramp|window|cut:N|FILE ...] | clock stop | "
         "fail primary|secondary CALL [COUNT]";
}

// False means only that the first word is not one of these commands. A known command with bad
// arguments still returns true, with its usage or error in reply.
bool HostSimDrm::RunCommand(ReferenceHost& host, const std::string& line, std::string& reply) {
  std::istringstream in(line);
  std::string word, display, source, extra;
  in >> word;
  if (word == "drm") {
    reply = Report();
  } else if (word == "hist") {
    in >> display >> source >> extra;
    // One word more than needed is read, so a surplus argument shows up as a non-empty extra.
    const bool valid = (display == "primary" || display == "secondary") && !source.empty();
    reply = valid && extra.empty() ? RunHistogram(host, display, source)
                                   : "mivo_host: hist wants primary|secondary ramp|flat:N|FILE";
  } else if (word == "ek") {
    reply = RunEk(host, in);
  } else if (word == "ltm") {
    reply = RunLtm(host, in);
  } else if (word == "clock") {
    reply = clock_.RunCommand(host, in);
  } else if (word == "fail") {
    reply = RunFail(host, in);
  } else {
    return false;
  }
  return true;
}

std::string HostSimDrm::RunEk(ReferenceHost& host, std::istringstream& in) {
  std::string display, kind, value_text, extra;
  in >> display >> kind >> value_text >> extra;
  uint32_t value = 0;
  // "vblank" may stand without a number; another kind needs one. A wrong kind with a good number
  // passes here and is refused by SendEkEvent.
  const bool vblank = kind == "vblank" && value_text.empty();
  const bool valid = (display == "primary" || display == "secondary") && extra.empty() &&
                     (vblank || (!kind.empty() && ParseU32(value_text, value)));
  if (!valid) return "mivo_host: ek wants primary|secondary power|backlight|att-bl N, or vblank";
  const HostDisplay* target = FindDisplay(host, display);
  if (target == nullptr) return "mivo_host: ek: no " + display + " display";
  std::string text;
  // Runs before the reply is put together, because it fills the text that the reply quotes.
  int ret = SendEkEvent(*target, kind, value, text);
  return "mivo_host: ek " + display + " " + kind + " -> " + text + ": " + std::to_string(ret);
}

// The next COUNT calls of one libdrm function on the display's descriptors fail with
// EIO, so that a person can watch the features carry on after them.
std::string HostSimDrm::RunFail(ReferenceHost& host, std::istringstream& in) {
  constexpr uint32_t kMaxFailures = 1000;
  std::string display, name, count_text, extra;
  in >> display >> name >> count_text >> extra;
  uint32_t count = 1;
  // One past the last index stands for "no such call" until a name matches.
  size_t call = std::size(kCallNames);
  for (size_t i = 0; i < std::size(kCallNames); ++i)
    if (name == kCallNames[i]) call = i;
  const bool valid =
      (display == "primary" || display == "secondary") && call < std::size(kCallNames) &&
      extra.empty() &&
      (count_text.empty() || (ParseU32(count_text, count) && count >= 1 && count <= kMaxFailures));
  if (!valid) {
    std::string names;
    for (const char* n : kCallNames) names += std::string(names.empty() ? "" : "|") + n;
    return "mivo_host: fail wants primary|secondary " + names + " [COUNT 1.." +
           std::to_string(kMaxFailures) + "]";
  }
  const HostDisplay* target = FindDisplay(host, display);
  if (target == nullptr) return "mivo_host: fail: no " + display + " display";
  // Descriptors are known only from the events the display recorded. Each is listed once, so a
  // display with three events on fd 7 gives just 7.
  std::vector<int> fds;
  for (const auto& e : target->Events())
    if (std::find(fds.begin(), fds.end(), e.record.drm_fd) == fds.end())
      fds.push_back(e.record.drm_fd);
  if (fds.empty()) return "mivo_host: fail: no descriptor of the " + display + " display known";
  simdrm::FailCallOn(static_cast<simdrm::Call>(call), fds, EIO, 0, static_cast<int>(count));
  std::string list;
  for (int fd : fds) list += " " + std::to_string(fd);
  return "mivo_host: fail " + display + " " + name + " -> the next " + std::to_string(count) +
         " on fd" + list + " fail with EIO";
}

std::string HostSimDrm::RunHistogram(ReferenceHost& host, const std::string& display,
                                     const std::string& source) {
  const HostDisplay* target = FindDisplay(host, display);
  if (target == nullptr) return "mivo_host: hist: no " + display + " display";
  std::vector<uint8_t> blob;
  std::string text;
  if (!HistogramBlob(source, blob, text)) return "mivo_host: hist: " + text;
  int ret = SendHistogram(*target, std::move(blob), text);
  return "mivo_host: hist " + display + " -> " + text + ": " + std::to_string(ret);
}

// A source that is neither "ramp" nor starts with "flat:" is taken as a path; a file called ramp
// can be reached as "./ramp".
bool HostSimDrm::HistogramBlob(const std::string& source, std::vector<uint8_t>& blob,
                               std::string& error) {
  uint32_t flat = 0;
  if (source == "ramp") {
    blob = Histogram(1, 0);
  } else if (source.rfind("flat:", 0) == 0) {
    if (!ParseU32(source.substr(5), flat)) {
      error = "flat wants a count, got '" + source.substr(5) + "'";
      return false;
    }
    blob = Histogram(0, flat);
  } else {
    return ReadBlobFile(source, blob, error);
  }
  return true;
}

int HostSimDrm::SendHistogram(const HostDisplay& display, std::vector<uint8_t> blob,
                              std::string& text) {
  vdx::MivoEventPayload record{};
  // The newest registration counts, and enable 0 means it was withdrawn. Leaving here takes no
  // blob id.
  if (!display.LatestEvent(vdx::kFeatureHistEvent, record) || record.enable == 0) {
    text = "no histogram event registered";
    return -ENOENT;
  }
  // The atomic increment gives a command and the frame clock's thread different counts. Count 0
  // gives 0x1000, 15 gives 0x100f, and 16 gives 0x1000 again, which replaces the oldest blob.
  const uint32_t blob_id = kFirstBlobId + histograms_sent_++ % kBlobIds;
  const size_t size = blob.size();
  // The blob goes in before the event is written, since a reader may ask for the id as soon as the
  // event arrives. Its size was taken earlier because the move gives the contents away.
  simdrm::SetBlob(blob_id, std::move(blob));
  // The type comes from the registration but the id from the simulated panel: a connector
  // registration gets the connector's id, another type the crtc's.
  const uint32_t object = record.object_type == kDrmObjectConnector ? ids_.connector : ids_.crtc;
  DrmEventRequest request{object, record.object_type, kDrmEventHistogram, 0, 0, 0, 0};
  text = "blob " + std::to_string(blob_id) + " (" + std::to_string(size) + " bytes) on fd " +
         std::to_string(record.drm_fd);
  return simdrm::WriteDrmEvent(record.drm_fd, kDrmEventHistogram, request, &blob_id,
                               sizeof(blob_id));
}

int HostSimDrm::SendEkEvent(const HostDisplay& display, const std::string& kind, uint32_t value,
                            std::string& text) {
  const EkEventKind* found = nullptr;
  for (const auto& k : kEkEventKinds)
    if (kind == k.name) found = &k;
  const bool vblank = kind == "vblank";
  // Past this check found is null only for vblank, which the lines below rely on.
  if (found == nullptr && !vblank) {
    text = "unknown Ek event";
    return -EINVAL;
  }
  // A vblank goes where Ek waits for it: its own descriptor, the one it registered
  // the attenuated-backlight event for (no other feature registers that one).
  const uint32_t feature = vblank ? vdx::kFeatureEkAttBlEvent : found->feature;
  vdx::MivoEventPayload record{};
  if (!display.LatestEvent(feature, record) || record.enable == 0) {
    text = std::string("no ") + (vblank ? "att-bl" : found->name) + " event registered";
    return -ENOENT;
  }
  text = (vblank ? std::string() : std::to_string(value) + " ") + "on fd " +
         std::to_string(record.drm_fd);
  // Has to return before found->event is read, as found is null here.
  if (vblank) return simdrm::WriteVblankEvent(record.drm_fd);
  const uint32_t object = record.object_type == kDrmObjectConnector ? ids_.connector : ids_.crtc;
  DrmEventRequest request{object, record.object_type, found->event, 0, 0, 0, 0};
  return simdrm::WriteDrmEvent(record.drm_fd, found->event, request, &value, sizeof(value));
}

// Lines are joined by newlines with none at the end. Property sets, ioctls and misuses add a line
// per record, so the report grows with the session.
std::string HostSimDrm::Report() const {
  std::vector<std::string> lines = {std::string("driver ") + kDisplayDriverName + ", crtc " +
                                        std::to_string(ids_.crtc) + ", encoder " +
                                        std::to_string(ids_.encoder) + ", connector " +
                                        std::to_string(ids_.connector),
                                    DescribeCalls(), DescribeDescriptors()};
  for (const auto& set : simdrm::PropertySets()) lines.push_back(DescribeSet(set));
  for (const auto& call : simdrm::Ioctls()) lines.push_back(DescribeIoctl(call));
  lines.push_back(DescribeLtm());
  for (const auto& misuse : simdrm::Misuses()) lines.push_back("misuse: " + misuse);
  std::string report;
  for (const auto& line : lines) report += (report.empty() ? "" : "\n") + (kLinePrefix + line);
  return report;
}
