// Arbitrary calibration files through the Ek4 calibration reader, read from a memory
// file as the reader reads any file: by path.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ek/calib/ek4_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("ek_calib", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
    char path[kEk4CalibPathSize];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    Ek4Parser parser;
    if (parser.ParseFile(path) == 0) {
      MivoEk4Init init;
      MivoEk4Cfg cfg;
      parser.GetParams(kEk4ParserInit, &init);
      parser.GetParams(kEk4ParserConfig, &cfg);
    }
  }
  close(fd);
  return 0;
}
