// Client slots of the server's poll loop, and clients talking while a display starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "mivo_log.h"
#include "service_fixture.h"

namespace {

using ClientsTest = ServiceFixture;

constexpr int kClientSlots = 18;

TEST_F(ClientsTest, NineteenthClientIsClosedAndAFreedSlotIsReused) {
  StartService({Primary("slots")});
  client_.reset();  // the fixture's own connection gives its slot back
  std::vector<std::unique_ptr<ControlClient>> clients;
  std::string reply;
  for (int i = 0; i < kClientSlots; ++i) {
    SCOPED_TRACE(i);
    clients.push_back(Connect());
    ASSERT_EQ(clients.back()->Request("mivo:query;active_display", reply, kReplyMs), 0);
    EXPECT_EQ(reply, "ActivedDisplay: 0 ");
  }
  // Accepted by the kernel, then closed by the server without a reply.
  auto extra = Connect();
  EXPECT_EQ(extra->Receive(reply, kReplyMs), -ECONNRESET);

  clients[5].reset();
  auto late = Connect();
  ASSERT_EQ(late->Request("debug:query_panel_name", reply, kReplyMs), 0);
  EXPECT_EQ(reply, "slots");
  // Every earlier client keeps its slot.
  for (size_t i = 0; i < clients.size(); ++i) {
    if (!clients[i]) continue;
    SCOPED_TRACE(i);
    ASSERT_EQ(clients[i]->Request("mivo:on", reply, kReplyMs), 0);
    EXPECT_EQ(reply, "Success");
  }
}

// A client descriptor that someone else closed behind the server's back is let go, not
// closed again: by the time the slot is reused or the server ends, the number belongs
// to another part of the host.
TEST_F(ClientsTest, AClientNumberClosedElsewhereIsNeverClosedAgain) {
  MivoLog::common_debug_level = kMivoLogVerbose;
  LogCapture log;
  StartService({Primary("owner")});
  auto victim = Connect();
  std::string reply;
  ASSERT_EQ(victim->Request("debug:query_panel_name", reply, kReplyMs), 0);
  int number = -1;
  const std::string accepted = "New MIVO client accepted, client fd = ";
  for (const auto& line : log.Lines()) {
    const size_t at = line.text.find(accepted);
    if (at != std::string::npos) number = atoi(line.text.c_str() + at + accepted.size());
  }
  ASSERT_GT(number, 2);
  ASSERT_EQ(close(number), 0);                        // another part of the host did this
  EXPECT_EQ(Ask("debug:query_panel_name"), "owner");  // the loop waits again
  ASSERT_TRUE(Eventually([&] { return log.Contains("is not open: forgotten, not closed"); }));
  // The number now belongs to someone else.
  int mine = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(mine, 0);
  if (mine != number) {
    ASSERT_EQ(dup2(mine, number), number);
    close(mine);
  }
  auto late = Connect();
  ASSERT_EQ(late->Request("debug:query_panel_name", reply, kReplyMs), 0);
  late.reset();
  victim.reset();
  client_.reset();
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_NE(fcntl(number, F_GETFD), -1)
      << "the server closed descriptor " << number << ", which it no longer owned";
  close(number);
}

// Registration of a later display replaces its clients and extends the lists the
// server thread reads while it answers: both go on at the same time here.
TEST_F(ClientsTest, SecondDisplayStartsWhileClientsTalk) {
  StartService({Primary("busy")});
  std::atomic<bool> stop{false};
  std::atomic<int> unanswered{0};
  std::vector<std::thread> talkers;
  const char* commands[] = {"mivo:query;active_display", "debug:query_panel_name;secondary",
                            "als:input:secondary;10", "rilo:on:secondary", "Ltm:On:Secondary"};
  for (int t = 0; t < 4; ++t) {
    talkers.emplace_back([&, t] {
      ControlClient client;
      if (client.Connect(socket_, 5000) != 0) {
        ++unanswered;
        return;
      }
      std::string reply;
      for (int i = t; !stop.load(); ++i)
        if (client.Request(commands[i % 5], reply, kReplyMs) != 0) ++unanswered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(host_->AddDisplay(Secondary("late")), 0);
  WaitForDisplays(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& t : talkers) t.join();
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_EQ(Ask("debug:query_panel_name;secondary"), "late");
  EXPECT_EQ(Ask("als:input:secondary;10"), "Success");
}

}  // namespace
