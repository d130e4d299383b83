// Driver events: power off and on, the per-frame histogram, backlight, write-back,
// histogram off.

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "ltm/client/mivo_ltm_client_imp.h"
#include "ltm/lutgen/lutgen_trace_section.h"

#define MIVO_LOG_CLASS "MivoLtmClientImp"

namespace {

// The histogram block from its start, in bytes: local histograms, the global
// histogram, then the three per-tile tables.
constexpr size_t kHistLocAt = 0;
constexpr size_t kHistGlbAt = 16384;
constexpr size_t kTileSumAt = 17408;
constexpr size_t kTileCntAt = 17536;
constexpr size_t kTileCntDiffAt = 17664;
constexpr uint32_t kHistLocLen = 4096;
constexpr uint32_t kHistGlbLen = 256;
constexpr uint32_t kTileLen = 32;
constexpr size_t kHistBlockBytes = kTileCntDiffAt + kTileLen * sizeof(uint32_t);
constexpr uint32_t kFullFrame = 65535;

const uint32_t* WordsAt(const uint8_t* base, size_t at) {
  return reinterpret_cast<const uint32_t*>(base + at);
}

// The region lies inside the frame; sums in 64 bits so that no value wraps into range.
bool RegionInside(const LtmSwInput& in) {
  return in.x <= in.width && in.y <= in.height &&
         static_cast<uint64_t>(in.x) + in.w <= in.width &&
         static_cast<uint64_t>(in.y) + in.h <= in.height;
}

}  // namespace

int MivoLtmClientImp::HandlePowerOff(const MivoEventRespPayload& event) {
  if (event.type != kEventRespSuspend) return -EINVAL;
  int ret = SetEmpty(kLtmSuspend);
  PushLine("Ltm:HandlePowerOff:");
  return ret;
}

int MivoLtmClientImp::HandlePowerOn(const MivoEventRespPayload& event) {
  if (event.type != kEventRespResume) return -EINVAL;
  int ret = SetEmpty(kLtmResume);
  PushLine("Ltm:HandlePowerOn:");
  return ret;
}

int MivoLtmClientImp::HandleWbPb(const MivoEventRespPayload& event) {
  if (event.type != kEventRespWbPb || event.data == nullptr) return -EINVAL;
  int ret = SetEmpty(kLtmWbPb);
  PushLine("Ltm:HandleWbPb:");
  return ret;
}

int MivoLtmClientImp::HandleHistOff(const MivoEventRespPayload& event) {
  if (event.type != kEventRespHistOff) return -EINVAL;
  int ret = SetEmpty(kLtmHistOff);
  PushLine("Ltm:HandleHistOff:");
  return ret;
}

// The level comes from the panel, through the feature, not from the event.
int MivoLtmClientImp::HandleBackLight(const MivoEventRespPayload& event) {
  if (event.type != kEventRespBackLight || event.data == nullptr) return -EINVAL;
  LtmPayload payload;
  uint32_t* level = nullptr;
  int ret = payload.CreatePayload(level);
  if (ret != 0) {
    MIVO_LOGE("failed to create bl_payload ret = %d", ret);
    return ret;
  }
  ret = feature_->GetParameter(kLtmBackLight, &payload);
  if (ret != 0) {
    MIVO_LOGE("failed to get backlight value ret %d", ret);
    return ret;
  }
  ret = SetValue<uint64_t>(kLtmBackLight, *level);
  PushLine("%s%lu", "Ltm:HandleBackLight:", static_cast<unsigned long>(*level));
  return ret;
}

int MivoLtmClientImp::HandleHistogram(const MivoEventRespPayload& event) {
  if (event.type != kEventRespHistogram || event.data == nullptr) return -EINVAL;
  last_hist_word_ = reinterpret_cast<uintptr_t>(event.data);
  return ProcessFrame(*static_cast<const LTMDRIVER::LtmBufferInfo*>(event.data), true);
}

// The input points into the mapped buffer: the histograms are never copied.
int MivoLtmClientImp::FillInput(const LTMDRIVER::LtmBufferInfo& info, LtmSwInput* in) {
  size_t at = 0;
  if (info.uva == 0 ||
      !LTMDRIVER::LtmHistBlockAt(info.offset, kHistBlockBytes, LTMDRIVER::kLtmHistBufferBytes,
                                 &at)) {
    MIVO_LOGE("histogram offset %u out of the buffer %#" PRIx64, info.offset, info.uva);
    return -EOVERFLOW;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.uva)) + at;
  std::memset(in, 0, sizeof(*in));
  in->width = info.width;
  in->height = info.height;
  in->x = info.roi_x;
  in->y = info.roi_y;
  in->w = info.roi_w;
  in->h = info.roi_h;
  if (in->w == kFullFrame && in->h == kFullFrame) {
    in->x = 0;
    in->y = 0;
    in->w = in->width;
    in->h = in->height;
    in->enable = 1;
  } else {
    in->enable = RegionInside(*in) ? 1 : 0;
  }
  in->phase_inc_x = info.phase_inc_x;
  in->phase_inc_y = info.phase_inc_y;
  in->phase_init_x = info.phase_init_x;
  in->phase_init_y = info.phase_init_y;
  in->hist_loc = WordsAt(base, kHistLocAt);
  in->hist_loc_len = kHistLocLen;
  in->hist_glb = WordsAt(base, kHistGlbAt);
  in->hist_glb_len = kHistGlbLen;
  in->tile_sum = WordsAt(base, kTileSumAt);
  in->tile_sum_len = kTileLen;
  in->tile_cnt = WordsAt(base, kTileCntAt);
  in->tile_cnt_len = kTileLen;
  in->tile_cnt_diff = WordsAt(base, kTileCntDiffAt);
  in->tile_cnt_diff_len = kTileLen;
  in->vlut_len = kVlutBytes;
  in->tile_stats_from_hist = info.hist_flag != 0 ? 1 : 0;
  in->checksum_enable = info.checksum_enable != 0 ? 1 : 0;
  in->checksum = info.checksum_enable != 0 ? info.checksum : 0;
  return 0;
}

int MivoLtmClientImp::ProcessFrame(const LTMDRIVER::LtmBufferInfo& info, bool hand_back) {
  lutgen::TraceSection trace("MivoLtmClientImp", "HandleHistogram");
  LtmPayload in;
  LtmPayload out;
  LtmSwInput* input = nullptr;
  LtmOutput* output = nullptr;
  int ret = in.CreatePayload(input);
  if (ret == 0) ret = out.CreatePayload(output);
  if (ret != 0) {
    MIVO_LOGE("failed to create histogram payloads ret %d", ret);
    return ret;
  }
  output->vlut = vlut_buffer_.data();
  int hist_ret = FillInput(info, input);
  if (hist_ret == 0) {
    hist_ret = feature_->ProcessOps(kLtmProcessHist, in, &out);
    if (hist_ret != 0) MIVO_LOGE("failed to process histogram ret %d", hist_ret);
  }
  // The buffer goes back whatever became of the frame.
  ret = hand_back ? QueueBuffer(info, *output) : 0;
  return hist_ret != 0 ? hist_ret : ret;
}

int MivoLtmClientImp::QueueBuffer(const LTMDRIVER::LtmBufferInfo& info, const LtmOutput& out) {
  LtmPayload payload;
  uint64_t* uva = nullptr;
  int ret = payload.CreatePayload(uva);
  if (ret != 0) {
    MIVO_LOGE("UVA payload creation failed %d", ret);
    return ret;
  }
  *uva = info.uva;
  ret = feature_->SetParameter(kLtmQueueUva, payload);
  if (ret != 0) MIVO_LOGE("failed to set kLtmQueueUva %d", ret);
  PushLine("%s%d:%" PRIu64 ":%d:%" PRIu64 ":%d:%" PRIu64, "Ltm:HandleHistogram:",
           out.in_alpha_valid, out.in_alpha, out.out_alpha_valid, out.out_alpha,
           out.backlight_scale_valid, out.backlight_scale);
  return ret;
}
