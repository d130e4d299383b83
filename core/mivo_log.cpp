#include "mivo_log.h"

#include <cstdio>
#include <cstring>

namespace {
// GNU strerror_r answers the text (in the buffer or a static one), the POSIX form
// answers 0 and fills the buffer; which one the C library declares decides.
[[maybe_unused]] const char* ErrnoTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrnoTextOf(int ret, const char* buffer) {
  return ret == 0 ? buffer : nullptr;
}
}  // namespace

MivoErrnoText MivoStrError(int err) {
  MivoErrnoText out{};
  const char* text = ErrnoTextOf(strerror_r(err, out.text, sizeof(out.text)), out.text);
  if (text == nullptr) {
    snprintf(out.text, sizeof(out.text), "Unknown error %d", err);
  } else if (text != out.text) {
    snprintf(out.text, sizeof(out.text), "%s", text);
  }
  return out;
}

MivoLogLevel MivoLog::common_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::kiv_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::ek_debug_level{kMivoLogInfo};
MivoLogLevel MivoLog::ltm_debug_level{kMivoLogInfo};
