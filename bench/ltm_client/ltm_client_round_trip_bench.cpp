// Round trip of an "Ltm:" command, answered by the display's "LTM_THREAD", next to a
// command the server answers itself, over the same control socket of one service
// (the reference host with the simulated display driver). The paired benchmark
// alternates the two with a bare hand-off between two threads (a byte through a pipe
// that the other thread polls, as the server hands a command to LTM_THREAD) and prints
// the "Ltm:" round trip over the server's plus that one hand-off, from their medians.
//
// Beside it, in the same run: the same ratio from blocks of each kind back to back,
// where every thread finds its code and data still warm, so the difference between the
// two shows what the alternation's cold threads cost. The hand-off stays a pipe's in
// both: the server hands a command on through a pipe, and the reply that LTM_THREAD
// sends through the client's socket stands in the place of the server's own reply,
// which the server round trip already holds. Last, each command against a bare relay
// with as many threads and wake-ups
// (the server's: one thread; the "Ltm:" one's: two), alternating and in blocks: a
// thread woken after a longer sleep wakes slower, and a chain of three threads keeps
// each one asleep longer than a chain of two, which a single hand-off does not show.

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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "control_client.h"
#include "host_sim_drm.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_intf.h"
#include "mivo_log.h"
#include "reference_host.h"

namespace {

using bench::Median;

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
// ping-pong is one bare hand-off. With more threads the byte is relayed from one to
// the next through pipes, and the last one answers: a bare chain of the same length
// as a command the server hands on.
class HandOff {
 public:
  enum class Answer { kPipe, kSocket };
  static constexpr int kMaxThreads = 2;

  explicit HandOff(Answer answer = Answer::kPipe, int threads = 1)
      : socket_(answer == Answer::kSocket), count_(std::clamp(threads, 1, kMaxThreads)) {
    ok_ =
        socket_ ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from_) == 0 : pipe(from_) == 0;
    for (int i = 0; ok_ && i < count_; ++i) ok_ = pipe(links_[i]) == 0;
    for (int i = 0; ok_ && i < count_; ++i) threads_[i] = std::thread([this, i] { Run(i); });
  }
  ~HandOff() {
    // The stop byte is relayed like any other, so each thread ends in turn.
    char stop = 's';
    if (threads_[0].joinable() && write(links_[0][1], &stop, 1) != 1) perror("hand-off stop");
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    for (int fd : {from_[0], from_[1]})
      if (fd >= 0) close(fd);
    for (auto& link : links_)
      for (int fd : link)
        if (fd >= 0) close(fd);
  }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  bool ok() const { return ok_; }
  bool PingPong() {
    char byte = 'p';
    if (write(links_[0][1], &byte, 1) != 1) return false;
    pollfd p{from_[0], POLLIN, 0};
    if (poll(&p, 1, kReplyMs) != 1) return false;
    return (socket_ ? recv(from_[0], &byte, 1, 0) : read(from_[0], &byte, 1)) == 1;
  }

 private:
  void Run(int index) {
    // Named so that a scheduler trace tells it from the benchmark's own thread.
    pthread_setname_np(pthread_self(), "HAND_OFF");
    const int in = links_[index][0];
    const bool last = index == count_ - 1;
    char byte = 0;
    for (;;) {
      pollfd p{in, POLLIN, 0};
      if (poll(&p, 1, -1) != 1 || read(in, &byte, 1) != 1) return;
      if (!last) {
        if (write(links_[index + 1][1], &byte, 1) != 1 || byte == 's') return;
        continue;
      }
      if (byte == 's') return;
      const ssize_t n = socket_ ? send(from_[1], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                                : write(from_[1], &byte, 1);
      if (n != 1) return;
    }
  }

  const bool socket_;
  const int count_;
  int links_[kMaxThreads][2] = {{-1, -1}, {-1, -1}};
  int from_[2] = {-1, -1};
  bool ok_ = false;
  std::thread threads_[kMaxThreads];
};

double g_ltm_over_server_and_hand_off = 0;
// The plain lines printed beside the goal's figure (0: not measured).
struct Figure {
  const char* text;
  double ratio;
};
Figure g_figures[] = {
    {"back to back in blocks: \"Ltm:\" round trip / (server round trip + one bare hand-off)", 0},
    {"alternating: \"Ltm:\" round trip / bare relay through two threads", 0},
    {"alternating: server round trip / bare relay through one thread", 0},
    {"back to back in blocks: \"Ltm:\" round trip / bare relay through two threads", 0},
    {"back to back in blocks: server round trip / bare relay through one thread", 0},
    {"alternating, bare threads alone: relay through two threads / (relay through one thread + "
     "one bare hand-off)",
     0},
    {"back to back in blocks, bare threads alone: relay through two threads / (relay through one "
     "thread + one bare hand-off)",
     0},
};
enum FigureIndex {
  kBlocksPipe,
  kAlternatingLtmRelay,
  kAlternatingServerRelay,
  kBlocksLtmRelay,
  kBlocksServerRelay,
  kAlternatingBareFormula,
  kBlocksBareFormula,
};

using TripClock = std::chrono::steady_clock;

// One kind of round trip, timed: false when it got no answer.
using Trip = std::function<bool()>;

// Each iteration runs `block` round trips of every kind, kind after kind: a block of
// 1 alternates them, so each thread waits cold through the others' turns; in longer
// blocks every trip but a block's first finds its threads warm. ns[k] gets kind k's
// times.
void RunInBlocks(benchmark::State& state, int block, const std::vector<Trip>& kinds,
                 std::vector<std::vector<double>>& ns) {
  ns.assign(kinds.size(), {});
  for (auto _ : state) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      for (int i = 0; i < block; ++i) {
        const auto t0 = TripClock::now();
        const bool ok = kinds[k]();
        ns[k].push_back(std::chrono::duration<double, std::nano>(TripClock::now() - t0).count());
        if (!ok) {
          state.SkipWithError("no reply");
          return;
        }
      }
    }
  }
}

double MedianUs(std::vector<double>& ns) { return Median(ns) / 1e3; }

// The service once its LTM client answers, or nullptr with the benchmark skipped.
Service* StartedService(benchmark::State& state) {
  Service& service = TheService();
  if (service.ok()) return &service;
  state.SkipWithError("service or its LTM client did not start");
  return nullptr;
}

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

// The goal's three in blocks: the "Ltm:" round trip over the server's plus one hand-off.
void LtmOverServerAndHandOff(benchmark::State& state, int block, FigureIndex figure) {
  Service* started = StartedService(state);
  if (started == nullptr) return;
  Service& service = *started;
  QuietLogs(true);
  HandOff hand_off;
  std::string reply;
  std::vector<std::vector<double>> ns;
  RunInBlocks(state, block,
              {[&] { return Ask(service.client(), kLtmCommand, reply); },
               [&] { return Ask(service.client(), kServerCommand, reply); },
               [&] { return hand_off.ok() && hand_off.PingPong(); }},
              ns);
  const double ltm = MedianUs(ns[0]);
  const double server = MedianUs(ns[1]);
  const double one = MedianUs(ns[2]) / 2;
  state.counters["ltm_us"] = ltm;
  state.counters["server_us"] = server;
  state.counters["hand_off_us"] = one;
  g_figures[figure].ratio = server + one > 0 ? ltm / (server + one) : 0;
  state.counters["ratio_hand_off"] = g_figures[figure].ratio;
  QuietLogs(false);
}

constexpr int kBlock = 32;

void BM_LtmOverServerBlocks(benchmark::State& state) {
  LtmOverServerAndHandOff(state, kBlock, kBlocksPipe);
}
BENCHMARK(BM_LtmOverServerBlocks);

// Each command against a bare chain of the same threads and wake-ups: the server's
// against one relay thread (client, thread, client), the "Ltm:" one against two
// (client, thread, thread, client), each answered through a Unix socket as the
// service answers. What a command costs beyond its bare chain is the service's own.
// With a bare pipe hand-off beside them, the goal's formula is also taken on the bare
// relays alone: what it reads for a service whose threads did nothing of their own.
void CommandsOverRelays(benchmark::State& state, int block, FigureIndex ltm_figure,
                        FigureIndex server_figure, FigureIndex bare_figure) {
  Service* started = StartedService(state);
  if (started == nullptr) return;
  Service& service = *started;
  QuietLogs(true);
  HandOff two(HandOff::Answer::kSocket, 2);
  HandOff one(HandOff::Answer::kSocket, 1);
  HandOff hand_off;
  std::string reply;
  std::vector<std::vector<double>> ns;
  RunInBlocks(state, block,
              {[&] { return Ask(service.client(), kLtmCommand, reply); },
               [&] { return two.ok() && two.PingPong(); },
               [&] { return Ask(service.client(), kServerCommand, reply); },
               [&] { return one.ok() && one.PingPong(); },
               [&] { return hand_off.ok() && hand_off.PingPong(); }},
              ns);
  const double ltm = MedianUs(ns[0]);
  const double relay_two = MedianUs(ns[1]);
  const double server = MedianUs(ns[2]);
  const double relay_one = MedianUs(ns[3]);
  state.counters["ltm_us"] = ltm;
  state.counters["relay_two_us"] = relay_two;
  state.counters["server_us"] = server;
  state.counters["relay_one_us"] = relay_one;
  g_figures[ltm_figure].ratio = relay_two > 0 ? ltm / relay_two : 0;
  g_figures[server_figure].ratio = relay_one > 0 ? server / relay_one : 0;
  const double one_hand_off = MedianUs(ns[4]) / 2;
  g_figures[bare_figure].ratio = relay_two / (relay_one + one_hand_off);
  QuietLogs(false);
}

void BM_CommandsOverRelays(benchmark::State& state) {
  CommandsOverRelays(state, 1, kAlternatingLtmRelay, kAlternatingServerRelay,
                     kAlternatingBareFormula);
}
BENCHMARK(BM_CommandsOverRelays);

void BM_CommandsOverRelaysBlocks(benchmark::State& state) {
  CommandsOverRelays(state, kBlock, kBlocksLtmRelay, kBlocksServerRelay, kBlocksBareFormula);
}
BENCHMARK(BM_CommandsOverRelaysBlocks);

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
    if (f.ratio > 0) printf("%s: %.2fx\n", f.text, f.ratio);
  return 0;
}
