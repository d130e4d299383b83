// One client's failing messages against everybody else: the server's loop is run
// here one iteration at a time, so what each iteration serves can be counted.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/mivo_server.h"
#include "log_capture.h"
#include "service_fixture.h"
#include "test_host.h"

namespace {

class LoopFairnessTest : public ServiceFixture {
 protected:
  // The host only hands over the control socket; the server is started and its loop
  // run by the test, with no server thread of the entry object.
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(StartHost({}), 0);
    server_ = MivoServer::GetInstance();
    ASSERT_EQ(server_->Init(&display_, "fair"), 0);
  }
  void TearDown() override {
    clients_.clear();
    MivoServer::DeleteInstance();
    ServiceFixture::TearDown();
  }
  ControlClient* Join() {
    clients_.push_back(Connect());
    EXPECT_EQ(server_->RunPollIteration(), 0);  // accepted into the next free slot
    return clients_.back().get();
  }

  TestHost display_;
  MivoServer* server_ = nullptr;
  std::vector<std::unique_ptr<ControlClient>> clients_;
};

// The failing client holds the lowest slot and has a failing message ready at every
// iteration. The others must still be served in the first iteration that sees them.
TEST_F(LoopFairnessTest, FailingClientDoesNotHoldUpTheOthers) {
  struct Case {
    const char* name;
    std::string bad;
    const char* log;
  } cases[] = {
      {"over-long", std::string(MivoServer::kMessageSize, 'x'), "greater than supported length"},
      {"parse failure", "nuro:bogus", "failed to parse client message, ret -22"},
      {"refused post", "ek:off", "EkContext Post failed ret -95"},
  };
  constexpr int kStream = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlClient* bad = Join();
    ControlClient* good = Join();
    LogCapture log;
    ASSERT_EQ(good->Send("debug:query_panel_name"), 0);
    auto late = Connect();  // a new connection while the stream runs
    int served_after = -1;
    std::string reply;
    for (int i = 1; i <= kStream && served_after < 0; ++i) {
      ASSERT_EQ(bad->Send(c.bad), 0);
      EXPECT_NE(server_->RunPollIteration(), 0);  // the bad message fails its iteration
      if (good->Receive(reply, 0) == 0) served_after = i;
    }
    EXPECT_EQ(served_after, 1) << "bad messages handled before the good reply";
    EXPECT_EQ(reply, "fair");
    EXPECT_EQ(log.Count(c.log), 1u);
    EXPECT_EQ(log.Count("New MIVO client accepted"), 1u);  // the late one, the same iteration
    ASSERT_EQ(late->Send("mivo:query;active_display"), 0);
    EXPECT_EQ(server_->RunPollIteration(), 0);
    EXPECT_EQ(late->Receive(reply, kReplyMs), 0);
    EXPECT_EQ(reply, "ActivedDisplay: 0 ");
    // The failing client is told what the protocol tells it (nothing for an over-long
    // message), and keeps its connection.
    if (c.bad.size() < MivoServer::kMessageSize) {
      EXPECT_EQ(bad->Receive(reply, kReplyMs), 0);
      EXPECT_EQ(reply, "Failure");
    }
    ASSERT_EQ(bad->Send("debug:query_panel_name"), 0);
    EXPECT_EQ(server_->RunPollIteration(), 0);
    EXPECT_EQ(bad->Receive(reply, kReplyMs), 0);
    EXPECT_EQ(reply, "fair");
    clients_.clear();
    late.reset();
    // Three hang-ups; one iteration sees them all.
    EXPECT_EQ(server_->RunPollIteration(), 0);
  }
}

}  // namespace
