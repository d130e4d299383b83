// The LTM histogram buffers as the driver keeps them: the set the host registered,
// fetched at the first histogram event; the per-buffer record each event fills; the
// framebuffer id and buffer property a returned buffer is handed back with.

#include <cerrno>
#include <cstring>

#include "ltm/feature/driver/ltm_drm_driver_imp.h"
#include "ltm_buffer_set.h"

#define MIVO_LOG_CLASS "LtmDrmDriver"

using namespace LTMDRIVER;

namespace {

constexpr uint32_t kBufferUvaInSize = 3 * sizeof(uint32_t);
constexpr uint32_t kPropertyCount =
    sizeof(LtmDrmDriverImp::kBufferProperties) / sizeof(LtmDrmDriverImp::kBufferProperties[0]);

// The host hands each buffer's mapped address as a 64-bit word.
void* AsPointer(uint64_t uva) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(uva));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

int LtmDrmDriverImp::RegisterBuffers() {
  LtmBufferSet set{};
  MivoProbePayload request{sizeof(set), 0, &set, nullptr};
  int ret = probe_->GetParams(kProbeGetLtmBufferInfo, &request);
  if (ret != 0) {
    MIVO_LOGE("failed to get LTM buffer UVAs, ret %d", ret);
    return -EINVAL;
  }
  uint32_t count = set.count;
  if (count == 0) {
    // A registered set without buffers stays so; asking again at every frame would
    // only repeat the answer.
    MIVO_LOGE("LTM buffer set holds no buffer");
    empty_set_ = true;
    return -EINVAL;
  }
  if (count > kProbeLtmBufferMax) {
    MIVO_LOGE("LTM buffer count %u clamped to %u", count, kProbeLtmBufferMax);
    count = kProbeLtmBufferMax;
  }
  buffer_size_ = set.size;
  for (uint32_t i = 0; i < count; i++) {
    if (i >= kPropertyCount) {
      MIVO_LOGE("number of LTM buffer exceeds the available property num, i = %d", i);
      return -EINVAL;
    }
    // Every event for a buffer reads through its address.
    if (set.uva[i] == 0) {
      MIVO_LOGE("LTM buffer %d, drm_fb_id %d, is not mapped", i, set.drm_fb_id[i]);
      return -EINVAL;
    }
    LtmBufferInfo record{};
    record.uva = set.uva[i];
    buffer_info_map_[set.drm_fb_id[i]] = record;
    uva_fb_id_map_[set.uva[i]] = set.drm_fb_id[i];
    uva_feature_id_map_[set.uva[i]] = kBufferProperties[i];
    MIVO_LOGV(log_level_, "i = %d, drm_fb_id %d, uva %p", i, set.drm_fb_id[i],
              AsPointer(set.uva[i]));
  }
  return 0;
}

int LtmDrmDriverImp::GetBufferUva(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (p->data == nullptr || p->size != kBufferUvaInSize) {
    MIVO_LOGE("Invalid inparams %p, input size %d, expected size %zd", p->data, p->size,
              static_cast<size_t>(kBufferUvaInSize));
    return -EINVAL;
  }
  uint32_t words[3];
  memcpy(words, p->data, sizeof(words));
  if (buffer_info_map_.empty()) {
    if (empty_set_) return -EINVAL;
    int ret = RegisterBuffers();
    if (ret != 0) return ret;
  }
  auto it = buffer_info_map_.find(words[0]);
  if (it == buffer_info_map_.end()) {
    MIVO_LOGE("cannot find uva for drm_fd %d", words[0]);
    return -EINVAL;
  }
  LtmBufferInfo& record = it->second;
  record.offset = words[1];
  record.hist_flag = words[2];
  if (!MivoLtmHistogramFits(buffer_size_, record.offset)) {
    // The client never sees this frame, so the buffer goes back to the display
    // driver from here; otherwise it would be lost to the display driver for good.
    MIVO_LOGE("histogram data at offset %u runs past the %u-byte buffer", record.offset,
              buffer_size_);
    memset(record.frame_words, 0, sizeof(record.frame_words));
    QueueUva(record.uva);
    return -EINVAL;
  }
  ReadFrameWords(record);
  p->out = &record;
  p->out_size = sizeof(record);
  return 0;
}

void LtmDrmDriverImp::ReadFrameWords(LtmBufferInfo& record) {
  const uint32_t* base = MivoLtmHistogramBase(record.uva, record.offset);
  for (uint32_t i = 0; i < kFrameWordCount; i++)
    record.frame_words[i] = base[kLtmFrameWordIndex[i]];
  record.checksum_enable = 0;
  record.checksum = 0;
}

int LtmDrmDriverImp::QueueBuffer(void* payload) {
  auto* p = static_cast<MivoProbePayload*>(payload);
  if (!SizeIs(p, sizeof(uint64_t))) return -EINVAL;
  uint64_t uva = 0;
  memcpy(&uva, p->data, sizeof(uva));
  return QueueUva(uva);
}

int LtmDrmDriverImp::QueueUva(uint64_t uva) {
  auto fb = uva_fb_id_map_.find(uva);
  if (fb == uva_fb_id_map_.end()) {
    MIVO_LOGE("cannot find matching fd for uva %p", AsPointer(uva));
    return -EINVAL;
  }
  auto feature = uva_feature_id_map_.find(uva);
  if (feature == uva_feature_id_map_.end()) {
    MIVO_LOGE("cannot find matching feature_id for uva %p", AsPointer(uva));
    return -EINVAL;
  }
  uint32_t record[2] = {fb->second, feature->second};
  MivoProbePayload out{sizeof(record), 0, record, nullptr};
  return probe_->SetParams(kProbeLtmQueueBuffer, &out);
}
