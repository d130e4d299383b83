// mivo_host as a program: its driver option, its command input, its output.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "mivo_driver_probe_drm.h"
#include "sim_drm_ltm.h"
#include "tests/support/wait_until.h"
#include "whole_service.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HostToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/mivo-tool-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    root_ = dir_ + "/root";
    std::filesystem::create_directories(root_ + kBacklightBasePath);
    std::ofstream(root_ + kBacklightBasePath + kBacklightBrightness) << "100\n";
    setenv("MIVO_LOG_FILE", (dir_ + "/service.log").c_str(), 1);
  }
  void TearDown() override {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // Starts mivo_host with these options, its output in a file, its input from a pipe.
  void Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), {MIVO_HOST_PATH, "--socket", dir_ + "/ivo"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string out = dir_ + "/host.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int ret = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    stdin_fd_ = in[1];
    ASSERT_EQ(ret, 0);
  }
  void Type(const std::string& lines) {
    ASSERT_EQ(write(stdin_fd_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  std::string Output() const {
    std::ifstream in(dir_ + "/host.out");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool WaitForOutput(const std::string& text) const {
    return mivo_test::WaitUntil([&] { return Output().find(text) != std::string::npos; });
  }
  // One command on a connection of its own; "<no reply>" when none came.
  std::string AskOnce(const std::string& command) const {
    ControlClient client;
    std::string reply;
    if (client.Connect(dir_ + "/ivo", 5000) != 0 || client.Request(command, reply, 5000) != 0)
      return "<no reply>";
    return reply;
  }
  // Whether a thread of the program has this name.
  bool HasThread(const std::string& name) const {
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid_) + "/task",
             std::filesystem::directory_options::skip_permission_denied)) {
      std::string comm;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm == name) return true;
    }
    return false;
  }
  // Starts the program, lets it serve one client and answer one line of its input,
  // then allows it only this many descriptors. The limit drops once the program runs,
  // not before it starts: the undefined-behaviour sanitizer checks the type of an
  // object of a class it has not seen yet through a pipe, and with no descriptor free
  // it would call a sound object (a thread's state, made or ended) one of the wrong
  // type. By then every thread has started (the input's reader last), the display's
  // start has ended and each class the serving uses has been seen once.
  void SpawnAndLimit(rlim_t limit) {
    Spawn({});
    ASSERT_TRUE(WaitForOutput("mivo_host: serving 1 display(s)")) << Output();
    Type("drm\n");
    ASSERT_TRUE(WaitForOutput("mivo_host: commands: ")) << Output();
    ASSERT_EQ(AskOnce("debug:query_panel_name"), "reference_panel");
    // The display's thread named itself before the service answered.
    ASSERT_TRUE(mivo_test::WaitUntil([&] { return !HasThread("DISPLAY_THREAD"); }));
    rlimit low{};
    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, nullptr, &low), 0);
    low.rlim_cur = limit;
    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, &low, nullptr), 0);
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/service.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t LogLines() const {
    std::ifstream in(dir_ + "/service.log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Waits at most limit for the program to exit: false when it has not (TearDown
  // kills it), else its status and resource use.
  bool ExitsWithin(std::chrono::milliseconds limit, int& status, rusage& usage) {
    if (!mivo_test::WaitUntil([&] { return wait4(pid_, &status, WNOHANG, &usage) != 0; }, limit))
      return false;
    pid_ = -1;
    return true;
  }
  // SIGTERM, then the exit status (-1 when it did not exit by itself).
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  std::string root_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

TEST_F(HostToolTest, SimDrmAnswersDriverCommandsAndReportsWhenItStops) {
  Spawn({"--sim-drm", "--root", root_});
  ASSERT_TRUE(WaitForOutput("mivo_host: serving 1 display(s)")) << Output();
  // The display's LTM client opens its probe on the display's own thread, which may
  // come after the serving line: the report is asked again until it shows the probe.
  ASSERT_TRUE(mivo_test::WaitUntil([&] {
    if (Output().find("descriptors open 1 (primary ") != std::string::npos) return true;
    Type("drm\n");
    return false;
  })) << Output();
  Type("hist primary ramp\n");
  ASSERT_TRUE(WaitForOutput("mivo_host: hist primary -> no histogram event registered: -2"))
      << Output();
  EXPECT_EQ(Stop(), 0);
  const std::string out = Output();
  // The driver is made before the service starts; the display's own thread may print
  // its driver's answers before or after the serving line.
  const size_t driver =
      out.find("mivo_host: simulated display driver kvr_drm: crtc 1, encoder 2, connector 3\n");
  ASSERT_NE(driver, std::string::npos) << out;
  EXPECT_LT(driver, out.find("mivo_host: serving 1 display(s)"));
  // The display's LTM client opened its probe, and closed it when the service stopped.
  const std::string report =
      "mivo_host: drm: driver kvr_drm, crtc 1, encoder 2, connector 3\n"
      "mivo_host: drm: calls drmOpen 1\n"
      "mivo_host: drm: descriptors open 0 (primary none, control 0), objects not freed 0\n";
  EXPECT_THAT(out, HasSubstr("serving 1 display(s) on " + dir_ + "/ivo\n"));
  EXPECT_THAT(out, HasSubstr("mivo_host: drm: descriptors open 1 (primary "));
  EXPECT_THAT(out, HasSubstr("mivo_host: stopped, 0\n" + report));
}

TEST_F(HostToolTest, WithoutSimDrmThereAreNoDriverCommands) {
  Spawn({});
  ASSERT_TRUE(WaitForOutput("mivo_host: serving 1 display(s)")) << Output();
  Type("drm\n");
  ASSERT_TRUE(WaitForOutput("mivo_host: commands: commit TYPE")) << Output();
  EXPECT_EQ(Stop(), 0);
  EXPECT_THAT(Output(), Not(HasSubstr("drm:")));
  EXPECT_THAT(Output(), Not(HasSubstr("simulated")));
}

// The options start the clock and the script at launch; SIGTERM ends a long run.
TEST_F(HostToolTest, ClockAndAmbientOptionsStartAtLaunchAndSigtermEndsThem) {
  Spawn({"--sim-drm", "--root", root_, "--quiet", "--clock", "50 10 window", "--ambient",
         "ramp 0 10 50 2"});
  ASSERT_TRUE(WaitForOutput("mivo_host: clock ended after 10 of 10 frames")) << Output();
  EXPECT_THAT(Output(), HasSubstr("mivo_host: clock 50 Hz, 10 frames: primary window\n"
                                  "mivo_host: ambient ramp started\n"));
  EXPECT_THAT(Output(), HasSubstr("mivo_host: clock primary: 10 frames, 10 dropped |"));
  ASSERT_TRUE(WaitForOutput("mivo_host: ambient ended after 3 of 3 readings\n")) << Output();
  Type("clock 100 1000000\n");
  ASSERT_TRUE(WaitForOutput("mivo_host: clock primary: 100 frames")) << Output();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The clock ends (after the rest of its second's lines) before the service stops.
  const std::string out = Output();
  const size_t signal = out.find("mivo_host: signal 15, stopping\n");
  ASSERT_NE(signal, std::string::npos);
  EXPECT_LT(signal, out.find(" of 1000000 frames\nmivo_host: stopped, 0\n"));
  EXPECT_THAT(out, HasSubstr(" of 1000000 frames\nmivo_host: stopped, 0\n"));
}

// SIGTERM while the clock started at launch is still making its content: the host
// stops at once whatever the content, as it does with a running clock.
TEST_F(HostToolTest, SigtermWhileTheClockMakesItsContentStopsAtOnce) {
  for (const char* content : {"window", "cut:30"}) {
    SCOPED_TRACE(content);
    Spawn({"--sim-drm", "--root", root_, "--quiet", "--secondary", "second panel", "--clock",
           std::string("60 1000000 ") + content});
    ASSERT_TRUE(WaitForOutput("mivo_host: serving 2 display(s)")) << Output();
    kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    // Far beyond a stop, far below the seconds the content once took under the sanitizers.
    ASSERT_TRUE(ExitsWithin(std::chrono::seconds(3), status, usage)) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THAT(Output(), HasSubstr("mivo_host: stopped, 0\n"));
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

TEST_F(HostToolTest, ClockOptionNeedsTheSimulatedDriver) {
  Spawn({"--clock", "50 10"});
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

TEST_F(HostToolTest, UsageNamesTheDriverOptionAndCommands) {
  Spawn({"--help"});
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(Output(), HasSubstr("  --sim-drm "));
  EXPECT_THAT(Output(), HasSubstr("hist primary|secondary ramp|flat:N|FILE"));
}

// More clients than the descriptor limit leaves room for: the service pauses instead
// of retrying at full speed, serves the rest as others leave, and SIGTERM still stops
// the host at once. At 19 the limit is below the server's number of poll slots.
TEST_F(HostToolTest, LowDescriptorLimitNeitherSpinsNorHoldsUpTheStop) {
  for (rlim_t limit : {19, 20}) {
    SCOPED_TRACE(limit);
    SpawnAndLimit(limit);
    constexpr int kClients = 12;
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<ControlClient>());
      ASSERT_EQ(clients.back()->Connect(dir_ + "/ivo", 5000), 0);
      ASSERT_EQ(clients.back()->Send("debug:query_panel_name"), 0);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Those that were served leave; the others are served then.
    int served = 0;
    std::string reply;
    for (auto& c : clients) {
      if (c->Receive(reply, 0) != 0) continue;
      EXPECT_EQ(reply, "reference_panel");
      c.reset();
      ++served;
    }
    EXPECT_GT(served, 0);
    EXPECT_LT(served, kClients);  // some did wait for a descriptor
    for (auto& c : clients) {
      if (!c) continue;
      ASSERT_EQ(c->Receive(reply, 3000), 0);
      EXPECT_EQ(reply, "reference_panel");
    }
    EXPECT_LT(LogLines(), 300u);
    kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    ASSERT_TRUE(ExitsWithin(std::chrono::seconds(1), status, usage));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.5);  // over more than a second of its life
    close(stdin_fd_);
    stdin_fd_ = -1;
    unlink((dir_ + "/service.log").c_str());
  }
}

// The host finds the calibration plug-in stand-in by the name the service opens on a
// device, and the stand-in's settings reach it: asked to fail its objects, it does.
TEST_F(HostToolTest, CalibrationPlugInIsFoundAndItsSettingsTakeEffect) {
  WholeService::WriteRoot(root_);
  std::vector<std::string> args = {"--sim-drm", "--root",  root_,
                                   "--quiet",   "--panel", WholeService::kPanels[0]};
  for (const auto& [key, value] : WholeService::Properties()) {
    args.push_back("--prop");
    args.push_back(key + "=" + value);
  }
  for (const char* fault : {"create", ""}) {
    SCOPED_TRACE(fault);
    setenv("TORVANE_FAIL", fault, 1);
    Spawn(args);
    unsetenv("TORVANE_FAIL");
    ASSERT_TRUE(WaitForOutput("mivo_host: serving 1 display(s)")) << Output();
    EXPECT_EQ(AskOnce("Ltm:On:Primary:Auto"), "Success");
    const bool faulty = *fault != '\0';
    if (faulty) {
      EXPECT_TRUE(mivo_test::WaitUntil([&] {
        return Log().find("failed to create backlight to nits interface") != std::string::npos;
      })) << Log();
    }
    EXPECT_EQ(Stop(), 0);
    EXPECT_THAT(Log(), Not(HasSubstr("failed to load libtorvane.so")));
    if (!faulty) {
      EXPECT_THAT(Log(), Not(HasSubstr("backlight to nits interface")));
    }
    close(stdin_fd_);
    stdin_fd_ = -1;
    unlink((dir_ + "/service.log").c_str());
  }
}

// A raw-statistics file of one LTM frame, as the host's "ltm" command reads it: far
// cheaper per frame than the host making the statistics of a whole picture.
void WriteLtmFrameFile(const std::string& path, const char* kind) {
  simdrm::LtmFrame frame;
  ASSERT_TRUE(simdrm::LtmSyntheticFrame(kind, 1080, 2400, &frame));
  std::ofstream out(path, std::ios::binary);
  for (const auto* words :
       {&frame.hist_loc, &frame.hist_glb, &frame.tile_sum, &frame.tile_cnt, &frame.tile_cnt_diff})
    out.write(reinterpret_cast<const char*>(words->data()),
              static_cast<std::streamsize>(words->size() * sizeof(uint32_t)));
  out.write(reinterpret_cast<const char*>(frame.frame_words), sizeof(frame.frame_words));
}

// SIGTERM while both displays run every feature, frames come in at 120 Hz through
// the command input and clients keep asking: the host stops within a second and
// exits 0, the service's threads joined and the driver's descriptors closed.
TEST_F(HostToolTest, SigtermDuringTheWholeServiceRunStopsWithinASecond) {
  WholeService::WriteRoot(root_);
  std::vector<std::string> args = {"--sim-drm",   "--root",
                                   root_,         "--quiet",
                                   "--panel",     WholeService::kPanels[0],
                                   "--secondary", WholeService::kPanels[1]};
  for (const auto& [key, value] : WholeService::Properties()) {
    args.push_back("--prop");
    args.push_back(key + "=" + value);
  }
  Spawn(args);
  ASSERT_TRUE(WaitForOutput("mivo_host: serving 2 display(s)")) << Output();
  const std::string frames[2] = {dir_ + "/ramp.raw", dir_ + "/window.raw"};
  WriteLtmFrameFile(frames[0], "ramp");
  WriteLtmFrameFile(frames[1], "window");
  ControlClient control;
  ASSERT_EQ(control.Connect(dir_ + "/ivo", 5000), 0);
  std::string reply;
  for (const char* command :
       {"rilo:on", "rilo:on:secondary", "Ltm:On:Primary:Auto", "Ltm:Als:Primary:5000",
        "Ltm:On:Secondary:Auto", "Ltm:Als:Secondary:5000", "ek:on;0;0;0"})
    ASSERT_EQ(control.Request(command, reply, 5000), 0) << command;
  ASSERT_EQ(fcntl(stdin_fd_, F_SETFL, O_NONBLOCK), 0);  // a full pipe skips a frame
  // The feeder may write once more after the host has gone.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (uint64_t n = 0; !stop; ++n) {
      const std::string& raw = frames[(n / 30) % 2];
      const std::string lines = "ltm primary " + raw + "\nltm secondary " + raw +
                                "\nhist primary flat:" + std::to_string(30 + n % 90) +
                                "\nhist secondary ramp\ncommit 0\nlux " +
                                std::to_string(200 + (n % 40) * 50) + "\n";
      if (write(stdin_fd_, lines.data(), lines.size()) < 0 && errno != EAGAIN) return;
      std::this_thread::sleep_for(std::chrono::microseconds(8333));
    }
  });
  std::vector<std::thread> clients;
  for (const char* command : {"Ltm:Status:Primary", "rilo:status:secondary", "ek:status",
                              "Ltm:GetSupportedFeatures:Secondary"})
    clients.emplace_back([&, command] {
      ControlClient client;
      if (client.Connect(dir_ + "/ivo", 5000) != 0) return;
      std::string answer;
      while (!stop && client.Request(command, answer, 2000) == 0) {
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(pid_, SIGTERM);
  int status = 0;
  rusage usage{};
  const bool exited = ExitsWithin(std::chrono::seconds(1), status, usage);
  stop = true;
  feeder.join();
  for (auto& t : clients) t.join();
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(exited) << "no exit within 1 s of SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = Output();
  EXPECT_THAT(out, HasSubstr("mivo_host: stopped, 0\n"));
  EXPECT_THAT(out, HasSubstr("mivo_host: drm: descriptors open 0 (primary none, control 0), "
                             "objects not freed 0\n"));
}

// How many fresh hosts get each of SIGINT and SIGTERM: MIVO_SIGNAL_ROUNDS, else 50
// (10 in a sanitizer build, where each start takes several times longer).
int SignalRounds() {
  if (const char* env = getenv("MIVO_SIGNAL_ROUNDS")) return atoi(env);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 10;
#endif
#endif
  return 50;
}

// The host blocks SIGINT and SIGTERM and takes them with sigwait: no thread of the
// service may take one instead. Each round is a fresh host with every feature on, the
// frame clock running and 18 clients asking without pause when the signal comes; the
// host must see it and stop cleanly, every time.
TEST_F(HostToolTest, EverySignalReachesTheHostDuringAClientFlood) {
  WholeService::WriteRoot(root_);
  std::vector<std::string> args = {"--sim-drm",   "--root",
                                   root_,         "--quiet",
                                   "--clock",     "120 60s",
                                   "--panel",     WholeService::kPanels[0],
                                   "--secondary", WholeService::kPanels[1]};
  for (const auto& [key, value] : WholeService::Properties()) {
    args.push_back("--prop");
    args.push_back(key + "=" + value);
  }
  const int rounds = SignalRounds();
  for (int round = 0; round < 2 * rounds; ++round) {
    const int sig = round < rounds ? SIGINT : SIGTERM;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", signal " << sig);
    Spawn(args);
    ASSERT_TRUE(WaitForOutput("mivo_host: serving 2 display(s)")) << Output();
    {
      ControlClient control;
      ASSERT_EQ(control.Connect(dir_ + "/ivo", 5000), 0);
      std::string reply;
      for (const char* command : {"rilo:on", "rilo:on:secondary", "Ltm:On:Primary:Auto",
                                  "Ltm:On:Secondary:Auto", "ek:on;0;0;0"})
        ASSERT_EQ(control.Request(command, reply, 5000), 0) << command;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> asking{0};
    std::vector<std::thread> clients;
    const char* commands[] = {"Ltm:Status:Primary", "rilo:status:secondary", "ek:status",
                              "debug:query_panel_name"};
    for (int c = 0; c < 18; ++c)
      clients.emplace_back([&, command = commands[c % 4]] {
        ControlClient client;
        if (client.Connect(dir_ + "/ivo", 5000) != 0) return;
        std::string answer;
        bool counted = false;
        while (!stop && client.Request(command, answer, 2000) == 0)
          if (!counted) counted = (++asking, true);
      });
    EXPECT_TRUE(mivo_test::WaitUntil([&] { return asking.load() == 18; })) << asking.load();
    kill(pid_, sig);
    int status = 0;
    rusage usage{};
    const bool exited = ExitsWithin(std::chrono::seconds(10), status, usage);
    stop = true;
    for (auto& t : clients) t.join();
    ASSERT_TRUE(exited) << "the host never saw the signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string out = Output();
    EXPECT_THAT(out, HasSubstr("mivo_host: signal " + std::to_string(sig) + ", stopping\n"));
    EXPECT_THAT(out, HasSubstr("mivo_host: stopped, 0\n"));
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

// The libmivo.so that mivo_host loads binds its libdrm calls to the simulated driver
// only when the program exports them.
TEST_F(HostToolTest, ExportsTheDriverFunctionsTheServiceCalls) {
  std::string defined;
  FILE* nm = popen("nm -D --defined-only '" MIVO_HOST_PATH "'", "r");
  ASSERT_NE(nm, nullptr);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), nm)) > 0;) defined.append(buf, n);
  pclose(nm);
  for (const char* name : {"drmOpen", "drmClose", "drmIoctl", "drmModeGetPropertyBlob",
                           "drmModeFreePropertyBlob", "drmModeObjectSetProperty"})
    EXPECT_THAT(defined, HasSubstr(std::string(" T ") + name + "\n")) << name;
}

}  // namespace
