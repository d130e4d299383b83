#pragma once

// A recording LTM feature, an event poll that waits on the client's queue pipe and
// on events a test injects, and a factory that hands both to the client.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ltm_buffer_info.h"
#include "ltm_event_request.h"
#include "ltm_sw_interface.h"
#include "mivo_test_factory.h"

// What the feature received: 'S' set, 'G' get, 'O' operation; the id; the payload's
// size; its value as text (see Render in the .cpp).
struct FeatureCall {
  char kind;
  uint32_t id;
  uint64_t size;
  std::string value;
  bool operator==(const FeatureCall& o) const {
    return kind == o.kind && id == o.id && size == o.size && value == o.value;
  }
};

// Shared between a test and the fake feature the client owns.
struct FeatureScript {
  std::mutex mutex;
  std::vector<FeatureCall> calls;
  std::map<std::pair<char, uint32_t>, int> results;  // default 0
  std::map<uint32_t, std::string> texts;             // answers of text queries
  std::atomic<uint32_t> event_level{0};
  uint32_t backlight = 0;
  int init_result = 0;
  int deinit_calls = 0;
  bool empty_manual_list = false;
  // Runs inside every SetParameter, outside the script's lock (a busy feature).
  std::function<void(uint32_t id)> on_set;
  // A light observer: started by Init, it posts until DeInit stops it.
  bool post_while_alive = false;

  void Result(char kind, uint32_t id, int ret);
  std::vector<FeatureCall> Calls();
  void ClearCalls();
};

class FakeFeature : public LtmSwIntf {
 public:
  FakeFeature(std::shared_ptr<FeatureScript> script,
              MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>* client)
      : script_(std::move(script)), client_(client) {}
  ~FakeFeature() override { DeInit(); }
  int Init() override;
  int DeInit() override;
  int SetParameter(LtmSwParams id, const LtmPayload& in) override;
  int GetParameter(LtmSwParams id, LtmPayload* out) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;

 private:
  int Record(char kind, uint32_t id, const LtmPayload& payload);
  std::shared_ptr<FeatureScript> script_;
  MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>* client_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> posting_{false};
  std::thread poster_;
};

// Shared between a test and the fake poll: events to inject and what was switched.
struct PollScript {
  std::mutex mutex;
  std::deque<MivoEventRespPayload> pending;
  std::vector<std::vector<MivoLtmEventRequest>> enabled;
  std::vector<int> results;  // Notify results of injected events
  int init_result = 0;
  int wake_fd = -1;   // write end: one byte per injected event
  int queue_fd = -1;  // the client's queue pipe, as Init was given it

  void Inject(MivoEventRespPayload event);
};

class FakeEventPoll : public MivoLtmEventIntf {
 public:
  FakeEventPoll(std::shared_ptr<PollScript> script, MivoNotifyInterface<MivoEventRespPayload>* n);
  ~FakeEventPoll() override;
  int Init(int queue_fd, const std::vector<MivoLtmEventRequest>& requests) override;
  int Deinit() override { return 0; }
  int EnableNotifications(MivoLtmEventRequest&) override { return -EOPNOTSUPP; }
  int ProcessNextEvent() override;
  int EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) override;

 private:
  std::shared_ptr<PollScript> script_;
  MivoNotifyInterface<MivoEventRespPayload>* notify_;
  int queue_fd_ = -1;
  int inject_fd_ = -1;
};

class FakeLtmFactory : public MivoTestFactory {
 public:
  // The factory's own client of a display: running for a registered one.
  std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> GetLtmClientInterface(
      MivoDisplayType display) override;
  std::unique_ptr<LtmSwIntf> GetLtmFeatureInterface(
      MivoClientInterface<MivoLtmCommandRecord>* client, MivoDisplayType display) override;
  std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> GetLtmEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;

  // Makes the factory the process's singleton with this display registered.
  static void Install(const std::shared_ptr<FakeLtmFactory>& factory, const DisplayInfo& info) {
    factory->displays_.push_back(info);
    MivoTestFactory::Install(factory);
  }

  std::shared_ptr<FeatureScript> feature = std::make_shared<FeatureScript>();
  std::shared_ptr<PollScript> poll = std::make_shared<PollScript>();
  bool no_feature = false;
  bool no_poll = false;
};

// A socket pair: the client replies on a dup() of `theirs`, the test reads `ours`.
struct ReplyPipe {
  ReplyPipe();
  ~ReplyPipe();
  int Dup() const;
  // The next reply, waiting up to a second; empty when none came.
  std::string Read(int timeout_ms = 1000) const;
  int ours = -1;
  int theirs = -1;
};

// Whether fd is still an open descriptor.
bool FdIsOpen(int fd);
