/*
 * Validates the input of a histogram frame and keeps the parts of it that a generator works from.
 * The checks are separate functions that read only the LtmSwInput, while Take copies without
 * checking anything. The arrays are held as plain pointers into the caller's data, so they are
 * usable only while that data lives, and DropArrays lets go of them.
 */
#include "ltm/lutgen/common/lutgen_frame_input.h"

#include <android/log.h>

#include <cerrno>

#include "mivo_log.h"

// The lines carry the calling generator's class name, as its own log macros write it.
#define FRAME_LOGE(cls, fmt, ...)                                                         \
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, "%s::%s():%d " fmt, cls, __func__, \
                      __LINE__, ##__VA_ARGS__)
#define FRAME_LOGI(cls, fmt, ...)                                                            \
  do {                                                                                       \
    if (MivoLogEnabled(&MivoLog::ltm_debug_level, kMivoLogInfo))                             \
      __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s::%s():%d " fmt, cls, __func__, \
                          __LINE__, ##__VA_ARGS__);                                          \
  } while (0)

namespace lutgen {
namespace {

constexpr int kGlbLen = 256, kTileLen = 32, kLocLen = 32 * 128, kVlutLen = 32 * 129;
constexpr uint32_t kOnePhase = 1u << 24;

}  // namespace

bool FrameInput::Take(const LtmSwInput& in) {
  hist_glb = in.hist_glb;
  hist_loc = in.hist_loc;
  tile_sum = in.tile_sum;
  tile_cnt = in.tile_cnt;
  tile_cnt_diff = in.tile_cnt_diff;
  tile_stats_from_hist = in.tile_stats_from_hist;
  checksum_enable = in.checksum_enable;
  // When checksums are disabled the old value stays, so checksum means something only while
  // checksum_enable is true.
  if (checksum_enable) checksum = in.checksum;
  // Compared before the fields below are overwritten, or no change would ever show. Going from
  // 1920x1080 to 1280x720 returns true; moving only the region returns false.
  const bool restart =
      in.enable != roi_enable || in.width != image_width || in.height != image_height;
  roi_enable = in.enable;
  image_width = in.width;
  image_height = in.height;
  roi_x = in.x, roi_y = in.y, roi_width = in.w, roi_height = in.h;
  phase_inc_x = in.phase_inc_x, phase_inc_y = in.phase_inc_y;
  phase_init_x = in.phase_init_x, phase_init_y = in.phase_init_y;
  return restart;
}

// With the region disabled, its stored rectangle is not consulted.
bool FrameInput::WholeImage() const {
  return !roi_enable ||
         (roi_x == 0 && roi_y == 0 && roi_width == image_width && roi_height == image_height);
}

// Frees nothing. The geometry stays, so the next Take can still detect a change of size.
void FrameInput::DropArrays() {
  hist_glb = hist_loc = tile_sum = tile_cnt = tile_cnt_diff = nullptr;
}

int CheckSwImageConfig(const LtmSwInput& in, const char* log_class) {
  if (in.hist_glb == nullptr || in.tile_sum == nullptr || in.tile_cnt == nullptr ||
      in.tile_cnt_diff == nullptr || in.hist_loc == nullptr) {
    FRAME_LOGE(log_class,
               "invalid histogram/vlut info hist_glb %p til_sum %p tile_cnt %p tile_cnt_diff %p "
               "hist_loc %p",
               static_cast<const void*>(in.hist_glb), static_cast<const void*>(in.tile_sum),
               static_cast<const void*>(in.tile_cnt), static_cast<const void*>(in.tile_cnt_diff),
               static_cast<const void*>(in.hist_loc));
    return -EINVAL;
  }
  if (in.hist_glb_len != kGlbLen || in.tile_sum_len != kTileLen || in.tile_cnt_len != kTileLen ||
      in.tile_cnt_diff_len != kTileLen || in.hist_loc_len != kLocLen || in.vlut_len != kVlutLen) {
    FRAME_LOGE(
        log_class,
        "Invalid info: hist_glb_len %u exp %d, tile_sum_len %u exp %d, tile_cnt_len %u exp %d, "
        "tile_cnt_diff_len %u exp %d, hist_loc_len %u exp %d, vlut_len %u exp %d",
        in.hist_glb_len, kGlbLen, in.tile_sum_len, kTileLen, in.tile_cnt_len, kTileLen,
        in.tile_cnt_diff_len, kTileLen, in.hist_loc_len, kLocLen, in.vlut_len, kVlutLen);
    return -EINVAL;
  }
  // An empty or oversized image gives -EOVERFLOW, not -EINVAL; the control's state base logs that
  // code as ignored histogram data rather than as a failure.
  if (in.width == 0 || in.height == 0) {
    FRAME_LOGI(log_class, "Invalid sw_image_config width %u, height %u", in.width, in.height);
    return -EOVERFLOW;
  }
  // Widened before multiplying, so the product cannot wrap. 65535 x 65537 is exactly UINT32_MAX
  // and passes; 65536 x 65536 is one more and is refused.
  if (uint64_t{in.width} * in.height > UINT32_MAX) {
    FRAME_LOGI(log_class, "Overflow, sw_image_config width %u, height %u", in.width, in.height);
    return -EOVERFLOW;
  }
  return 0;
}

// The sums are made in 64 bits: x = 4294967295 with w = 1 would wrap to 0 in 32 bits and seem to
// fit. The enable flag is not read, so a disabled region is judged too.
bool RoiInsideImage(const LtmSwInput& in) {
  return uint64_t{in.x} + in.w <= in.width && uint64_t{in.y} + in.h <= in.height && in.w != 0 &&
         in.h != 0;
}

// Increments must be nonzero; a starting phase may equal kOnePhase, 16777216, but not exceed it.
bool TilePhasesValid(const LtmSwInput& in) {
  return in.phase_inc_x != 0 && in.phase_inc_y != 0 && in.phase_init_x <= kOnePhase &&
         in.phase_init_y <= kOnePhase;
}

}  // namespace lutgen
