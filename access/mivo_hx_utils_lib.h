#pragma once

#include <string>

// Owns one dlopen handle of the host utilities library and closes it when it goes.
class MivoHxUtilsLib {
 public:
  static constexpr const char* kName = "libhxutils.so";

  enum LoadResult { kLoaded = 0, kOpenFailed, kSymbolMissing };

  MivoHxUtilsLib() = default;
  ~MivoHxUtilsLib() { Close(); }
  MivoHxUtilsLib(const MivoHxUtilsLib&) = delete;
  MivoHxUtilsLib& operator=(const MivoHxUtilsLib&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }
  // Opens the library (RTLD_NOW) and finds symbol; on failure nothing stays open and
  // error holds the loader's text.
  LoadResult Load(const char* symbol, void** function, std::string* error);
  void Close();

 private:
  void* handle_ = nullptr;
};
