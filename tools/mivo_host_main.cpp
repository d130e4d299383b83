// mivo_host: plays the host display manager for the service, until SIGINT or SIGTERM.

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "host_options.h"
#include "host_sim_drm.h"
#include "reference_host.h"

namespace {

// Notification commands from stdin, one per line, until EOF or a byte on wake_fd.
void ReadCommands(ReferenceHost* host, int wake_fd) {
  std::string pending;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) return;
    if (fds[1].revents != 0) return;
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      std::string reply = host->RunCommand(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      if (!reply.empty()) printf("%s\n", reply.c_str());
      // A reader that went away stops no display: the host serves on without its output.
      (void)fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceHostOptions options;
  bool sim_drm = false;
  std::string error;
  if (ParseHostOptions(argc, argv, options, sim_drm, error) != 0) {
    if (!error.empty()) fprintf(stderr, "mivo_host: %s\n", error.c_str());
    fputs(HostUsage(), error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  // Blocked in every thread, the service's included; only sigwait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // This program carries the simulated driver, which the service binds to; without
  // --sim-drm it plays a machine without the display driver.
  // The frame clock's and the ambient script's lines are printed even with --quiet.
  HostSimDrm sim(options.out, stdout);
  options.script_out = stdout;
  if (sim_drm)
    options.driver = &sim;
  else
    HostSimDrm::InstallNoDriver();
  ReferenceHost host(options);
  int ret = host.Start();
  if (ret != 0) {
    fprintf(stderr, "mivo_host: start failed, %d\n", ret);
    return 1;
  }
  printf("mivo_host: serving %zu display(s) on %s\n", host.DisplayCount(),
         host.socket_path().c_str());
  (void)fflush(stdout);  // as for the replies: the output is for a reader, if any
  for (const auto& line : options.start_commands) printf("%s\n", host.RunCommand(line).c_str());
  (void)fflush(stdout);

  int wake[2];
  if (pipe(wake) != 0) return 1;
  std::thread reader(ReadCommands, &host, wake[0]);
  int sig = 0;
  sigwait(&stop, &sig);
  if (write(wake[1], "x", 1) != 1) perror("mivo_host: wake");
  reader.join();
  close(wake[0]);
  close(wake[1]);
  printf("mivo_host: signal %d, stopping\n", sig);
  ret = host.Stop();
  printf("mivo_host: stopped, %d\n", ret);
  if (sim_drm) printf("%s\n", sim.Report().c_str());
  return 0;
}
