// mivo_ctl: sends one command to the service's control socket and prints the reply.
// Exit status: 0 reply printed, 2 no reply in time, 3 connection closed, 1 error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "control_client.h"

namespace {

void Usage() {
  fputs(
      "usage: mivo_ctl [--socket PATH] [--timeout MS] [--wait MS] COMMAND\n"
      "  --socket PATH  the control socket (default /tmp/mivo-ivo)\n"
      "  --timeout MS   how long to wait for the reply (default 1000)\n"
      "  --wait MS      how long to wait for the service to listen (default 0)\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path = "/tmp/mivo-ivo";
  int timeout_ms = 1000;
  int wait_ms = 0;
  int i = 1;
  // Options come in name and value pairs, and i + 1 < argc ensures the value exists. For "mivo_ctl
  // --wait 500 status" argc is 4, i goes from 1 to 3 and the loop ends with the command in
  // argv[3].
  for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--socket") {
      socket_path = argv[i + 1];
    } else if (opt == "--timeout") {
      timeout_ms = atoi(argv[i + 1]);
    } else if (opt == "--wait") {
      wait_ms = atoi(argv[i + 1]);
    } else {
      Usage();
      return 1;
    }
  }
  // Exactly one argument must remain, so a command with spaces has to be quoted. A single last
  // argument is taken as the command even if it starts with "--".
  if (i + 1 != argc) {
    Usage();
    return 1;
  }
  ControlClient client;
  int ret = client.Connect(socket_path, wait_ms);
  if (ret != 0) {
    fprintf(stderr, "mivo_ctl: cannot connect to %s: %s (is mivo_host running with --socket %s?)\n",
            socket_path.c_str(), std::generic_category().message(-ret).c_str(),
            socket_path.c_str());
    return 1;
  }
  std::string reply;
  ret = client.Request(argv[i], reply, timeout_ms);
  // A timeout and a closed connection have their own exit status, so a script can tell them apart;
  // other request errors share 1 with bad usage and a failed connect.
  if (ret == -ETIMEDOUT) {
    fprintf(stderr, "mivo_ctl: no reply from %s within %d ms\n", socket_path.c_str(), timeout_ms);
    return 2;
  }
  if (ret == -ECONNRESET) {
    fprintf(stderr, "mivo_ctl: %s closed the connection without a reply\n", socket_path.c_str());
    return 3;
  }
  if (ret != 0) {
    fprintf(stderr, "mivo_ctl: %s\n", std::generic_category().message(-ret).c_str());
    return 1;
  }
  printf("%s\n", reply.c_str());
  return 0;
}
