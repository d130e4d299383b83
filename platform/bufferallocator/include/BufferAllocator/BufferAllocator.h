#pragma once

// Stand-in for the Android DMA-BUF heap allocator. A heap is known by its DMA-BUF
// heap name ("system") or by a name mapped onto one with MapNameToIonHeap; each
// buffer is a memfd of the asked size, which can be mapped and shared like a
// DMA-BUF descriptor. The caller owns and closes every descriptor it gets.

#include <cstddef>
#include <string>

#include "mivo_platform/export.h"

class MIVO_PLATFORM_EXPORT BufferAllocator {
 public:
  BufferAllocator() = default;
  ~BufferAllocator() = default;
  BufferAllocator(const BufferAllocator&) = delete;
  BufferAllocator& operator=(const BufferAllocator&) = delete;

  // Makes heap_name allocate from ion_heap_name (on this machine: a DMA-BUF heap).
  // 0, or -EINVAL for an empty name.
  int MapNameToIonHeap(const std::string& heap_name, const std::string& ion_heap_name,
                       unsigned int ion_heap_flags = 0, unsigned int legacy_ion_heap_mask = 0,
                       unsigned int legacy_ion_heap_flags = 0);

  // A new buffer descriptor of len bytes, or a negative errno: -EINVAL for len 0,
  // -ENOENT for a heap that is neither known nor mapped.
  int Alloc(const std::string& heap_name, size_t len, unsigned int heap_flags = 0,
            size_t legacy_align = 0);

 private:
  std::string ResolveHeap(const std::string& heap_name) const;

  std::string mapped_name_;
  std::string mapped_heap_;
};
