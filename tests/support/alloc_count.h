#pragma once

// Counts every heap allocation of the process. Include it in exactly one source
// file of a test or benchmark binary: it replaces the global operator new.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<unsigned long> g_alloc_count{0};
// The calling thread's share of g_alloc_count: what a test's own driving code
// allocates, to be told apart from the threads it watches.
inline thread_local unsigned long t_alloc_count = 0;

// The replacements pair malloc and free on purpose, which GCC cannot tell from a
// mismatch once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_alloc_count.fetch_add(1, std::memory_order_relaxed);
  ++t_alloc_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
