#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ltm_buffer_info.h"
#include "ltm_command_payload.h"
#include "ltm_event_request.h"
#include "ltm_sw_interface.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_queue_imp.h"
#include "mivo_thread_annotations.h"
#include "mivo_types.h"

class MivoFactoryIntf;

// The LTM endpoint of one display. It owns the display's LTM feature, its LTM event
// poll and a command queue, and runs "LTM_THREAD", on which every command, every
// driver event and every reply of the display happens. Producers (the server, the
// feature's light observer) only Post records.
class MivoLtmClientImp : public MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>,
                         public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  using Command = LTM::LtmCommandPayload<LTM::LtmCommand>;

  static constexpr size_t kEvtLogLines = 5000;
  static constexpr size_t kVlutBytes = 32 * 129;

  MivoLtmClientImp() = default;
  ~MivoLtmClientImp() override;
  MivoLtmClientImp(const MivoLtmClientImp&) = delete;
  MivoLtmClientImp& operator=(const MivoLtmClientImp&) = delete;

  // Builds the feature and the event poll through the factory singleton and starts
  // "LTM_THREAD". 0, or a negative errno with nothing left running.
  int Init(const DisplayInfo& info);
  // The same with a given factory (tests hand in one with fakes).
  int Init(const DisplayInfo& info, std::shared_ptr<MivoFactoryIntf> factory);

  // Queues a copy of the record for "LTM_THREAD". The record's resp_fd, when not -1,
  // is a descriptor of its own that the client closes once it has replied.
  int Post(const Command& cmd) override;
  // Runs the handler of one event on "LTM_THREAD".
  int Notify(const MivoEventRespPayload& event) override;

  int Reply(const char* text, int fd);
  void Push(const char* line);
  void Print();

  // Observers for tests and the event logger's command.
  size_t EvtLogSize() const { return evt_log_.size(); }
  const std::list<std::string>& EvtLog() const { return evt_log_; }

 private:
  using CmdHandler = int (MivoLtmClientImp::*)(const Command&);
  using EventHandler = int (MivoLtmClientImp::*)(const MivoEventRespPayload&);
  // Who answers a command whose handler returned 0: the thread with "Success", or the
  // handler itself.
  enum class CmdReply : uint8_t { kSuccess, kByHandler };
  struct CmdRow {
    LTM::LtmCommand key;
    CmdHandler handler;
    CmdReply reply;
  };

  int InitLocked(const DisplayInfo& info, std::shared_ptr<MivoFactoryIntf> factory)
      MIVO_REQUIRES(init_mutex_);
  int ReadEventLists();
  int StartThread();
  // nullptr for a value past the last command.
  static const CmdRow* FindCmdRow(uint32_t cmd);
  static EventHandler FindEventHandler(uint32_t type);
  static void thread_handler(MivoLtmClientImp* client);
  // The thread's last step: nothing queued or posted later waits for it.
  void EndThread() MIVO_EXCLUDES(client_mutex_);
  void Process();
  void Stop();
  void DropQueued();
  bool Stopping() const { return stop_.load(std::memory_order_acquire); }

  // Queue drain and its one record.
  int HandleQueueMsg(const MivoEventRespPayload& event);
  int RunRecord(Command& record, bool* stop_draining);
  void ReplyAndClose(Command& record, const char* text);

  // Commands (mivo_ltm_client_imp_cmd*.cpp).
  int ProcessOnCommand(const Command& cmd);
  int ProcessManualOnCommand(const Command& cmd);
  int ProcessOffCommand(const Command& cmd);
  int ProcessAlsCommand(const Command& cmd);
  int ProcessBlCommand(const Command& cmd);
  int ProcessUserAlphaCommand(const Command& cmd);
  int ProcessStatusCommand(const Command& cmd);
  int ProcessRoiCommand(const Command& cmd);
  int ProcessLutLogCommand(const Command& cmd);
  int ProcessVersionCommand(const Command& cmd);
  int ProcessLuxStartPointCommand(const Command& cmd);
  int ProcessGetLuxStartPointCommand(const Command& cmd);
  int ProcessConstantAlsCommand(const Command& cmd);
  int ProcessGetConstantAlsCommand(const Command& cmd);
  int ProcessUserModeCommand(const Command& cmd);
  int ProcessGetUserModeCommand(const Command& cmd);
  int ProcessEvtLoggerCommand(const Command& cmd);
  int ProcessGetRuntimeResultCommand(const Command& cmd);
  int ProcessRuntimeParameterCommand(const Command& cmd);
  int ProcessGetSupportedFeaturesCommand(const Command& cmd);
  int ProcessSetFrameRateCommand(const Command& cmd);
  int ProcessGetFrameRateCommand(const Command& cmd);
  int ProcessBlToNitsCommand(const Command& cmd);
  int ProcessNitsToBlCommand(const Command& cmd);
  int ProcessSkipSaturationCommand(const Command& cmd);
  int ProcessUserFrameRateCommand(const Command& cmd);
  int ProcessGetUserFrameRateCommand(const Command& cmd);
  int ProcessUnsharpGainLtmCommand(const Command& cmd);
  int ProcessUnsharpGainDreCommand(const Command& cmd);
  int ProcessSatGainCommand(const Command& cmd);
  int ProcessSuspendCommand(const Command& cmd);
  int ProcessResumeCommand(const Command& cmd);
  int ProcessHistogramCommand(const Command& cmd);
  int ProcessHistogramOffCommand(const Command& cmd);
  int ProcessGammaTransferCommand(const Command& cmd);
  int ProcessHdrPresentCommand(const Command& cmd);

  // Shared steps of the handlers.
  template <typename T>
  int SetValue(LtmSwParams id, const T& value);
  int SetEmpty(LtmSwParams id);
  int QueryText(LtmSwParams id, std::string* text, const std::string& key = std::string());
  int ReplyQuery(const Command& cmd, LtmSwParams id, const char* failure_fmt);
  int SetAls(uint64_t lux);
  bool Recording() const { return evt_logger_state_ == 1; }
  void PushLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Events (mivo_ltm_client_imp_event.cpp).
  int HandlePowerOff(const MivoEventRespPayload& event);
  int HandlePowerOn(const MivoEventRespPayload& event);
  int HandleHistogram(const MivoEventRespPayload& event);
  int HandleBackLight(const MivoEventRespPayload& event);
  int HandleWbPb(const MivoEventRespPayload& event);
  int HandleHistOff(const MivoEventRespPayload& event);
  // One frame through the feature; hand_back returns the buffer to the driver.
  int ProcessFrame(const LTMDRIVER::LtmBufferInfo& info, bool hand_back);
  int FillInput(const LTMDRIVER::LtmBufferInfo& info, LtmSwInput* input);
  int QueueBuffer(const LTMDRIVER::LtmBufferInfo& info, const LtmOutput& output);

  std::atomic<bool> initialized_{false};
  std::atomic<bool> stop_{false};
  const MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;
  uint32_t frame_rate_ = 0;
  uint64_t constant_als_ = 0;
  uint64_t last_als_ = 0;
  uint8_t evt_logger_state_ = 0;
  // The data word of the last histogram event the poll delivered: the one buffer
  // "Ltm:Histogram" may replay.
  uintptr_t last_hist_word_ = 0;
  std::shared_ptr<MivoFactoryIntf> factory_;
  std::unique_ptr<LtmSwIntf> feature_;
  std::thread thread_;
  MivoMutex thread_mutex_;
  std::condition_variable thread_cv_;
  MivoMutex client_mutex_;  // Post and Stop
  // Set by "LTM_THREAD" as it ends: later posts are refused at once.
  bool thread_ended_ MIVO_GUARDED_BY(client_mutex_) = false;
  bool ended_logged_ MIVO_GUARDED_BY(client_mutex_) = false;
  // Serialises Init; held across the feature's Init, which client_mutex_ is not.
  MivoMutex init_mutex_;
  bool thread_running_ MIVO_GUARDED_BY(thread_mutex_) = false;
  MivoQueueImp<Command> queue_;
  std::unique_ptr<MivoLtmEventIntf> event_intf_;
  std::array<uint8_t, kVlutBytes> vlut_buffer_{};
  // One frame's generator input and output (ProcessFrame).
  LtmSwInput frame_input_{};
  LtmOutput frame_output_{};
  std::vector<MivoLtmEventRequest> off_events;
  std::vector<MivoLtmEventRequest> auto_events;
  std::vector<MivoLtmEventRequest> manual_events;
  std::list<std::string> evt_log_;
};

// One SetParameter with a payload holding value.
template <typename T>
int MivoLtmClientImp::SetValue(LtmSwParams id, const T& value) {
  LtmPayload payload;
  T* slot = nullptr;
  int ret = payload.CreatePayload(slot);
  if (ret != 0) {
    MIVO_CLOGE("MivoLtmClientImp", "Failed to create payload for val, ret %d", ret);
    return ret;
  }
  *slot = value;
  return feature_->SetParameter(id, payload);
}
