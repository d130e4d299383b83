// Round trip of an "Ltm:" command, answered by the display's "LTM_THREAD", next to a
// command the server answers itself, over the same control socket of one service
// (the reference host with the simulated display driver). The paired benchmark
// alternates the two with a bare hand-off between two threads (a byte through a pipe
// that the other thread polls, as the server hands a command to LTM_THREAD) and prints
// the "Ltm:" round trip over the server's plus that one hand-off, from their medians.
//
// Beside it, in the same run: the same ratio from blocks of each kind back to back,
// where every thread finds its code and data still warm, so the difference between the
// two shows what the alternation's cold threads cost; and both forms once more with a
// hand-off whose thread answers through a Unix socket, as LTM_THREAD does, instead of
// a pipe.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "host_sim_drm.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_intf.h"
#include "mivo_log.h"
#include "reference_host.h"

namespace {

constexpr int kReplyMs = 2000;
const char kLtmCommand[] = "Ltm:GetConstantAls:Primary";
const char kServerCommand[] = "mivo:query;active_display";

class Service {
 public:
  Service() : sim_(nullptr) {
    char templ[] = "/tmp/mivo-ltm-bench-XXXXXX";
    dir_ = mkdtemp(templ) ? templ : "/tmp";
    const std::string backlight = dir_ + "/root" + kBacklightBasePath;
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight + kBacklightBrightness) << "512\n";
    std::ofstream(backlight + kBacklightMaxBrightness) << "1023\n";
    ReferenceHostOptions options;
    options.entry = &GetMivoInterface;
    options.socket_path = dir_ + "/ivo";
    options.root = dir_ + "/root";
    options.driver = &sim_;
    HostDisplayConfig display;
    display.panel = "bench";
    options.displays.push_back(display);
    host_ = std::make_unique<ReferenceHost>(options);
    ok_ = host_->Start() == 0 && client_.Connect(options.socket_path, 5000) == 0;
    std::string reply;
    // The display registers on a thread of its own: wait until its LTM client answers.
    for (int i = 0; ok_ && i < 200; ++i) {
      if (client_.Request(kLtmCommand, reply, kReplyMs) == 0 && reply == "0") break;
      usleep(10000);
    }
    ok_ = ok_ && reply == "0";
  }
  ~Service() {
    client_.Close();
    host_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  ControlClient& client() { return client_; }

 private:
  HostSimDrm sim_;
  std::string dir_;
  std::unique_ptr<ReferenceHost> host_;
  ControlClient client_;
  bool ok_ = false;
};

Service& TheService() {
  static Service service;
  return service;
}

bool Ask(ControlClient& client, const char* command, std::string& reply) {
  return client.Request(command, reply, kReplyMs) == 0 && reply != "Failure";
}

void RoundTrips(benchmark::State& state, const char* command) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service or its LTM client did not start");
    return;
  }
  MivoLog::common_debug_level = kMivoLogError;
  MivoLog::ltm_debug_level = kMivoLogError;
  std::string reply;
  for (auto _ : state) {
    if (!Ask(service.client(), command, reply)) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  MivoLog::common_debug_level = kMivoLogInfo;
  MivoLog::ltm_debug_level = kMivoLogInfo;
}

void BM_LtmCommandRoundTrip(benchmark::State& state) { RoundTrips(state, kLtmCommand); }
BENCHMARK(BM_LtmCommandRoundTrip);

void BM_ServerCommandRoundTrip(benchmark::State& state) { RoundTrips(state, kServerCommand); }
BENCHMARK(BM_ServerCommandRoundTrip);

// A thread asleep in poll on a pipe, woken by one byte, answering through another
// pipe, or through a Unix socket (sent as LTM_THREAD sends its replies): half a
// ping-pong is one bare hand-off.
class HandOff {
 public:
  enum class Answer { kPipe, kSocket };

  explicit HandOff(Answer answer = Answer::kPipe) : socket_(answer == Answer::kSocket) {
    ok_ = pipe(to_) == 0 &&
          (socket_ ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from_) : pipe(from_)) == 0;
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~HandOff() {
    if (thread_.joinable()) {
      char stop = 's';
      if (write(to_[1], &stop, 1) != 1) perror("hand-off stop");
      thread_.join();
    }
    for (int fd : {to_[0], to_[1], from_[0], from_[1]})
      if (fd >= 0) close(fd);
  }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  bool ok() const { return ok_; }
  bool PingPong() {
    char byte = 'p';
    if (write(to_[1], &byte, 1) != 1) return false;
    pollfd p{from_[0], POLLIN, 0};
    if (poll(&p, 1, kReplyMs) != 1) return false;
    return (socket_ ? recv(from_[0], &byte, 1, 0) : read(from_[0], &byte, 1)) == 1;
  }

 private:
  void Run() {
    // Named so that a scheduler trace tells it from the benchmark's own thread.
    pthread_setname_np(pthread_self(), "HAND_OFF");
    char byte = 0;
    for (;;) {
      pollfd p{to_[0], POLLIN, 0};
      if (poll(&p, 1, -1) != 1 || read(to_[0], &byte, 1) != 1 || byte == 's') return;
      const ssize_t n = socket_ ? send(from_[1], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                                : write(from_[1], &byte, 1);
      if (n != 1) return;
    }
  }

  const bool socket_;
  int to_[2] = {-1, -1};
  int from_[2] = {-1, -1};
  bool ok_ = false;
  std::thread thread_;
};

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double g_ltm_over_server_and_hand_off = 0;
// The plain lines beside the goal's figure: name, then the ratio (0: not measured).
struct Figure {
  const char* name;
  double ratio;
};
Figure g_figures[] = {
    {"alternating, the hand-off answered through a Unix socket", 0},
    {"back to back in blocks, the hand-off through a pipe", 0},
    {"back to back in blocks, the hand-off answered through a Unix socket", 0},
};
enum FigureIndex { kAlternatingSocket, kBlocksPipe, kBlocksSocket };

// The "Ltm:" round trip over the server's plus one hand-off, from medians in ns.
double OverServerAndHandOff(std::vector<double>& ltm, std::vector<double>& server,
                            std::vector<double>& hand_off, benchmark::State& state) {
  const double ltm_median = Median(ltm);
  const double server_median = Median(server);
  const double hand_off_median = Median(hand_off);
  state.counters["ltm_us"] = ltm_median / 1e3;
  state.counters["server_us"] = server_median / 1e3;
  state.counters["hand_off_us"] = hand_off_median / 1e3;
  const double below = server_median + hand_off_median;
  const double ratio = below > 0 ? ltm_median / below : 0;
  state.counters["ratio_hand_off"] = ratio;
  return ratio;
}

using TripClock = std::chrono::steady_clock;

double Ns(TripClock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// One round trip of each kind; false when one got no answer.
struct Rounds {
  Service& service;
  HandOff& hand_off;
  std::string reply;

  bool Ltm(std::vector<double>& ns) {
    return Timed(ns, [this] { return Ask(service.client(), kLtmCommand, reply); });
  }
  bool Server(std::vector<double>& ns) {
    return Timed(ns, [this] { return Ask(service.client(), kServerCommand, reply); });
  }
  bool HandOffOnce(std::vector<double>& ns) {
    const bool ok = Timed(ns, [this] { return hand_off.ok() && hand_off.PingPong(); });
    if (ok) ns.back() /= 2;
    return ok;
  }
  template <typename F>
  static bool Timed(std::vector<double>& ns, F&& f) {
    const auto t0 = TripClock::now();
    const bool ok = f();
    ns.push_back(Ns(TripClock::now() - t0));
    return ok;
  }
};

void QuietLogs(bool quiet) {
  MivoLog::common_debug_level = quiet ? kMivoLogError : kMivoLogInfo;
  MivoLog::ltm_debug_level = quiet ? kMivoLogError : kMivoLogInfo;
}

// All three in turn within one run; "ratio" is the LTM round trip over the server's
// (means), "ratio_hand_off" over the server's plus one bare hand-off (medians).
void BM_LtmOverServerRatio(benchmark::State& state) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service or its LTM client did not start");
    return;
  }
  MivoLog::common_debug_level = kMivoLogError;
  MivoLog::ltm_debug_level = kMivoLogError;
  using Clock = std::chrono::steady_clock;
  Clock::duration ltm{}, server{};
  std::vector<double> ltm_ns, server_ns, hand_off_ns;
  auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
  HandOff hand_off;
  std::string reply;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = Ask(service.client(), kLtmCommand, reply);
    auto t1 = Clock::now();
    ok = ok && Ask(service.client(), kServerCommand, reply);
    auto t2 = Clock::now();
    ok = ok && hand_off.ok() && hand_off.PingPong();
    auto t3 = Clock::now();
    if (!ok) {
      state.SkipWithError("no reply");
      break;
    }
    ltm += t1 - t0;
    server += t2 - t1;
    ltm_ns.push_back(ns(t1 - t0));
    server_ns.push_back(ns(t2 - t1));
    hand_off_ns.push_back(ns(t3 - t2) / 2);
  }
  const double hand_off_median = Median(hand_off_ns);
  const double below = Median(server_ns) + hand_off_median;
  if (below > 0) g_ltm_over_server_and_hand_off = Median(ltm_ns) / below;
  state.counters["hand_off_us"] = hand_off_median / 1e3;
  state.counters["ratio_hand_off"] = g_ltm_over_server_and_hand_off;
  const double n = static_cast<double>(state.iterations());
  const double ltm_us = std::chrono::duration<double, std::micro>(ltm).count() / n;
  const double server_us = std::chrono::duration<double, std::micro>(server).count() / n;
  state.counters["ltm_us"] = ltm_us;
  state.counters["server_us"] = server_us;
  state.counters["ratio"] = server_us > 0 ? ltm_us / server_us : 0;
  MivoLog::common_debug_level = kMivoLogInfo;
  MivoLog::ltm_debug_level = kMivoLogInfo;
}
BENCHMARK(BM_LtmOverServerRatio);

// The three in turn, as the goal's figure has them, with the socket hand-off.
void BM_LtmOverServerSocketHandOff(benchmark::State& state) {
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service or its LTM client did not start");
    return;
  }
  QuietLogs(true);
  HandOff hand_off(HandOff::Answer::kSocket);
  Rounds rounds{service, hand_off, {}};
  std::vector<double> ltm_ns, server_ns, hand_off_ns;
  for (auto _ : state) {
    if (!rounds.Ltm(ltm_ns) || !rounds.Server(server_ns) || !rounds.HandOffOnce(hand_off_ns)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  g_figures[kAlternatingSocket].ratio = OverServerAndHandOff(ltm_ns, server_ns, hand_off_ns, state);
  QuietLogs(false);
}
BENCHMARK(BM_LtmOverServerSocketHandOff);

// Each iteration runs a block of each kind, one kind after the other: within a block
// every round trip but the first finds its threads' caches warm.
void LtmOverServerBlocks(benchmark::State& state, HandOff::Answer answer, FigureIndex figure) {
  constexpr int kBlock = 32;
  Service& service = TheService();
  if (!service.ok()) {
    state.SkipWithError("service or its LTM client did not start");
    return;
  }
  QuietLogs(true);
  HandOff hand_off(answer);
  Rounds rounds{service, hand_off, {}};
  std::vector<double> ltm_ns, server_ns, hand_off_ns;
  bool ok = true;
  for (auto _ : state) {
    for (int i = 0; ok && i < kBlock; ++i) ok = rounds.Ltm(ltm_ns);
    for (int i = 0; ok && i < kBlock; ++i) ok = rounds.Server(server_ns);
    for (int i = 0; ok && i < kBlock; ++i) ok = rounds.HandOffOnce(hand_off_ns);
    if (!ok) {
      state.SkipWithError("no reply");
      break;
    }
  }
  g_figures[figure].ratio = OverServerAndHandOff(ltm_ns, server_ns, hand_off_ns, state);
  QuietLogs(false);
}

void BM_LtmOverServerBlocks(benchmark::State& state) {
  LtmOverServerBlocks(state, HandOff::Answer::kPipe, kBlocksPipe);
}
BENCHMARK(BM_LtmOverServerBlocks);

void BM_LtmOverServerBlocksSocketHandOff(benchmark::State& state) {
  LtmOverServerBlocks(state, HandOff::Answer::kSocket, kBlocksSocket);
}
BENCHMARK(BM_LtmOverServerBlocksSocketHandOff);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ltm_over_server_and_hand_off > 0)
    printf(
        "ratio \"Ltm:\" round trip / (server round trip + one bare hand-off): %.2fx "
        "(goal <= 1.1x)\n",
        g_ltm_over_server_and_hand_off);
  for (const Figure& f : g_figures)
    if (f.ratio > 0)
      printf("%s: \"Ltm:\" round trip / (server round trip + one bare hand-off): %.2fx\n", f.name,
             f.ratio);
  return 0;
}
