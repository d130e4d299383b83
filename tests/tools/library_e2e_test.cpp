// The built libmivo.so, loaded the way the host loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "control_client.h"
#include "reference_host.h"

namespace {

// Gives each test its own temporary directory, so a socket created there cannot collide with
// another run's.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char templ[] = "/tmp/mivo-lib-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { rmdir(dir_.c_str()); }
  std::string dir_;
};

TEST_F(LibraryTest, ExportsOnlyTheHostEntries) {
  // RTLD_NOW resolves undefined functions at load, so a missing dependency fails here and not at a
  // later call.
  void* lib = dlopen(MIVO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "GetMivoInterface"), nullptr);
  EXPECT_NE(dlsym(lib, "tokenize_params"), nullptr);
  EXPECT_EQ(dlsym(lib, "mivo_terminate"), nullptr);
  // Mangled MivoServer::GetInstance(); keep it in step with the code, since dlsym also returns
  // null for a name that exists nowhere.
  EXPECT_EQ(dlsym(lib, "_ZN10MivoServer11GetInstanceEv"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN8MivoImpl10mivo_impl_E"), nullptr);
}

TEST_F(LibraryTest, ServesASessionAndStops) {
  ReferenceHostOptions options;
  options.library = MIVO_LIBRARY_PATH;
  options.socket_path = dir_ + "/ivo";
  HostDisplayConfig display;
  display.panel = "library panel";
  options.displays.push_back(display);
  {
    ReferenceHost host(options);
    ASSERT_EQ(host.Start(), 0);
    ControlClient client;
    ASSERT_EQ(client.Connect(options.socket_path, 5000), 0);
    std::string reply;
    ASSERT_EQ(client.Request("debug:query_panel_name", reply, 5000), 0);
    // The space in "library panel" comes back as an underscore.
    EXPECT_EQ(reply, "library_panel");
    ASSERT_EQ(client.Request("mivo:off", reply, 2000), 0);
    EXPECT_EQ(reply, "Success");
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(host.Interface(), nullptr);
  }
  // The socket file must be gone, as TearDown's rmdir removes only an empty directory.
  EXPECT_NE(access(options.socket_path.c_str(), F_OK), 0);
}

}  // namespace
