#pragma once

// vdx::GenericPayload: the host's holder of one record, in which the service and the
// backlight-to-nits calibration plug-in exchange their records. Laid out like
// LtmPayload; filled at most once, never copied, and it frees its record when it
// dies. Every record it holds starts with a u32 `size` that holds its own size.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vdx {

struct GenericPayload {
  uint32_t size = 0;              // size of the held record; 0 when empty
  void* payload = nullptr;        // the held record
  uint32_t array_size = 0;        // 1 when filled
  uint64_t reserved = 0;          // keeps the release function at offset 32
  std::function<void()> release;  // deletes the record; empty when nothing is held

  GenericPayload() = default;
  ~GenericPayload() {
    if (payload != nullptr && release) release();
    release = nullptr;
    size = 0;
    payload = nullptr;
    array_size = 0;
  }
  GenericPayload(const GenericPayload&) = delete;
  GenericPayload& operator=(const GenericPayload&) = delete;
  GenericPayload(GenericPayload&&) = delete;
  GenericPayload& operator=(GenericPayload&&) = delete;

  // Allocates one zeroed T whose own size field says sizeof(T), with whatever preset
  // the record's type gives its fields. -EALREADY (out null) when already filled.
  template <typename T>
  int CreatePayload(T*& out) {
    if (payload != nullptr) {
      out = nullptr;
      return -EALREADY;
    }
    T* record = new T();
    record->size = sizeof(T);
    size = sizeof(T);
    array_size = 1;
    payload = record;
    release = [record]() { delete record; };
    out = record;
    return 0;
  }

  // The held record when it is exactly one T that names its own size, else null.
  template <typename T>
  T* As() const {
    if (size != sizeof(T) || array_size != 1 || payload == nullptr) return nullptr;
    T* record = static_cast<T*>(payload);
    return record->size == sizeof(T) ? record : nullptr;
  }
};

// Size at 0, record at 8, count at 16, the release function at 32: 72 bytes where
// the callable is 40 bytes wide (its width varies between standard libraries).
static_assert(sizeof(GenericPayload) == 4 * sizeof(uint64_t) + sizeof(std::function<void()>),
              "GenericPayload layout");

}  // namespace vdx
