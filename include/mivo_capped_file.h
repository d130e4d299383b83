#pragma once

// Reads a tuning or calibration file whole, refusing one larger than a sane cap. The
// files are a few kilobytes; a huge one would block a feature thread (and the stop
// behind it) for seconds while the XML reader walks it. The cap is checked on the bytes
// actually read, so a file that grows after it was opened cannot slip past it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "mivo_unique_fd.h"

inline constexpr size_t kMivoMaxConfigFileBytes = size_t{1} << 20;

// 0 with the file's bytes in *out; -errno when it cannot be opened or read; -EFBIG when
// it holds more than max_bytes.
inline int MivoReadCappedFile(const char* path, std::string* out,
                              size_t max_bytes = kMivoMaxConfigFileBytes) {
  out->clear();
  MivoUniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return -errno;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof(chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = -errno;
      out->clear();
      return err;
    }
    if (n == 0) return 0;
    if (out->size() + static_cast<size_t>(n) > max_bytes) {
      out->clear();
      return -EFBIG;
    }
    out->append(chunk, static_cast<size_t>(n));
  }
}
