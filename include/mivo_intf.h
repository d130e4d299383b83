#pragma once

// The service object as the host display manager sees it: the library exports
// GetMivoInterface, which hands out the one object; null once Deinit has run.

#include <cstddef>
#include <string>

#include "mivo_notify_ops.h"
#include "mivo_prop_intf.h"

namespace vdx {

class MivoIntf {
 public:
  // Starts the service for one display; 0 or a negative errno.
  virtual int Init(MivoPropIntf* intf, const std::string& panel_name) = 0;
  // Stops everything and destroys the object; always 0.
  virtual int Deinit() = 0;
  virtual int MivoNotifyOps(vdx::MivoNotifyOps op, void* payload, size_t size) = 0;
  virtual ~MivoIntf() = default;
};

}  // namespace vdx

extern "C" {
// The entry the host looks up with dlsym.
typedef vdx::MivoIntf* (*GetMivoInterfaceFn)();
__attribute__((visibility("default"))) vdx::MivoIntf* GetMivoInterface();

// Splits text in place at any of the characters of delim; stores at most max_tokens
// tokens and their count. 0, or -EINVAL for a null argument or max_tokens below 1.
__attribute__((visibility("default"))) int tokenize_params(char* text, const char* delim,
                                                           int max_tokens, char** tokens,
                                                           int* count);
}
