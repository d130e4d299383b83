/*
 * Opens the host utilities library and resolves one symbol; a non-null result means both steps
 * succeeded and the handle stays open until Close.
 */
#include "mivo_hx_utils_lib.h"

#include <dlfcn.h>

void* MivoHxUtilsLib::Open(const char* symbol, std::string* failure) {
  handle_ = dlopen(kName, RTLD_NOW);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    *failure = std::string("failed to open the hxutils lib ") + kName + " ret " +
               (error != nullptr ? error : "");
    return nullptr;
  }
  void* found = dlsym(handle_, symbol);
  if (found == nullptr) {
    *failure = std::string("failed to open sym ") + symbol;
    // Dropping the handle makes IsOpen false again, so a later Load can retry.
    Close();
  }
  return found;
}

void MivoHxUtilsLib::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}
