// Starting the service again: after Deinit, after its loop ended on its own, and after
// a start that failed before the control socket was taken.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/mivo_server.h"
#include "log_capture.h"
#include "mivo_intf.h"
#include "service_fixture.h"
#include "test_host.h"

namespace {

using RestartTest = ServiceFixture;

int ControlSocketNumber() { return atoi(getenv("ANDROID_SOCKET_ivo")); }

// What a context's fatal event does: the exit command from inside the service.
void EndLoopFromInside() {
  MivoServer* server = MivoServer::GetInstance();
  ASSERT_EQ(server->Notify(MivoMakePayload(kMivoExitCmd)), 0);
  MivoServer::DeleteInstance();
}

bool IsListening(int fd) {
  int listening = 0;
  socklen_t size = sizeof(listening);
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

// After Deinit the host is handed no interface; a host that kept the old pointer gets
// a refusal from it, and nothing starts.
TEST_F(RestartTest, AfterDeinitTheServiceRefusesToStartAgain) {
  const size_t baseline = ThreadBaseline();
  StartService({Primary("once")});
  EXPECT_EQ(Ask("debug:query_panel_name"), "once");
  vdx::MivoIntf* kept = host_->Interface();
  ASSERT_EQ(host_->Stop(), 0);
  EXPECT_EQ(host_->Interface(), nullptr);
  EXPECT_EQ(host_->AddDisplay(Primary("twice")), -ENODEV);
  LogCapture log;
  HostDisplay display(Primary("twice"), nullptr);
  EXPECT_EQ(kept->Init(&display, "twice"), -ESHUTDOWN);
  EXPECT_TRUE(log.Contains("MIVO was de-initialized, Init refused for panel twice"));
  uint32_t primary = 0;
  EXPECT_EQ(kept->MivoNotifyOps(vdx::kNotifyCommitEvent, &primary, sizeof(primary)), 0);
  EXPECT_EQ(kept->Deinit(), 0);
  EXPECT_TRUE(ThreadsNamedBackTo("MIVO_THREAD", 0));
  ControlClient late;
  EXPECT_EQ(late.Connect(socket_, 0), -ECONNREFUSED);
  EXPECT_TRUE(ThreadsBackTo(baseline));
}

class LoopEndedTest : public RestartTest {
 protected:
  // The loop ended on its own (a context's fatal event) and closed the control
  // socket: a later Init is refused at once instead of starting a server that cannot
  // listen and a loop that ends on the stop flag.
  void EndThenInitAgain() {
    const size_t baseline = ThreadBaseline();
    StartService({Primary("ended")});
    const int control = ControlSocketNumber();
    EndLoopFromInside();
    ASSERT_TRUE(Eventually([] { return ThreadsNamed("MIVO_THREAD").empty(); }));
    LogCapture log;
    EXPECT_EQ(host_->AddDisplay(Primary("again")), -ESHUTDOWN);
    EXPECT_TRUE(log.Contains("MIVO server has stopped, Init refused for panel again"));
    EXPECT_TRUE(ThreadsNamed("MIVO_THREAD").empty());
    // The display threads end on their own once their display is done (or refused).
    EXPECT_TRUE(Eventually([] { return ThreadsNamed("DISPLAY_THREAD").empty(); }));
    EXPECT_FALSE(IsListening(control));
    client_.reset();
    ControlClient late;
    EXPECT_EQ(late.Connect(socket_, 0), -ECONNREFUSED);
    EXPECT_EQ(host_->Stop(), 0);
    EXPECT_EQ(host_->Interface(), nullptr);
    EXPECT_TRUE(ThreadsBackTo(baseline));
  }
};

TEST_F(LoopEndedTest, ByFatalEvent) { EndThenInitAgain(); }

// A server made after the control socket was closed never listens on its number,
// which by then may be any other descriptor of the process.
TEST_F(RestartTest, ClosedControlSocketNumberIsNotTakenAgain) {
  StartService({Primary("first")});
  const int control = ControlSocketNumber();
  client_.reset();
  EndLoopFromInside();
  ASSERT_TRUE(Eventually([] { return ThreadsNamed("MIVO_THREAD").empty(); }));
  // Someone else's socket now holds the number.
  int other = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  if (other != control) {
    ASSERT_EQ(dup2(other, control), control);
    close(other);
  }
  LogCapture log;
  TestHost display;
  MivoServer* server = MivoServer::GetInstance();
  EXPECT_EQ(server->Init(&display, "second"), -EBADF);
  MivoServer::DeleteInstance();
  EXPECT_TRUE(log.Contains("was closed already, the service cannot start again"));
  EXPECT_FALSE(IsListening(control));
  close(control);
}

// A start that fails for want of descriptors before the control socket is taken
// leaves it for the next start.
TEST_F(RestartTest, FailedPipeLeavesTheControlSocketForTheNextStart) {
  ASSERT_EQ(StartHost({}), 0);
  TestHost display;
  MivoServer* server = MivoServer::GetInstance();
  // Starts without the socket run everything else (a first and a repeated start), with
  // descriptors free for the sanitizers' first checks of each object.
  const std::string control = getenv("ANDROID_SOCKET_ivo");
  unsetenv("ANDROID_SOCKET_ivo");
  EXPECT_EQ(server->Init(&display, "retry"), -EINVAL);
  EXPECT_EQ(server->Init(&display, "retry"), -EINVAL);
  setenv("ANDROID_SOCKET_ivo", control.c_str(), 1);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) held.push_back(fd);
  LogCapture log;
  int first = server->Init(&display, "retry");
  for (int fd : held) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_LT(first, 0);
  EXPECT_TRUE(log.Contains("Creating server pipe fds failed"));
  EXPECT_FALSE(IsListening(ControlSocketNumber()));
  ASSERT_EQ(server->Init(&display, "retry"), 0);
  EXPECT_TRUE(IsListening(ControlSocketNumber()));
  auto client = Connect();
  ASSERT_EQ(client->Send("debug:query_panel_name"), 0);
  EXPECT_EQ(server->RunPollIteration(), 0);  // accept
  EXPECT_EQ(server->RunPollIteration(), 0);  // the command
  std::string reply;
  ASSERT_EQ(client->Receive(reply, kReplyMs), 0);
  EXPECT_EQ(reply, "retry");
  client.reset();
  MivoServer::DeleteInstance();
}

}  // namespace
