/*
 * Runs a KivContext over a real KivDrmDriver whose probe records calls and can refuse them, with
 * one end of a socket pair as the display's event descriptor. The factory and its probe are set up
 * before Start builds the context, and the context goes first at teardown because it uses both.
 * Tests write events to the other end and send commands through Ask, which waits for the reply.
 * Event finishes with such a command, so a test can look at the probe as soon as it returns. The
 * probe and the subjects lock around their state because test and context may call them from
 * different threads.
 */
#include "tests/kiv/context/kiv_context_fixture.h"

#include <cutils/properties.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kiv/core/kiv_core_maker.h"
#include "kiv/driver/kiv_drm_driver.h"
#include "kiv/driver/mivo_kiv_event_drm_imp.h"
#include "kiv_standin.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_platform/properties_test.h"
#include "tests/support/wait_until.h"

int RecordingSubject::Register(const std::string& name, MivoNotifyInterface<int>* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An armed refusal comes ahead of the standing register_result, and either one leaves the
  // observers as they were.
  if (register_.Take()) return register_.result;
  if (register_result != 0) return register_result;
  // Registering a name again replaces its observer without adding to the count.
  if (observers_.count(name) == 0) ++registrations_;
  observers_[name] = observer;
  return 0;
}

// A refused call keeps the observer registered. Removing a name that is not there succeeds as
// well.
int RecordingSubject::DeRegister(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (deregister_.Take()) return deregister_.result;
  observers_.erase(name);
  return 0;
}

// The caller holds mutex_. Every call is counted, refused or not, and skip runs down only while
// refusals are armed. With skip 2 and times 1, the first two calls pass, the third is refused and
// the fourth passes again.
bool RecordingSubject::Failing::Take() {
  ++calls;
  if (times <= 0) return false;
  if (skip > 0) {
    --skip;
    return false;
  }
  --times;
  return true;
}

// Replaces whatever was armed before; times 0 disarms. The count of calls carries on, so callers
// compare counts before and after.
void RecordingSubject::FailRegister(int result, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  register_.result = result;
  register_.times = times;
  register_.skip = skip;
}

void RecordingSubject::FailDeRegister(int result, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  deregister_.result = result;
  deregister_.times = times;
  deregister_.skip = skip;
}

size_t RecordingSubject::Calls(bool registers) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registers ? register_.calls : deregister_.calls;
}

// As the ambient-light subject: every observer on the caller's thread, under the lock.
int RecordingSubject::SetVal(const int& value) {
  // Holding the lock during Notify means that once DeRegister returns, no notification to that
  // observer is still running. An observer must not call back into this subject from Notify,
  // because the mutex is not recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : observers_)
    if (entry.second != nullptr) entry.second->Notify(value);
  return 0;
}

// Values passed to SetVal are not kept, so a direct read answers -1 with success.
int RecordingSubject::GetVal(int& value) {
  value = -1;
  return 0;
}

bool RecordingSubject::Has(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observers_.count(name) != 0;
}

size_t RecordingSubject::Registrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

int SyncedProbe::Open(MivoDisplayType display) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingProbe::Open(display);
}

int SyncedProbe::SetParams(MivoDriverProbeParamsType param, void* payload) {
  // One lock spans arming, the call and the clean-up, so a refusal meant for this call cannot hit
  // another thread's, and LastCall cannot be theirs either.
  std::lock_guard<std::mutex> lock(mutex_);
  Before(param);
  const int ret = RecordingProbe::SetParams(param, payload);
  After(param, ret);
  // Refused sets leave the entry alone, so accepted_ holds what the display was last really given.
  if (ret == 0 && LastCall() != nullptr) accepted_[param] = *LastCall();
  return ret;
}

int SyncedProbe::GetParams(MivoDriverProbeParamsType param, void* payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  Before(param);
  const int ret = RecordingProbe::GetParams(param, payload);
  After(param, ret);
  return ret;
}

// Sets the base probe up for a single call: it works while skip is above zero and fails with the
// armed result after that.
void SyncedProbe::Before(MivoDriverProbeParamsType param) {
  auto it = pending_.find(param);
  if (it == pending_.end()) return;
  if (it->second.skip > 0)
    RecordingProbe::Heal(param);
  else
    RecordingProbe::Fail(param, it->second.result);
}

// Undoes what Before set up and counts the call. Armed with times 1 and skip 1, the first call
// works and brings skip to 0; the second fails, brings times to 0 and removes the entry.
void SyncedProbe::After(MivoDriverProbeParamsType param, int) {
  auto it = pending_.find(param);
  if (it == pending_.end()) return;
  RecordingProbe::Heal(param);
  if (it->second.skip > 0) {
    --it->second.skip;
  } else if (--it->second.times <= 0) {
    pending_.erase(it);
  }
}

bool SyncedProbe::Accepted(MivoDriverProbeParamsType param, Call* call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accepted_.find(param);
  if (it == accepted_.end()) return false;
  *call = it->second;
  return true;
}

// Returns 0 when nothing was accepted or the payload is under four bytes, which looks the same as
// an accepted 0. Accepted takes the lock itself, so it must not be held here.
uint32_t SyncedProbe::AcceptedU32(MivoDriverProbeParamsType param) const {
  Call call{};
  uint32_t v = 0;
  if (Accepted(param, &call) && call.data.size() >= sizeof(v))
    memcpy(&v, call.data.data(), sizeof(v));
  return v;
}

// Arming again replaces the earlier entry for the parameter. To disarm, use Heal, not a count of
// zero.
void SyncedProbe::FailTimes(MivoDriverProbeParamsType param, int result, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[param] = {result, times, skip};
}

int SyncedProbe::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingProbe::Close();
}

void SyncedProbe::Fail(MivoDriverProbeParamsType param, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  RecordingProbe::Fail(param, result);
}

void SyncedProbe::Heal(MivoDriverProbeParamsType param) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this, the next call's Before would arm the failure again.
  pending_.erase(param);
  RecordingProbe::Heal(param);
}

std::vector<RecordingProbe::Call> SyncedProbe::CallsOf(MivoDriverProbeParamsType param) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingProbe::CallsOf(param);
}

size_t SyncedProbe::Count(MivoDriverProbeParamsType param) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingProbe::Count(param);
}

uint32_t SyncedProbe::LastU32(MivoDriverProbeParamsType param) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingProbe::LastU32(param);
}

void SyncedProbe::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forgets what was accepted, but refusals still pending stay armed.
  accepted_.clear();
  RecordingProbe::Clear();
}

void SyncedProbe::SetHistogram(const std::vector<uint32_t>& bins) {
  std::lock_guard<std::mutex> lock(mutex_);
  RecordingProbe::SetHistogram(bins);
}

int SyncedProbe::Closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return close_calls;
}

std::shared_ptr<KivTestFactory> KivTestFactory::Install() {
  auto factory = std::make_shared<KivTestFactory>();
  MivoTestFactory::Install(factory);
  return factory;
}

std::shared_ptr<MivoTestFactory::KivDriverIntf> KivTestFactory::GetKivDriverInterface(
    MivoDisplayType) {
  // Made on first use and then shared, so the event source and the feature work on the same driver
  // whatever display is asked for.
  if (!driver_) driver_ = std::make_shared<KivDrmDriver>(probe);
  return driver_;
}

std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> KivTestFactory::GetKivEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) {
  return std::make_unique<MivoKivEventDrmImp>(notify, GetKivDriverInterface(display));
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> KivTestFactory::GetKivFeatureInterface(
    MivoDisplayType display) {
  MivoLockGuard guard(lock_);  // as the factory's getter holds it
  return KivCoreMaker::Make({"MivoFactoryImp", "GetKivFeatureInterface"},
                            &MivoLog::common_debug_level, GetKivDriverInterface(display), false,
                            std::string());
}

void KivContextTest::SetUp() {
  MivoPropertiesReset();
  KivStandInReset();
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, events_), 0);
  factory_ = KivTestFactory::Install();
  // The poll reads events from this end; Event writes to the other.
  factory_->probe->drm_fd = events_[0];
  factory_->probe->max_brightness = 1023;
  factory_->probe->SetHistogram(std::vector<uint32_t>(256, 10));
}

void KivContextTest::TearDown() {
  // The context must be gone before the factory and the descriptors it works with, and before live
  // library sessions are counted below.
  context_.reset();
  factory_.reset();
  MivoFactoryIntf::DestroyFactory();
  for (int fd : events_)
    if (fd >= 0) close(fd);
  EXPECT_EQ(KivStandInLiveSessions(), 0u);
  MivoPropertiesReset();
}

void KivContextTest::Start(const std::vector<std::pair<const char*, const char*>>& props,
                           uint32_t panel_type_property) {
  // The properties are in place before the context exists, so both its constructor and InitContext
  // see them.
  for (const auto& p : props) property_set(p.first, p.second);
  property_set("ro.vendor.display.paneltype", std::to_string(panel_type_property).c_str());
  context_ = std::make_unique<KivContext>();
  MivoInitFeature init;
  init.display_type = kMivoDisplayPrimary;
  init.notify = &server_;
  ASSERT_EQ(context_->InitContext(init), 0);
}

std::string KivContextTest::Ask(uint32_t cmd, uint32_t value) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "<socketpair>";
  MivoQueuePayload payload = MivoMakePayload(cmd, value);
  payload.reply_fd = sv[0];  // the context's own descriptor from here on
  if (context_->Post(payload) != 0) {
    // The context did not take the descriptor, so both ends are closed here; after a successful
    // post only sv[1] is.
    close(sv[0]);
    close(sv[1]);
    return "<post failed>";
  }
  std::string reply;
  bool closed = false;
  pollfd p{sv[1], POLLIN, 0};
  // Reads until the context closes its end, since a reply may arrive in pieces. Each wait lasts up
  // to three seconds; running out of time gives "|open", while end of file or a read error gives
  // "|closed". A reply of "running" followed by a close becomes "running|closed".
  while (poll(&p, 1, 3000) == 1) {
    char buf[128];
    ssize_t n = read(sv[1], buf, sizeof(buf));
    if (n <= 0) {
      closed = true;
      break;
    }
    reply.append(buf, static_cast<size_t>(n));
  }
  close(sv[1]);
  return reply + (closed ? "|closed" : "|open");
}

// Once the poll has read the event, a command posted after it is handled after the
// event's work is done.
void KivContextTest::Event(uint32_t type, uint32_t data) {
  uint8_t bytes[kDrmEventDataOffset + sizeof(data)] = {};
  // The length in the header covers the whole event, header included, and the bytes between header
  // and data stay zero.
  const uint32_t header[2] = {type, static_cast<uint32_t>(sizeof(bytes))};
  memcpy(bytes, header, sizeof(header));
  memcpy(bytes + kDrmEventDataOffset, &data, sizeof(data));
  ASSERT_EQ(write(events_[1], bytes, sizeof(bytes)), static_cast<ssize_t>(sizeof(bytes)));
  // Starts non-zero so that a failing ioctl, which ends the wait, still trips the check below.
  int pending = 1;
  mivo_test::WaitUntil([&] { return ioctl(events_[0], FIONREAD, &pending) != 0 || pending == 0; });
  ASSERT_EQ(pending, 0) << "the poll did not read the event";
  Ask(kRiloGetScaleCmd);
}

void KivContextTest::Histogram(uint32_t fill) {
  factory_->probe->SetHistogram(std::vector<uint32_t>(256, fill));
  // Each event carries a new blob id, so successive histograms differ in id even when their bins
  // are equal.
  Event(kDrmEventHistogram, next_blob_++);
}

void KivContextTest::Frame(uint32_t mean_bin) {
  std::vector<uint32_t> bins(256, 0);
  // All the weight sits in one bin, which makes that bin the mean. The remainder keeps the index
  // in range: 255 is the last bin and 256 wraps to 0.
  bins[mean_bin % bins.size()] = 100;
  factory_->probe->SetHistogram(bins);
  Event(kDrmEventHistogram, next_blob_++);
}

// The probe records reads and writes of a parameter together; this keeps the writes, in the order
// they were recorded.
std::vector<RecordingProbe::Call> KivContextTest::Sets(MivoDriverProbeParamsType param) const {
  std::vector<RecordingProbe::Call> out;
  for (const auto& c : factory_->probe->CallsOf(param))
    if (c.set) out.push_back(c);
  return out;
}
