#pragma once

#include <string>

// Owns one dlopen handle of the host utilities library and closes it when it goes.
class MivoHxUtilsLib {
 public:
  static constexpr const char* kName = "libhxutils.so";

  MivoHxUtilsLib() = default;
  ~MivoHxUtilsLib() { Close(); }
  MivoHxUtilsLib(const MivoHxUtilsLib&) = delete;
  MivoHxUtilsLib& operator=(const MivoHxUtilsLib&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }

  // Unless the library is open already, opens it (RTLD_NOW) and puts symbol into
  // *function. False when either is missing: nothing stays open, and *failure holds
  // the line the caller logs under its own name.
  template <typename Fn>
  bool Load(const char* symbol, Fn* function, std::string* failure) {
    if (IsOpen()) return true;
    void* found = Open(symbol, failure);
    if (found == nullptr) return false;
    *function = reinterpret_cast<Fn>(found);
    return true;
  }
  void Close();

 private:
  void* Open(const char* symbol, std::string* failure);

  void* handle_ = nullptr;
};
