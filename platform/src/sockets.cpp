#include <cutils/sockets.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

extern "C" int android_get_control_socket(const char* name) {
  if (name == nullptr) return -1;
  std::string var = std::string(ANDROID_SOCKET_ENV_PREFIX) + name;
  const char* text = getenv(var.c_str());
  if (text == nullptr || *text == '\0') return -1;
  errno = 0;
  char* end = nullptr;
  long fd = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || fd < 0 || fd > INT_MAX) return -1;
  // init hands over an open descriptor; a number that names none is no socket.
  if (fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}
