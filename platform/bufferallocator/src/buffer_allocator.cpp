/*
 * Hands out memfd descriptors in place of DMA-BUF heap buffers and lets a test make chosen calls
 * fail. MapNameToIonHeap stores an alias that ResolveHeap consults when Alloc is asked for a heap
 * other than "system", so an alias has to be mapped before it is allocated from. The mapping
 * belongs to one allocator object, while the injected errors and the buffer count are shared by
 * the whole process.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "BufferAllocator/BufferAllocator.h"
#include "BufferAllocator/buffer_allocator_control.h"
#include "mivo_thread_annotations.h"

namespace {

// The DMA-BUF heap of this machine.
constexpr char kSystemHeap[] = "system";

struct Failures {
  MivoMutex mutex;
  int map_error MIVO_GUARDED_BY(mutex) = 0;
  int alloc_skip MIVO_GUARDED_BY(mutex) = -1;  // -1: no failure pending
  int alloc_error MIVO_GUARDED_BY(mutex) = 0;
};

Failures& TheFailures() {
  static Failures failures;
  return failures;
}

std::atomic<size_t> g_alloc_count{0};

int TakeMapFailure() {
  Failures& f = TheFailures();
  MivoLockGuard lock(f.mutex);
  int error = f.map_error;
  f.map_error = 0;
  return error;
}

int TakeAllocFailure() {
  Failures& f = TheFailures();
  MivoLockGuard lock(f.mutex);
  if (f.alloc_skip < 0) return 0;
  // FailAlloc(2, -ENOMEM) makes skip go 2, 1, 0 over two calls that proceed, and the third gets
  // the error.
  if (f.alloc_skip > 0) {
    f.alloc_skip--;
    return 0;
  }
  f.alloc_skip = -1;
  return f.alloc_error;
}

}  // namespace

int BufferAllocator::MapNameToIonHeap(const std::string& heap_name,
                                      const std::string& ion_heap_name, unsigned int, unsigned int,
                                      unsigned int) {
  // Taken before the names are checked, so a call with an empty name uses up the injected error
  // too.
  int error = TakeMapFailure();
  if (error != 0) return error;
  if (heap_name.empty() || ion_heap_name.empty()) return -EINVAL;
  // There is room for one alias; a second mapping replaces the first.
  mapped_name_ = heap_name;
  mapped_heap_ = ion_heap_name;
  return 0;
}

std::string BufferAllocator::ResolveHeap(const std::string& heap_name) const {
  if (heap_name == kSystemHeap) return heap_name;
  if (!mapped_name_.empty() && heap_name == mapped_name_ && mapped_heap_ == kSystemHeap)
    return mapped_heap_;
  return std::string();
}

int BufferAllocator::Alloc(const std::string& heap_name, size_t len, unsigned int, size_t) {
  if (len == 0) return -EINVAL;
  if (ResolveHeap(heap_name).empty()) return -ENOENT;
  int error = TakeAllocFailure();
  if (error != 0) return error;
  std::string name = "dmabuf:" + heap_name;
  int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return -errno;
  if (ftruncate(fd, static_cast<off_t>(len)) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    close(fd);
    return -err;
  }
  g_alloc_count++;
  return fd;
}

extern "C" {

void MivoBufferAllocatorFailMap(int error) {
  Failures& f = TheFailures();
  MivoLockGuard lock(f.mutex);
  f.map_error = error;
}

void MivoBufferAllocatorFailAlloc(int skip, int error) {
  Failures& f = TheFailures();
  MivoLockGuard lock(f.mutex);
  f.alloc_skip = skip;
  f.alloc_error = error;
}

size_t MivoBufferAllocatorAllocCount() { return g_alloc_count; }

void MivoBufferAllocatorReset() {
  Failures& f = TheFailures();
  MivoLockGuard lock(f.mutex);
  f.map_error = 0;
  f.alloc_skip = -1;
  f.alloc_error = 0;
  g_alloc_count = 0;
}
}
