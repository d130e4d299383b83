#include "mivo_hx_utils_lib.h"

#include <dlfcn.h>

MivoHxUtilsLib::LoadResult MivoHxUtilsLib::Load(const char* symbol, void** function,
                                                std::string* error) {
  Close();
  handle_ = dlopen(kName, RTLD_NOW);
  if (handle_ == nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "";
    return kOpenFailed;
  }
  *function = dlsym(handle_, symbol);
  if (*function == nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "";
    Close();
    return kSymbolMissing;
  }
  return kLoaded;
}

void MivoHxUtilsLib::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}
