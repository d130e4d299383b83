#pragma once

// The data block a MivoQueuePayload carries, in the eight bytes of one pointer, with
// how it is freed chosen by its type when it is attached:
//   payload.data = new uint32_t[n]{...};      // owned, freed with delete[]
//   payload.data = new std::string(size, 0);  // owned, freed with delete
//   payload.data = scratch;                   // char buffer: borrowed, only forgotten
// MivoReleasePayloadData then frees it the right way without asking the command. A
// pointer of any other type does not compile: a new kind of block gets its own kind
// here first. The kind sits in the low bits of the pointer, which every block from new
// and every borrowed buffer (4-aligned, checked) leaves zero. Trivially copyable: the
// record crosses pipes and rings as raw bytes, and ownership goes with the copy.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class MivoPayloadData {
 public:
  MivoPayloadData() = default;
  MivoPayloadData(std::nullptr_t) {}
  // Implicit, as the pointer it stands for: the same kinds as the assignments below.
  MivoPayloadData(uint32_t* words) { Attach(words, kWords); }
  MivoPayloadData(std::string* text) { Attach(text, kText); }
  MivoPayloadData(char* borrowed) { Attach(borrowed, kBorrowed); }
  template <typename T>
  MivoPayloadData(T* other) = delete;

  MivoPayloadData& operator=(std::nullptr_t) {
    bits_ = 0;
    return *this;
  }
  MivoPayloadData& operator=(uint32_t* words) { return Attach(words, kWords); }
  MivoPayloadData& operator=(std::string* text) { return Attach(text, kText); }
  MivoPayloadData& operator=(char* borrowed) { return Attach(borrowed, kBorrowed); }
  template <typename T>
  MivoPayloadData& operator=(T* other) = delete;

  // The block, whatever its kind: the address with its kind bits cleared.
  void* Get() const {
    return reinterpret_cast<void*>(bits_ & ~kKindMask);  // NOLINT(performance-no-int-to-ptr)
  }
  template <typename T>
  explicit operator T*() const {
    return static_cast<T*>(Get());
  }
  bool Owned() const { return Kind() != kBorrowed; }

  // Frees an owned block with the form it was made with; forgets a borrowed one.
  void Release() {
    if (Kind() == kWords) delete[] static_cast<uint32_t*>(Get());
    if (Kind() == kText) delete static_cast<std::string*>(Get());
    bits_ = 0;
  }

  friend bool operator==(const MivoPayloadData& d, std::nullptr_t) { return d.bits_ == 0; }
  friend bool operator!=(const MivoPayloadData& d, std::nullptr_t) { return d.bits_ != 0; }

 private:
  enum : uintptr_t { kBorrowed = 0, kWords = 1, kText = 2, kKindMask = 3 };

  uintptr_t Kind() const { return bits_ & kKindMask; }
  MivoPayloadData& Attach(void* block, uintptr_t kind) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    // A block whose address needs the kind bits cannot be told apart later.
    if ((address & kKindMask) != 0) std::abort();
    bits_ = address == 0 ? 0 : address | kind;
    return *this;
  }

  uintptr_t bits_ = 0;
};
static_assert(sizeof(MivoPayloadData) == sizeof(void*), "a payload's data is one pointer wide");
