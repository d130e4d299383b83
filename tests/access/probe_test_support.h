#pragma once

// Shared pieces of the driver-probe tests: a sysfs backlight directory under a
// temporary MIVO_ROOT, and a count of the process's open descriptors.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "mivo_driver_probe_drm.h"

class ScopedBacklight {
 public:
  ScopedBacklight() {
    char tmpl[] = "/tmp/mivo_probe_XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ + kBacklightBasePath;
    std::string cmd = "mkdir -p '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    setenv("MIVO_ROOT", root_.c_str(), 1);
    Write(kBacklightBrightness, "120\n");
    Write(kBacklightMaxBrightness, "255\n");
  }
  ~ScopedBacklight() {
    unsetenv("MIVO_ROOT");
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  ScopedBacklight(const ScopedBacklight&) = delete;
  ScopedBacklight& operator=(const ScopedBacklight&) = delete;

  // Rewrites one of the two files in place, so an open descriptor sees the new text.
  void Write(const std::string& file, const std::string& text) {
    std::ofstream out(dir_ + file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  void Remove(const std::string& file) { unlink((dir_ + file).c_str()); }

 private:
  std::string root_;
  std::string dir_;
};

inline size_t OpenFdCount() {
  size_t n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (readdir(dir) != nullptr) n++;
  closedir(dir);
  return n;
}
