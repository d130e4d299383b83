// The fifteen calls of libdisp-kiv.so and the stand-in's test control. Every call is
// logged and may be given a forced status; sessions are known by their handles, so a
// handle the library did not hand out is refused rather than followed.

#include <array>
#include <cstring>
#include <set>

#include "kiv_standin.h"
#include "kiv_standin_blocks.h"
#include "kiv_standin_session.h"
#include "mivo_thread_annotations.h"

namespace {

using kivstandin::Session;

// Records beyond this many drop the oldest; the per-call counts keep going.
constexpr size_t kLogCapacity = 4096;
// kCount is not a call but the number of them, so a new call must be added before it to get its
// slot in counts and forced.
constexpr size_t kCalls = static_cast<size_t>(KivStandInCall::kCount);

// The pending forced status of one call kind. skip runs down to 0 first, then times; with times at
// 0 nothing is pending.
struct Forced {
  KivStatusType status = kKivStatusSuccess;
  uint32_t times = 0;
  uint32_t skip = 0;  // calls that still run before the forced ones
};

// The state behind every handle, guarded by one mutex. The set holds the sessions that
// KivCreateSession made and KivDeinit has not yet deleted; a handle counts as valid only while it
// is in there.
struct Library {
  MivoMutex mutex;
  std::set<Session*> sessions MIVO_GUARDED_BY(mutex);
  // A ring of the newest records, oldest at log_head: a call allocates nothing, so
  // the service's frames can be counted for allocations with the stand-in in them.
  std::array<KivStandInRecord, kLogCapacity> log MIVO_GUARDED_BY(mutex);
  // The next record goes to log_head + log_size, wrapped at kLogCapacity; log_head moves only once
  // the ring is full.
  size_t log_head MIVO_GUARDED_BY(mutex) = 0;
  size_t log_size MIVO_GUARDED_BY(mutex) = 0;
  size_t counts[kCalls] MIVO_GUARDED_BY(mutex) = {};
  Forced forced[kCalls] MIVO_GUARDED_BY(mutex);
};

// The object is never deleted, so a call made while static objects are destroyed at exit still
// finds it.
Library& Lib() {
  static Library* lib = new Library;  // lives as long as the process, as a loaded library
  return *lib;
}

// One library call under the library's lock: the forced status if one is pending,
// else body(session) for a known session (null body argument for calls without one).
template <typename Body>
KivStatusType Run(KivStandInCall call, void* handle, uint32_t arg, bool needs_session, Body body) {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  const size_t index = static_cast<size_t>(call);
  KivStatusType status;
  Forced& forced = lib.forced[index];
  // Decided before skip is lowered, so the call that brings skip to 0 still runs as usual. With
  // skip 1 and times 2, the first call runs, the second and third are forced and the fourth runs
  // again.
  const bool take = forced.times > 0 && forced.skip == 0;
  if (forced.times > 0 && forced.skip > 0) --forced.skip;
  if (take) {
    --forced.times;
    // A forced status comes before the session check and replaces the body: a forced KivDeinit
    // leaves the session alive, and a forced KivCreateSession leaves the caller's pointer
    // unwritten.
    status = forced.status;
  } else if (needs_session && lib.sessions.count(static_cast<Session*>(handle)) == 0) {
    // The handle was only compared with the known pointers, so a stale or made-up one is never
    // dereferenced.
    status = kKivStatusBadParameters;
  } else {
    // The body runs with the lock held, so calls are serialized across sessions and a session
    // cannot be deleted while another thread's call is using it.
    status = body(static_cast<Session*>(handle));
  }
  // Forced and refused calls are counted and logged as well.
  ++lib.counts[index];
  // With log_head 0 and log_size 4096 the index is 4096 % 4096 = 0, which overwrites the oldest
  // record; log_head then moves to 1, the oldest one left.
  lib.log[(lib.log_head + lib.log_size) % kLogCapacity] = {call, handle, arg, status};
  if (lib.log_size < kLogCapacity)
    ++lib.log_size;
  else
    lib.log_head = (lib.log_head + 1) % kLogCapacity;
  return status;
}

}  // namespace

extern "C" {

KivStatusType KivCreateSession(void** session) {
  // The bodies run inside Run, under the library's lock, which the analysis cannot see
  // through the call.
  return Run(KivStandInCall::kCreateSession, nullptr, 0, false,
             [session](Session*) MIVO_NO_THREAD_SAFETY_ANALYSIS {
               if (session == nullptr) return kKivStatusBadParameters;
               auto* created = new Session;
               // Registers the handle; without this, Run would refuse every later call on the
               // session.
               Lib().sessions.insert(created);
               *session = created;
               return kKivStatusSuccess;
             });
}

KivStatusType KivGetDefaultParams(KivConfigId id, void* block, uint32_t size) {
  return Run(KivStandInCall::kGetDefaultParams, nullptr, id.feature_id, false, [&](Session*) {
    // BlockSize gives 0 for an unknown feature, so that case needs its own test: a size of 0 would
    // otherwise match.
    const uint32_t expected = kivstandin::BlockSize(id.feature_id);
    if (block == nullptr || expected == 0 || size != expected) return kKivStatusBadParameters;
    return kivstandin::FillDefaults(id.feature_id, block);
  });
}

KivStatusType KivInit(KivConfigId id, void* block, uint32_t size, KivHardwareInfoType* hw,
                      void* session) {
  return Run(KivStandInCall::kInit, session, id.feature_id, true, [&](Session* s) {
    // Checked here because the next line dereferences hw; the block and its size are left to Init.
    if (hw == nullptr) return kKivStatusBadParameters;
    return s->Init(id, block, size, *hw);
  });
}

KivStatusType KivGetState(void* session, KivStateType* state, uint32_t feature_id) {
  return Run(KivStandInCall::kGetState, session, feature_id, true,
             [&](Session* s) { return s->GetState(feature_id, state); });
}

KivStatusType KivActivate(void* session, uint32_t feature_id) {
  return Run(KivStandInCall::kActivate, session, feature_id, true,
             [&](Session* s) { return s->Activate(feature_id); });
}

KivStatusType KivDisable(void* session, uint32_t feature_id) {
  return Run(KivStandInCall::kDisable, session, feature_id, true,
             [&](Session* s) { return s->Disable(feature_id); });
}

KivStatusType KivSetQualityLevel(void* session, RILOQualityLevelType level) {
  return Run(KivStandInCall::kSetQualityLevel, session, level, true,
             [&](Session* s) { return s->SetQuality(level); });
}

KivStatusType KivDynamicConfigValidate(void* session, void* cfg, uint32_t size,
                                       uint32_t feature_id) {
  return Run(KivStandInCall::kDynamicConfigValidate, session, feature_id, true,
             [&](Session* s) { return s->Validate(cfg, size, feature_id); });
}

KivStatusType KivDynamicConfigUpdate(void* session, void* cfg, uint32_t size, uint32_t feature_id) {
  return Run(KivStandInCall::kDynamicConfigUpdate, session, feature_id, true,
             [&](Session* s) { return s->Update(cfg, size, feature_id); });
}

KivStatusType KivSetOriginalBacklightLevel(void* session, uint32_t level) {
  return Run(KivStandInCall::kSetOriginalBacklightLevel, session, level, true,
             [&](Session* s) { return s->SetBacklight(level); });
}

KivStatusType KivSetAmbientLightLevel(void* session, uint32_t lux, uint32_t* out) {
  return Run(KivStandInCall::kSetAmbientLightLevel, session, lux, true,
             [&](Session* s) { return s->SetLux(lux, out); });
}

KivStatusType KivProcess(void* session, uint32_t* histogram, uint32_t* lut, uint32_t* scale) {
  return Run(KivStandInCall::kProcess, session, 0, true,
             [&](Session* s) { return s->Process(histogram, lut, scale); });
}

KivStatusType KivIsConverged(void* session, void* out) {
  return Run(KivStandInCall::kIsConverged, session, 0, true,
             [&](Session* s) { return s->IsConverged(out); });
}

KivStatusType KivSuspend(void* session, uint32_t* lut, uint32_t* scale) {
  return Run(KivStandInCall::kSuspend, session, 0, true,
             [&](Session* s) { return s->Suspend(lut, scale); });
}

KivStatusType KivDeinit(void* session) {
  return Run(KivStandInCall::kDeinit, session, 0, true,
             [](Session* s) MIVO_NO_THREAD_SAFETY_ANALYSIS {  // under the lock, as above
               // Erased before the delete, so the set never holds a dangling pointer. A second
               // KivDeinit on the handle then gets kKivStatusBadParameters, unless a new session
               // has been given the same address. Run still logs the handle afterwards, but only
               // as a value.
               Lib().sessions.erase(s);
               delete s;
               return kKivStatusSuccess;
             });
}

// ---- Test control ------------------------------------------------------------------

void KivStandInReset() {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  // The old records stay in the array, but nothing reads past log_size.
  lib.log_head = 0;
  lib.log_size = 0;
  for (auto& c : lib.counts) c = 0;
  for (auto& f : lib.forced) f = Forced{};
}

void KivStandInForceStatus(KivStandInCall call, KivStatusType status, uint32_t times) {
  KivStandInForceStatusAfter(call, 0, status, times);
}

void KivStandInForceStatusAfter(KivStandInCall call, uint32_t skip, KivStatusType status,
                                uint32_t times) {
  // Also keeps the index inside forced, which has kCalls entries.
  if (call >= KivStandInCall::kCount) return;
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  // Replaces whatever was pending for this call rather than queueing behind it; times 0 cancels
  // it.
  lib.forced[static_cast<size_t>(call)] = {status, times, skip};
}

bool KivStandInForceState(void* session, uint32_t feature_id, KivStateType state) {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  auto* s = static_cast<Session*>(session);
  // The lookup must come first: s is followed only if it is a live session.
  return lib.sessions.count(s) != 0 && s->ForceState(feature_id, state);
}

size_t KivStandInCallLog(KivStandInRecord* out, size_t max) {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  // A null out copies nothing, so a caller can ask for the size first. With log_head 5, out[0] is
  // log[5], the oldest record.
  for (size_t i = 0; i < max && i < lib.log_size && out != nullptr; ++i)
    out[i] = lib.log[(lib.log_head + i) % kLogCapacity];
  return lib.log_size;
}

size_t KivStandInCallCount(KivStandInCall call) {
  if (call >= KivStandInCall::kCount) return 0;
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  return lib.counts[static_cast<size_t>(call)];
}

size_t KivStandInLiveSessions() {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  return lib.sessions.size();
}

bool KivStandInScale(void* session, uint32_t* scale, uint32_t* target) {
  Library& lib = Lib();
  MivoLockGuard lock(lib.mutex);
  auto* s = static_cast<Session*>(session);
  if (lib.sessions.count(s) == 0) return false;
  // Either output may be null when the caller wants just the other.
  if (scale != nullptr) *scale = s->scale();
  if (target != nullptr) *target = s->target();
  return true;
}

// Takes no lock, since it compares addresses with a constant list and touches no Library state.
bool KivStandInIsDefaultTable(const void* table) { return kivstandin::IsDefaultTable(table); }

}  // extern "C"
