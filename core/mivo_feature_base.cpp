/*
 * Carries records from posting threads to a feature's own thread and sends text answers back to
 * clients. SetUpQueue has to come before Post and Read, which share the ring and its indices under
 * ring_mutex_. Commands also put a byte into the wake pipe, while internal events only take a slot
 * and are found when the thread next reads. Once EndThread has run, what was queued has been
 * answered and new posts are refused.
 */
#include "mivo_feature_base.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#define MIVO_LOG_CLASS "MivoFeatureBase"

namespace {

// Names by value minus 1; values without a name of their own read "InvalidMessage".
constexpr const char* kInvalid = "InvalidMessage";
constexpr const char* kMsgNames[kMivoMsgMax] = {
    "kMivoMsgPipe",
    "kRiloOnCmd",
    "kRiloOffCmd",
    "kNuroOnCmd",
    "kNuroOffCmd",
    "kTezOffCmd",
    "kTezOnCmd",
    "kEkVersionCmd",
    "kEkOnCmd",
    "kEkOffCmd",
    "kAlsValueCmd",
    "kEkCalibOnCmd",
    "kEkCalibOffCmd",
    "kEkAfCmd",
    "kEkInitCmd",
    "kEkCfgCmd",
    "kEkCommitCmd",
    "kEkUpdateCfgCmd",
    "kEkCalibBlCmd",
    "kEkStatusCmd",
    "kEkGetStravicnessCmd",
    "kEkSetStravicnessCmd",
    "kEkGetStrengthLimitCmd",
    "kEkSetStrengthLimitCmd",
    "kEkQueryConfigCmd",
    "kEkStrengthCmd",
    "kEkRefreshScreenCmd",
    "kEkSetRoiCmd",
    "kEkSetAlsThresholdCmd",
    "kEkGetAlsThresholdCmd",
    "kRiloSetQualityCmd",
    "kRiloGetStatusCmd",
    "kRiloGetQualityCmd",
    "kRiloGetScaleCmd",
    "kRiloSupportCmd",
    "kNuroGetStatusCmd",
    "kNuroSupportCmd",
    "kNuroSetModeCmd",
    "kTezGetStrengthRangeCmd",
    "kTezGetStrengthCmd",
    "kTezSetStrengthCmd",
    "kTezGetStatusCmd",
    "kTezSupportCmd",
    kInvalid /* 44 */,
    kInvalid,
    kInvalid,
    kInvalid,
    kInvalid,
    kInvalid,
    kInvalid /* 50 */,
    "kKivDebugCmd",
    "kKivDebugHistCmd",
    "kKivDebugLutCmd",
    "kAlDebugCmd",
    "kLtmDebugCmd",
    "kMivoDebugCmd",
    kInvalid /* 57 */,
    "kMivoRefreshOnCmd",
    "kMivoRefreshOffCmd",
    "kMivoOnCmd",
    "kMivoOffCmd",
    kInvalid /* 62 */,
    kInvalid /* 63 */,
    "kMivoExitCmd",
    "kAlsSourceDeadEvent",
    kInvalid /* 66 */,
    kInvalid,
    kInvalid,
    kInvalid,
    kInvalid /* 70 */,
    "kBackLightEvent",
    "kSuspendEvent",
    "kResumeEvent",
    "kHistogramEvent",
    "kEkVsyncEvent",
    "kEkBlEvent",
    "kEkAttBlEvent",
    "kMivoMsgMax",
};
// The array's length is kMivoMsgMax itself, so this fails when that value moves away from 78. The
// names are positional: one inserted or left out shifts those after it.
static_assert(sizeof(kMsgNames) / sizeof(kMsgNames[0]) == 78, "one name per value 1..78");

// A client that never reads must not stall the feature thread, and one that has gone
// must not raise SIGPIPE in the host's process.
void WriteReply(int fd, const char* text, size_t len) {
  ssize_t ret = send(fd, text, len, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (ret < 1) {
    // Saved first, because logging may itself change errno.
    int err = errno;
    MIVO_LOGE("write failed fd %d ret %s", fd, MivoStrError(err).text);
  }
}

}  // namespace

const char* MivoFeatureBase::MivoConvertCommand(MivoMsg msg) {
  // Value 1 reads entry 0 and 78 reads entry 77; 0 and 79 fall outside the table and must stop
  // here.
  if (msg < 1 || msg > kMivoMsgMax) return kInvalid;
  return kMsgNames[msg - 1];
}

MivoFeatureBase::MivoFeatureBase() = default;

MivoFeatureBase::~MivoFeatureBase() {
  // Records still waiting are dropped with the object; the blocks they own go too.
  MivoLockGuard lock(ring_mutex_);
  for (uint32_t i = cmdread_ptr_; i != cmdwrite_ptr_; i = (i + 1) % kRingSlots)
    MivoReleasePayloadData(ring_[i]);
}

// On 0 the ring has taken over the record and what it owns; on an error no slot is used up and the
// payload stays the caller's to release.
int MivoFeatureBase::Post(const MivoQueuePayload& payload) {
  MivoLockGuard lock(ring_mutex_);
  if (!queue_initialized_) {
    MIVO_LOGV(log_level_, "failed to post payload %p queue_initialized_ %d",
              static_cast<const void*>(&payload), queue_initialized_);
    return -EOPNOTSUPP;
  }
  if (thread_ended_) {
    // Only the first refused post is logged, so a busy sender can't flood the log.
    if (!ended_logged_) MIVO_LOGE("the feature thread has ended: commands are refused");
    ended_logged_ = true;
    return -EPIPE;
  }
  uint32_t next = (cmdwrite_ptr_ + 1) % kRingSlots;
  // Equal indices mean empty, so the last free slot is never filled. With read at 0 and write at
  // 127, next is (127 + 1) % 128 = 0 and the post is refused with 127 records waiting.
  if (next == cmdread_ptr_) {
    MIVO_LOGE("queue is full cmdwrite_ptr_ %d cmdread_ptr_ %d", cmdwrite_ptr_, cmdread_ptr_);
    return -EINVAL;
  }
  MivoMsg cmd = static_cast<MivoMsg>(payload.cmd);
  if (MivoIsCommand(cmd)) {
    MIVO_LOGV(log_level_, "payload cmd %s", MivoConvertCommand(cmd));
    ring_[cmdwrite_ptr_] = payload;
    const uint8_t wake = 1;
    // The byte goes out before the index moves, yet a woken reader can't miss the record: Read
    // needs the mutex held here. If the write fails, the index stays put and the next post
    // overwrites the slot, so no command is queued without its byte.
    ssize_t ret = write(write_fd_.Get(), &wake, 1);
    if (ret < 1) {
      int err = errno;
      MIVO_LOGE("writing to pipe failed ret %zd errno %s", ret, MivoStrError(err).text);
      return -EPIPE;
    }
  } else if (MivoIsInternalEvent(cmd)) {
    MIVO_LOGV(log_level_, "payload internal cmd %s", MivoConvertCommand(cmd));
    ring_[cmdwrite_ptr_] = payload;
  } else {
    MIVO_LOGE("invalid command %d", payload.cmd);
    return -EINVAL;
  }
  cmdwrite_ptr_ = next;
  return 0;
}

int MivoFeatureBase::SetUpQueue() {
  MivoLockGuard lock(ring_mutex_);
  // A second set-up would replace the pipe the thread is polling and forget the queued records.
  if (queue_initialized_) {
    MIVO_LOGE("Queue already initialized");
    return -EINVAL;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    MIVO_LOGE("Failed to open the pipe");
    return -EINVAL;
  }
  cmdread_ptr_ = 0;
  cmdwrite_ptr_ = 0;
  read_fd_.Reset(fds[0]);
  write_fd_.Reset(fds[1]);
  queue_initialized_ = true;
  return 0;
}

bool MivoFeatureBase::QueueInitialized() {
  MivoLockGuard lock(ring_mutex_);
  return queue_initialized_;
}

int MivoFeatureBase::GetReadHandle() {
  MivoLockGuard lock(ring_mutex_);
  // The descriptor is only lent for polling; read_fd_ still owns it.
  return read_fd_.Get();
}

int MivoFeatureBase::Read(MivoQueuePayload& out, bool& empty) {
  MivoLockGuard lock(ring_mutex_);
  if (!queue_initialized_) {
    MIVO_LOGE("failed to post queue_initialized_ %d", queue_initialized_);
    return -EINVAL;
  }
  if (cmdread_ptr_ == cmdwrite_ptr_) {
    MIVO_LOGV(log_level_, "Queue is empty");
    // An empty ring is a success, so callers have to look at empty as well as the return value
    // before using out.
    empty = true;
    return 0;
  }
  out = ring_[cmdread_ptr_];
  empty = false;
  cmdread_ptr_ = (cmdread_ptr_ + 1) % kRingSlots;
  MivoMsg cmd = static_cast<MivoMsg>(out.cmd);
  // Internal events wrote no byte; reading one for them would use up the wake-up of a later
  // command, or block on an empty pipe.
  if (!MivoIsCommand(cmd)) {
    MIVO_LOGV(log_level_, "internal cmd %s, skipping read pipe", MivoConvertCommand(cmd));
    return 0;
  }
  MIVO_LOGV(log_level_, "client cmd %s, clear read pipe", MivoConvertCommand(cmd));
  uint8_t wake = 0;
  // This doesn't wait although the mutex is held: Post wrote the byte before it made the command
  // visible.
  if (read(read_fd_.Get(), &wake, 1) < 0) {
    int err = errno;
    MIVO_LOGE("failed to read from pipe, errno %s", MivoStrError(err).text);
    // The record is out of the ring: it is answered and let go here.
    Refuse(out);
    return -err;
  }
  return 0;
}

void MivoFeatureBase::Refuse(MivoQueuePayload& record) const {
  // The answer has to go first, since the release closes reply_fd. A negative descriptor means
  // nobody waits for an answer.
  if (record.reply_fd >= 0) Reply(false, record.reply_fd);
  MivoReleasePayload(record);
}

// Whatever is still queued would never be read: each record is answered "Failure" and
// let go, and every later post is refused at once.
void MivoFeatureBase::EndThread() {
  MivoLockGuard lock(ring_mutex_);
  // Set under the same lock as the drain below, so no post can slip in a record after the loop has
  // passed.
  thread_ended_ = true;
  for (; cmdread_ptr_ != cmdwrite_ptr_; cmdread_ptr_ = (cmdread_ptr_ + 1) % kRingSlots)
    Refuse(ring_[cmdread_ptr_]);
}

void MivoFeatureBase::Reply(bool ok, int fd) const {
  char text[32];
  int len = snprintf(text, sizeof(text), "%s", ok ? "Success" : "Failure");
  // The length leaves out the terminating zero: clients receive 7 bytes for either word.
  WriteReply(fd, text, static_cast<size_t>(len));
}

void MivoFeatureBase::Reply(const char* text, int fd) const {
  if (text == nullptr) {
    MIVO_LOGE("invalid params status %p", static_cast<const void*>(text));
    return;
  }
  WriteReply(fd, text, strlen(text));
}

void MivoFeatureBase::RefreshScreen() {
  // Checked before the refresher, so a context with refreshes turned off may go without one and
  // log no error.
  if (!refresh_allowed_) {
    MIVO_LOGV(log_level_, "Skipping screen refresh");
    return;
  }
  if (!refresher_) {
    MIVO_LOGE("refresher not set refresher_ %p", static_cast<void*>(refresher_.get()));
    return;
  }
  MIVO_LOGV(log_level_, "Issuing screen refresh");
  if (refresher_->TriggerUpdate() != 0) {
    int err = errno;
    MIVO_LOGE("screen refresher failed errno %s", MivoStrError(err).text);
  }
}
