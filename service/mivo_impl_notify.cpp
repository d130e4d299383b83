// The host's notifications: each becomes one record on the server's wake pipe.

#include <cerrno>
#include <cstring>

#include "core/mivo_server.h"
#include "mivo_impl.h"

#define MIVO_LOG_CLASS "MivoImpl"

int MivoImpl::MivoNotifyOps(vdx::MivoNotifyOps op, void* payload, size_t size) {
  // Held for the whole call, so Init and Deinit cannot run in the middle of a notification. The
  // handlers take ready_mutex_ after it, the same order as in Deinit.
  MivoLockGuard lock(server_lock_);
  auto it = notify_map_.find(op);
  if (it == notify_map_.end()) {
    MIVO_LOGE("Failed to find notify func for op %d", op);
    return -EINVAL;
  }
  int ret = (this->*(it->second))(payload, size);
  // The handlers give -ENOENT when there is no server to post to yet, and the host sees that as
  // success. A colour space has been cached by then; a commit, frame rate or HDR flag is dropped,
  // and the host has to send it again.
  if (ret == -ENOENT) {
    MIVO_LOGI(log_level_, "MIVO is being initialized, ret %d", ret);
    return 0;
  }
  return ret;
}

bool MivoImpl::ServerRunning() const {
  if (mivo_thread_created_.load() && server_.load() != nullptr) return true;
  MIVO_LOGI(log_level_, "Invalid mivo_thread_created_ %d, server_ %p", mivo_thread_created_.load(),
            static_cast<void*>(server_.load()));
  return false;
}

// Checks the server again even after ServerRunning, because that check takes no lock and the
// server thread may clear server_ in between. Holding ready_mutex_ across Notify makes
// ReleaseServer wait until the record is posted.
int MivoImpl::PostToServer(const MivoQueuePayload& payload) {
  MivoLockGuard ready(ready_mutex_);
  MivoServer* server = server_.load();
  if (!mivo_thread_created_.load() || server == nullptr) return -ENOENT;
  return server->Notify(payload);
}

int MivoImpl::NotifyCommitEvent(void* payload, size_t size) {
  if (!ServerRunning()) return -ENOENT;
  if (payload == nullptr) {
    MIVO_LOGE("Invaild payload %p, size %zu", payload, size);
    return -EINVAL;
  }
  uint32_t host_type = 0;
  memcpy(&host_type, payload, sizeof(host_type));
  if (host_type > kMivoDisplayHostType2) {
    MIVO_LOGE("Invalid display_type %d", host_type);
    return -EINVAL;
  }
  // The host's number goes through unchanged as the display, with value 0; the other notifications
  // derive the display from an is_primary flag.
  int ret = PostToServer(MivoMakePayload(kEkCommitCmd, 0, host_type));
  if (ret != 0) {
    MIVO_LOGE("Server failed to notify NotifyCommitEvent, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Server notify NotifyCommitEvent done");
  return 0;
}

int MivoImpl::NotifyColorSpaceEvent(void* payload, size_t size) {
  if (payload == nullptr || size != sizeof(vdx::MivoBlendSpaceInfo)) {
    MIVO_LOGE("Invaild payload %p, size %u, exp size %uz", payload, static_cast<unsigned>(size),
              static_cast<unsigned>(sizeof(vdx::MivoBlendSpaceInfo)));
    return -EINVAL;
  }
  vdx::MivoBlendSpaceInfo info;
  memcpy(&info, payload, sizeof(info));
  MivoLockGuard ready(ready_mutex_);
  // A server that is already published is not enough: until ReplayCachedColorSpace has run, a
  // direct post could overtake the older cached value. Two colour spaces sent before that leave
  // only the second to deliver. The gamma is checked on delivery, so an unsupported one is still
  // cached here.
  if (mivo_thread_created_.load() && server_.load() != nullptr && cache_drained_)
    return NotifyGammaTransfer(info);
  cached_color_space_ = info;
  color_space_cached_ = true;
  MIVO_LOGI(log_level_, "Cache color space gamut %d gamma %d, is_primary %d", info.gamut,
            info.gamma_transfer, info.is_primary);
  return -ENOENT;
}

// On the server thread, once the first display is ready; ready_mutex_ is held.
void MivoImpl::ReplayCachedColorSpace() {
  // The result is dropped because no host call is waiting for it. The cache counts as drained even
  // when nothing was sent, and ReleaseServer resets that flag.
  if (color_space_cached_ && server_.load() != nullptr) NotifyGammaTransfer(cached_color_space_);
  color_space_cached_ = false;
  cache_drained_ = true;
}

// Shared by the direct path and the replay. It calls Notify itself instead of PostToServer, which
// would lock the ready_mutex_ that the caller already holds.
int MivoImpl::NotifyGammaTransfer(vdx::MivoBlendSpaceInfo info) {
  const uint32_t display = info.is_primary != 0 ? kMivoDisplayPrimary : kMivoDisplaySecondary;
  if (info.gamma_transfer != vdx::kGammaTransferSrgb &&
      info.gamma_transfer != vdx::kGammaTransfer22) {
    MIVO_LOGI(log_level_, "Unsupported gamma transfer %d", info.gamma_transfer);
    return -EINVAL;
  }
  MivoServer* server = server_.load();
  if (server == nullptr) return -ENOENT;
  // The record carries 1 for kGammaTransfer22 and 0 for sRGB, the only two values that pass the
  // check above. The gamut is not sent.
  const uint32_t value = info.gamma_transfer == vdx::kGammaTransfer22 ? 1 : 0;
  int ret = server->Notify(MivoMakePayload(kMivoGammaTransferCmd, value, display));
  if (ret != 0)
    MIVO_LOGE("Server failed to notify NotifyColorSpaceEvent, ret %d", ret);
  else
    MIVO_LOGV(log_level_, "Server notify NotifyColorSpaceEvent done");
  return ret;
}

int MivoImpl::NotifyMivoUpdateFpsEvent(void* payload, size_t size) {
  return NotifyValueEvent(payload, size, kMivoUpdateFpsCmd);
}

int MivoImpl::NotifyHdrPresentEvent(void* payload, size_t size) {
  return NotifyValueEvent(payload, size, kMivoHdrPresentCmd);
}

// A frame rate (u32) or the HDR-present flag (u8), held by the host's record.
int MivoImpl::NotifyValueEvent(void* payload, size_t size, MivoMsg cmd) {
  const bool fps = cmd == kMivoUpdateFpsCmd;
  // Here size is that of the host's record, while record.size below is that of the value it points
  // to. A malformed record gets -EINVAL even before the server runs.
  if (payload == nullptr || size != sizeof(vdx::MivoNotifyValueInfo)) {
    MIVO_LOGE("Invaild payload %p, size %u, exp size %uz", payload, static_cast<unsigned>(size),
              static_cast<unsigned>(sizeof(vdx::MivoNotifyValueInfo)));
    return -EINVAL;
  }
  if (!ServerRunning()) return -ENOENT;
  vdx::MivoNotifyValueInfo record;
  memcpy(&record, payload, sizeof(record));
  // A frame rate must be declared as 4 bytes and an HDR flag as 1, so the reads below match what
  // the host says it holds.
  const uint32_t expected = fps ? sizeof(uint32_t) : sizeof(uint8_t);
  if (record.size != expected || record.value == nullptr) {
    if (fps)
      MIVO_LOGE("Invaild input payload, size %u, exp size %uz", record.size, expected);
    else
      MIVO_LOGE("Invaild hdr_info payload, size %u, exp size %uz", record.size, expected);
    return -EINVAL;
  }
  uint32_t value = 0;
  if (fps) {
    memcpy(&value, record.value, sizeof(value));
  } else {
    // Only one byte is there to read; it is widened, so a flag byte of 1 is posted as 1.
    value = *static_cast<const uint8_t*>(record.value);
  }
  const uint32_t display = record.is_primary != 0 ? kMivoDisplayPrimary : kMivoDisplaySecondary;
  int ret = PostToServer(MivoMakePayload(cmd, value, display));
  const char* name = fps ? "NotifyMivoUpdateFpsEvent" : "NotifyHdrPresentEvent";
  if (ret != 0) {
    MIVO_LOGE("Server failed to notify %s, ret %d", name, ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Server notify %s done", name);
  return 0;
}
