#pragma once

// A Kiv context over the real Kiv driver, event poll and core feature with the library
// stand-in, built by a factory whose display has a recording probe, recording subjects
// and a counting refresher. Commands go in through the ring with a reply socket of
// their own; display-driver events are written into the probe's descriptor.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv/context/kiv_context.h"
#include "mivo_test_factory.h"
#include "recording_probe.h"

class RecordingSubject : public MivoNamedSubjectIntf {
 public:
  int Register(const std::string& name, MivoNotifyInterface<int>* observer) override;
  int DeRegister(const std::string& name) override;
  int SetVal(const int& value) override;
  int GetVal(int& value) override;
  bool Has(const std::string& name) const;
  size_t Registrations() const;

  // After `skip` calls that work, the next `times` answer result and change nothing.
  void FailRegister(int result, int times, int skip = 0);
  void FailDeRegister(int result, int times, int skip = 0);
  size_t Calls(bool registers) const;

  std::atomic<int> register_result{0};

 private:
  mutable std::mutex mutex_;
  struct Failing {
    int result = 0;
    int times = 0;
    int skip = 0;
    size_t calls = 0;
    // Counts the call; true when it must fail.
    bool Take();
  };
  Failing register_;
  Failing deregister_;
  std::map<std::string, MivoNotifyInterface<int>*> observers_;
  size_t registrations_ = 0;
};

class CountingRefresher : public MivoScreenRefreshInft {
 public:
  int TriggerUpdate() override {
    ++updates;
    return 0;
  }
  int ScreenRefreshControl(bool) override { return 0; }
  std::atomic<int> updates{0};
};

// The recording probe, used from KIV_THREAD while the test reads it: every call and
// every look at the records under one lock.
class SyncedProbe : public RecordingProbe {
 public:
  int Open(MivoDisplayType display) override;
  int SetParams(MivoDriverProbeParamsType param, void* payload) override;
  int GetParams(MivoDriverProbeParamsType param, void* payload) override;
  int Close() override;
  void Fail(MivoDriverProbeParamsType param, int result);
  void Heal(MivoDriverProbeParamsType param);
  // After `skip` calls of param that work, the next `times` answer result; later ones
  // work again.
  void FailTimes(MivoDriverProbeParamsType param, int result, int times, int skip = 0);
  std::vector<Call> CallsOf(MivoDriverProbeParamsType param) const;
  size_t Count(MivoDriverProbeParamsType param) const;
  uint32_t LastU32(MivoDriverProbeParamsType param) const;
  void Clear();
  void SetHistogram(const std::vector<uint32_t>& bins);
  int Closes() const;
  // What the display holds: the last set of param it accepted (false when none).
  bool Accepted(MivoDriverProbeParamsType param, Call* call) const;
  uint32_t AcceptedU32(MivoDriverProbeParamsType param) const;

 private:
  struct Pending {
    int result;
    int times;
    int skip;
  };
  // Arms or disarms the recording probe's failure for the call about to be made.
  void Before(MivoDriverProbeParamsType param);
  void After(MivoDriverProbeParamsType param, int ret);

  mutable std::mutex mutex_;
  std::map<MivoDriverProbeParamsType, Pending> pending_;
  std::map<MivoDriverProbeParamsType, Call> accepted_;
};

class KivTestFactory : public MivoTestFactory {
 public:
  // Becomes the factory singleton.
  static std::shared_ptr<KivTestFactory> Install();

  std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface(MivoDisplayType) override {
    return als;
  }
  std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t) override { return pu; }
  std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t) override {
    return refresher;
  }
  std::shared_ptr<KivDriverIntf> GetKivDriverInterface(MivoDisplayType display) override;
  std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> GetKivEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  // The plain factory's core: the Kiv core's own choice of features and files.
  std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> GetKivFeatureInterface(
      MivoDisplayType display) override;
  // A context's teardown closes its driver; the next context gets a new one.
  void ForgetDriver() { driver_.reset(); }

  std::shared_ptr<SyncedProbe> probe = std::make_shared<SyncedProbe>();
  std::shared_ptr<RecordingSubject> als = std::make_shared<RecordingSubject>();
  std::shared_ptr<RecordingSubject> pu = std::make_shared<RecordingSubject>();
  std::shared_ptr<CountingRefresher> refresher = std::make_shared<CountingRefresher>();

 private:
  std::shared_ptr<KivDriverIntf> driver_;
};

class KivContextTest : public ::testing::Test {
 protected:
  class NullServer : public MivoNotifyInterface<MivoQueuePayload> {
   public:
    int Notify(const MivoQueuePayload&) override { return 0; }
  };

  void SetUp() override;
  void TearDown() override;
  // Sets the properties and starts the context on the primary display.
  void Start(const std::vector<std::pair<const char*, const char*>>& props,
             uint32_t panel_type_property = 1);
  // One command with a reply socket of its own; the reply text, then "|closed" once
  // the context has closed its descriptor ("|open" when it did not within the wait).
  std::string Ask(uint32_t cmd, uint32_t value = 0);
  // One private DRM event from the display driver, handled before this returns.
  void Event(uint32_t type, uint32_t data);
  void Histogram(uint32_t fill);
  // One frame whose histogram has all its weight in one bin: the stand-in's scale
  // target follows that bin, so alternating bins keep the frames writing.
  void Frame(uint32_t mean_bin);
  std::vector<RecordingProbe::Call> Sets(MivoDriverProbeParamsType param) const;
  void Teardown(bool server_posts_exit);

  std::shared_ptr<KivTestFactory> factory_;
  std::unique_ptr<KivContext> context_;
  NullServer server_;
  int events_[2] = {-1, -1};
  uint32_t next_blob_ = 1;
};
