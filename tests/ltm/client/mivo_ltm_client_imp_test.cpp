// The client's life and its queue: Init and its failures, the drain and its replies,
// descriptor ownership, ambient light, the frame rate after On, the event logger.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "log_capture.h"
#include "ltm/client/ltm_client_test_support.h"

namespace {

// Holds "LTM_THREAD" inside the feature's next SetParameter of `id` until opened.
class Gate {
 public:
  void Arm(FeatureScript& script, uint32_t id) {
    script.on_set = [this, id](uint32_t set) {
      if (set != id) return;
      std::unique_lock<std::mutex> lock(mutex_);
      inside_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    };
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return inside_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool inside_ = false;
  bool open_ = false;
};

using LtmClientTest = LtmClientFixture;

TEST_F(LtmClientTest, InitFailuresLeaveNothingRunning) {
  struct Case {
    const char* name;
    std::function<void(FakeLtmFactory&)> setup;
    int ret;
  };
  const Case cases[] = {
      {"no feature", [](FakeLtmFactory& f) { f.no_feature = true; }, -ENOMEM},
      {"feature init", [](FakeLtmFactory& f) { f.feature->init_result = -EIO; }, -EIO},
      {"event type", [](FakeLtmFactory& f) { f.feature->Result('G', kLtmEventType, -EBADF); },
       -EBADF},
      {"empty list", [](FakeLtmFactory& f) { f.feature->empty_manual_list = true; }, -EINVAL},
      {"no poll", [](FakeLtmFactory& f) { f.no_poll = true; }, -ENOMEM},
      {"event list", [](FakeLtmFactory& f) { f.feature->Result('G', kLtmEventList, -ENOSPC); },
       -ENOSPC},
      {"poll init", [](FakeLtmFactory& f) { f.poll->init_result = -ENODEV; }, -ENODEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory_ = std::make_shared<FakeLtmFactory>();
    c.setup(*factory_);
    EXPECT_EQ(Start(), c.ret);
    EXPECT_EQ(client_->Post(LtmCmd(LTM::kLtmCmdStatus)), -EINVAL);
    client_.reset();  // joins nothing, signals nothing
  }
}

TEST_F(LtmClientTest, SecondInitIsRefusedAndTheFirstKeepsRunning) {
  ASSERT_EQ(Start(), 0);
  DisplayInfo info;
  info.display_type = kMivoDisplayPrimary;
  EXPECT_EQ(client_->Init(info, factory_), -EALREADY);
  feature().texts[kLtmStatus] = "LtmOff";
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdStatus)), "LtmOff");
}

// A query answers itself and ends the drain; what follows runs at the next wake-up
// and answers after it.
TEST_F(LtmClientTest, QueueHolds255RecordsAndAnswersInOrder) {
  Gate gate;
  gate.Arm(feature(), kLtmRuntimeParameter);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(client_->Post(LtmStr(LTM::kLtmCmdRuntimeParameter, "hold")), 0);
  gate.WaitInside();
  feature().texts[kLtmStatus] = "LtmRun";
  LtmRecord status = LtmCmd(LTM::kLtmCmdStatus);
  status.resp_fd = reply_.Dup();
  LtmRecord bl = LtmVal(LTM::kLtmCmdBl, 9);
  bl.resp_fd = reply_.Dup();
  ASSERT_EQ(client_->Post(status), 0);
  ASSERT_EQ(client_->Post(bl), 0);
  for (int i = 2; i < 255; ++i) ASSERT_EQ(client_->Post(LtmVal(LTM::kLtmCmdLutLog, i)), 0);
  EXPECT_EQ(client_->Post(LtmVal(LTM::kLtmCmdLutLog, 0)), -EINVAL);
  gate.Open();
  EXPECT_EQ(reply_.Read(), "LtmRun");
  EXPECT_EQ(reply_.Read(), "Success");
  EXPECT_TRUE(LtmEventually([&] { return client_->Post(LtmVal(LTM::kLtmCmdLutLog, 0)) == 0; }));
  // Both descriptors were the client's own and are closed after the replies.
  EXPECT_TRUE(LtmEventually([&] { return !FdIsOpen(status.resp_fd) && !FdIsOpen(bl.resp_fd); }));
}

TEST_F(LtmClientTest, RecordsLeftAtTeardownCloseTheirDescriptors) {
  Gate gate;
  gate.Arm(feature(), kLtmRuntimeParameter);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(client_->Post(LtmStr(LTM::kLtmCmdRuntimeParameter, "hold")), 0);
  gate.WaitInside();
  std::vector<int> fds;
  for (int i = 0; i < 5; ++i) {
    LtmRecord r = LtmVal(LTM::kLtmCmdBl, i);
    r.resp_fd = reply_.Dup();
    fds.push_back(r.resp_fd);
    ASSERT_EQ(client_->Post(r), 0);
  }
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  client_.reset();
  opener.join();
  for (int fd : fds) EXPECT_FALSE(FdIsOpen(fd)) << fd;
  EXPECT_EQ(feature().deinit_calls, 1);
  // Records the stopped thread never ran are answered "Failure", none "Success".
  const std::string left = reply_.Read(50);
  EXPECT_NE(left.find("Failure"), std::string::npos);
  EXPECT_EQ(left.find("Success"), std::string::npos);
}

// A queue pipe that breaks under the thread is reported once and ends the thread,
// instead of waking every wait at once: a read end that refuses reads (the queued
// record is answered "Failure"), or one whose write end is gone (what is queued still
// runs, then the pipe reads as hung up). Later commands are refused at once; the client
// still stops, and every reply descriptor is closed.
TEST_F(LtmClientTest, ABrokenQueuePipeIsReportedOnceAndTheClientStillStops) {
  const struct {
    const char* name;
    bool reads_fail;
    const char* line;
    size_t ran;
  } cases[] = {
      {"reads fail", true, "failed to read from the command queue, ret -9", 1},
      {"hung up", false, "the command queue pipe hung up", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    factory_ = std::make_shared<FakeLtmFactory>();
    Gate gate;
    gate.Arm(feature(), kLtmRuntimeParameter);
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(client_->Post(LtmStr(LTM::kLtmCmdRuntimeParameter, "hold")), 0);
    gate.WaitInside();
    LtmRecord queued = LtmVal(LTM::kLtmCmdBl, 3);
    queued.resp_fd = reply_.Dup();
    ASSERT_EQ(client_->Post(queued), 0);
    int broken[2] = {-1, -1};
    if (c.reads_fail) {
      broken[0] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(pipe2(broken, O_CLOEXEC), 0);
      close(broken[1]);
    }
    ASSERT_GE(dup2(broken[0], poll().queue_fd), 0);
    close(broken[0]);
    LogCapture log;
    gate.Open();
    EXPECT_TRUE(LtmEventually([&] { return log.Contains("terminate LTM thread"); }));
    EXPECT_EQ(log.Count(c.line), 1u);
    EXPECT_EQ(feature().Calls().size(), c.ran);
    // What was still queued, and every command after the thread's end, is answered at
    // once instead of waiting for ever.
    EXPECT_EQ(reply_.Read(), c.reads_fail ? "Failure" : "Success");
    {
      // A post into the broken pipe raises SIGPIPE in the poster, which the host ignores.
      struct sigaction ignore {
      }, previous{};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &previous);
      EXPECT_TRUE(
          LtmEventually([&] { return client_->Post(LtmVal(LTM::kLtmCmdBl, 4)) == -EPIPE; }));
      EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 5)), "post failed -32");
      sigaction(SIGPIPE, &previous, nullptr);
    }
    EXPECT_EQ(log.Count("LTM thread has ended: commands are refused"), 1u);
    const auto start = std::chrono::steady_clock::now();
    client_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(FdIsOpen(queued.resp_fd));
  }
}

TEST_F(LtmClientTest, AmbientLightIsCappedAndTheConstantWins) {
  ASSERT_EQ(Start(), 0);
  struct Step {
    LtmRecord record;
    uint64_t sent;
  };
  const Step steps[] = {
      {LtmVal(LTM::kLtmCmdAls, 250000), 100000},
      {LtmVal(LTM::kLtmCmdAls, static_cast<uint64_t>(-5)), 100000},
      {LtmVal(LTM::kLtmCmdConstantAls, 300), 300},
      {LtmVal(LTM::kLtmCmdAls, 200), 300},
      {LtmVal(LTM::kLtmCmdAls, 500), 500},
      {LtmVal(LTM::kLtmCmdAls, 120), 300},
      {LtmVal(LTM::kLtmCmdConstantAls, 0), 120},
      {LtmVal(LTM::kLtmCmdConstantAls, 999999), 100000},
  };
  for (const Step& s : steps) {
    feature().ClearCalls();
    EXPECT_EQ(Run(s.record), "Success");
    EXPECT_EQ(feature().Calls(), std::vector<FeatureCall>(
                                     {{'S', kLtmAlsControl, 8, "u64:" + std::to_string(s.sent)}}));
  }
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdGetConstantAls)), "100000");
  // A refused Off keeps both values; an accepted one clears them.
  feature().Result('S', kLtmOff, -EOPNOTSUPP);
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdOff)), "Failure");
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdGetConstantAls)), "100000");
  feature().Result('S', kLtmOff, 0);
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdOff)), "Success");
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdGetConstantAls)), "0");
  feature().ClearCalls();
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdConstantAls, 0)), "Success");
  EXPECT_EQ(feature().Calls(), std::vector<FeatureCall>({{'S', kLtmAlsControl, 8, "u64:0"}}));
}

TEST_F(LtmClientTest, OnSendsTheFrameRateAgain) {
  ASSERT_EQ(Start(60), 0);
  const FeatureCall on{'S', kLtmOn, 4, "u32:1"};
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdOn)), "Success");
  EXPECT_EQ(feature().Calls(), std::vector<FeatureCall>({on, {'S', kLtmFrameRate, 4, "u32:60"}}));
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdSetFrameRate, 90)), "Success");
  feature().ClearCalls();
  feature().Result('S', kLtmFrameRate, -EIO);
  // kLtmOn was taken, but the command as a whole failed.
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdOn)), "Failure");
  EXPECT_EQ(feature().Calls(), std::vector<FeatureCall>({on, {'S', kLtmFrameRate, 4, "u32:90"}}));
}

TEST_F(LtmClientTest, TheEventLevelChoosesTheWatchedList) {
  ASSERT_EQ(Start(), 0);
  using V = std::vector<MivoLtmEventRequest>;
  auto last = [&] {
    std::lock_guard<std::mutex> lock(poll().mutex);
    return poll().enabled.empty() ? V{} : poll().enabled.back();
  };
  EXPECT_TRUE(LtmEventually([&] { return last() == V{static_cast<MivoLtmEventRequest>(0)}; }));
  feature().event_level = 2;
  RunSilent(LtmCmd(LTM::kLtmCmdManualOn));
  EXPECT_TRUE(LtmEventually([&] { return last().size() == 5; }));
  feature().event_level = 1;
  RunSilent(LtmCmd(LTM::kLtmCmdOn));
  EXPECT_TRUE(LtmEventually([&] { return last().size() == 6; }));
}

TEST_F(LtmClientTest, EventLoggerKeepsTheNewest5000Lines) {
  ASSERT_EQ(Start(), 0);
  for (int i = 0; i <= 5000; ++i) client_->Push(("line" + std::to_string(i)).c_str());
  ASSERT_EQ(client_->EvtLogSize(), 5000u);
  EXPECT_NE(client_->EvtLog().front().find(":line1"), std::string::npos);
  EXPECT_NE(client_->EvtLog().back().find(":line5000"), std::string::npos);
  client_->Print();
  EXPECT_EQ(client_->EvtLogSize(), 0u);
}

// The log lives on "LTM_THREAD": what it holds is seen through what it prints.
TEST_F(LtmClientTest, EventLoggerRecordsPrintsAndStops) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 6)), "Success");  // not recording yet
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 1)), "Success");
  feature().Result('S', kLtmBackLight, -EIO);
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 7)), "Failure");  // pushed after a failure too
  feature().Result('S', kLtmSuspend, -EOPNOTSUPP);
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdSuspend)), "Failure");
  LogCapture log;
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 3)), "Failure");
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 2)), "Success");
  EXPECT_FALSE(log.Contains(":Ltm:ProcessBlCommand:6"));
  EXPECT_TRUE(log.Contains(":Ltm:ProcessBlCommand:7"));
  EXPECT_TRUE(log.Contains(":Ltm:ProcessSuspendCommand:"));
  EXPECT_TRUE(log.Contains(":Ltm:HandlePowerOff:"));
  // Printed and emptied, and no longer recording.
  log.Clear();
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 8)), "Failure");
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 2)), "Success");
  EXPECT_FALSE(log.Contains(":Ltm:"));
  // 0 stops recording and empties what was recorded.
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 1)), "Success");
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdBl, 9)), "Failure");
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 0)), "Success");
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdEvtLogger, 2)), "Success");
  EXPECT_FALSE(log.Contains(":Ltm:ProcessBlCommand:9"));
}

}  // namespace
