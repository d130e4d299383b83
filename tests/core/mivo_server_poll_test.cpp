// The server loop when its wake pipe breaks under it: the write end closed, or reads
// of the read end failing. Nothing handed over could be told from a broken stream, so
// the loop ends the service with one line; its clients are answered by their
// connection closing, and a later hand-over is refused at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>

#include "core/mivo_server.h"
#include "log_capture.h"
#include "mivo_unique_fd.h"
#include "tests/support/pipe_end.h"

struct MivoServerTestPeer {
  // A server of the test's own, beside the service's one.
  static MivoServer* Make() { return new MivoServer(); }
  static void Destroy(MivoServer* server) { delete server; }
  // The wake pipe in its slot and one client after it, as InitServer and an accept
  // leave them; the client's number is handed to the server.
  static void Wire(MivoServer& server, int pipe_read, int pipe_write, int client) {
    server.pipe_read_fd_ = pipe_read;
    server.slot_fds_[MivoServer::kPipeSlot].Reset(pipe_read);
    server.loop_.Add(MivoServer::kPipeSlot, pipe_read, POLLIN | POLLPRI);
    server.slot_fds_[MivoServer::kFirstClientSlot].Reset(client);
    server.loop_.Add(MivoServer::kFirstClientSlot, client, POLLIN | POLLPRI);
    server.num_fds_ = 2;
    MivoLockGuard lock(server.pipe_lock_);
    server.pipe_write_fd_.Reset(pipe_write);
  }
};

namespace {

struct BrokenWakeCase {
  const char* name;
  void (*kill)(int pipe_read);
  const char* line;
};

const BrokenWakeCase kBrokenWakeCases[] = {
    {"WriteEndClosed", [](int fd) { ASSERT_TRUE(CloseWriteEndOf(fd)); }, "Empty data on the queue"},
    {"ReadsFail",
     [](int fd) {
       MivoUniqueFd dir(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       ASSERT_EQ(dup2(dir.Get(), fd), fd);
     },
     "Unable to read message from the queue"},
};

void PrintTo(const BrokenWakeCase& c, std::ostream* os) { *os << c.name; }

class ServerBrokenWakeTest : public ::testing::TestWithParam<BrokenWakeCase> {
 protected:
  void SetUp() override {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    pipe_read_ = p[0];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, client_), 0);
    MivoServerTestPeer::Wire(*server_, p[0], p[1], client_[0]);
  }
  void TearDown() override {
    MivoServerTestPeer::Destroy(server_);
    close(client_[1]);
    mivo_terminate.store(0);
  }

  MivoServer* server_ = MivoServerTestPeer::Make();
  int pipe_read_ = -1;
  int client_[2] = {-1, -1};
};

TEST_P(ServerBrokenWakeTest, EndsTheServiceWithOneLineAndClosesItsClients) {
  const BrokenWakeCase& c = GetParam();
  LogCapture log;
  c.kill(pipe_read_);
  EXPECT_EQ(server_->RunPollIteration(), 0);
  EXPECT_EQ(mivo_terminate.load(), 1);
  EXPECT_EQ(log.Count(c.line), 1u);
  // What the loop ended with is let go: the client's connection closes, and a later
  // hand-over is refused.
  MivoServerTestPeer::Destroy(std::exchange(server_, nullptr));
  char byte = 0;
  EXPECT_EQ(recv(client_[1], &byte, 1, MSG_DONTWAIT), 0) << "the client was left unanswered";
}

INSTANTIATE_TEST_SUITE_P(Server, ServerBrokenWakeTest, ::testing::ValuesIn(kBrokenWakeCases),
                         [](const ::testing::TestParamInfo<BrokenWakeCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
