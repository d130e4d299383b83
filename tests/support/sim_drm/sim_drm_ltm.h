#pragma once

// The simulated display driver's LTM side: the histogram buffers the host registers
// for a display (mapped here and named with framebuffer ids), a frame's statistics
// written into the next free buffer with the private histogram event for it, and a
// record of every LTM setting the host passes on and every buffer handed back.
// A buffer is with the driver until its event is sent, then with the service until
// it comes back; one returned twice or never handed out is refused.
//
//   simdrm::RegisterLtmBuffers(0, &set);                       // as the host does
//   simdrm::LtmFrame frame = simdrm::LtmSyntheticFrame("ramp", 1080, 2400);
//   int fb = simdrm::SendLtmFrame(0, drm_fd, frame);           // fb id, or -errno
//   simdrm::ReturnLtmBuffer(25, fb);                           // what the service does

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ltm_buffer_info.h"
#include "ltm_buffer_set.h"

namespace simdrm {

// One frame's LTM statistics in the order of the raw-statistics file: local
// histograms (32 tiles x 128 bins), global histogram, tile sums, tile counts, tile
// count differences, then the ten frame words. The file is these words, u32
// little-endian, nothing else.
struct LtmFrame {
  std::vector<uint32_t> hist_loc = std::vector<uint32_t>(kLtmHistLocLen);
  std::vector<uint32_t> hist_glb = std::vector<uint32_t>(kLtmHistGlbLen);
  std::vector<uint32_t> tile_sum = std::vector<uint32_t>(kLtmTileLen);
  std::vector<uint32_t> tile_cnt = std::vector<uint32_t>(kLtmTileLen);
  std::vector<uint32_t> tile_cnt_diff = std::vector<uint32_t>(kLtmTileLen);
  uint32_t frame_words[LTMDRIVER::kFrameWordCount] = {};
};
constexpr size_t kLtmFrameFileWords =
    kLtmHistLocLen + kLtmHistGlbLen + 3 * kLtmTileLen + LTMDRIVER::kFrameWordCount;

// The statistics of a width x height frame (8 x 4 tiles, the region the whole frame):
// "flat:N" every pixel N (0..255), "ramp" brightness rising from left to right,
// "window" a dark frame with a bright window in its middle half. False for another
// name or a bad N.
bool LtmSyntheticFrame(const std::string& kind, uint32_t width, uint32_t height, LtmFrame* frame);
// A dark width x height frame with a bright rectangle (clipped to the frame), as
// "window" but anywhere: a window that moves from frame to frame.
void LtmWindowFrame(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    LtmFrame* frame);
// A raw-statistics file; false with the reason in error.
bool LtmFrameFromFile(const std::string& path, LtmFrame* frame, std::string* error);

// The host's registration of a display's buffer set (owner: any key of the caller's,
// one set per owner, a new one replacing the old): keeps a duplicate of each
// descriptor (the caller's stay the caller's to close), maps each buffer, gives it the
// next framebuffer id, fills in ids, addresses and status 0. 0 or a negative errno.
int RegisterLtmBuffers(int owner, LtmBufferSet* set);

// Writes the frame into the owner's next buffer that is with the driver, at this
// word offset, and writes the histogram event {fb id, offset, flag} into fd. The fb
// id, or -EBUSY when every buffer is with the service, -ENOENT without buffers,
// -EINVAL for data that would not fit, or the write's error.
int SendLtmFrame(int owner, int fd, const LtmFrame& frame, uint32_t offset_words = 0,
                 uint32_t flag = 1);

// A buffer handed back through the host's buffer property (25, 26, 27 for the
// set's buffers 0, 1, 2) with its framebuffer id. 0, or -EINVAL (recorded as a
// misuse) for an unknown id, a wrong property, or a buffer that is not with the
// service.
int ReturnLtmBuffer(uint32_t property, uint32_t fb_id);

// The LTM settings the host passes on: block ones keep a copy of their block.
enum class LtmWrite { kInit, kCfg, kNoiseThresh, kHistCtrl, kVlut, kPcc, kBacklightScale };
constexpr size_t kLtmWriteKinds = 7;
struct LtmWriteRecord {
  LtmWrite kind;
  uint64_t value;              // the value, or the block's address (0: cleared)
  std::vector<uint8_t> block;  // copy of the block, empty for a value or a clear
};
struct LtmReturn {
  uint32_t property;
  uint32_t fb_id;
  int result;
};

void RecordLtmWrite(LtmWrite kind, uint64_t value, const void* block, size_t size);
// The newest writes and returns (simdrm::kRecordsKept of each); the counts go on
// over the whole run, quiet or not.
std::vector<LtmWriteRecord> LtmWrites();
std::vector<LtmReturn> LtmReturns();
size_t LtmWriteCount(LtmWrite kind);
size_t LtmReturnCount();
// Buffers of the owner's set, and of those the ones with the service now.
size_t LtmBufferCount(int owner);
size_t LtmBuffersWithService(int owner);
// The descriptors the driver holds for the owner's set (its duplicates), in buffer order.
std::vector<int> LtmBufferFds(int owner);

}  // namespace simdrm
