/*
 * Records probe calls and answers them from settable fields. Each set or get is appended to calls_
 * first, then a result forced in results_ is returned if there is one, and only otherwise does a
 * getter go on to Answer. Tests read the record back through CallsOf, LastU32 and the like;
 * nothing is locked, so calls and inspection must not run at the same time.
 */
#include "recording_probe.h"

#include <cerrno>
#include <cstring>

#include "mivo_driver_probe_drm.h"

namespace {

// The getters that take a bare u32* instead of a MivoProbePayload.
bool TakesBareWord(MivoDriverProbeParamsType param) {
  return param == kProbeGetDriverType || param == kDisplayEkVersion || param == kProbeGetLtmVersion;
}

bool WritesU32(const MivoProbePayload* p) {
  return p != nullptr && p->data != nullptr && p->size == sizeof(uint32_t);
}

}  // namespace

int RecordingProbe::Open(MivoDisplayType display) {
  ++open_calls;
  if (open_result == 0) opened = display;
  return open_result;
}

// opened is reset even when close_result reports a failure; Open, by contrast, sets it only on
// success.
int RecordingProbe::Close() {
  ++close_calls;
  opened = kMivoDisplayMax;
  return close_result;
}

// The bytes are copied because the caller's buffer may change or vanish afterwards, so size must
// not exceed what is readable at data. A null payload is recorded and succeeds unless a result is
// forced, whereas GetParams answers it with -EINVAL.
int RecordingProbe::SetParams(MivoDriverProbeParamsType param, void* payload) {
  Call call{true, param, payload == nullptr, 0, {}};
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p != nullptr) {
    call.size = p->size;
    if (p->data != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(p->data);
      call.data.assign(bytes, bytes + p->size);
    }
  }
  calls_.push_back(std::move(call));
  auto forced = results_.find(param);
  return forced != results_.end() ? forced->second : 0;
}

int RecordingProbe::GetParams(MivoDriverProbeParamsType param, void* payload) {
  Call call{false, param, payload == nullptr, 0, {}};
  // A bare-word payload is just a uint32_t, so a MivoProbePayload's size must not be read from it.
  if (payload != nullptr && !TakesBareWord(param))
    call.size = static_cast<MivoProbePayload*>(payload)->size;
  calls_.push_back(std::move(call));
  auto forced = results_.find(param);
  if (forced != results_.end()) return forced->second;
  if (payload == nullptr) return -EINVAL;
  return Answer(param, payload);
}

int RecordingProbe::Answer(MivoDriverProbeParamsType param, void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  uint32_t word = 0;
  switch (param) {
    case kProbeGetDriverType:
      *static_cast<uint32_t*>(payload) = driver_type;
      return 0;
    case kProbeGetBackLight:
      word = backlight;
      break;
    case kProbeGetMaxBrightness:
      word = max_brightness;
      break;
    case kProbeGetDisplayIndexType:
      word = display_index;
      break;
    case kProbeGetDisplayEventType: {
      if (p->size != sizeof(MivoDriverEventInfo) || p->data == nullptr) return -EINVAL;
      auto* info = static_cast<MivoDriverEventInfo*>(p->data);
      info->event_type = event_type;
      const bool drm = info->event == kDrvEventVsync || info->event == kDrvEventHistogram ||
                       info->event == kDrvEventLtmHist;
      info->fd = drm ? drm_fd : -1;
      return 0;
    }
    case kProbeGetDisplayDrmEventInfo:
      return AnswerDrmEventInfo(p);
    case kProbeGetHistogramData:
      if (!WritesU32(p)) return -EINVAL;
      // out points into hist_blob itself, so the answer holds only until the blob is changed.
      p->out = hist_blob.empty() ? nullptr : hist_blob.data();
      p->out_size = static_cast<uint32_t>(hist_blob.size());
      return 0;
    default:
      return 0;
  }
  if (!WritesU32(p)) return -EINVAL;
  memcpy(p->data, &word, sizeof(word));
  return 0;
}

// As the real probes: the data behind the header and the request copy, inside the
// bytes the caller says it read.
int RecordingProbe::AnswerDrmEventInfo(MivoProbePayload* p) {
  if (p->data == nullptr || p->size < kDrmEventHeaderSize) return -EINVAL;
  uint32_t header[2];
  memcpy(header, p->data, sizeof(header));
  // The lower bound keeps the subtraction below from wrapping, and the upper one keeps the data
  // inside the buffer. A length of kDrmEventDataOffset + 4 gives out_size 4; exactly
  // kDrmEventDataOffset gives 0.
  if (header[1] < kDrmEventDataOffset || header[1] > p->size) return -EINVAL;
  if (header[0] < kDrmEventHistogram || header[0] > kDrmEventBacklight) return -EINVAL;
  p->out = static_cast<uint8_t*>(p->data) + kDrmEventDataOffset;
  p->out_size = header[1] - static_cast<uint32_t>(kDrmEventDataOffset);
  return 0;
}

std::vector<RecordingProbe::Call> RecordingProbe::CallsOf(MivoDriverProbeParamsType param) const {
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.param == param) out.push_back(c);
  return out;
}

uint32_t RecordingProbe::LastU32(MivoDriverProbeParamsType param) const {
  uint32_t value = 0;
  // Later matches overwrite value; a set with fewer than four bytes is skipped, leaving the
  // earlier value.
  for (const auto& c : calls_)
    if (c.set && c.param == param && c.data.size() >= sizeof(value))
      memcpy(&value, c.data.data(), sizeof(value));
  return value;
}

void RecordingProbe::SetHistogram(const std::vector<uint32_t>& bins) {
  hist_blob.assign(kDrmHistogramBlobSize, 0);
  // Bins past 256 are dropped and missing ones stay 0: three bins fill bytes 8 to 19.
  size_t n = bins.size() < 256 ? bins.size() : 256;
  memcpy(hist_blob.data() + 8, bins.data(), n * sizeof(uint32_t));
}
