#pragma once

// Test control of our libdisp-kiv.so stand-in (platform/kiv). The real library is
// closed and not on this machine; the stand-in computes a made-up model of its own
// (kiv_standin_model.h). Only tests call these; the service never does.

#include <cstddef>
#include <cstdint>

#include "disp_kiv.h"

// The fifteen library calls, for the call log and for forced statuses.
enum class KivStandInCall : uint32_t {
  kCreateSession,
  kGetDefaultParams,
  kInit,
  kGetState,
  kActivate,
  kDisable,
  kSetQualityLevel,
  kDynamicConfigValidate,
  kDynamicConfigUpdate,
  kSetOriginalBacklightLevel,
  kSetAmbientLightLevel,
  kProcess,
  kIsConverged,
  kSuspend,
  kDeinit,
  kCount,
};

// One call as the stand-in saw it. arg is the call's feature id, level, lux or
// quality (0 where it has none); status what it answered.
struct KivStandInRecord {
  KivStandInCall call;
  void* session;
  uint32_t arg;
  KivStatusType status;
};

extern "C" {

// Forgets the call log and every forced status (sessions stay as they are).
KIV_LIB_EXPORT void KivStandInReset();
// The next `times` calls of `call` answer `status` without doing anything else.
KIV_LIB_EXPORT void KivStandInForceStatus(KivStandInCall call, KivStatusType status,
                                          uint32_t times);
// As KivStandInForceStatus, after `skip` calls of `call` that still run as usual.
KIV_LIB_EXPORT void KivStandInForceStatusAfter(KivStandInCall call, uint32_t skip,
                                               KivStatusType status, uint32_t times);
// Puts a feature of a live session into a state; false for an unknown session or id.
KIV_LIB_EXPORT bool KivStandInForceState(void* session, uint32_t feature_id, KivStateType state);
// Copies up to `max` records, oldest first, and returns how many the log holds.
KIV_LIB_EXPORT size_t KivStandInCallLog(KivStandInRecord* out, size_t max);
// Calls of one kind in the log.
KIV_LIB_EXPORT size_t KivStandInCallCount(KivStandInCall call);
// Sessions created and not yet ended.
KIV_LIB_EXPORT size_t KivStandInLiveSessions();
// The scale a session's model holds now and the target it moves to; false for an
// unknown session.
KIV_LIB_EXPORT bool KivStandInScale(void* session, uint32_t* scale, uint32_t* target);
// True when `table` is one of the library's own default tables (which a caller
// must never free).
KIV_LIB_EXPORT bool KivStandInIsDefaultTable(const void* table);

}  // extern "C"
