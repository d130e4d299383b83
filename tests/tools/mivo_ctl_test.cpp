// mivo_ctl, run as a child process: whenever it gets no reply it says why on stderr
// before it exits non-zero.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using ::testing::HasSubstr;

struct CtlRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

CtlRun RunCtl(const std::string& socket, const std::string& command) {
  const std::string line =
      std::string(MIVO_CTL_PATH) + " --socket " + socket + " --timeout 50 '" + command + "' 2>&1";
  CtlRun run;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) run.output.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class MivoCtlTest : public ::testing::Test {
 protected:
  // A socket path of this process and test alone; nothing is bound there yet.
  MivoCtlTest()
      : path_(::testing::TempDir() + "mivo-ctl-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  ~MivoCtlTest() override {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  // A service that listens but never answers.
  void Listen() {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fd_, 4), 0);
  }

  const std::string path_;
  int fd_ = -1;
};

TEST_F(MivoCtlTest, NoServiceIsNamedOnStderr) {
  const CtlRun run = RunCtl(path_, "mivo:on");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, HasSubstr("mivo_ctl: cannot connect to " + path_));
}

TEST_F(MivoCtlTest, NoReplyInTimeIsNamedOnStderr) {
  Listen();
  const CtlRun run = RunCtl(path_, "mivo:on");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "mivo_ctl: no reply from " + path_ + " within 50 ms\n");
}

TEST_F(MivoCtlTest, ClosedConnectionIsNamedOnStderr) {
  Listen();
  // The service takes the command and hangs up without a word.
  std::thread service([this] {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buf[64];
    (void)!recv(client, buf, sizeof(buf), 0);
    close(client);
  });
  const CtlRun run = RunCtl(path_, "mivo:on");
  service.join();
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "mivo_ctl: " + path_ + " closed the connection without a reply\n");
}

}  // namespace
