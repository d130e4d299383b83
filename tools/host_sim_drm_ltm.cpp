// The LTM side of the simulated display driver as the reference host carries it:
// what a device host answers for LTM (version, buffer registration), what it hands
// the display driver (settings, returned buffers), and frames of statistics sent on
// request.

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "host_sim_drm.h"
#include "ltm_buffer_set.h"

namespace {

constexpr uint32_t kLtmVersion = 1;
// More frames than this in one command are a typing error.
constexpr uint32_t kMaxFramesPerCommand = 10000;

// Links a host feature to the kind of write the driver records. With a block size, the feature's
// value is the address of a block in this process.
struct LtmFeature {
  uint32_t feature;
  simdrm::LtmWrite kind;
  uint32_t block_size;  // 0: the value is the setting itself
};

// RecordFeature takes the block's length from here, not from the payload, so a size must match the
// block the service passes. PCC has no row because it arrives as an operation of its own.
constexpr LtmFeature kLtmFeatures[] = {
    {vdx::kFeatureLtmInit, simdrm::LtmWrite::kInit, 16},
    {vdx::kFeatureLtmConfig, simdrm::LtmWrite::kCfg, 24},
    {vdx::kFeatureLtmNoiseThreshold, simdrm::LtmWrite::kNoiseThresh, 0},
    {vdx::kFeatureLtmHistControl, simdrm::LtmWrite::kHistCtrl, 0},
    {vdx::kFeatureLtmToneCurveLut, simdrm::LtmWrite::kVlut, 4224},
    {vdx::kFeatureSunlightBlScale, simdrm::LtmWrite::kBacklightScale, 0},
};

// Indexed by the LtmWrite value, so the order must follow that enum; DescribeLtm asserts just the
// number of names.
constexpr const char* kWriteNames[] = {"init", "cfg", "noise",   "hist-ctrl",
                                       "vlut", "pcc", "bl-scale"};

// The range test relies on the queue ids being consecutive.
bool IsBufferQueue(uint32_t feature) {
  return feature >= vdx::kFeatureLtmBufferQueue0 && feature <= vdx::kFeatureLtmBufferQueue2;
}

void RecordFeature(const vdx::MivoFeaturePayload& f) {
  for (const auto& row : kLtmFeatures) {
    if (row.feature != f.feature_id) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a block of the service, in this process
    const void* block = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.value));
    // A config feature with an address is recorded with its 24 bytes; with value 0 it is recorded
    // with a null block of size 0. For a feature without a block only the value counts.
    const bool is_block = row.block_size != 0 && f.value != 0;
    simdrm::RecordLtmWrite(row.kind, f.value, is_block ? block : nullptr,
                           is_block ? row.block_size : 0);
  }
}

bool LtmEventRegistered(const HostDisplay& display, vdx::MivoEventPayload& record,
                        std::string& text) {
  if (display.LatestEvent(vdx::kFeatureLtmHistEvent, record) && record.enable != 0) return true;
  text = "no LTM histogram event registered";
  return false;
}

}  // namespace

// The result also indexes the two tallies, so it must stay 0 or 1. Secondary displays all share
// owner 1.
int HostSimDrm::LtmOwner(const HostDisplay& display) { return display.config().primary ? 0 : 1; }

// The tally comes first so that it also sees the operations this method answers with a plain 0.
int HostSimDrm::AnswerOp(HostDisplay& display, uint32_t op, void* payload, uint32_t size) {
  Tally(display).Record(op, payload, size);
  if (op == vdx::kOpGetFeatureInfo) return AnswerFeatureInfo(display, payload, size);
  if (op == vdx::kOpSetLtmPcc) {
    simdrm::RecordLtmWrite(simdrm::LtmWrite::kPcc, 0, payload, payload != nullptr ? size : 0);
    return 0;
  }
  // Anything but a complete feature payload is answered with 0 and goes no further; the size check
  // also has to come before the copy below.
  if (op != vdx::kOpSetFeature || payload == nullptr || size != sizeof(vdx::MivoFeaturePayload))
    return 0;
  vdx::MivoFeaturePayload f;
  memcpy(&f, payload, sizeof(f));
  // A buffer coming back is not a setting: the low 32 bits of the value go to the driver, and its
  // verdict becomes the operation's result.
  if (IsBufferQueue(f.feature_id))
    return simdrm::ReturnLtmBuffer(f.feature_id, static_cast<uint32_t>(f.value));
  RecordFeature(f);
  // Value 0 switches the histograms off. The write is recorded before the event goes out, and a
  // failure to send the event does not change the result.
  if (f.feature_id == vdx::kFeatureLtmHistControl && f.value == 0) SendLtmHistOff(display);
  return 0;
}

// As the display engine does once its histograms have stopped: the histogram-off
// event, to the descriptor that registered it (none registered: nothing is sent).
void HostSimDrm::SendLtmHistOff(const HostDisplay& display) {
  vdx::MivoEventPayload record{};
  if (!display.LatestEvent(vdx::kFeatureLtmHistOffEvent, record) || record.enable == 0) return;
  DrmEventRequest request{ids_.crtc, record.object_type, kDrmEventLtmOff, 0, 0, 0, 0};
  uint32_t none = 0;
  simdrm::WriteDrmEvent(record.drm_fd, kDrmEventLtmOff, request, &none, sizeof(none));
}

// Answers in the caller's own payload. A version query gets value 1 and returns 0; an info id not
// known here also returns 0, with the payload untouched.
int HostSimDrm::AnswerFeatureInfo(HostDisplay& display, void* payload, uint32_t size) {
  if (payload == nullptr || size != sizeof(vdx::MivoFeatureInfoPayload)) return -EINVAL;
  auto* request = static_cast<vdx::MivoFeatureInfoPayload*>(payload);
  if (request->info_id == vdx::kInfoLtmVersion) request->value = kLtmVersion;
  if (request->info_id != vdx::kInfoLtmBuffers) return 0;
  // The data field is an address in this process, so it is checked for null and for the exact
  // record size before it is used as an LtmBufferSet.
  if (request->data == 0 || request->data_size != sizeof(LtmBufferSet)) return -EINVAL;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the service's record, in this process
  auto* set = reinterpret_cast<LtmBufferSet*>(static_cast<uintptr_t>(request->data));
  return simdrm::RegisterLtmBuffers(LtmOwner(display), set);
}

// Looks the registration up again for each frame, so a descriptor registered between two frames is
// used from the next one on.
int HostSimDrm::SendLtmFrame(const HostDisplay& display, const simdrm::LtmFrame& frame,
                             std::string& text) {
  vdx::MivoEventPayload record{};
  if (!LtmEventRegistered(display, record, text)) return -ENOENT;
  int fb = simdrm::SendLtmFrame(LtmOwner(display), record.drm_fd, frame);
  // A negative result is an errno and is negated for its message; 0 or more is the fb id.
  text = fb < 0 ? std::generic_category().message(-fb) : std::to_string(fb);
  return fb;
}

int HostSimDrm::SendLtmFrames(const HostDisplay& display, const std::string& frame_name,
                              uint32_t count, std::string& text) {
  vdx::MivoEventPayload record{};
  // Checked before the frame is built, so a missing registration is reported ahead of a bad frame
  // name. The record itself is not used further.
  if (!LtmEventRegistered(display, record, text)) return -ENOENT;
  simdrm::LtmFrame frame;
  const HostDisplayConfig& c = display.config();
  // The generated frames are tried first, at the display's size; a name they do not know is read
  // as a file.
  if (!simdrm::LtmSyntheticFrame(frame_name, c.width, c.height, &frame) &&
      !simdrm::LtmFrameFromFile(frame_name, &frame, &text)) {
    return -EINVAL;
  }
  // Collects the outcome of each frame: if the third finds no free buffer, the text is "fb 5 6
  // then" and the error message, and the errno is returned although two frames went out.
  std::string sent = "fb";
  for (uint32_t i = 0; i < count; i++) {
    int fb = SendLtmFrame(display, frame, text);
    sent += (fb < 0 ? " then " : " ") + text;
    if (fb < 0) {
      text = sent;
      return fb;
    }
  }
  text = sent;
  return static_cast<int>(count);
}

std::string HostSimDrm::RunLtm(ReferenceHost& host, std::istringstream& in) {
  std::string display, frame, count_text, extra;
  in >> display >> frame >> count_text >> extra;
  // Stays 1 when no count is typed. A typed 0 parses but fails the range check below.
  uint32_t count = 1;
  const bool valid = (display == "primary" || display == "secondary") && !frame.empty() &&
                     extra.empty() && (count_text.empty() || ParseNumber(count_text, count)) &&
                     count >= 1 && count <= kMaxFramesPerCommand;
  if (!valid) return "mivo_host: ltm wants primary|secondary flat:N|ramp|window|FILE [COUNT]";
  const HostDisplay* target = FindDisplay(host, display);
  if (target == nullptr) return "mivo_host: ltm: no " + display + " display";
  std::string text;
  int ret = SendLtmFrames(*target, frame, count, text);
  return "mivo_host: ltm " + display + " -> " + text + ": " + std::to_string(ret);
}

std::string HostSimDrm::DescribeLtm() {
  static_assert(std::size(kWriteNames) == simdrm::kLtmWriteKinds, "a name for every kind");
  std::string text = "ltm buffers " + std::to_string(simdrm::LtmBufferCount(0)) + " primary (" +
                     std::to_string(simdrm::LtmBuffersWithService(0)) + " with the service), " +
                     std::to_string(simdrm::LtmBufferCount(1)) + " secondary (" +
                     std::to_string(simdrm::LtmBuffersWithService(1)) +
                     " with the service); writes";
  for (size_t i = 0; i < std::size(kWriteNames); i++)
    text += std::string(i == 0 ? " " : ", ") + kWriteNames[i] + " " +
            std::to_string(simdrm::LtmWriteCount(static_cast<simdrm::LtmWrite>(i)));
  // Refusals among the returns kept (a quiet driver keeps none).
  size_t refused = 0;
  // Counts refusals only among the returns kept, while the total before it comes from the driver's
  // own counter.
  for (const auto& r : simdrm::LtmReturns()) refused += r.result != 0 ? 1 : 0;
  return text + "; returned " + std::to_string(simdrm::LtmReturnCount()) + " (" +
         std::to_string(refused) + " refused)";
}
