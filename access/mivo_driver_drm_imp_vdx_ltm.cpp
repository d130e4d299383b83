// LTM histogram buffers of the host-backed probe: allocated from the DMA-BUF heap,
// registered with the display driver through the host, which maps them and fills in
// their framebuffer ids and addresses. The probe owns the descriptors and closes them
// at Close; the host borrows the numbers for the length of the registration call only.

#include <BufferAllocator/BufferAllocator.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mivo_driver_drm_imp_vdx.h"

#define MIVO_LOG_CLASS "MivoDrmDriverProbeVDX"

namespace {

constexpr char kLtmHeapName[] = "tavo,system";
constexpr char kLtmIonHeapName[] = "system";
constexpr unsigned int kLtmIonHeapFlags = 1;
constexpr unsigned int kLtmLegacyIonHeapMask = 0x2000000;
constexpr unsigned int kLtmLegacyIonHeapFlags = 1;

uint32_t PageRounded(uint32_t bytes) {
  long page = sysconf(_SC_PAGESIZE);
  uint32_t p = page > 0 ? static_cast<uint32_t>(page) : 4096u;
  return (bytes + p - 1) / p * p;
}

}  // namespace

int MivoDrmDriverProbeVDX::GetLtmBuffers(void* payload) {
  if (display_type_ != kMivoDisplayPrimary && display_type_ != kMivoDisplaySecondary) {
    MIVO_LOGE("LTM buffers are not available on display %d", display_type_);
    return 0;
  }
  if (ltm_buffer_info_.status >= 0) {
    MIVO_LOGE("LTM buffers are already initialized");
    return 0;
  }
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(uint32_t))) {
    MIVO_LOGE("Invalid input size %d expected size %zd param %p", p->size, sizeof(uint32_t),
              payload);
    return -EINVAL;
  }
  uint32_t count = *static_cast<const uint32_t*>(p->data);
  if (count < 1 || count > kProbeLtmBufferMax) {
    MIVO_LOGE("Invalid ltm_buffer_cnt %d", count);
    return -EINVAL;
  }
  MIVO_LOGI(log_level_, "ltm_buffer_cnt %d", count);
  int ret = AllocateLtmBuffers(count);
  return ret != 0 ? ret : RegisterLtmBuffers();
}

int MivoDrmDriverProbeVDX::AllocateLtmBuffers(uint32_t count) {
  ReleaseLtmBuffers();
  BufferAllocator allocator;
  int ret = allocator.MapNameToIonHeap(kLtmHeapName, kLtmIonHeapName, kLtmIonHeapFlags,
                                       kLtmLegacyIonHeapMask, kLtmLegacyIonHeapFlags);
  if (ret != 0) {
    int err = ret < 0 ? -ret : EINVAL;
    MIVO_LOGE("failed to map ion heap: %s", MivoStrError(err).text);
    return -err;
  }
  uint32_t size = PageRounded(kProbeLtmBufferBytes);
  for (uint32_t i = 0; i < count; i++) {
    int fd = allocator.Alloc(kLtmHeapName, size, 0, 0);
    if (fd < 0) {
      MIVO_LOGE("failed to allocate memory from ion %d", fd);
      ReleaseLtmBuffers();
      return fd;
    }
    ltm_buffer_fds_[i].Reset(fd);
    ltm_buffer_info_.fd[i] = fd;
  }
  ltm_buffer_info_.count = count;
  ltm_buffer_info_.size = size;
  return 0;
}

// The host keeps the record's address and fills it; a refusal leaves no buffer behind.
// The descriptor numbers in the record stay the probe's: a host that keeps a buffer
// beyond this call keeps its own dup() of the descriptor (or only its mapping), since
// Close closes these numbers while the host may still hold the buffers.
int MivoDrmDriverProbeVDX::RegisterLtmBuffers() {
  vdx::MivoFeatureInfoPayload request{};
  request.info_id = vdx::kInfoLtmBuffers;
  request.data_size = sizeof(ltm_buffer_info_);
  request.data = reinterpret_cast<uintptr_t>(&ltm_buffer_info_);
  int ret = prop_intf_->MivoProcessOps(vdx::kOpGetFeatureInfo, &request, sizeof(request));
  if (ret != 0) {
    MIVO_LOGE("failed to get LTM buffers, ret %d", ret);
    ReleaseLtmBuffers();
    return ret;
  }
  MIVO_LOGV(log_level_, "LTM buffer initialization successful");
  for (uint32_t i = 0; i < kProbeLtmBufferMax; i++) {
    MIVO_LOGI(log_level_, "drm_fb_id[%d] %d", i, ltm_buffer_info_.drm_fb_id[i]);
    // The host hands the mapped address as a 64-bit word.
    MIVO_LOGI(log_level_, "uva[%d] %p", i,
              reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
                  static_cast<uintptr_t>(ltm_buffer_info_.uva[i])));
  }
  return 0;
}

void MivoDrmDriverProbeVDX::ReleaseLtmBuffers() {
  for (auto& fd : ltm_buffer_fds_) fd.Reset();
  ltm_buffer_info_ = MivoEmptyLtmBufferSet();
}

int MivoDrmDriverProbeVDX::GetLtmBufferInfo(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!MivoProbeHasData(p, sizeof(LtmBufferSet))) {
    MIVO_LOGE("Invalid input size %d expected size %zd param %p", p->size, sizeof(LtmBufferSet),
              payload);
    return -EINVAL;
  }
  if (ltm_buffer_info_.status < 0) {
    MIVO_LOGE("LTM buffers are not initialized");
    return -EINVAL;
  }
  memcpy(p->data, &ltm_buffer_info_, sizeof(ltm_buffer_info_));
  return 0;
}
