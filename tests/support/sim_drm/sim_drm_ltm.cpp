// The simulated driver's LTM histogram buffers: registration, a frame written into a
// buffer with its event, a buffer handed back; and the record of LTM settings.

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "sim_drm_state.h"

namespace simdrm {

namespace {

using Lock = std::lock_guard<std::mutex>;

// A buffer is handed back through the property that belongs to its index: index 0 through 25,
// index 1 through 26, index 2 through 27. ReturnLtmBuffer enforces this.
constexpr uint32_t kFirstBufferProperty = 25;
constexpr uint32_t kBufferProperties = 3;

// offset is in bytes. The caller makes sure that the words fit behind it.
void Copy(uint8_t* base, size_t offset, const std::vector<uint32_t>& words) {
  memcpy(base + offset, words.data(), words.size() * sizeof(uint32_t));
}

void WriteFrame(uint8_t* map, uint32_t offset_words, const LtmFrame& frame) {
  // The frame's start is given in 32-bit words: 256 words are 1024 bytes. The cast comes before
  // the multiplication, so a large offset does not wrap at 32 bits on a 64-bit build.
  uint8_t* base = map + static_cast<size_t>(offset_words) * sizeof(uint32_t);
  Copy(base, kLtmHistLocOffset, frame.hist_loc);
  Copy(base, kLtmHistGlbOffset, frame.hist_glb);
  Copy(base, kLtmTileSumOffset, frame.tile_sum);
  Copy(base, kLtmTileCntOffset, frame.tile_cnt);
  Copy(base, kLtmTileCntDiffOffset, frame.tile_cnt_diff);
  // The index table counts words from the frame's start, unlike the byte offsets above, hence the
  // multiplication by four.
  for (uint32_t j = 0; j < LTMDRIVER::kFrameWordCount; j++)
    memcpy(base + kLtmFrameWordIndex[j] * sizeof(uint32_t), &frame.frame_words[j],
           sizeof(uint32_t));
}

// Drops the owner's buffers (and so their mappings); the others keep their order.
void DropBuffers(std::vector<LtmBuffer>& buffers, int owner) {
  // The stable partition matters because SendLtmFrame takes the first free buffer it meets.
  auto gone = std::stable_partition(buffers.begin(), buffers.end(),
                                    [owner](const LtmBuffer& b) { return b.owner != owner; });
  buffers.erase(gone, buffers.end());
}

// The copies in WriteFrame take their lengths from the vectors, so a list of the wrong length
// would spill into the next area or leave old data behind.
bool FrameIsWhole(const LtmFrame& f) {
  return f.hist_loc.size() == kLtmHistLocLen && f.hist_glb.size() == kLtmHistGlbLen &&
         f.tile_sum.size() == kLtmTileLen && f.tile_cnt.size() == kLtmTileLen &&
         f.tile_cnt_diff.size() == kLtmTileLen;
}

}  // namespace

int RegisterLtmBuffers(int owner, LtmBufferSet* set) {
  if (set == nullptr || set->count == 0 || set->count > 5) return -EINVAL;
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  auto& buffers = s.ltm_buffers;
  // A new registration replaces the owner's earlier set, and the old buffers are gone even if the
  // new set then fails.
  DropBuffers(buffers, owner);
  for (uint32_t i = 0; i < set->count; i++) {
    // The driver keeps its own duplicate of the descriptor, so the caller may close the one in the
    // set.
    auto fd = std::make_shared<MivoUniqueFd>(fcntl(set->fd[i], F_DUPFD_CLOEXEC, 0));
    void* map = fd->Valid()
                    ? mmap(nullptr, set->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd->Get(), 0)
                    : MAP_FAILED;
    if (map == MAP_FAILED) {
      // A set the host could not register is no set at all.
      const int err = errno;
      DropBuffers(buffers, owner);
      return -err;
    }
    const uint32_t fb_id = s.next_ltm_fb_id++;
    const uint32_t size = set->size;
    // The mapping is undone when the last reference goes, so a frame still being written keeps its
    // memory even if the owner registers again meanwhile.
    std::shared_ptr<uint8_t> mapped(static_cast<uint8_t*>(map),
                                    [size](uint8_t* p) { munmap(p, size); });
    buffers.push_back({owner, i, fb_id, std::move(mapped), size, false, std::move(fd)});
    // The set doubles as output: the caller reads here the id that later events and
    // ReturnLtmBuffer use, and the address of the mapping.
    set->drm_fb_id[i] = fb_id;
    set->uva[i] = reinterpret_cast<uintptr_t>(map);
  }
  set->status = 0;
  return 0;
}

// The buffer is the service's from the moment its event is on the way; a failed
// write gives it back to the driver.
int SendLtmFrame(int owner, int fd, const LtmFrame& frame, uint32_t offset_words, uint32_t flag) {
  SimState& s = SimState::Get();
  uint32_t fb_id = 0;
  std::shared_ptr<uint8_t> map;
  {
    Lock lock(s.mutex);
    LtmBuffer* free_buffer = nullptr;
    bool any = false;
    for (auto& b : s.ltm_buffers) {
      if (b.owner != owner) continue;
      any = true;
      if (!b.with_service && free_buffer == nullptr) free_buffer = &b;
    }
    // An owner with no buffers gets -ENOENT; one whose buffers are all handed out gets -EBUSY and
    // can try again after a return.
    if (!any) return -ENOENT;
    if (free_buffer == nullptr) return -EBUSY;
    // Checked before the buffer is marked, so a refused frame leaves it free.
    if (!FrameIsWhole(frame) || !MivoLtmHistogramFits(free_buffer->size, offset_words))
      return -EINVAL;
    free_buffer->with_service = true;
    fb_id = free_buffer->fb_id;
    // This reference keeps the mapping alive while the frame is written without the mutex.
    map = free_buffer->map;
  }
  // Written outside the mutex, as a display engine fills a buffer without stopping
  // the driver: the service's other threads keep calling the driver meanwhile. The
  // buffer is already marked handed out, so no other frame picks it.
  WriteFrame(map.get(), offset_words, frame);
  const uint32_t data[3] = {fb_id, offset_words, flag};
  DrmEventRequest request{0, kDrmObjectCrtc, kDrmEventLtmHist, 0, 0, 0, 0};
  // WriteDrmEvent locks the mutex itself, so it can only be called after the block above has
  // released it. On success the result is the buffer's id.
  int ret = WriteDrmEvent(fd, kDrmEventLtmHist, request, data, sizeof(data));
  if (ret == 0) return static_cast<int>(fb_id);
  Lock lock(s.mutex);
  // Found again by id, because the list may have changed while the mutex was free and the earlier
  // pointer may no longer be valid.
  for (auto& b : s.ltm_buffers)
    if (b.fb_id == fb_id) b.with_service = false;
  return ret;
}

int ReturnLtmBuffer(uint32_t property, uint32_t fb_id) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  auto it = std::find_if(s.ltm_buffers.begin(), s.ltm_buffers.end(),
                         [fb_id](const LtmBuffer& b) { return b.fb_id == fb_id; });
  int ret = 0;
  if (it == s.ltm_buffers.end()) {
    s.Misuse("LTM buffer " + std::to_string(fb_id) + " returned: never registered");
    ret = -EINVAL;
  } else if (it->index >= kBufferProperties || property != kFirstBufferProperty + it->index) {
    s.Misuse("LTM buffer " + std::to_string(fb_id) + " returned through property " +
             std::to_string(property));
    ret = -EINVAL;
  } else if (!it->with_service) {
    s.Misuse("LTM buffer " + std::to_string(fb_id) + " returned while not handed out");
    ret = -EINVAL;
  } else {
    // The buffer is free for the next SendLtmFrame. The refused cases above leave its state as it
    // was.
    it->with_service = false;
  }
  // Refused returns are noted as well, so LtmReturnCount includes them.
  if (s.quiet)
    s.ltm_returns.Count();
  else
    s.ltm_returns.Add({property, fb_id, ret});
  return ret;
}

void RecordLtmWrite(LtmWrite kind, uint64_t value, const void* block, size_t size) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  const auto index = static_cast<size_t>(kind);
  // The count per kind goes up before the quiet check, so LtmWriteCount works in quiet runs too. A
  // kind outside the table is left out of it.
  if (index < kLtmWriteKinds) s.ltm_write_counts[index]++;
  if (s.quiet) {
    s.ltm_writes.Count();
    return;
  }
  LtmWriteRecord record{kind, value, {}};
  // Writes that carry only a value pass no block and get an empty one in the record.
  if (block != nullptr && size != 0) {
    const auto* b = static_cast<const uint8_t*>(block);
    record.block.assign(b, b + size);
  }
  s.ltm_writes.Add(std::move(record));
}

std::vector<LtmWriteRecord> LtmWrites() { return Newest(&SimState::ltm_writes); }

std::vector<LtmReturn> LtmReturns() { return Newest(&SimState::ltm_returns); }

size_t LtmWriteCount(LtmWrite kind) {
  const auto index = static_cast<size_t>(kind);
  // An out-of-range kind answers 0, in line with RecordLtmWrite, which does not count it.
  if (index >= kLtmWriteKinds) return 0;
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  return s.ltm_write_counts[index];
}

size_t LtmReturnCount() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  return s.ltm_returns.total();
}

size_t LtmBufferCount(int owner) {
  // Counting works on a snapshot, so the mutex need not be held while going through the buffers.
  const auto buffers = Snapshot(&SimState::ltm_buffers);
  return std::count_if(buffers.begin(), buffers.end(),
                       [owner](const LtmBuffer& b) { return b.owner == owner; });
}

size_t LtmBuffersWithService(int owner) {
  const auto buffers = Snapshot(&SimState::ltm_buffers);
  // Buffers marked by SendLtmFrame and not yet taken back by ReturnLtmBuffer.
  return std::count_if(buffers.begin(), buffers.end(),
                       [owner](const LtmBuffer& b) { return b.owner == owner && b.with_service; });
}

std::vector<int> LtmBufferFds(int owner) {
  std::vector<int> fds;
  for (const auto& b : Snapshot(&SimState::ltm_buffers))
    if (b.owner == owner) fds.push_back(b.fd->Get());
  return fds;
}

}  // namespace simdrm
