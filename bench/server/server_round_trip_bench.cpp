// Round trip of a command the server answers itself, over the control socket, next to
// a bare Unix-socket echo that makes the same system calls (poll, read, send). The
// paired benchmark alternates the two, one round trip each, so that drift of a loaded
// machine falls on both alike, and prints the ratio of their medians.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "control_client.h"
#include "mivo_intf.h"
#include "mivo_log.h"
#include "reference_host.h"

namespace {

using bench::Median;

constexpr int kReplyMs = 2000;
const char kCommand[] = "mivo:query;active_display";

// The service, started once for the whole run.
class Service {
 public:
  Service() {
    char templ[] = "/tmp/mivo-bench-XXXXXX";
    dir_ = mkdtemp(templ) ? templ : "/tmp";
    ReferenceHostOptions options;
    options.entry = &GetMivoInterface;
    options.socket_path = dir_ + "/ivo";
    HostDisplayConfig display;
    display.panel = "bench";
    options.displays.push_back(display);
    host_ = std::make_unique<ReferenceHost>(options);
    ok_ = host_->Start() == 0 && client_.Connect(options.socket_path, 5000) == 0;
    std::string reply;
    ok_ = ok_ && client_.Request(kCommand, reply, kReplyMs) == 0;
  }
  ~Service() {
    client_.Close();
    host_.reset();
    rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  ControlClient& client() { return client_; }

 private:
  std::string dir_;
  std::unique_ptr<ReferenceHost> host_;
  ControlClient client_;
  bool ok_ = false;
};

Service& TheService() {
  static Service service;
  return service;
}

void RoundTrips(benchmark::State& state, ControlClient& client) {
  std::string reply;
  for (auto _ : state) {
    if (client.Request(kCommand, reply, kReplyMs) != 0) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
}

// Errors only: the round trip itself, without the information line of each message.
void BM_ServerRoundTrip(benchmark::State& state) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service did not start");
    return;
  }
  MivoLog::common_debug_level = kMivoLogError;
  RoundTrips(state, service.client());
  MivoLog::common_debug_level = kMivoLogInfo;
}
BENCHMARK(BM_ServerRoundTrip);

// As shipped: one information line per message (written to MIVO_LOG_FILE).
void BM_ServerRoundTripInfoLog(benchmark::State& state) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service did not start");
    return;
  }
  RoundTrips(state, service.client());
}
BENCHMARK(BM_ServerRoundTripInfoLog);

// A listening Unix socket and an echo thread: poll, one read, one non-blocking send.
class EchoServer {
 public:
  explicit EchoServer(const std::string& path) : path_(path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    unlink(path.c_str());
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 8);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    if (write(stop_[1], "x", 1) != 1) perror("echo stop");
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(listen_fd_);
    unlink(path_.c_str());
  }

 private:
  void Run() {
    int client = accept(listen_fd_, nullptr, nullptr);
    pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    char buf[4097];
    for (;;) {
      if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
      ssize_t n = read(client, buf, 4096);
      if (n <= 0) break;
      send(client, "ActivedDisplay: 0 ", 18, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(client);
  }

  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

void BM_UnixSocketEchoRoundTrip(benchmark::State& state) {
  char templ[] = "/tmp/mivo-echo-XXXXXX";
  std::string dir = mkdtemp(templ) ? templ : "/tmp";
  std::string path = dir + "/echo";
  {
    EchoServer echo(path);
    ControlClient client;
    if (client.Connect(path, 5000) != 0) {
      state.SkipWithError("echo did not start");
    } else {
      RoundTrips(state, client);
    }
  }
  rmdir(dir.c_str());
}
BENCHMARK(BM_UnixSocketEchoRoundTrip);

double g_server_over_echo = 0;

// One server round trip, then one echo round trip, in turn.
void BM_ServerBesideEcho(benchmark::State& state) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service did not start");
    return;
  }
  char templ[] = "/tmp/mivo-echo-XXXXXX";
  std::string dir = mkdtemp(templ) ? templ : "/tmp";
  std::string path = dir + "/echo";
  MivoLog::common_debug_level = kMivoLogError;
  {
    EchoServer echo(path);
    ControlClient echo_client;
    if (echo_client.Connect(path, 5000) != 0) {
      state.SkipWithError("echo did not start");
    } else {
      using Clock = std::chrono::steady_clock;
      std::vector<double> server_ns, echo_ns;
      std::string reply;
      auto one = [&](ControlClient& client, std::vector<double>& out) {
        const auto t0 = Clock::now();
        const bool ok = client.Request(kCommand, reply, kReplyMs) == 0;
        out.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        return ok;
      };
      for (auto _ : state) {
        if (!one(service.client(), server_ns) || !one(echo_client, echo_ns)) {
          state.SkipWithError("no reply");
          break;
        }
      }
      const double server = Median(server_ns), bare = Median(echo_ns);
      state.counters["server_us"] = server / 1e3;
      state.counters["echo_us"] = bare / 1e3;
      if (bare > 0) g_server_over_echo = server / bare;
    }
  }
  MivoLog::common_debug_level = kMivoLogInfo;
  rmdir(dir.c_str());
}
BENCHMARK(BM_ServerBesideEcho)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The service's log lines would otherwise go to the terminal.
  if (getenv("MIVO_LOG_FILE") == nullptr) setenv("MIVO_LOG_FILE", "/dev/null", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_server_over_echo > 0)
    printf("ratio server round trip / bare echo, alternating: %.2fx (goal <= 1.03x)\n",
           g_server_over_echo);
  return 0;
}
