#pragma once

// The adaptive backlight of one display. Its thread "KIV_THREAD" waits in the Kiv
// event poll on the context's command ring and on the display driver's events, and
// turns commands, ambient light, backlight, power and histogram events into
// operations of the Kiv core feature and writes of the picture LUT and backlight
// scale through the Kiv driver. Everything after InitContext runs on that thread,
// except Notify(const int&), which only posts, and the destructor.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mivo_feature_base.h"
#include "kiv/feature/kiv_feature_types.h"
#include "mivo_dispatch_rows.h"
#include "mivo_factory_intf.h"
#include "mivo_feature_decls.h"
#include "mivo_interface.h"
#include "mivo_kiv_core_param_type.h"
#include "mivo_thread_annotations.h"

class KivContext : public MivoFeatureBase,
                   public MivoNotifyInterface<MivoEventRespPayload>,
                   public MivoNotifyInterface<int> {
 public:
  static constexpr uint32_t kNoLux = 0xFFFFFFFF;
  static constexpr uint32_t kFullScale = 1024;
  static constexpr size_t kDumpLineSize = 6000;

  KivContext();
  ~KivContext() override;

  int InitContext(const MivoInitFeature& init) override;
  // Ambient-light observer: posts the value to the own ring, on the caller's thread.
  int Notify(const int& lux) override;
  // Event callback of the Kiv event poll, on KIV_THREAD; -ESHUTDOWN ends the thread.
  int Notify(const MivoEventRespPayload& event) override;

  static const char* ConvertFeatureName(KivFeatures feature);
  // A change of more than 0.1 in log2(lux + 35).
  static bool LuxThresholdCheck(uint32_t old_lux, uint32_t new_lux);

 private:
  using CoreIntf = MivoFeatureInterface<MivoKivCoreParamType>;
  using DriverIntf = MivoDriverInterface<MivoKivDriverParamType>;
  using PollIntf = MivoEventInterface<MivoKivEventRequest>;
  using CommandFn = int (KivContext::*)(MivoQueuePayload& payload);
  using CommandRow = MivoDispatchRow<MivoMsg, CommandFn>;

  // Start-up (kiv_context.cpp).
  int AcquireInterfaces(const MivoInitFeature& init) MIVO_REQUIRES(init_mutex_);
  int SetUpBuffers();
  void ReleaseOnFailure();
  int CreateKivThread();
  void ProcessKivThread();
  int InitializeKivPollFds();
  int UpdatePollNotification();
  void StopThread();
  void DropQueuedCommands();

  // Command and event dispatch (kiv_context_commands.cpp).
  int ProcessKivMsg();
  int ProcessKivCommands(MivoQueuePayload& payload, bool& handled);
  int ProcessKivEvents(MivoQueuePayload& payload);
  static const CommandRow* FindCommand(uint32_t cmd);
  int FeatureOn(MivoQueuePayload& payload);
  int FeatureOff(MivoQueuePayload& payload);
  int AmbientLight(MivoQueuePayload& payload);
  int SetRiloQuality(MivoQueuePayload& payload);
  int GetRiloQuality(MivoQueuePayload& payload);
  int GetStatus(MivoQueuePayload& payload);
  int GetScale(MivoQueuePayload& payload);
  int Support(MivoQueuePayload& payload);
  int SetNuroMode(MivoQueuePayload& payload);
  int GetTezRange(MivoQueuePayload& payload);
  int GetTezStrength(MivoQueuePayload& payload);
  int SetTezStrength(MivoQueuePayload& payload);
  int DebugDump(MivoQueuePayload& payload);
  int RefreshControl(MivoQueuePayload& payload);
  int ServiceOn(MivoQueuePayload& payload);
  int ServiceOff(MivoQueuePayload& payload);
  int Exit(MivoQueuePayload& payload);
  int FeatureProperty(bool set, KivFeatures feature, uint32_t param, void* data);

  // Feature switching and frame update (kiv_context_frame.cpp).
  int StartKivFeature(KivFeatures feature);
  int StopKivFeature(KivFeatures feature);
  int HandleBLNotify();
  int RunKivAlgorithm(MivoQueuePayload& payload);
  int WriteKivFrame();
  int FinishKivFrame();
  int Suspend();
  int Resume();
  int CtrlHistogram(bool on);
  int FollowHistogramNeed();
  void RetryRefusedSteps();
  int UpdateKivDriver();
  int UpdateVLut(MivoKivLutData* lut);
  int KivFeatureOffNotify();
  int KivShutdown();
  int GetBackLightScale(const MivoQueuePayload& payload);
  bool CoreAnswer(MivoKivCoreParamType param, const char* what, int& ret);
  int RegisterLightObserver();
  void DeRegisterLightObserver(const char* what);

  // Dumps (kiv_context_dump.cpp).
  void PrintHistogram();
  void PrintLut();

  std::shared_ptr<MivoFactoryIntf> factory_ MIVO_GUARDED_BY(init_mutex_);
  std::shared_ptr<MivoNamedSubjectIntf> pu_subject_;
  std::unique_ptr<PollIntf> poll_;
  std::shared_ptr<DriverIntf> driver_;
  std::unique_ptr<CoreIntf> core_;
  std::shared_ptr<MivoNamedSubjectIntf> als_subject_;
  MivoMutex init_mutex_;
  uint32_t backlight_level_ = 0;
  uint32_t backlight_scale_ = kFullScale;
  MivoKivHistRead hist_read_{0, 0, nullptr};
  MivoKivLutData lut_data_{0, nullptr, false};
  std::vector<uint32_t> hist_buffer_;
  std::vector<uint32_t> lut_buffer_;
  uint32_t ambient_light_ = kNoLux;
  bool hist_dump_ = false;
  bool lut_dump_ = false;
  char dump_line_[kDumpLineSize] = {};
  bool suspended_ = false;
  bool hist_switch_refused_ = false;
  bool release_refused_ = false;
  // A LUT or scale write was refused: the next frame writes even when converged.
  bool display_behind_ = false;
  bool enabled_[kKivFeatureCount] = {false, false, false};
  std::thread thread_;
  // True from the thread's start until its body returns; the destructor only waits
  // for an exit command to be taken while it is set.
  std::atomic<bool> thread_running_{false};
  // The shutdown writes happen once: on the thread's exit command, else in teardown.
  bool shut_down_ = false;
  const std::string light_observer_ = "KivLuxObserver";
  const std::string pu_observer_ = "KivPuObserver";
};
