// Arbitrary LTM configuration files through the versioned reader, which also reads
// the legacy layout, and the store's answers afterwards.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ltm/feature/config/dpi_xml_impl_v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("ltm_xml_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // An empty input skips the write and is parsed as an empty file; a short write goes straight to
  // the close.
  if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
    ltmdpi::DpiXmlImplV1 reader;
    LtmPayload path;
    std::string* text = nullptr;
    // CreatePayload has to point text at the payload's string, because the next line writes
    // through it.
    path.CreatePayload(text);
    *text = "/proc/self/fd/" + std::to_string(fd);
    reader.SetParameter(ltmdpi::kConfigPath, path);
    // The store is asked for a mode only after a parse that returned 0; a refused file ends the
    // run here.
    if (reader.ProcessOps(ltmdpi::kParseConfig, path, nullptr) == 0) {
      LtmPayload id;
      std::string* name = nullptr;
      id.CreatePayload(name);
      *name = "default";
      LtmPayload mode;
      ltmdpi::LtmConfiguration* config = nullptr;
      mode.CreatePayload(config);
      reader.ProcessOps(ltmdpi::kGetModeConfig, id, &mode);
    }
  }
  close(fd);
  return 0;
}
