#pragma once

// LtmPayload: the type-erased owning holder of one value that every LtmInterface
// call carries. It is created empty, filled at most once with CreatePayload<T> (or
// pointed at the caller's value with ViewPayload<T>), passed by reference and never
// copied; it frees a value it created when it dies.

#include <cerrno>
#include <cstdint>
#include <functional>

struct LtmPayload {
  uint64_t size = 0;              // sizeof the held type; 0 when empty
  void* data = nullptr;           // the held value; null when empty
  uint32_t array_size = 0;        // 1 when filled, 0 when empty
  std::function<void()> release;  // frees data; empty when nothing is held

  LtmPayload() = default;
  ~LtmPayload() { Reset(); }
  LtmPayload(const LtmPayload&) = delete;
  LtmPayload& operator=(const LtmPayload&) = delete;
  LtmPayload(LtmPayload&&) = delete;
  LtmPayload& operator=(LtmPayload&&) = delete;

  // Allocates one value-initialised T and hands it to the caller to fill.
  // -EALREADY (out null, payload unchanged) when the payload already holds data.
  template <typename T>
  int CreatePayload(T*& out) {
    if (data != nullptr) {
      out = nullptr;
      return -EALREADY;
    }
    T* value = new T();
    size = sizeof(T);
    array_size = 1;
    data = value;
    release = [value]() { delete value; };
    out = value;
    return 0;
  }

  // Points the empty payload at a value the caller owns and keeps alive as long as
  // the payload is in use; nothing is freed with it. A per-frame call carries its
  // records this way without an allocation. -EALREADY when it already holds data.
  template <typename T>
  int ViewPayload(T* value) {
    if (data != nullptr) return -EALREADY;
    size = sizeof(T);
    array_size = 1;
    data = value;
    return 0;
  }

  // Reader's first check: -EINVAL (out null, count 0) when the held type has another
  // size; else out is the data pointer and count the element count, which the
  // caller still checks (1) before it uses out.
  template <typename T>
  int GetPayload(T*& out, uint32_t& count) const {
    if (size != sizeof(T)) {
      out = nullptr;
      count = 0;
      return -EINVAL;
    }
    out = static_cast<T*>(data);
    count = array_size;
    return 0;
  }

  // The held value when it is exactly one T, else null.
  template <typename T>
  T* As() const {
    if (size != sizeof(T) || array_size != 1) return nullptr;
    return static_cast<T*>(data);
  }

 private:
  void Reset() {
    if (data != nullptr && release) release();
    release = nullptr;
    size = 0;
    data = nullptr;
    array_size = 0;
  }
};

// 72 bytes where the callable is 48 bytes wide; the callable's width varies between
// standard libraries, the rest of the layout does not.
static_assert(sizeof(LtmPayload) == 3 * sizeof(uint64_t) + sizeof(std::function<void()>),
              "LtmPayload layout");
