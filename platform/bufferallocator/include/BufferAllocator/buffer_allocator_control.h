#pragma once

// Test controls of the DMA-BUF allocator stand-in (process-wide).

#include <cstddef>

#include "mivo_platform/export.h"

extern "C" {
// The next MapNameToIonHeap returns error (a negative errno) instead of mapping.
MIVO_PLATFORM_EXPORT void MivoBufferAllocatorFailMap(int error);
// The Alloc that comes after `skip` successful ones returns error instead.
MIVO_PLATFORM_EXPORT void MivoBufferAllocatorFailAlloc(int skip, int error);
// Buffers handed out since the last reset.
MIVO_PLATFORM_EXPORT size_t MivoBufferAllocatorAllocCount();
// Forgets injected failures and counts.
MIVO_PLATFORM_EXPORT void MivoBufferAllocatorReset();
}
