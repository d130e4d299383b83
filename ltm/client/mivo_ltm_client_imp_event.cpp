// Driver events: power off and on, the per-frame histogram, backlight, write-back,
// histogram off.

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "ltm/client/mivo_ltm_client_imp.h"
#include "ltm/lutgen/common/lutgen_trace_section.h"
#include "mivo_driver_probe.h"

#define MIVO_LOG_CLASS "MivoLtmClientImp"

namespace {

// A record whose region width and height both hold this value means the whole frame; FillInput
// then puts the real frame size in their place.
constexpr uint32_t kFullFrame = 65535;

// The position counts bytes, so it is added before the cast; added to a word pointer it would land
// four times too far.
const uint32_t* WordsAt(const uint8_t* base, size_t at) {
  return reinterpret_cast<const uint32_t*>(base + at);
}

// The region lies inside the frame; sums in 64 bits so that no value wraps into range.
bool RegionInside(const LtmSwInput& in) {
  // An empty region on the far edge passes: with width 1080, x 1080 and w 0 give 1080 <= 1080.
  // With w 1 the sum is 1081 and the region is refused.
  return in.x <= in.width && in.y <= in.height && static_cast<uint64_t>(in.x) + in.w <= in.width &&
         static_cast<uint64_t>(in.y) + in.h <= in.height;
}

}  // namespace

// The result is that of the kLtmSuspend set, and the event log gets its line even when that set
// fails. The event's data is not read, so a null pointer is fine here.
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
  // The data must be present, yet its content is not read: the event serves only as the trigger
  // for kLtmWbPb.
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
  // CreatePayload points this at the payload's value. It is read only after GetParameter has
  // succeeded, and the payload has to stay in scope until the last read.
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
  // The feature answers the level in 32 bits but takes it back in 64, hence the explicit type.
  ret = SetValue<uint64_t>(kLtmBackLight, *level);
  PushLine("%s%lu", "Ltm:HandleBackLight:", static_cast<unsigned long>(*level));
  return ret;
}

int MivoLtmClientImp::HandleHistogram(const MivoEventRespPayload& event) {
  if (event.type != kEventRespHistogram || event.data == nullptr) return -EINVAL;
  // Kept before the frame runs, so a frame that fails can still be replayed by
  // ProcessHistogramCommand. Only the address is stored, not a copy: a replay reads what the
  // record holds at that time.
  last_hist_word_ = reinterpret_cast<uintptr_t>(event.data);
  return ProcessFrame(*static_cast<const LTMDRIVER::LtmBufferInfo*>(event.data), true);
}

// The input points into the mapped buffer: the histograms are never copied.
int MivoLtmClientImp::FillInput(const LTMDRIVER::LtmBufferInfo& info, LtmSwInput* in) {
  // Every buffer the display driver fills holds at least kProbeLtmBufferBytes.
  if (info.uva == 0 || !MivoLtmHistogramFits(kProbeLtmBufferBytes, info.offset)) {
    MIVO_LOGE("histogram offset %u out of the buffer %#" PRIx64, info.offset, info.uva);
    // ProcessFrame then skips the feature but still hands the buffer back.
    return -EOVERFLOW;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(MivoLtmHistogramBase(info.uva, info.offset));
  std::memset(in, 0, sizeof(*in));
  in->width = info.frame_words[LTMDRIVER::kFrameWidth];
  in->height = info.frame_words[LTMDRIVER::kFrameHeight];
  in->x = info.frame_words[LTMDRIVER::kRoiX];
  in->y = info.frame_words[LTMDRIVER::kRoiY];
  in->w = info.frame_words[LTMDRIVER::kRoiWidth];
  in->h = info.frame_words[LTMDRIVER::kRoiHeight];
  // Both words must hold the marker. For a 1080 by 2400 frame, 65535 by 65535 becomes the region
  // 0, 0, 1080, 2400, and the record's x and y are dropped; with only one of them set, the region
  // is taken literally.
  if (in->w == kFullFrame && in->h == kFullFrame) {
    in->x = 0;
    in->y = 0;
    in->w = in->width;
    in->h = in->height;
    in->enable = 1;
  } else {
    // A region that leaves the frame is no error: the call still returns 0 and the feature gets
    // the frame with enable at 0.
    in->enable = RegionInside(*in) ? 1 : 0;
  }
  in->phase_inc_x = info.frame_words[LTMDRIVER::kPhaseIncX];
  in->phase_inc_y = info.frame_words[LTMDRIVER::kPhaseIncY];
  in->phase_init_x = info.frame_words[LTMDRIVER::kPhaseInitX];
  in->phase_init_y = info.frame_words[LTMDRIVER::kPhaseInitY];
  // This pointer and the four below lead into the driver's buffer, so they may be used only until
  // QueueBuffer gives it back.
  in->hist_loc = WordsAt(base, kLtmHistLocOffset);
  in->hist_loc_len = kLtmHistLocLen;
  in->hist_glb = WordsAt(base, kLtmHistGlbOffset);
  in->hist_glb_len = kLtmHistGlbLen;
  in->tile_sum = WordsAt(base, kLtmTileSumOffset);
  in->tile_sum_len = kLtmTileLen;
  in->tile_cnt = WordsAt(base, kLtmTileCntOffset);
  in->tile_cnt_len = kLtmTileLen;
  in->tile_cnt_diff = WordsAt(base, kLtmTileCntDiffOffset);
  in->tile_cnt_diff_len = kLtmTileLen;
  in->vlut_len = kVlutBytes;
  in->tile_stats_from_hist = info.hist_flag != 0 ? 1 : 0;
  in->checksum_enable = info.checksum_enable != 0 ? 1 : 0;
  // With the checksum off, the record's word is replaced by 0, so a stale value does not reach the
  // feature.
  in->checksum = info.checksum_enable != 0 ? info.checksum : 0;
  return 0;
}

int MivoLtmClientImp::ProcessFrame(const LTMDRIVER::LtmBufferInfo& info, bool hand_back) {
  lutgen::TraceSection trace("MivoLtmClientImp", "HandleHistogram");
  // The frame's records are the client's own, made afresh: a frame allocates nothing.
  frame_input_ = LtmSwInput{};
  frame_output_ = LtmOutput{};
  LtmSwInput* input = &frame_input_;
  LtmOutput* output = &frame_output_;
  LtmPayload in;
  LtmPayload out;
  int ret = in.ViewPayload(input);
  if (ret == 0) ret = out.ViewPayload(output);
  if (ret != 0) {
    MIVO_LOGE("failed to create histogram payloads ret %d", ret);
    return ret;
  }
  // Must follow the reset of frame_output_, which would wipe the pointer. The matching size
  // travels in the input as vlut_len, so vlut_buffer_ has to hold kVlutBytes.
  output->vlut = vlut_buffer_.data();
  int hist_ret = FillInput(info, input);
  if (hist_ret == 0) {
    hist_ret = feature_->ProcessOps(kLtmProcessHist, in, &out);
    if (hist_ret != 0) MIVO_LOGE("failed to process histogram ret %d", hist_ret);
    // A state that takes no frames answers -ESHUTDOWN, which from a handler would end
    // "LTM_THREAD": a frame still in flight when LTM went off must not.
    if (hist_ret == -ESHUTDOWN) hist_ret = -ECANCELED;
  }
  // The buffer goes back whatever became of the frame.
  ret = hand_back ? QueueBuffer(info, *output) : 0;
  // The frame's own error wins; a failed hand-back is returned only when the frame itself went
  // well.
  return hist_ret != 0 ? hist_ret : ret;
}

int MivoLtmClientImp::QueueBuffer(const LTMDRIVER::LtmBufferInfo& info, const LtmOutput& out) {
  LtmPayload payload;
  // A local copy, since the payload views a variable that can be written and the record is const.
  // It lives until SetParameter has returned.
  uint64_t uva = info.uva;
  int ret = payload.ViewPayload(&uva);
  if (ret != 0) {
    MIVO_LOGE("UVA payload creation failed %d", ret);
    return ret;
  }
  ret = feature_->SetParameter(kLtmQueueUva, payload);
  if (ret != 0) MIVO_LOGE("failed to set kLtmQueueUva %d", ret);
  // Pushed after a failed set too. For a frame that FillInput refused, the line shows the values
  // of the freshly reset output.
  PushLine("%s%d:%" PRIu64 ":%d:%" PRIu64 ":%d:%" PRIu64,
           "Ltm:HandleHistogram:", out.in_alpha_valid, out.in_alpha, out.out_alpha_valid,
           out.out_alpha, out.backlight_scale_valid, out.backlight_scale);
  return ret;
}
