#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/mivo_feature_base.h"
#include "mivo_ek_event_request.h"
#include "mivo_ek_feature_types.h"
#include "mivo_factory_intf.h"
#include "mivo_interface.h"

// The ambient-adaptive contrast context of the primary display. Its thread
// "AL_THREAD" waits in the Ek4 event poll on the context's ring and on the display
// driver's events, turns commands, ambient light and driver events into calls of
// the Ek4 feature, and answers each client command on the client's descriptor.
// While Ek is on it keeps partial update off and, in auto and calibration mode,
// observes the display-independent ambient-light subject.
class StravicDisplay : public MivoFeatureBase,
                       public MivoNotifyInterface<MivoEventRespPayload>,
                       public MivoNotifyInterface<int> {
 public:
  enum EkContextState : uint32_t {
    kEkContextOff = 0,
    kEkContextOn = 1,
    kEkContextCalibration = 2,
    kEkContextOffPending = 3,
  };
  static constexpr const char* kObserverName = "EkAlsObserver";

  StravicDisplay();
  ~StravicDisplay() override;
  StravicDisplay(const StravicDisplay&) = delete;
  StravicDisplay& operator=(const StravicDisplay&) = delete;

  int InitContext(const MivoInitFeature& init) override;
  int Notify(const MivoEventRespPayload& event) override;
  int Notify(const int& lux) override;

  EkContextState state() const { return state_.load(); }

 private:
  using Feature = MivoFeatureInterface<MivoEkParamType>;
  using Poll = MivoEventInterface<MivoEkEventRequest>;

  int InitLocked(const MivoInitFeature& init);
  int StartFeatureAndPoll(const MivoInitFeature& init);
  void UndoInit();
  int CreateEkThread();
  static void* EkThread(void* self);
  int ProcessEkThread();
  int UpdatePollNotification();
  int ProcessEkMsg();
  // Runs one entry of the ring; its reply descriptor and data block go with it.
  int ProcessEntry(MivoQueuePayload& payload);
  int ProcessEkCommands(MivoQueuePayload& payload, bool& handled);
  // kAfterRun: the context answers the client by the result and logs a failure;
  // kByRow: the row itself answers, or nothing does.
  enum class EkReply : uint8_t { kByRow, kAfterRun };
  struct EkCommandRow {
    MivoMsg key;
    EkReply reply;
    int (*run)(StravicDisplay& display, MivoQueuePayload& payload);
  };
  // nullptr for a message that is not an Ek command.
  static const EkCommandRow* FindEkCommand(MivoMsg cmd);
  int ProcessEkEvents(MivoQueuePayload& payload);
  void DrainRing();
  void StopThread();

  // Commands of the table, each returning the result the table names.
  int RunEkOn(MivoQueuePayload& payload);
  int RunEkOff();
  int RunCalibOn();
  int RunCalibOff();
  int RunAlsValue(MivoQueuePayload& payload);
  int RunTextCommand(MivoQueuePayload& payload, MivoEkParamType param);
  int RunManualStrength(MivoQueuePayload& payload);
  int RunRoi(MivoQueuePayload& payload);
  int RunOnlyWhenOn(MivoEkParamType param, uint32_t value, bool cancel_is_ok);
  int RunSet(MivoEkParamType param, void* value);
  int RunSetU64(MivoEkParamType param, uint32_t value);
  int RunRefreshScreen();
  int RunSensorError();
  int RunSensorDead();
  void RunServiceSwitch(MivoEkParamType param, uint32_t value);

  // Events.
  int OnFrameTick(MivoQueuePayload& payload, bool counted);
  int OnShutdown();
  int OnSuspend();
  int OnResume();
  int OnBackLight(uint32_t value);
  int OnAttBackLight(uint32_t value);

  int EkOn();
  int EkManualOn();
  int EkOff();
  int EkManualOff();
  int EkPowerOff();
  int PowerOffNow();
  int EkCalibOn();
  int EkCalibOff();

  int EkGetVersion(MivoQueuePayload& payload);
  int EkGetStatus(MivoQueuePayload& payload);
  int EkGetValue(MivoQueuePayload& payload, MivoEkParamType param, uint32_t preset);
  int EkGetConfigStatus(MivoQueuePayload& payload);
  void ReplyText(const char* text, int fd);

  uint32_t FeatureMode();
  int RegisterAls();
  int DeRegisterAls();
  // Auto mode or calibration, not suspended: light is to be observed.
  bool NeedsLight();
  void KeepLightObserved();
  void ReleasePuWhenOff();
  int RegisterPu();
  int DeRegisterPu();

  std::shared_ptr<MivoFactoryIntf> factory_;
  std::unique_ptr<Poll> poll_;
  std::unique_ptr<Feature> feature_;
  pthread_mutex_t init_mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_t thread_{};
  bool thread_created_ = false;
  std::atomic<bool> thread_running_{false};
  bool suspended_ = false;
  std::atomic<bool> als_registered_{false};  // also cleared by the destructor
  std::atomic<EkContextState> state_{kEkContextOff};
  std::shared_ptr<MivoNamedSubjectIntf> als_subject_;
  std::string observer_name_ = kObserverName;
  std::shared_ptr<MivoNamedSubjectIntf> pu_subject_;
  std::string panel_name_;
};
