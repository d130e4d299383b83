#pragma once

// The set of LTM histogram buffers: the host-backed driver probe allocates the
// buffers, the host registers them with the display driver by this record's address
// and fills in framebuffer ids, mapped addresses and status; the LTM driver gets a
// copy. Its layout is shared with the host.

#include <cstddef>
#include <cstdint>

// status until the host has registered the buffers.
constexpr int32_t kLtmBufferSetUnregistered = -22;

struct LtmBufferSet {
  uint32_t count;         // buffers in the set, 1 to 5
  uint32_t size;          // bytes of each buffer
  int32_t fd[5];          // DMA-BUF descriptors
  uint32_t drm_fb_id[5];  // DRM framebuffer id of each buffer, from the host
  uint64_t uva[5];        // address at which each buffer is mapped, from the host
  int32_t status;         // negative until the buffers exist, then 0 or more
  uint32_t reserved;
};
static_assert(sizeof(LtmBufferSet) == 96, "LtmBufferSet is 96 bytes");
static_assert(offsetof(LtmBufferSet, fd) == 8, "fd at 8");
static_assert(offsetof(LtmBufferSet, drm_fb_id) == 28, "drm_fb_id at 28");
static_assert(offsetof(LtmBufferSet, uva) == 48, "uva at 48");
static_assert(offsetof(LtmBufferSet, status) == 88, "status at 88");

inline LtmBufferSet MivoEmptyLtmBufferSet() {
  LtmBufferSet set{};
  for (auto& fd : set.fd) fd = -1;
  set.status = kLtmBufferSetUnregistered;
  return set;
}
