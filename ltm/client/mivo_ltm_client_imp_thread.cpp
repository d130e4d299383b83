// "LTM_THREAD": the wait loop, the command queue drain and the event logger.

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "ltm/client/mivo_ltm_client_imp.h"
#include "mivo_unique_fd.h"

#define MIVO_LOG_CLASS "MivoLtmClientImp"

void MivoLtmClientImp::thread_handler(MivoLtmClientImp* client) {
  pthread_setname_np(pthread_self(), "LTM_THREAD");
  {
    MivoLockGuard lock(client->thread_mutex_);
    client->thread_running_ = true;
  }
  client->thread_cv_.notify_all();
  client->Process();
  client->EndThread();
}

void MivoLtmClientImp::Process() {
  LtmPayload level_payload;
  uint32_t* level = nullptr;
  level_payload.CreatePayload(level);
  while (!Stopping()) {
    *level = 0;
    int ret = feature_->GetParameter(kLtmEventLevel, &level_payload);
    if (ret != 0) {
      MIVO_LOGE("failed to get LTM event status ret %d", ret);
      break;
    }
    const auto& list = *level == 1 ? auto_events : *level == 2 ? manual_events : off_events;
    // The poll switches only what differs from what it has, so the same list again
    // costs no driver call.
    ret = event_intf_->EnableNotificationsExtn(list);
    if (ret == -ESHUTDOWN) break;
    if (ret != 0) MIVO_LOGE("notification enable failed ret %d", ret);
    ret = event_intf_->ProcessNextEvent();
    if (ret >= 0) continue;
    if (ret == -EINTR) {
      if (Stopping()) {
        MIVO_LOGI(log_level_, "terminate LTM thread due to deconstruction\n");
        break;
      }
      MIVO_LOGI(log_level_, "receive EINTR signal");
    } else if (ret == -ESHUTDOWN) {
      if (Stopping())
        MIVO_LOGI(log_level_, "terminate LTM thread due to deconstruction\n");
      else
        MIVO_LOGE("terminate LTM thread due to ESHUTDOWN error");
      break;
    } else {
      MIVO_LOGE("ProcessNextEvent failed, ret = %d", ret);
    }
  }
}

int MivoLtmClientImp::HandleQueueMsg(const MivoEventRespPayload& event) {
  if (event.type != kEventRespQueue) return -EINVAL;
  // A wake with nothing queued came from the pipe itself: one whose write end is
  // gone would wake every later wait at once.
  if (queue_.Empty() && MivoFdHungUp(queue_.GetReadFd())) {
    MIVO_LOGE("the command queue pipe hung up");
    return -ESHUTDOWN;
  }
  while (!queue_.Empty()) {
    // A stop request ends the drain at once: what is still queued is dropped
    // with its descriptors by the destructor.
    if (Stopping()) return -ESHUTDOWN;
    Command record;
    int ret = queue_.Read(&record);
    if (ret == -EINTR) continue;
    if (ret == -ENODATA) break;
    // A pipe that cannot be read keeps every wait coming back: the thread ends
    // instead, and the destructor drops what is left.
    if (ret != 0) {
      MIVO_LOGE("failed to read from the command queue, ret %d", ret);
      return -ESHUTDOWN;
    }
    bool stop_draining = false;
    RunRecord(record, &stop_draining);
    if (stop_draining) return 0;
  }
  return 0;
}

// Runs one record and answers it; its reply descriptor is closed here in every case.
int MivoLtmClientImp::RunRecord(Command& record, bool* stop_draining) {
  const CmdRow* row = FindCmdRow(record.cmd);
  if (row == nullptr) {
    if (record.cmd != LTM::kLtmCmdMax) MIVO_LOGE("invalid command %u", record.cmd);
    ReplyAndClose(record, "Failure");
    return -EINVAL;
  }
  int ret = (this->*row->handler)(record);
  if (record.resp_fd == -1) return ret;
  if (ret != 0) {
    ReplyAndClose(record, "Failure");
    return ret;
  }
  if (row->reply == CmdReply::kByHandler) {
    // The handler replied; later records run at the queue's next wake-up.
    ReplyAndClose(record, nullptr);
    *stop_draining = true;
    return 0;
  }
  ReplyAndClose(record, "Success");
  return 0;
}

void MivoLtmClientImp::ReplyAndClose(Command& record, const char* text) {
  MivoUniqueFd reply(std::exchange(record.resp_fd, -1));
  if (reply.Valid() && text != nullptr) Reply(text, reply.Get());
}

void MivoLtmClientImp::Push(const char* line) {
  if (evt_log_.size() >= kEvtLogLines) evt_log_.pop_front();
  struct timeval now {};
  gettimeofday(&now, nullptr);
  long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "%lld:", ms);
  evt_log_.push_back(std::string(stamp) + line);
}

void MivoLtmClientImp::Print() {
  for (const auto& line : evt_log_) MIVO_LOGI(log_level_, "%s", line.c_str());
  evt_log_.clear();
}
