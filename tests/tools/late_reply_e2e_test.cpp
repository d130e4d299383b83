// A feature's reply that comes after its client hung up: it goes to the client's own
// duplicate of the connection, never to whoever took over the descriptor number.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "service/mivo_factory_vdx.h"
#include "service_fixture.h"

namespace {

// The reply descriptors that display 0's Kiv and LTM features were handed; they reply
// when the test says so.
struct Inbox {
  std::mutex mutex;
  std::vector<int> held;
  bool refuse = false;

  int Hold(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    if (refuse) return -EIO;
    held.push_back(fd);
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return held.size();
  }

  // Replies to every held command on its own descriptor and closes it, as a feature
  // does; the results of the sends.
  std::vector<int> ReplyAll(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> results;
    for (int fd : held) {
      ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      results.push_back(n < 0 ? -errno : static_cast<int>(n));
      close(fd);
    }
    held.clear();
    return results;
  }
};

class LateKivClient : public MivoClientInterface<MivoQueuePayload> {
 public:
  explicit LateKivClient(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  int Post(const MivoQueuePayload& payload) override {
    return payload.cmd == kMivoExitCmd ? 0 : inbox_->Hold(payload.reply_fd);
  }

 private:
  std::shared_ptr<Inbox> inbox_;
};

class LateLtmClient : public MivoClientInterface<MivoLtmCommandRecord> {
 public:
  explicit LateLtmClient(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  int Post(const MivoLtmCommandRecord& record) override { return inbox_->Hold(record.resp_fd); }

 private:
  std::shared_ptr<Inbox> inbox_;
};

// The service's factory, but display 0's Kiv and LTM clients are the test's.
class LateFactory : public MivoFactoryImpVDX {
 public:
  LateFactory(const DisplayInfo& first, std::shared_ptr<Inbox> inbox)
      : MivoFactoryImpVDX(first), inbox_(std::move(inbox)) {}
  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetKivClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) override {
    if (display == kMivoDisplayPrimary) return std::make_unique<LateKivClient>(inbox_);
    return MivoFactoryImpVDX::GetKivClientInterface(display, notify);
  }
  std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> GetLtmClientInterface(
      MivoDisplayType display) override {
    if (display == kMivoDisplayPrimary) return std::make_unique<LateLtmClient>(inbox_);
    return MivoFactoryImpVDX::GetLtmClientInterface(display);
  }
  // The singleton the server's first display picks up.
  static void Install(std::shared_ptr<MivoFactoryIntf> factory) {
    MivoLockGuard lock(lock_);
    intf_ = std::move(factory);
  }

 private:
  std::shared_ptr<Inbox> inbox_;
};

class LateReplyTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(StartHost({}), 0);
    display_ = std::make_unique<HostDisplay>(Primary("late"), nullptr);
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    info.intf = display_.get();
    info.panel_name = "late";
    LateFactory::Install(std::make_shared<LateFactory>(info, inbox_));
    ASSERT_EQ(host_->Interface()->Init(display_.get(), "late"), 0);
    WaitForDisplays(1);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    inbox_->ReplyAll("");
    ServiceFixture::TearDown();
  }
  // The server's descriptor of the newest client, from its log line.
  static int AcceptedFd(const LogCapture& log) {
    int fd = -1;
    for (const auto& line : log.Lines())
      sscanf(line.text.c_str(),
             "MivoServer::AddNewMivoClient():%*d New MIVO client accepted, "
             "client fd = %d",
             &fd);
    return fd;
  }

  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::unique_ptr<HostDisplay> display_;
};

TEST_F(LateReplyTest, ReplyAfterHangUpNeverReachesTheNextClient) {
  client_.reset();
  for (const char* command : {"rilo:status", "Ltm:Status:Primary"}) {
    SCOPED_TRACE(command);
    LogCapture log;
    auto gone = Connect();
    ASSERT_EQ(gone->Send(command), 0);
    ASSERT_TRUE(Eventually([&] { return inbox_->Count() == 1; }));
    const int number = AcceptedFd(log);
    ASSERT_GE(number, 0);
    EXPECT_NE(inbox_->held[0], number);  // the command's own copy
    gone.reset();
    ASSERT_TRUE(Eventually([&] { return log.Contains("closed fd " + std::to_string(number)); }));
    // The next client gets the number the first one had.
    auto next = Connect();
    ASSERT_TRUE(Eventually([&] { return log.Count("New MIVO client accepted") == 2; }));
    ASSERT_EQ(AcceptedFd(log), number);
    EXPECT_EQ(inbox_->ReplyAll("stale"), std::vector<int>{-EPIPE});
    std::string reply;
    EXPECT_EQ(next->Receive(reply, kNoReplyMs), -ETIMEDOUT) << reply;
    ASSERT_EQ(next->Request("debug:query_panel_name", reply, kReplyMs), 0);
    EXPECT_EQ(reply, "late");
  }
}

// The copy belongs to the feature once posted, and to the server when the post fails:
// either way it is closed once.
TEST_F(LateReplyTest, EveryCopyIsClosedOnce) {
  const size_t before = OpenDescriptors();
  EXPECT_EQ(Ask("mivo:off"), "Success");  // through the service state
  ASSERT_EQ(client_->Send("rilo:status"), 0);
  ASSERT_TRUE(Eventually([&] { return inbox_->Count() == 2; }));
  EXPECT_EQ(inbox_->ReplyAll("ok"), (std::vector<int>{2, 2}));
  std::string reply;
  EXPECT_EQ(client_->Receive(reply, kReplyMs), 0);
  EXPECT_EQ(reply, "okok");
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->refuse = true;
  }
  LogCapture log;
  EXPECT_EQ(Ask("rilo:off"), "Failure");
  EXPECT_EQ(Ask("mivo:on"), "Failure");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "Failure");
  EXPECT_TRUE(log.Contains("KivContext Post failed ret -5"));
  EXPECT_TRUE(log.Contains("LTM Post failed ret -5 for display 0"));
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
