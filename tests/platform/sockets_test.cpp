/*
 * Checks how android_get_control_socket turns an ANDROID_SOCKET_ variable into a descriptor, by
 * running it over bad values and then a live socket.
 */
#include <cutils/sockets.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ControlSocketTest, LookupFromInitEnvironment) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  struct Case {
    const char* value;  // nullptr: unset
    int expect;
  } cases[] = {
      {nullptr, -1},
      {"", -1},
      {"abc", -1},
      {"12x", -1},
      {"-3", -1},
      {"99999999999", -1},
      {"1000", -1} /* not an open descriptor */,
  };
  // 99999999999 does not fit a 32-bit int, and 1000 is a well-formed number that fails only
  // because this process has no such descriptor open.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("ANDROID_SOCKET_ivo", c.value, 1);
    else
      unsetenv("ANDROID_SOCKET_ivo");
    EXPECT_EQ(android_get_control_socket("ivo"), c.expect);
  }
  setenv("ANDROID_SOCKET_ivo", std::to_string(fds[0]).c_str(), 1);
  EXPECT_EQ(android_get_control_socket("ivo"), fds[0]);
  EXPECT_EQ(android_get_control_socket("other"), -1);
  unsetenv("ANDROID_SOCKET_ivo");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
