// One client message: receive, parse, gate by the service state, route, reply.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "ltm_command_payload.h"
#include "mivo_dispatch_rows.h"
#include "mivo_result.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_server.h"
#include "mivo_server_text.h"

// Takes one request from a client socket through to its answer, on the server thread. The bytes
// read become text, the parsers turn the text into a payload and a command type, the current
// service state allows or refuses the command, and a table picks the handler for the type.
// Handlers either do the work at once and reply, or post the payload to a feature client that
// answers later on its own duplicate of the descriptor. Everything after the read runs under
// server_lock_, so a display's Init cannot change the clients, displays or state midway.
#define MIVO_LOG_CLASS "MivoServer"

// Returns 0 when the peer has closed, since that is a normal end and its slot is freed here. A
// failed read or an oversized message returns a negative errno and leaves the client in its slot.
int MivoServer::HandleMivoClientEvent(int index) {
  if (index < 0 || index >= kPollSlots) {
    MIVO_LOGE("Poll index is invalid %d", index);
    return -EINVAL;
  }
  int fd = loop_.Fd(index);
  // Zero-filled with one spare byte, so whatever read delivers is already a terminated string.
  char text[kMessageSize + 1] = {};
  ssize_t n = read(fd, text, kMessageSize);
  if (n == 0) {
    MIVO_LOGI(log_level_, "Client connection %d has closed", fd);
    RemoveServerClient(index);
    return 0;
  }
  if (n < 0) {
    int err = errno;
    MIVO_LOGE("Unable to read message on client fd %d, ret %s", fd, MivoStrError(err).text);
    return -err;
  }
  // A full buffer cannot be told from a truncated longer message, so 4095 bytes is the longest one
  // accepted.
  if (static_cast<size_t>(n) == kMessageSize) {
    MIVO_LOGE("Input command length greater than supported length");
    return -EINVAL;
  }
  MIVO_LOGI(log_level_, "Incoming message on client fd %d: '%s'", fd, text);
  // Taken only after the read, so waiting for a client's bytes never holds up a display's Init.
  MivoLockGuard lock(server_lock_);
  return HandleClientMessage(text, fd);
}

// text is the receive buffer: kMessageSize bytes, zero after the message.
int MivoServer::HandleClientMessage(const char* text, int fd) {
  static constexpr MivoDispatchRow<MivoCmdType, RouteFn> kRoutes[] = {
      {kRiloCmdType, &MivoServer::RouteKiv},          {kNuroCmdType, &MivoServer::RouteKiv},
      {kTezCmdType, &MivoServer::RouteKiv},           {kEkCmdType, &MivoServer::RouteEk},
      {kAlsCmdType, &MivoServer::RouteAls},           {kSupportCmdType, &MivoServer::RouteSupport},
      {kDebugCmdType, &MivoServer::RouteDebug},       {kRefreshCmdType, &MivoServer::RouteRefresh},
      {kMivoCtrlCmdType, &MivoServer::RouteMivoCtrl}, {kLtmCmdType, &MivoServer::RouteLtm},
      {kQueryCmdType, &MivoServer::RouteQuery},
  };
  // Ties the table to the range of command types: a type added inside it needs its row here.
  static_assert(MivoRowsCover<kRiloCmdType, kQueryCmdType>(kRoutes), "one route a type");
  MivoQueuePayload payload{};
  // Borrowed: this is the client's own descriptor, owned by its poll slot. PostToClient hands
  // feature clients a duplicate, which they may close.
  payload.reply_fd = fd;
  MivoCmdType type = kMivoCmdTypeNone;
  int ret = ParseClientMessage(text, payload, type);
  if (ret != 0) {
    MivoReleasePayloadData(payload);
    // Unknown text is the client's mistake, so it is answered with Failure but returns 0 and does
    // not count as a failed poll iteration; other parse errors do.
    if (ret == -EOPNOTSUPP) {
      MIVO_LOGE("Unsupported message sent to Mivo");
      Reply(false, fd);
      return 0;
    }
    MIVO_LOGE("failed to parse client message, ret %d", ret);
    Reply(false, fd);
    return ret;
  }
  ret = Gate(payload, fd);
  // Gate has already released the payload data and replied; doing either again here would be a
  // second release or a second answer.
  if (ret != 0) return ret;
  const auto* route = MivoFindRow(kRoutes, type);
  if (route == nullptr) {
    MIVO_LOGE("Invalid MIVO message type %d", type);
    MivoReleasePayloadData(payload);
    return -EINVAL;
  }
  return (this->*route->handler)(text, payload, fd);
}

// Asks the current state, with the command as the key, whether it may run now. It passes only if
// GetParams returns 0 and also sets allowed; without a current state it is refused. Each refusal
// returns -EINVAL, whatever GetParams returned.
int MivoServer::Gate(MivoQueuePayload& payload, int fd) {
  bool allowed = false;
  int ret = current_state_ != nullptr
                ? current_state_->GetParams(static_cast<MivoMsg>(payload.cmd), &allowed)
                : -EINVAL;
  if (ret != 0) {
    MIVO_LOGE("failed to get params for %d", payload.cmd);
  } else if (!allowed) {
    MIVO_LOGE("cmd %d not allowed", payload.cmd);
  } else {
    return 0;
  }
  MivoReleasePayloadData(payload);
  Reply(false, fd);
  return -EINVAL;
}

// Sends nothing on success, because the Kiv client replies on its duplicate. A display without Kiv
// support gets Failure, yet returns 0 as an expected case.
int MivoServer::RouteKiv(const char*, MivoQueuePayload& payload, int fd) {
  int ret = PostToClient(KivClient(payload.display_id), payload);
  if (ret == 0) return 0;
  if (ret == -EOPNOTSUPP) {
    MIVO_LOGI(log_level_, "Kiv not supported on display %d", payload.display_id);
    Reply(false, fd);
    return 0;
  }
  MIVO_LOGE("KivContext Post failed ret %d", ret);
  Reply(false, fd);
  return ret;
}

// Goes to the primary display's Ek client whatever payload.display_id says. Until the post
// succeeds the data block is still owned here, hence the release on failure.
int MivoServer::RouteEk(const char*, MivoQueuePayload& payload, int fd) {
  int ret = PostToClient(EkClient(kMivoDisplayPrimary), payload);
  if (ret == 0) return 0;  // the block now belongs to the Ek context
  MIVO_LOGE("EkContext Post failed ret %d", ret);
  MivoReleasePayloadData(payload);
  Reply(false, fd);
  return ret;
}

// Calls the first subject registered for the display directly, so the reply carries the real
// outcome of SetVal. A display with no entry yields kMivoNotConfigured.
int MivoServer::RouteAls(const char*, MivoQueuePayload& payload, int fd) {
  for (auto& entry : als_subjects_) {
    if (entry.first.display_type != payload.display_id) continue;
    const int lux = static_cast<int>(payload.value);
    int ret = entry.second ? entry.second->SetVal(lux) : -EINVAL;
    Reply(ret == 0, fd);
    return ret;
  }
  MIVO_LOGE("failed to find als client for %d", payload.cmd);
  Reply(false, fd);
  return kMivoNotConfigured;
}

// The two kinds answer differently: for Ek the reply is sent here and reports whether the post was
// accepted, while for Kiv the client answers and only a failed post is answered here.
int MivoServer::RouteSupport(const char*, MivoQueuePayload& payload, int fd) {
  if (payload.cmd == kEkSupportCmd) {
    Reply(PostToClient(EkClient(kMivoDisplayPrimary), payload) == 0, fd);
    return 0;
  }
  if (PostToClient(KivClient(payload.display_id), payload) != 0) Reply(false, fd);
  return 0;
}

// Each post duplicates the reply descriptor anew, so every Kiv client has its own to close.
// Returns 0 when no display has one.
int MivoServer::PostToEveryKivClient(const MivoQueuePayload& payload) {
  int ret = 0;
  for (auto& set : clients_)
    if (set.kiv) ret = PostToClient(set.kiv.get(), payload);
  return ret;
}

int MivoServer::ReplyPanelName(uint32_t display, int fd) {
  for (const auto& d : displays_) {
    if (d.display_type != display) continue;
    Reply(d.panel_name.c_str(), fd);
    return 0;
  }
  MIVO_LOGE("failed to find display type %d", display);
  Reply(false, fd);
  return -EINVAL;
}

// Each level command also sets common_debug_level, which log_level_ points to, so the server's own
// logging follows: an LTM level of 2 sets the LTM and common levels to 2 and leaves Kiv and Ek
// alone.
int MivoServer::RouteDebug(const char*, MivoQueuePayload& payload, int fd) {
  const uint32_t level = payload.value;
  int ret = 0;
  switch (payload.cmd) {
    case kKivDebugCmd:
      MivoLog::kiv_debug_level = level;
      MivoLog::common_debug_level = level;
      break;
    case kAlDebugCmd:
      MivoLog::ek_debug_level = level;
      MivoLog::common_debug_level = level;
      break;
    case kLtmDebugCmd:
      MivoLog::ltm_debug_level = level;
      MivoLog::common_debug_level = level;
      break;
    case kMivoDebugCmd:
      MivoLog::kiv_debug_level = level;
      MivoLog::ek_debug_level = level;
      MivoLog::ltm_debug_level = level;
      MivoLog::common_debug_level = level;
      break;
    case kKivDebugHistCmd:
    case kKivDebugLutCmd:
      ret = PostToEveryKivClient(payload);
      break;
    case kMivoQueryPanelNameCmd:
      // Returns directly because ReplyPanelName answers itself; falling out of the switch would
      // add a second reply.
      return ReplyPanelName(payload.display_id, fd);
    default:
      break;  // an unrecognised "debug:kiv;" word does nothing
  }
  Reply(true, fd);
  return ret;
}

int MivoServer::RouteRefresh(const char*, MivoQueuePayload& payload, int fd) {
  auto refresher = factory_ ? factory_->GetScreenRefreshInterface(payload.display_id) : nullptr;
  if (!refresher) {
    MIVO_LOGE("failed to get screen_refresh_intf");
    Reply(false, fd);
    return -EINVAL;
  }
  // Any command other than kMivoRefreshOnCmd that reaches this handler turns the refresh control
  // off.
  int ret = refresher->ScreenRefreshControl(payload.cmd == kMivoRefreshOnCmd);
  if (ret != 0) MIVO_LOGE("failed to set ScreenRefreshControl ret %d", ret);
  Reply(ret == 0, fd);
  return ret;
}

int MivoServer::RouteMivoCtrl(const char*, MivoQueuePayload& payload, int fd) {
  // No null check is needed: Gate refuses every command while current_state_ is null, and the lock
  // has been held since.
  int ret = current_state_->SetParams(static_cast<MivoMsg>(payload.cmd), &payload);
  if (ret == 0) {
    Reply(true, fd);
    return 0;
  }
  MIVO_LOGE("failed to set params for %d", payload.cmd);
  Reply(false, fd);
  return -EINVAL;
}

int MivoServer::RouteQuery(const char*, MivoQueuePayload& payload, int fd) {
  if (displays_.empty()) {
    MIVO_LOGE("failed to get actived display type for %d", payload.cmd);
    Reply(false, fd);
    return 0;
  }
  // Built in place: a query answers without a heap allocation. Each display is
  // registered once, so there are at most kMivoDisplayMax of them.
  static constexpr char kPrefix[] = "ActivedDisplay: ";
  // Twelve bytes a display hold the longest int, "-2147483648" with 11 characters, and the space
  // after it. Types 0 and 1 would give "ActivedDisplay: 0 1 ".
  char text[sizeof(kPrefix) + kMivoDisplayMax * 12] = {};
  char* end = std::copy(kPrefix, kPrefix + sizeof(kPrefix) - 1, text);
  char* const last = text + sizeof(text) - 1;  // the terminating zero stays
  for (const auto& d : displays_) {
    const std::to_chars_result r = std::to_chars(end, last, static_cast<int>(d.display_type));
    // Reaching last means the number fitted but its space would overwrite the terminating zero.
    if (r.ec != std::errc() || r.ptr == last) {
      MIVO_LOGE("failed to get actived display type for %d", payload.cmd);
      Reply(false, fd);
      return 0;
    }
    end = r.ptr;
    *end++ = ' ';
  }
  Reply(text, fd);
  return 0;
}

int MivoServer::Reply(bool ok, int fd) { return Reply(ok ? "Success" : "Failure", fd); }

// Never blocks and never raises SIGPIPE: a client that does not read loses the reply.
// The descriptor's own flags stay untouched, since feature threads reply on
// duplicates that share them.
int MivoServer::Reply(const char* text, int fd) {
  // A static method has no log_level_, so it reads the same global level directly.
  const MivoLogLevel* level = &MivoLog::common_debug_level;
  if (text == nullptr) {
    MIVO_LOGE("Invalid input buf");
    return -EINVAL;
  }
  MIVO_LOGV(level, "before reply value %s\n", text);
  // The terminating zero is not sent: "Success" goes out as 7 bytes.
  ssize_t n = send(fd, text, strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
  // A lost reply is only logged, so it never changes the result of the command that was carried
  // out.
  if (n < 1) {
    int err = errno;
    MIVO_LOGI(level, "Couldn't reply to client %d, ret %s", fd, MivoStrError(err).text);
  }
  MIVO_LOGV(level, "after reply\n");
  return 0;
}

int MivoServer::RouteLtm(const char* text, MivoQueuePayload&, int fd) {
  MivoLtmCommandRecord record;
  // Parses the raw text again, since LTM commands travel as their own record rather than as the
  // queue payload. The length given is that of the whole buffer, zeros included, not of the
  // message.
  int ret = ltm_parser_ ? ltm_parser_->Parse(text, kMessageSize, &record) : -EINVAL;
  if (ret != 0) {
    MIVO_LOGE("LTM cmd parse failed ret %d", ret);
    Reply(false, fd);
    return ret;
  }
  // A command that names no display goes to the primary one. Names are matched by prefix, and an
  // unknown name is refused before a descriptor is duplicated.
  uint32_t display = kMivoDisplayPrimary;
  if (record.display && MivoStartsWith(record.display->c_str(), "Secondary")) {
    display = kMivoDisplaySecondary;
  } else if (record.display && !MivoStartsWith(record.display->c_str(), "Primary")) {
    MIVO_LOGE("Invalid display %s", record.display->c_str());
    Reply(false, fd);
    return -EINVAL;
  }
  // Done by hand because PostToClient takes only queue payloads, not LTM records.
  record.resp_fd = DuplicateReplyFd(fd);
  if (record.resp_fd < 0) {
    Reply(false, fd);
    return record.resp_fd;
  }
  // Ours until the post succeeds; from then on the LTM client's, which closes it.
  MivoUniqueFd reply(record.resp_fd);
  MivoLtmClient* client = clients_[display].ltm.get();
  ret = client != nullptr ? client->Post(record) : -EOPNOTSUPP;
  if (ret == 0) {
    reply.Release();
  } else {
    reply.Reset();  // before the answer: the client may look for it at once
    MIVO_LOGE("LTM Post failed ret %d for display %d", ret, display);
    Reply(false, fd);
  }
  return ret;
}
