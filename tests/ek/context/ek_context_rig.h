#pragma once

// An Ek context started through a factory of ours: the real Ek4 feature over the
// recording driver, with calibration files written from the rig's set; recording
// subjects and refresher; an event poll that waits on the context's ring and on a
// pipe through which a test plays the display driver's events.

#include <cutils/properties.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ek/context/stravic_display.h"
#include "mivo_platform/properties_test.h"
#include "mivo_test_factory.h"
#include "tests/ek/calib/ek_calib_file.h"
#include "tests/ek/feature/ek4_feature_rig.h"
#include "tests/support/wait_until.h"

// A subject that records names and hands values to its observers on the caller's thread.
class FakeSubject : public MivoNamedSubjectIntf {
 public:
  // A refused registration adds nothing; a failed removal removes the name all the same
  // (as the real subjects do: what fails there is switching the sensor or the host).
  int Register(const std::string& name, MivoNotifyInterface<int>* observer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++registers_;
    if (int ret = std::exchange(fail_register_, 0)) return ret;
    observers_[name] = observer;
    return 0;
  }
  int DeRegister(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(name);
    return std::exchange(fail_deregister_, 0);
  }
  void FailRegisterOnce(int ret) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_register_ = ret;
  }
  void FailDeRegisterOnce(int ret) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_deregister_ = ret;
  }
  bool FailurePending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fail_register_ != 0 || fail_deregister_ != 0;
  }
  int SetVal(const int& value) override { return Deliver(value); }
  int GetVal(int&) override { return -EINVAL; }

  int Deliver(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& o : observers_)
      if (o.second != nullptr) o.second->Notify(value);
    return 0;
  }
  bool Has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.count(name) != 0;
  }
  int registers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, MivoNotifyInterface<int>*> observers_;
  int registers_ = 0;
  int fail_register_ = 0;
  int fail_deregister_ = 0;
};

// A host's refresh makes it commit again: set echo to play that commit.
class FakeRefresher : public MivoScreenRefreshInft {
 public:
  int TriggerUpdate() override {
    ++count;
    if (int ret = fail_next.exchange(0)) return ret;
    if (echo) echo();
    return 0;
  }
  int ScreenRefreshControl(bool) override { return 0; }
  std::atomic<int> count{0};
  std::function<void()> echo;     // set before the refreshes it should follow
  std::atomic<int> fail_next{0};  // the next refresh's result
};

// Waits on the context's ring and on a pipe of played driver events.
class FakeEkPoll : public MivoEventInterface<MivoEkEventRequest> {
 public:
  struct Event {
    MivoEventRespType type;
    bool has_data;
    uint32_t data;
  };

  explicit FakeEkPoll(MivoNotifyInterface<MivoEventRespPayload>* notify) : notify_(notify) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~FakeEkPoll() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  int Init(int queue_fd, const std::vector<MivoEkEventRequest>& requests) override {
    queue_fd_ = queue_fd;
    requests_ = requests;
    return init_result;
  }
  int Deinit() override {
    ++deinits;
    return 0;
  }
  int EnableNotifications(MivoEkEventRequest& count) override {
    last_count = count;
    return 0;
  }
  int ProcessNextEvent() override {
    if (interrupt_next.exchange(false)) return -EINTR;
    if (int ret = fail_next.exchange(0); ret != 0) return ret;
    // A gate the test opens: held here, out of the wait, until it lets go.
    if (hold.load()) {
      holding = true;
      mivo_test::WaitUntil([&] { return !hold.load(); }, std::chrono::minutes(10));
    }
    holding = false;
    pollfd fds[2] = {{queue_fd_, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return -errno;
    if (fds[1].revents & POLLIN) {
      Event e{};
      if (read(pipe_[0], &e, sizeof(e)) != sizeof(e)) return -EIO;
      int ret = notify_->Notify({e.type, e.has_data ? &e.data : nullptr});
      ++handled;
      if (ret != 0) return ret;
    }
    if (fds[0].revents & POLLIN) return notify_->Notify({kEventRespQueue, nullptr});
    return 0;
  }
  // From the test's thread: the display driver sends an event.
  void Send(MivoEventRespType type, bool has_data = false, uint32_t data = 0) {
    Event e{type, has_data, data};
    if (write(pipe_[1], &e, sizeof(e)) != sizeof(e)) abort();
  }

  int init_result = 0;
  std::atomic<int> deinits{0};
  std::atomic<uint32_t> last_count{0};
  std::atomic<bool> interrupt_next{false};
  std::atomic<int> fail_next{0};     // the next wait's result, before it waits
  std::atomic<bool> hold{false};     // the next wait starts only once this is clear
  std::atomic<bool> holding{false};  // a wait is held by hold
  std::atomic<int> handled{0};       // played events that reached the context

 private:
  MivoNotifyInterface<MivoEventRespPayload>* notify_;
  int queue_fd_ = -1;
  int pipe_[2] = {-1, -1};
  std::vector<MivoEkEventRequest> requests_;
};

// Takes what the server would be told.
class FakeServer : public MivoNotifyInterface<MivoQueuePayload> {
 public:
  int Notify(const MivoQueuePayload& payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(payload.cmd);
    return 0;
  }
  std::mutex mutex;
  std::vector<uint32_t> got;
};

class EkTestFactory : public MivoTestFactory {
 public:
  std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface() override { return als; }
  std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t) override { return pu; }
  std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t) override {
    return refresher;
  }
  std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> GetEkFeatureInterface(
      MivoDisplayType) override {
    return std::make_unique<MivoFeatureEk4>(driver);
  }
  std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> GetEkEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType) override {
    auto made = std::make_unique<FakeEkPoll>(notify);
    poll = made.get();
    return made;
  }

  std::shared_ptr<FakeSubject> als = std::make_shared<FakeSubject>();
  std::shared_ptr<FakeSubject> pu = std::make_shared<FakeSubject>();
  std::shared_ptr<FakeRefresher> refresher = std::make_shared<FakeRefresher>();
  std::shared_ptr<FakeEkDriver> driver = std::make_shared<FakeEkDriver>();
  FakeEkPoll* poll = nullptr;  // owned by the context
};

class EkContextRig {
 public:
  static constexpr int kReplyMs = static_cast<int>(mivo_test::kWaitTimeout.count());

  // hdr: also write an HDR file (marker 2 in its first init word).
  explicit EkContextRig(bool hdr = true, uint32_t frame_count = kRigFrameCount) {
    dir_ = std::filesystem::temp_directory_path() /
           ("ek_ctx_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    Ek4Params set;
    FillRigSet(set, 1);
    set.cfg.words[kEk4CfgFrameCount] = frame_count;
    WriteEkCalibFile(dir_ + "/sdr.cfg", set);
    property_set("ro.vendor.display.ek.sdr_calib_data", (dir_ + "/sdr.cfg").c_str());
    if (hdr) {
      FillRigSet(set, 2);
      WriteEkCalibFile(dir_ + "/hdr.cfg", set);
    }
    property_set("ro.vendor.display.ek.hdr_calib_data", (dir_ + "/hdr.cfg").c_str());
    EkTestFactory::Install(factory);
  }
  ~EkContextRig() {
    Stop();
    EkTestFactory::Install(nullptr);
    MivoPropertiesReset();
    std::filesystem::remove_all(dir_);
  }

  int Start() {
    MivoInitFeature init;
    init.display_type = kMivoDisplayPrimary;
    init.notify = &server;
    init.panel_name = "rig panel";
    return context->InitContext(init);
  }
  void Stop() {
    if (!context) return;
    context->Post(MivoMakePayload(kMivoExitCmd));
    context.reset();
  }

  // Posts a command with a reply descriptor of its own; the reply, "<none>" when the
  // context wrote none before its descriptor closed, "<timeout>" when neither came.
  std::string Ask(uint32_t cmd, uint32_t value = 0, MivoPayloadData data = nullptr) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "<socketpair>";
    MivoQueuePayload p = MivoMakePayload(cmd, value);
    p.reply_fd = sv[1];
    p.data = data;
    if (context->Post(p) != 0) {
      close(sv[0]);
      close(sv[1]);
      return "<post failed>";
    }
    std::string reply = Read(sv[0]);
    close(sv[0]);
    return reply;
  }
  void Post(uint32_t cmd, uint32_t value = 0) { context->Post(MivoMakePayload(cmd, value)); }
  // Waits until everything posted so far has run.
  void Sync() { Ask(kEkStatusCmd); }
  std::string Status() { return Ask(kEkStatusCmd); }
  // Plays a driver event and waits until it ran.
  void Event(MivoEventRespType type, bool has_data = false, uint32_t data = 0) {
    const int before = factory->poll->handled.load();
    factory->poll->Send(type, has_data, data);
    Until([&] { return factory->poll->handled.load() > before; });
  }
  // Waits for a condition that the context's thread makes true.
  template <typename Done>
  static bool Until(Done done) {
    return mivo_test::WaitUntil(done);
  }

  static uint32_t* Block(std::initializer_list<uint32_t> v) {
    auto* b = new uint32_t[v.size()];
    std::copy(v.begin(), v.end(), b);
    return b;
  }
  static std::string* Text(const std::string& t) {
    auto* s = new std::string(kMivoEkTextBlockSize, '\0');
    s->replace(0, t.size(), t);
    return s;
  }

  std::shared_ptr<EkTestFactory> factory = std::make_shared<EkTestFactory>();
  FakeServer server;
  std::unique_ptr<StravicDisplay> context = std::make_unique<StravicDisplay>();

 private:
  // The peer closes its end after its reply: read until then.
  static std::string Read(int fd) {
    std::string reply;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kReplyMs) != 1) return reply.empty() ? "<timeout>" : reply;
      char buf[64];
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) return reply.empty() ? "<none>" : reply;
      reply.append(buf, static_cast<size_t>(n));
    }
  }

  std::string dir_;
  static inline int counter_ = 0;
};
