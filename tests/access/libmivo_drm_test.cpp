// The production library takes the display driver's functions from the real libdrm
// and carries nothing of the simulated driver.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Collects only the command's standard output. If the pipe cannot be opened or the command prints
// nothing, the result is empty, so two of the tests first require a non-empty answer before
// searching it.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

const std::string kLibrary = MIVO_LIBRARY_PATH;

TEST(LibmivoDrmTest, NeedsTheRealLibdrm) {
  std::string dynamic = Output("readelf -d '" + kLibrary + "'");
  ASSERT_FALSE(dynamic.empty());
  EXPECT_NE(dynamic.find("Shared library: [libdrm.so.2]"), std::string::npos) << dynamic;
  std::string resolved = Output("ldd '" + kLibrary + "'");
  EXPECT_NE(resolved.find("libdrm.so.2 => /"), std::string::npos) << resolved;
}

TEST(LibmivoDrmTest, TakesTheProbeCallsFromLibdrm) {
  std::string undefined = Output("nm -D --undefined-only '" + kLibrary + "'");
  // The leading space and the trailing newline make each match a whole symbol name, so drmOpen is
  // not satisfied by a longer name that starts with it.
  for (const char* name : {"drmOpen", "drmModeGetPropertyBlob", "drmModeObjectSetProperty",
                           "drmIoctl", "drmModeFreePropertyBlob"})
    EXPECT_NE(undefined.find(std::string(" ") + name + "\n"), std::string::npos) << name;
  std::string defined = Output("nm -D --defined-only '" + kLibrary + "'");
  EXPECT_EQ(defined.find(" drm"), std::string::npos) << defined;
}

TEST(LibmivoDrmTest, HoldsNoSimulatedDriver) {
  // A stripped library has no full symbol table, so the errors of the first listing are dropped
  // and the dynamic table is listed as well.
  std::string symbols = Output("nm -C '" + kLibrary + "' 2>/dev/null; nm -C -D '" + kLibrary + "'");
  ASSERT_FALSE(symbols.empty());
  EXPECT_EQ(symbols.find("simdrm"), std::string::npos);
  EXPECT_EQ(symbols.find("sim_drm"), std::string::npos);
}

}  // namespace
