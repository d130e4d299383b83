#include "mivo_driver_drm_imp_base.h"

#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <cstring>

#include "mivo_driver_probe_drm.h"
#include "mivo_platform/root_path.h"
#include "mivo_result.h"

// The handlers here serve both probes; each line carries the class name of the probe
// that runs it, as its own lines do.
#define PROBE_LOGE(fmt, ...)                                                                     \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "%s::%s():%d " fmt, log_class_, __func__, \
                      __LINE__, ##__VA_ARGS__)
#define PROBE_LOGV(fmt, ...)                                                              \
  do {                                                                                    \
    if (MivoLogEnabled(log_level_, kMivoLogVerbose))                                      \
      __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s::%s():%d " fmt, log_class_, \
                          __func__, __LINE__, ##__VA_ARGS__);                             \
  } while (0)

namespace {

constexpr size_t kBacklightReadMax = 256;
constexpr size_t kMaxBrightnessReadMax = 32;

// Leading decimal digits after blanks, 0 when there are none; -EINVAL past u32.
int ParseDecimal(const char* text, size_t len, uint32_t* value) {
  size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t')) i++;
  uint64_t v = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) return -EINVAL;
  }
  *value = static_cast<uint32_t>(v);
  return 0;
}

// Bytes read from offset 0 into buf, or -errno.
ssize_t ReadFromStart(int fd, char* buf, size_t cap) {
  ssize_t n = pread(fd, buf, cap, 0);
  if (n < 0) return -errno;
  return n;
}

}  // namespace

MivoDriverDrmImpBase::SharedGetter MivoDriverDrmImpBase::FindSharedGetter(
    MivoDriverProbeParamsType param) {
  static constexpr MivoDispatchRow<MivoDriverProbeParamsType, SharedGetter> kSharedGetters[] = {
      {kProbeGetDriverType, &MivoDriverDrmImpBase::GetDriverType},
      {kProbeGetBackLight, &MivoDriverDrmImpBase::GetBackLight},
      {kProbeGetMaxBrightness, &MivoDriverDrmImpBase::GetMaxBrightness},
      {kProbeGetDisplayEventType, &MivoDriverDrmImpBase::GetDisplayEventType},
      {kProbeGetDisplayIndexType, &MivoDriverDrmImpBase::GetDisplayIndexType},
      {kProbeGetDisplayDrmEventInfo, &MivoDriverDrmImpBase::GetDisplayDrmEventInfo},
      {kProbeGetHistogramData, &MivoDriverDrmImpBase::GetHistogramData},
  };
  static_assert(MivoRowsDistinct(kSharedGetters), "one row a param");
  return MivoFindHandler(kSharedGetters, param);
}

MivoDriverDrmImpBase::MivoDriverDrmImpBase(const char* log_class, const EventSources& sources,
                                           bool ltm_hist_event)
    : log_class_(log_class), sources_(sources), ltm_hist_event_(ltm_hist_event) {}

bool MivoDriverDrmImpBase::HasU32(const MivoProbePayload* p) const {
  if (MivoProbeHasData(p, sizeof(uint32_t))) return true;
  PROBE_LOGE("exp sz %zd act sz %d param %p", sizeof(uint32_t), p->size,
             static_cast<const void*>(p));
  return false;
}

int MivoDriverDrmImpBase::OpenBacklight() {
  std::string path = mivo_platform::ResolvePath(bl_base_path_ + kBacklightBrightness);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    PROBE_LOGE("failed to open the backlight node %s error %s", path.c_str(),
               MivoStrError(err).text);
    return -err;
  }
  bl_fd_.Reset(fd);
  return 0;
}

int MivoDriverDrmImpBase::GetDriverType(void* payload) {
  *static_cast<uint32_t*>(payload) = kProbeDriverTypeDrm;
  return 0;
}

int MivoDriverDrmImpBase::GetBackLight(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!HasU32(p)) return -EINVAL;
  if (!bl_fd_.Valid()) {
    PROBE_LOGE("backlight fd is not opened, bl fd %d", bl_fd_.Get());
    return kMivoNotConfigured;
  }
  char buf[kBacklightReadMax] = {};
  ssize_t n = ReadFromStart(bl_fd_.Get(), buf, sizeof(buf));
  if (n <= 0) {
    int err = n < 0 ? static_cast<int>(-n) : EIO;
    PROBE_LOGE("failed to read backlight level ret %s", n < 0 ? MivoStrError(err).text : "no data");
    return -err;
  }
  // A full buffer holds no terminator: the value was cut off.
  if (static_cast<size_t>(n) == sizeof(buf)) {
    PROBE_LOGE("backlight level exceeds %zu bytes", sizeof(buf) - 1);
    return -EINVAL;
  }
  return ParseDecimal(buf, static_cast<size_t>(n), static_cast<uint32_t*>(p->data));
}

int MivoDriverDrmImpBase::GetMaxBrightness(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!HasU32(p)) return -EINVAL;
  std::string path = mivo_platform::ResolvePath(bl_base_path_ + kBacklightMaxBrightness);
  MivoUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int err = errno;
  if (!fd.Valid()) {
    PROBE_LOGE("failed to open max brightness sysfs, ret %s", MivoStrError(err).text);
    return -err;
  }
  char buf[kMaxBrightnessReadMax] = {};
  ssize_t n = ReadFromStart(fd.Get(), buf, sizeof(buf));
  if (n <= 0) return 0;  // nothing to read: the caller's value stands
  if (static_cast<size_t>(n) == sizeof(buf)) {
    PROBE_LOGE("max brightness exceeds %zu bytes", sizeof(buf) - 1);
    return -EINVAL;
  }
  return ParseDecimal(buf, static_cast<size_t>(n), static_cast<uint32_t*>(p->data));
}

int MivoDriverDrmImpBase::GetDisplayIndexType(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!HasU32(p)) return -EINVAL;
  *static_cast<uint32_t*>(p->data) = display_type_;
  return 0;
}

int MivoDriverDrmImpBase::GetDisplayEventType(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(MivoDriverEventInfo))) {
    PROBE_LOGE("exp sz %zd act sz %d param %p", sizeof(MivoDriverEventInfo), p->size, payload);
    return -EINVAL;
  }
  auto* info = static_cast<MivoDriverEventInfo*>(p->data);
  if (info->event >= kDrvEventMax || sources_[info->event] == kSourceInvalid) {
    PROBE_LOGE("invalid event requested event %d", info->event);
    return -EINVAL;
  }
  info->fd = sources_[info->event] == kSourceDrmFd ? drm_fd_.Get() : -1;
  info->event_type = kDrvEventTypeDrmFd;
  return 0;
}

bool MivoDriverDrmImpBase::PassesEventInfo(uint32_t type) const {
  if (type >= kDrmEventHistogram && type <= kDrmEventBacklight) return true;
  return ltm_hist_event_ && type == kDrmEventLtmHist;
}

// size is the count of bytes read from the descriptor that start at data: an event
// whose length runs past them is refused like one shorter than its header.
int MivoDriverDrmImpBase::GetDisplayDrmEventInfo(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->data == nullptr || p->size < kDrmEventHeaderSize) {
    PROBE_LOGE("invalid exp size %zd act %d params %p", kDrmEventHeaderSize, p->size, payload);
    return -EINVAL;
  }
  struct drm_event header;
  memcpy(&header, p->data, sizeof(header));
  if (header.length < kDrmEventDataOffset) {
    PROBE_LOGE("invalid payload len exp %zd act %d", kDrmEventDataOffset, header.length);
    return -EINVAL;
  }
  if (header.length > p->size) {
    PROBE_LOGE("event length %u past the %u bytes read", header.length, p->size);
    return -EINVAL;
  }
  if (!PassesEventInfo(header.type)) return -EINVAL;
  p->out = static_cast<uint8_t*>(p->data) + kDrmEventDataOffset;
  p->out_size = header.length - static_cast<uint32_t>(kDrmEventDataOffset);
  return 0;
}

int MivoDriverDrmImpBase::GetHistogramData(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    PROBE_LOGE("Invalid inparams %p, input size %d, expected size %zd", payload, p->size,
               sizeof(uint32_t));
    return -EINVAL;
  }
  // The previous read is overwritten now; the caller's copy of its address must not
  // outlive a failed read.
  p->out = nullptr;
  p->out_size = 0;
  uint32_t blob_id = *static_cast<const uint32_t*>(p->data);
  uint32_t length = 0;
  if (ReadHistogramBlob(blob_id, &length) != 0) {
    PROBE_LOGE("cannot find blob for blob id %d\n", blob_id);
    return -EINVAL;
  }
  if (length < kDrmHistogramBlobSize) {
    PROBE_LOGE("histogram blob %u holds %u bytes, expected %zu", blob_id, length,
               kDrmHistogramBlobSize);
    return -EINVAL;
  }
  p->out = hist_data_;
  p->out_size = static_cast<uint32_t>(kDrmHistogramBlobSize);
  if (hist_log_display_)
    PROBE_LOGV("GetHistogram, display %d", display_type_);
  else
    PROBE_LOGV("GetHistogram");
  return 0;
}

// The driver copies a blob of exactly the length asked for and answers every other
// one with its length alone, so a histogram blob of the usual size costs one call and
// no allocation. A longer blob starts with the histogram: its first bytes are taken.
// 0 with the blob's length (the histogram in hist_data_ when it is long enough), or
// -errno.
int MivoDriverDrmImpBase::ReadHistogramBlob(uint32_t blob_id, uint32_t* length) {
  drm_mode_get_blob request{};
  request.blob_id = blob_id;
  request.length = static_cast<uint32_t>(kDrmHistogramBlobSize);
  request.data = reinterpret_cast<uintptr_t>(hist_data_);
  if (drmIoctl(drm_fd_.Get(), DRM_IOCTL_MODE_GETPROPBLOB, &request) != 0) return -errno;
  *length = request.length;
  if (request.length <= kDrmHistogramBlobSize) return 0;
  MivoDrmPropertyBlob blob(drmModeGetPropertyBlob(drm_fd_.Get(), blob_id));
  if (!blob || blob->data == nullptr) return -ENOENT;
  *length = blob->length;
  if (blob->length >= kDrmHistogramBlobSize) memcpy(hist_data_, blob->data, kDrmHistogramBlobSize);
  return 0;
}
