#pragma once

// The hub of the service: registers each display that the entry object starts,
// holds the per-display feature endpoints, owns the control socket "ivo" and runs
// one ppoll loop over the listening socket, its wake pipe and up to 18 clients.
// Other threads hand it work only through the wake pipe (Notify), one whole
// MivoQueuePayload per write.

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/mivo_event_loop.h"
#include "mivo_factory_intf.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"
#include "mivo_types.h"
#include "mivo_unique_fd.h"

namespace vdx {
class MivoPropIntf;
}

// Stop flag of the server loop: set by the exit command (or a broken wake pipe), never
// cleared. Signals never stop the loop: they are the host's.
extern std::atomic<int> mivo_terminate;

using MivoQueueClient = MivoClientInterface<MivoQueuePayload>;
using MivoLtmClient = MivoClientInterface<MivoLtmCommandRecord>;
using MivoLtmSocketParser = LTM::MivoSocketMsgInterface<MivoLtmCommandRecord>;
using MivoServiceState = MivoFeatureInterface<MivoMsg>;

enum RiloQualityLevels : uint32_t {
  kRiloQualityLow = 1,
  kRiloQualityMedium = 2,
  kRiloQualityHigh = 3,
};

class MivoServer : public MivoNotifyInterface<MivoQueuePayload> {
 public:
  static constexpr int kPollSlots = 20;
  static_assert(kPollSlots <= MivoEventLoop::kMaxSources, "a slot is an id of the loop");
  static constexpr int kListenSlot = 0;
  static constexpr int kPipeSlot = 1;
  static constexpr int kFirstClientSlot = 2;
  static constexpr int kListenBacklog = 8;
  // One client message is one read of at most this many bytes; a read that fills it
  // is refused. The receive buffer has one more byte for the terminator.
  static constexpr size_t kMessageSize = 4096;
  // Word arguments ("rilo:set %s", "debug:kiv;%s") are scanned into buffers of this size.
  static constexpr size_t kWordSize = 32;
  static constexpr int kNumberWidth = 9;
  // Pauses of the loop while the system runs out of descriptors or memory: the first,
  // doubled on each failure in a row up to the last.
  static constexpr int kFirstBackoffMs = 20;
  static constexpr int kMaxBackoffMs = 1000;

  enum StateIndex : size_t { kOffState = 0, kOnState = 1 };

  // The reference-counted singleton: one count per display that holds the server.
  // Its owner is that count, and nothing else: each display start takes one with
  // GetInstance, and gives it back with DeleteInstance when its Init fails or when
  // MivoImpl releases the server after the loop (MivoImpl::ReleaseServer, one per
  // started display). The DeleteInstance that takes the count to 0 deletes the server,
  // under server_lock_. A server still held at process exit is never destroyed: its
  // destructor joins feature threads, which static destruction must not wait for.
  static MivoServer* GetInstance() MIVO_EXCLUDES(server_lock_);
  static void DeleteInstance() MIVO_EXCLUDES(server_lock_);

  // Registers one display; the first also takes over the control socket. 0 or a
  // negative errno.
  int Init(vdx::MivoPropIntf* intf, const std::string& panel_name) MIVO_EXCLUDES(server_lock_);
  int Run();
  int RunPollIteration();
  // Any thread: queues the payload for the server thread.
  int Notify(const MivoQueuePayload& payload) override;
  int Post(const MivoQueuePayload& payload);

  // The control protocol's parsers; they use no server state. -EOPNOTSUPP means that
  // the text is no command of the protocol.
  static int ParseClientMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseRiloMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseNuroMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseTezMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseEkMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseDebugMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseRefreshMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseMivoCtrlMessage(const char* text, MivoQueuePayload& payload, MivoCmdType& type);
  static int ParseKivDebugLevel(const char* word, MivoQueuePayload& payload);
  static int ParseRiloQualityLevel(const char* word, RiloQualityLevels& level);
  static int ParseEkInitMessage(const char* text, MivoQueuePayload& payload);
  static int ParseEkConfigMessage(const char* text, MivoQueuePayload& payload);
  static int ParseEkManualStrCmdMessage(const char* text, int width, MivoQueuePayload& payload);
  static int ParseEkRoiCmdMessage(const char* text, const char* format, int width,
                                  MivoQueuePayload& payload);
  static int ParseCmdInfo(const char* text, const std::string& format, MivoQueuePayload& payload);
  static bool ParseMessage(const char* text, const char* format, int width, void* out);

  static int Reply(bool ok, int fd);
  static int Reply(const char* text, int fd);

  // For the service states, which run inside the routing of a message.
  MivoServiceState* State(StateIndex index) const;
  void SetCurrentState(StateIndex index) MIVO_REQUIRES(server_lock_);
  MivoQueueClient* KivClient(uint32_t display) const MIVO_REQUIRES(server_lock_);
  MivoQueueClient* EkClient(uint32_t display) const MIVO_REQUIRES(server_lock_);
  static MivoMutex& RoutingLock() MIVO_RETURN_CAPABILITY(server_lock_) { return server_lock_; }
  // Posts a client command with its own duplicate of the reply descriptor, which the
  // receiver closes after replying; closed here when the post fails. A null client
  // answers as a placeholder does.
  static int PostToClient(MivoQueueClient* client, const MivoQueuePayload& payload);
  // A reply descriptor of a command's own, or a negative errno.
  static int DuplicateReplyFd(int fd);

 private:
  // Tests build the wake pipe and a client slot by hand to break them.
  friend struct MivoServerTestPeer;

  using RouteFn = int (MivoServer::*)(const char* text, MivoQueuePayload& payload, int fd);
  struct ClientSet {
    std::unique_ptr<MivoQueueClient> ek;
    std::unique_ptr<MivoQueueClient> kiv;
    std::unique_ptr<MivoLtmClient> ltm;
  };

  MivoServer();
  ~MivoServer() override;
  MivoServer(const MivoServer&) = delete;
  MivoServer& operator=(const MivoServer&) = delete;

  // Registration (mivo_server.cpp).
  int ReadDisplayInfo(vdx::MivoPropIntf* intf, const std::string& panel_name, DisplayInfo& info);
  int AttachFactory(DisplayInfo& info) MIVO_REQUIRES(server_lock_);
  int AddDisplayClients(MivoDisplayType type) MIVO_REQUIRES(server_lock_);
  int AddAllClients() MIVO_REQUIRES(server_lock_);
  int InitServer() MIVO_REQUIRES(server_lock_);
  int TakeControlSocket() MIVO_REQUIRES(server_lock_);
  bool IsRegistered(MivoDisplayType type) const MIVO_REQUIRES(server_lock_);
  void CloseDescriptors();
  void StopClients() MIVO_REQUIRES(server_lock_);

  // Poll loop (mivo_server_poll.cpp).
  int HandleReadySlots(int ready, bool& incoming);
  int HandleSlot(const MivoEventLoop::Event& event);
  void ForgetClosedSlot(int slot);
  int AddNewMivoClient();
  int RemoveServerClient(int index);
  int HandleQueueEvent() MIVO_EXCLUDES(server_lock_);
  int HandleFatalEvent();
  int RouteToLtm(const MivoQueuePayload& payload) MIVO_REQUIRES(server_lock_);

  // Back-off when descriptors or memory run out (mivo_server_backoff.cpp).
  int ListenerTimeout();
  void PauseListener();
  int PollFailed(int err);
  int WaitForQueue();

  // One client message (mivo_server_client.cpp).
  int HandleMivoClientEvent(int index) MIVO_EXCLUDES(server_lock_);
  // The rest run with server_lock_ held.
  int HandleClientMessage(const char* text, int fd) MIVO_REQUIRES(server_lock_);
  int Gate(MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteKiv(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteEk(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteAls(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteSupport(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteDebug(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteRefresh(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteMivoCtrl(const char* text, MivoQueuePayload& payload, int fd)
      MIVO_REQUIRES(server_lock_);
  int RouteLtm(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int RouteQuery(const char* text, MivoQueuePayload& payload, int fd) MIVO_REQUIRES(server_lock_);
  int PostToEveryKivClient(const MivoQueuePayload& payload) MIVO_REQUIRES(server_lock_);
  int ReplyPanelName(uint32_t display, int fd) MIVO_REQUIRES(server_lock_);

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  // The poll lists and the descriptors below belong to the server thread. The first
  // display's Init fills them (InitServer) before the loop starts, which waits for that
  // Init to return; from then on only the loop touches them, without server_lock_, so
  // that a display's Init never waits for a ppoll.
  // server_fd_ and pipe_read_fd_ name what slot_fds_ owns in their slots.
  int server_fd_ = -1;
  MivoUniqueFd pipe_write_fd_ MIVO_GUARDED_BY(pipe_lock_);
  int pipe_read_fd_ = -1;
  uint32_t num_fds_ = 0;
  // The wait over the slots (an id per slot); it never closes what slot_fds_ owns.
  MivoEventLoop loop_;
  // The owner of the descriptor in each poll slot: listener, wake pipe, clients.
  MivoUniqueFd slot_fds_[kPollSlots];
  std::string socket_name_ = "ivo";
  // What Init registers and the routing of each message reads; states_ alone is made
  // in the constructor and never changed after.
  bool initialized_ MIVO_GUARDED_BY(server_lock_) = false;
  std::vector<std::unique_ptr<MivoServiceState>> states_;
  MivoServiceState* current_state_ MIVO_GUARDED_BY(server_lock_) = nullptr;
  std::shared_ptr<MivoFactoryIntf> factory_ MIVO_GUARDED_BY(server_lock_);
  std::vector<std::pair<DisplayInfo, std::shared_ptr<MivoNamedSubjectIntf>>> als_subjects_
      MIVO_GUARDED_BY(server_lock_);
  ClientSet clients_[kMivoDisplayMax] MIVO_GUARDED_BY(server_lock_);
  std::shared_ptr<MivoLtmSocketParser> ltm_parser_ MIVO_GUARDED_BY(server_lock_);
  std::vector<DisplayInfo> displays_ MIVO_GUARDED_BY(server_lock_);
  // While accept lacks descriptors the listener is left out of the poll until
  // listen_resume_; a failing ppoll waits poll_backoff_ms_ before the next one.
  bool listener_paused_ = false;
  int listen_backoff_ms_ = 0;
  std::chrono::steady_clock::time_point listen_resume_{};
  int poll_backoff_ms_ = 0;
  // Writers of the wake pipe against its closing in the destructor.
  MivoMutex pipe_lock_;

  // The singleton and its count (see GetInstance).
  static MivoServer* server_ MIVO_GUARDED_BY(server_lock_);
  static uint32_t server_ref_count_ MIVO_GUARDED_BY(server_lock_);
  // Set once a server has taken the control socket.
  static bool control_socket_taken_ MIVO_GUARDED_BY(server_lock_);
  // Guards the singleton and Init; the server thread also takes it around the routing
  // of each message, so a later display's Init never replaces a client in use.
  static MivoMutex server_lock_;
};
