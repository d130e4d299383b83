/*
 * Stands in for the feature, the event poll and the factory that the LTM client works with.
 * FakeFeature turns calls into text, appends them to a FeatureScript and answers from the results
 * set there. A test drives FakeEventPoll through PollScript: Inject queues an event and writes a
 * byte, which wakes ProcessNextEvent to pass the event to the client's Notify and store the
 * result. Both scripts are held by shared_ptr and guard their lists with a mutex, so test and
 * client can use them from different threads.
 */
#include "ltm/client/ltm_client_fakes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "ltm/client/mivo_ltm_client_maker.h"
#include "ltm_command_payload.h"

namespace {

MivoLtmEventRequest Req(uint32_t v) { return static_cast<MivoLtmEventRequest>(v); }

// A payload is told apart by its size; the id is needed only at 8 bytes, which several types
// share. A gain with enable 1 and value 12 gives "gain:1,12", where a plain little-endian read
// would give 51539607553. The sizes used as case labels must stay distinct, or the switch does not
// compile.
std::string Render(uint32_t id, const LtmPayload& p) {
  char text[160];
  if (p.data == nullptr) return "empty";
  switch (p.size) {
    case 1:
      return "bool:" + std::to_string(*static_cast<const bool*>(p.data));
    case 4:
      return "u32:" + std::to_string(*static_cast<const uint32_t*>(p.data));
    case 8:
      if (id == kLtmUnsharpGainLtm || id == kLtmUnsharpGainDre) {
        auto* g = static_cast<const LTM::LtmDataPayload<unsigned int>*>(p.data);
        snprintf(text, sizeof(text), "gain:%u,%u", g->enable, g->value);
        return text;
      }
      if (id == kLtmSatGain) {
        auto* g = static_cast<const LTM::LtmDataPayload<float>*>(p.data);
        snprintf(text, sizeof(text), "sat:%u,%g", g->enable, g->value);
        return text;
      }
      return "u64:" + std::to_string(*static_cast<const uint64_t*>(p.data));
    case sizeof(LTM::LtmRoiInfo): {
      auto* r = static_cast<const LTM::LtmRoiInfo*>(p.data);
      snprintf(text, sizeof(text), "roi:%u,%u,%u,%u", r->x, r->y, r->width, r->height);
      return text;
    }
    case sizeof(LtmUserCtrlInfo): {
      auto* c = static_cast<const LtmUserCtrlInfo*>(p.data);
      snprintf(text, sizeof(text), "ctrl:%u,%u,%u,%u,%u,%u,%u", c->mode, c->in, c->out, c->pos_x,
               c->pos_y, c->width, c->height);
      return text;
    }
    case sizeof(std::string):
      return "str:" + *static_cast<const std::string*>(p.data);
    default:
      return "size:" + std::to_string(p.size);
  }
}

// Samples single elements of the frame's arrays. Record passes a null out, so recorded texts end
// in novlut.
std::string RenderFrame(const LtmSwInput& in, const LtmOutput* out) {
  char text[200];
  snprintf(text, sizeof(text), "hist:%u,%u,%u,%u,%u,%u,%u;%u,%u,%u,%u,%u;%u%u%u;%s", in.width,
           in.height, in.enable, in.x, in.y, in.w, in.h, in.hist_loc[0], in.hist_glb[0],
           in.tile_sum[0], in.tile_cnt[0], in.tile_cnt_diff[31], in.tile_stats_from_hist,
           in.checksum_enable, in.checksum, out && out->vlut ? "vlut" : "novlut");
  return text;
}

}  // namespace

// The result stays in force until replaced. The kind is part of the key because parameters and
// operations come from separate enums whose values may coincide.
void FeatureScript::Result(char kind, uint32_t id, int ret) {
  std::lock_guard<std::mutex> lock(mutex);
  results[{kind, id}] = ret;
}

std::vector<FeatureCall> FeatureScript::Calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

void FeatureScript::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  calls.clear();
}

// Logs the call even when its scripted result is an error. The mutex is not recursive, so callers
// must not hold it.
int FakeFeature::Record(char kind, uint32_t id, const LtmPayload& payload) {
  std::lock_guard<std::mutex> lock(script_->mutex);
  std::string value;
  if (kind == 'O' && id == kLtmProcessHist) {
    value = RenderFrame(*static_cast<const LtmSwInput*>(payload.data), nullptr);
  } else if (kind == 'O' && id == kLtmProcessNitsToBl) {
    // A double is 8 bytes, which Render would print as an integer.
    char text[64];
    snprintf(text, sizeof(text), "f64:%g", *static_cast<const double*>(payload.data));
    value = text;
  } else {
    value = Render(id, payload);
  }
  script_->calls.push_back({kind, id, payload.size, value});
  auto it = script_->results.find({kind, id});
  return it == script_->results.end() ? 0 : it->second;
}

// A scripted failure returns before the poster starts and before initialized_ is set, so a later
// DeInit counts nothing.
int FakeFeature::Init() {
  if (script_->init_result != 0) return script_->init_result;
  if (script_->post_while_alive) {
    posting_ = true;
    poster_ = std::thread([this] {
      while (posting_.load()) {
        client_->Post(LTM::MakeLtmValueCommand(LTM::kLtmCmdAls, 50));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  initialized_ = true;
  return 0;
}

// May run twice, as the destructor calls it too: the exchanges let only the first call join the
// thread and add to deinit_calls. After the join, this feature posts nothing more to the client.
int FakeFeature::DeInit() {
  if (posting_.exchange(false)) poster_.join();
  if (!initialized_.exchange(false)) return 0;
  std::lock_guard<std::mutex> lock(script_->mutex);
  ++script_->deinit_calls;
  return 0;
}

int FakeFeature::SetParameter(LtmSwParams id, const LtmPayload& in) {
  if (script_->on_set) script_->on_set(id);
  return Record('S', id, in);
}

int FakeFeature::GetParameter(LtmSwParams id, LtmPayload* out) {
  // Answered ahead of Record, so level queries are not logged and a scripted result does not
  // affect them.
  if (id == kLtmEventLevel) {
    *out->As<uint32_t>() = script_->event_level.load();
    return 0;
  }
  if (id == kLtmEventType) {
    auto* levels = static_cast<LtmEventsLevel*>(out->data);
    levels->auto_list = {Req(1), Req(2), Req(3), Req(4), Req(0), Req(5)};
    levels->off_list = {Req(0)};
    if (!script_->empty_manual_list) levels->manual_list = {Req(1), Req(3), Req(4), Req(0), Req(5)};
  } else if (id == kLtmEventList) {
    *static_cast<std::vector<MivoLtmEventRequest>*>(out->data) = {Req(1), Req(2), Req(3),
                                                                  Req(4), Req(0), Req(5)};
  }
  // Logs what the client passed in, since text and backlight answers are written only afterwards.
  // Record has released the lock by then, so it can be taken again below.
  int ret = Record('G', id, *out);
  if (ret != 0) return ret;
  std::lock_guard<std::mutex> lock(script_->mutex);
  if (id == kLtmBackLight) *out->As<uint32_t>() = script_->backlight;
  if (out->size == sizeof(std::string) && id != kLtmEventList) {
    auto* text = static_cast<std::string*>(out->data);
    // Without a scripted text the input is echoed with the id: "abc" for id 7 becomes "abc=7".
    auto it = script_->texts.find(id);
    *text = it != script_->texts.end() ? it->second : *text + "=" + std::to_string(id);
  }
  return 0;
}

int FakeFeature::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  int ret = Record('O', op, in);
  if (ret != 0) return ret;
  // The two conversions are inverses: backlight 841 gives 420.5 nits, and 420.5 nits gives 841
  // back.
  if (op == kLtmProcessBlToNits) *out->As<double>() = *in.As<uint32_t>() / 2.0;
  if (op == kLtmProcessNitsToBl) *out->As<uint32_t>() = static_cast<uint32_t>(*in.As<double>() * 2);
  if (op == kLtmProcessHist) {
    auto* o = out->As<LtmOutput>();
    o->vlut[0] = 7;
    o->in_alpha_valid = 1;
    o->in_alpha = 256;
    o->backlight_scale_valid = 1;
    o->backlight_scale = 1000;
  }
  return 0;
}

// Needs a constructed FakeEventPoll, since wake_fd is -1 without one. The event is queued before
// the byte is written, so the woken poll finds it.
void PollScript::Inject(MivoEventRespPayload event) {
  std::lock_guard<std::mutex> lock(mutex);
  pending.push_back(event);
  const char byte = 1;
  if (write(wake_fd, &byte, 1) != 1) perror("inject");
}

FakeEventPoll::FakeEventPoll(std::shared_ptr<PollScript> script,
                             MivoNotifyInterface<MivoEventRespPayload>* n)
    : script_(std::move(script)), notify_(n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    inject_fd_ = fds[0];
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->wake_fd = fds[1];
  }
}

FakeEventPoll::~FakeEventPoll() {
  std::lock_guard<std::mutex> lock(script_->mutex);
  // Closed and reset under the lock, so Inject cannot write to a descriptor number that has since
  // been reused.
  close(inject_fd_);
  close(script_->wake_fd);
  script_->wake_fd = -1;
}

int FakeEventPoll::Init(int queue_fd, const std::vector<MivoLtmEventRequest>&) {
  if (script_->init_result != 0) return script_->init_result;
  queue_fd_ = queue_fd;
  std::lock_guard<std::mutex> lock(script_->mutex);
  script_->queue_fd = queue_fd;
  return 0;
}

int FakeEventPoll::EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) {
  std::lock_guard<std::mutex> lock(script_->mutex);
  // Drops immediate repeats: A, A, B, A is kept as A, B, A.
  if (script_->enabled.empty() || script_->enabled.back() != requests)
    script_->enabled.push_back(requests);
  return 0;
}

// Waits as the real poll does: no signal let in, the queue ends the wait.
int FakeEventPoll::ProcessNextEvent() {
  pollfd fds[2] = {{queue_fd_, POLLIN, 0}, {inject_fd_, POLLIN, 0}};
  int ready = poll(fds, 2, -1);
  // With an endless timeout poll does not return 0, so errno is set here; a signal gives -EINTR.
  if (ready < 1) return -errno;
  int ret = ready;
  if (fds[0].revents != 0) {
    ret = notify_->Notify({kEventRespQueue, nullptr});
    // Shutdown wins over an event injected at the same time, which is left pending.
    if (ret == -ESHUTDOWN) return ret;
  }
  if (fds[1].revents != 0) {
    char byte;
    if (read(inject_fd_, &byte, 1) != 1) return -EIO;
    MivoEventRespPayload event;
    {
      std::lock_guard<std::mutex> lock(script_->mutex);
      event = script_->pending.front();
      script_->pending.pop_front();
    }
    // Runs without the lock, because a handler that calls EnableNotificationsExtn takes the same
    // mutex.
    ret = notify_->Notify(event);
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->results.push_back(ret);
  }
  return ret;
}

std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> FakeLtmFactory::GetLtmClientInterface(
    MivoDisplayType display) {
  return MivoLtmClientMaker::Make({"MivoFactoryImp", "GetLtmClientInterface"},
                                  &MivoLog::common_debug_level, FindDisplay(display), display);
}

std::unique_ptr<LtmSwIntf> FakeLtmFactory::GetLtmFeatureInterface(
    MivoClientInterface<MivoLtmCommandRecord>* client, MivoDisplayType) {
  if (no_feature) return nullptr;
  return std::make_unique<FakeFeature>(feature, client);
}

std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> FakeLtmFactory::GetLtmEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType) {
  if (no_poll) return nullptr;
  return std::make_unique<FakeEventPoll>(poll, notify);
}

ReplyPipe::ReplyPipe() {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one read returns one reply even when several are
  // waiting.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0) {
    ours = fds[0];
    theirs = fds[1];
  }
}

ReplyPipe::~ReplyPipe() {
  close(ours);
  close(theirs);
}

// The caller owns the duplicate; closing it leaves theirs open for the next command.
int ReplyPipe::Dup() const { return fcntl(theirs, F_DUPFD_CLOEXEC, 0); }

// Timeout, error and end of stream all give an empty string; a reply beyond 512 bytes is cut.
std::string ReplyPipe::Read(int timeout_ms) const {
  pollfd p{ours, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return std::string();
  char buf[512];
  ssize_t n = read(ours, buf, sizeof(buf));
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Tells only whether the number is in use: a closed descriptor whose number was reused counts as
// open.
bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
