// Round trip of an "Ltm:" command, answered by the display's "LTM_THREAD", next to a
// command the server answers itself, over the same control socket of one service
// (the reference host with the simulated display driver). The paired benchmark
// alternates the two and reports their ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

// Both in turn within one run; "ratio" is the LTM round trip over the server's.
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
  std::string reply;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = Ask(service.client(), kLtmCommand, reply);
    auto t1 = Clock::now();
    ok = ok && Ask(service.client(), kServerCommand, reply);
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("no reply");
      break;
    }
    ltm += t1 - t0;
    server += t2 - t1;
  }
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

}  // namespace

BENCHMARK_MAIN();
