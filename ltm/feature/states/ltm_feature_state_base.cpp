/*
 * Gates and routes what a state of the LTM feature is asked to do, using bit masks indexed by
 * parameter or operation id. A set request passes PreSetParam, BaseSetParameter and PostSetParam
 * in that order, and the undo closures gathered on the way run when one of them fails. Gets and
 * operations have no hooks: they are checked against their masks, then answered here or passed to
 * a handler that LtmFeatureImp looks up by id. Masks, state name and event level belong to the
 * state object, while lux limits, the HDR flag and the software controls live in the shared
 * feature, so calls that reach it need its mutex held.
 */
#include "ltm/feature/states/ltm_feature_state_base.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "ltm/feature/ltm_feature_imp.h"

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

// Fills the masks with the ids common to the states; a derived state widens them with AddMasks. An
// id may sit in two masks: 25 is in both the set and the skip mask, so setting it returns 0 and
// does nothing until its skip bit is cleared, because BaseSetParameter tests the skip mask first.
LtmFeatureStateBase::LtmFeatureStateBase(LtmFeatureImp* feature) : feature_(feature) {
  for (uint32_t id : {7, 8, 11, 17, 18, 21, 24, 26, 28, 31, 37, 38, 42}) get_mask_.set(id);
  for (uint32_t id : {22, 25, 28, 34, 38, 39, 40, 42, 44, 45}) set_mask_.set(id);
  for (uint32_t id : {25, 27, 29}) skip_mask_.set(id);
}

// Bits are only added, so a derived state cannot take back an id the constructor accepted this
// way. An operation listed as both supported and ignored is ignored, since BaseProcessOps tests
// that mask first. An id beyond a mask's size makes bitset::set throw.
void LtmFeatureStateBase::AddMasks(std::initializer_list<uint32_t> get,
                                   std::initializer_list<uint32_t> set,
                                   std::initializer_list<uint32_t> skip,
                                   std::initializer_list<uint32_t> ops,
                                   std::initializer_list<uint32_t> ignored) {
  for (uint32_t id : get) get_mask_.set(id);
  for (uint32_t id : set) set_mask_.set(id);
  for (uint32_t id : skip) skip_mask_.set(id);
  for (uint32_t op : ops) supported_ops_.set(op);
  for (uint32_t op : ignored) ignored_ops_.set(op);
}

// The one check made before use: helpers further down, such as OffReset and StopForHistOff, use
// feature_ without testing it again.
int LtmFeatureStateBase::Init() { return feature_ == nullptr ? -EINVAL : 0; }

int LtmFeatureStateBase::DeInit() { return 0; }

int LtmFeatureStateBase::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload);
}

// The default hook accepts the id, registers no undo step and asks for the received ids to be
// kept. An override that returns nonzero stops the set before the base setter runs.
int LtmFeatureStateBase::PreSetParam(LtmSwParams, const LtmPayload&, Rollbacks*,
                                     bool* clear_received) {
  *clear_received = false;
  return 0;
}

int LtmFeatureStateBase::PostSetParam(LtmSwParams, const LtmPayload&, Rollbacks*, bool*) {
  return 0;
}

// Closures run in the order they were registered, not in reverse, so a hook must push them in the
// order they should be undone. Their results are dropped so that one failing step does not stop
// the rest. The list is not emptied, and a second call would run the steps again.
int LtmFeatureStateBase::RollBackParams(Rollbacks* rollbacks) {
  for (auto& undo : *rollbacks) undo();
  return 0;
}

// An id past the last parameter is refused before any hook could index a mask
// with it.
int LtmFeatureStateBase::RunSetProtocol(LtmSwParams id, const LtmPayload& payload,
                                        ProtocolLines lines) {
  if (feature_ == nullptr) return -EINVAL;
  const bool quiet = lines == ProtocolLines::kNone;
  if (id > kLastParam) {
    if (!quiet) MIVO_LOGE("invalid params obj %p cmd %d", static_cast<void*>(feature_), id);
    return -EINVAL;
  }
  // The undo list lives for one call: after a successful set its closures are destroyed without
  // having run, which makes the hooks' changes permanent.
  Rollbacks rollbacks;
  bool clear_received = false;
  int ret = PreSetParam(id, payload, &rollbacks, &clear_received);
  if (ret != 0) {
    if (!quiet)
      MIVO_LOGE("PreSetParam failed cmd %d ret %d state %s", id, ret, state_name_.c_str());
    // A failure here or in the base step returns before the received ids are cleared, even if the
    // hook asked for that: the transition never took place, so what was received earlier still
    // counts.
    RollBackParams(&rollbacks);
    return ret;
  }
  ret = BaseSetParameter(id, payload);
  // This comes after the base setter, so a kLtmResume being set right now is still skipped, while
  // the next one is handled. It also comes before the result is checked, so the skip ends even
  // when the base step failed.
  if (quiet) skip_mask_.reset(kLtmResume);
  if (ret != 0) {
    if (lines == ProtocolLines::kOff)
      MIVO_LOGE("LtmFeatureStateBase failed cmd %d ret %d state %s", id, ret, state_name_.c_str());
    else if (!quiet)
      MIVO_LOGE("Base::SetParameter failed cmd %d ret %d state %s", id, ret, state_name_.c_str());
    RollBackParams(&rollbacks);
    return ret;
  }
  // Recorded before the Post hook so that the hook finds the current id among the received ones. A
  // skipped id is recorded too, because the base setter reports 0 for it. If Post fails, the bit
  // stays unless clear_received was set.
  received_mask_.set(id);
  ret = PostSetParam(id, payload, &rollbacks, &clear_received);
  if (ret != 0) {
    if (!quiet)
      MIVO_LOGE("PostSetParam failed cmd %d ret %d state %s", id, ret, state_name_.c_str());
    RollBackParams(&rollbacks);
  }
  // Every state, Off included, forgets what it received when a hook asked for it,
  // also after a failed Post: a half-done transition must not be replayed later.
  if (clear_received) received_mask_.reset();
  return ret;
}

// Calls no hooks and does not touch received_mask_, so hooks can use it for a further set without
// starting the protocol again.
int LtmFeatureStateBase::BaseSetParameter(LtmSwParams id, const LtmPayload& payload) {
  if (feature_ == nullptr || id > kLastParam) {
    MIVO_LOGE("invalid params obj %p cmd %d", static_cast<void*>(feature_), id);
    return -EINVAL;
  }
  // Tested before the set mask, so a skipped id counts as success even in a state that does not
  // list it as settable.
  if (skip_mask_.test(id)) return 0;
  if (!set_mask_.test(id)) {
    MIVO_LOGE("cmd not supported %d in state %s", id, state_name_.c_str());
    return -EOPNOTSUPP;
  }
  bool done = false;
  int ret = HandleOwnSet(id, payload, &done);
  // When done is false the value of ret is dropped, and the lookup below decides the result.
  if (done) return ret;
  LtmFeatureImp::SetFn handler = LtmFeatureImp::FindSetter(id);
  if (handler == nullptr) {
    MIVO_LOGE("cmd handler not found %d state %s", id, state_name_.c_str());
    return -EINVAL;
  }
  return (feature_->*handler)(id, payload);
}

// Stops at the first control that refuses, so controls earlier in the order keep the new value.
// Controls that do not exist are passed over, and with none present the result is 0.
int LtmFeatureStateBase::SetOnControls(LtmSwParams id, const LtmPayload& payload) {
  int ret = 0;
  for (uint32_t type = 0; type < kLtmFeatureCount; ++type) {
    LtmSwIntf* control = feature_->sw_control_[type].get();
    if (control == nullptr) continue;
    ret = control->SetParameter(id, payload);
    if (ret != 0) {
      MIVO_LOGE("Failed to SetParameter %d to %s", id, LtmFeatureImp::GetFeatureName(type));
      return ret;
    }
  }
  return ret;
}

// The parameters the feature handles itself; *done tells whether the id still goes
// on to the running control.
int LtmFeatureStateBase::HandleOwnSet(LtmSwParams id, const LtmPayload& payload, bool* done) {
  *done = true;
  int ret = 0;
  switch (id) {
    case kLtmLutLogLevel:
      return SetOnControls(id, payload);
    case kGammaTransfer: {
      auto* gamma = payload.As<uint32_t>();
      if (gamma == nullptr) {
        MIVO_LOGE("Get payload failed ret %d state %s", -EINVAL, state_name_.c_str());
        return -EINVAL;
      }
      // The feature keeps its own copy, and the id then still goes on to the handler, because done
      // is turned back to false.
      feature_->gamma_transfer_ = static_cast<LtmGammaTransfer>(*gamma);
      *done = false;
      return 0;
    }
    case kLtmFrameRate:
      ret = feature_->SetFrameRate(payload);
      if (ret != 0) MIVO_LOGE("Failed to set cmd %d ret %d state %s", id, ret, state_name_.c_str());
      return ret;
    case kLtmSetHdrPresent: {
      auto* hdr = payload.As<bool>();
      if (hdr == nullptr) {
        MIVO_LOGE("Get payload failed ret %d state %s", -EINVAL, state_name_.c_str());
        return -EINVAL;
      }
      feature_->hdr_present_ = *hdr;
      MIVO_LOGV(log_level_, "Update hdr_present %d", feature_->hdr_present_);
      return 0;
    }
    case kLtmSkipSaturation:
      ret = feature_->SkipSaturationControl(payload);
      if (ret != 0) {
        MIVO_LOGE("Failed to ctrl skip saturation ret %d state %s", ret, state_name_.c_str());
        return ret;
      }
      // The refresh is requested only after the switch was accepted; a refused payload leaves
      // through the return above.
      feature_->TriggerUpdate();
      return 0;
    case kLtmUserFrameRate:
      ret = feature_->SetUserFrameRate(payload);
      // A failure is only logged: with done false the caller ignores this result and passes the id
      // on to the handler.
      if (ret != 0) MIVO_LOGE("Failed to set cmd %d ret %d state %s", id, ret, state_name_.c_str());
      *done = false;
      return 0;
    case kLtmUnsharpGainLtm:
      ret = feature_->SetUnsharpGainLtm(payload);
      if (ret != 0) MIVO_LOGE("set LTM unsharp gain failed ret %d", ret);
      return ret;
    case kLtmUnsharpGainDre:
      ret = feature_->SetUnsharpGainDre(payload);
      if (ret != 0) MIVO_LOGE("set DRE unsharp gain failed ret %d", ret);
      return ret;
    case kLtmSatGain:
      ret = feature_->SetSatGain(payload);
      if (ret != 0) MIVO_LOGE("set sat gain failed ret %d", ret);
      return ret;
    default:
      *done = false;
      return 0;
  }
}

int LtmFeatureStateBase::GetParameter(LtmSwParams id, LtmPayload* payload) {
  return BaseGetParameter(id, payload);
}

// Answers from the state or the feature where it can, and otherwise uses the getter table. The id
// is range-checked before the mask is tested, because bitset::test throws on a position past its
// size.
int LtmFeatureStateBase::BaseGetParameter(LtmSwParams id, LtmPayload* payload) {
  if (feature_ == nullptr || id > kLastParam || payload == nullptr) {
    MIVO_LOGE("invalid params obj %p cmd %d payload %p state %s", static_cast<void*>(feature_), id,
              static_cast<void*>(payload), state_name_.c_str());
    return -EINVAL;
  }
  if (!get_mask_.test(id)) {
    MIVO_LOGE("cmd not supported %d in state %s", id, state_name_.c_str());
    return -EOPNOTSUPP;
  }
  switch (id) {
    case kLtmBackLight: {
      auto* level = payload->As<uint32_t>();
      if (level == nullptr) {
        MIVO_LOGE("Get payload failed ret %d state %s", -EINVAL, state_name_.c_str());
        return -EINVAL;
      }
      int ret = feature_->GetBackLight(level);
      if (ret != 0) MIVO_LOGE("failed to get backlight ret %d", ret);
      return ret;
    }
    case kLtmEventLevel: {
      auto* level = payload->As<uint32_t>();
      if (level == nullptr) return -EINVAL;
      *level = event_level_;
      return 0;
    }
    case kLtmRuntimeResult: {
      // The string is both question and answer: it arrives holding a key such as "algo_state" and
      // leaves holding the value. A key not known here falls through to the getter table with the
      // payload unchanged.
      auto* text = payload->As<std::string>();
      if (text == nullptr) {
        MIVO_LOGE("Invalid payload %p, sz %u, val %p", static_cast<void*>(payload),
                  static_cast<uint32_t>(payload->size), payload->data);
        return -EINVAL;
      }
      bool done = false;
      int ret = AnswerRuntimeResult(*payload, text, &done);
      if (done) return ret;
      break;
    }
    case kLtmStatus:
    case kLtmVersion:
    case kLtmGetLuxStartPoint:
    case kLtmUserMode:
    case kLtmSupportedFeatures: {
      auto* text = payload->As<std::string>();
      if (text == nullptr) {
        if (id == kLtmUserMode || id == kLtmSupportedFeatures)
          MIVO_LOGE("GetPayload failed ret %d state %s", -EINVAL, state_name_.c_str());
        else
          MIVO_LOGE("Get payload failed ret %d state %s", -EINVAL, state_name_.c_str());
        return -EINVAL;
      }
      if (id == kLtmStatus) {
        // The result of the running control is not checked. Whatever the control leaves in the
        // text is replaced by the state's name once AnswerStatus succeeds.
        feature_->Running()->GetParameter(kLtmStatus, payload);
        return AnswerStatus(text);
      }
      return AnswerText(id, text);
    }
    default:
      break;
  }
  LtmFeatureImp::GetFn handler = LtmFeatureImp::FindGetter(id);
  if (handler == nullptr) {
    MIVO_LOGE("Get impl not found cmd %d state %s", id, state_name_.c_str());
    return -EINVAL;
  }
  return (feature_->*handler)(id, payload);
}

int LtmFeatureStateBase::AnswerStatus(std::string* text) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  const uint32_t running = feature_->running_feature_;
  MIVO_LOGI(log_level_, "feature state is %s algo %s running %d events registered %d",
            state_name_.c_str(), LtmFeatureImp::GetFeatureName(running), on[running] ? 1 : 0,
            event_level_);
  *text = state_name_;
  return 0;
}

// Only the four text ids that BaseGetParameter groups together get here, so the last branch stands
// for kLtmSupportedFeatures. A version other than 1 gives the text "Invalid" but still returns 0,
// so callers must look at the text and not just the result.
int LtmFeatureStateBase::AnswerText(LtmSwParams id, std::string* text) {
  int ret = 0;
  if (id == kLtmVersion) {
    LTMDRIVER::MivoLtmVersion version = 0;
    ret = feature_->GetVersion(&version);
    if (ret != 0) {
      MIVO_LOGE("failed to get LTM version ret %d", ret);
      return ret;
    }
    *text = version == 1 ? "1" : "Invalid";
  } else if (id == kLtmGetLuxStartPoint) {
    *text = std::to_string(feature_->als_low_limit_);
  } else if (id == kLtmUserMode) {
    ret = feature_->GetUserMode(text);
    if (ret != 0) MIVO_LOGE("GetUserMode failed ret %d state %s", ret, state_name_.c_str());
  } else {
    ret = feature_->GetSupportedFeatures(text);
    if (ret != 0)
      MIVO_LOGE("Get supported features failed ret %d state %s", ret, state_name_.c_str());
  }
  return ret;
}

// Index 0 is the visibility control and index 1 the DRE control: {false, true} gives "dre_on" and
// {false, false} gives "off". With both on, the text still holds the question and -EINVAL is
// returned.
int LtmFeatureStateBase::AnswerAlgoState(std::string* text) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (on[0] && on[1]) {
    MIVO_LOGE("Visibility and DRE should not be enabled together");
    return -EINVAL;
  }
  *text = on[1] ? "dre_on" : on[0] ? "visibility_on" : "off";
  return 0;
}

// Keys are matched as substrings and the first match wins, so a text with both "algo_state" and
// "hdr_present" gets the algorithm state. When nothing matches, the 0 returned means nothing; the
// caller goes by done.
int LtmFeatureStateBase::AnswerRuntimeResult(const LtmPayload&, std::string* text, bool* done) {
  *done = true;
  if (text->find("algo_state") != std::string::npos) return AnswerAlgoState(text);
  if (text->find("hdr_present") != std::string::npos) {
    *text = feature_->hdr_present_ ? "true" : "false";
    return 0;
  }
  if (text->find("skip_saturation") != std::string::npos) {
    *text = feature_->skip_saturation_ ? "true" : "false";
    return 0;
  }
  if (text->find("UnsharpGain") != std::string::npos) return feature_->GetUnsharpGainValue(text);
  *done = false;
  return 0;
}

int LtmFeatureStateBase::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  return BaseProcessOps(op, in, out);
}

int LtmFeatureStateBase::BaseProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  if (feature_ == nullptr || op > kLtmProcessNitsToBl || out == nullptr) {
    MIVO_LOGE("invalid params obj %p cmd %d output %p state %s", static_cast<void*>(feature_), op,
              static_cast<void*>(out), state_name_.c_str());
    return -EINVAL;
  }
  // Ignored operations leave the output record untouched. A histogram gets -ESHUTDOWN so that its
  // caller can tell a dropped one from a processed one, while the other operations report success.
  if (ignored_ops_.test(op)) {
    MIVO_LOGV(log_level_, "cmd %d ignored in state %s", op, state_name_.c_str());
    return op == kLtmProcessHist ? -ESHUTDOWN : 0;
  }
  if (!supported_ops_.test(op)) {
    MIVO_LOGE("cmd %d not supported in state %s", op, state_name_.c_str());
    return -EOPNOTSUPP;
  }
  LtmFeatureImp::OpFn handler = LtmFeatureImp::FindStateOp(op);
  if (handler == nullptr) {
    MIVO_LOGE("ProcessOps cmd is not supported %d state %s", op, state_name_.c_str());
    return -EINVAL;
  }
  return (feature_->*handler)(in, out);
}

int LtmFeatureStateBase::GetAlgorithmIsOn(std::array<bool, 2>* on) {
  int ret = feature_->GetAlgorithmIsOn(on);
  if (ret != 0) MIVO_LOGE("GetAlgorithmIsOn failed ret %d state %s", ret, state_name_.c_str());
  return ret;
}

int LtmFeatureStateBase::AlgoOn(std::array<bool, 2>* on) {
  int ret = GetAlgorithmIsOn(on);
  if (ret != 0) MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
  return ret;
}

// Without new curves this is a success that requests no refresh. After a failed write there is no
// refresh either, and the driver's error goes to the caller.
int LtmFeatureStateBase::ApplyCurves(const LtmOutput& output) {
  if (!output.needs_apply) return 0;
  int ret = feature_->VlutControl(true, output.vlut);
  if (ret == 0) feature_->TriggerUpdate();
  return ret;
}

// Asked after most sets: the answer lives on the stack. A running control that is
// off converges to nothing, and a control that is off refuses the question.
int LtmFeatureStateBase::GetConverged(bool* converged) {
  if (converged == nullptr) {
    MIVO_LOGE("invalid payload state %s", state_name_.c_str());
    return -EINVAL;
  }
  // RunningOn is also false when the algorithm state cannot be read, so that case is reported as
  // converged as well.
  if (!RunningOn()) {
    *converged = true;
    return 0;
  }
  bool value = false;
  LtmPayload payload;
  BorrowPayload(payload, value);
  // Goes through the state's own get mask: a state that does not list kLtmConverged gets
  // -EOPNOTSUPP here while its control is on. On failure the caller's flag keeps its old value.
  int ret = BaseGetParameter(kLtmConverged, &payload);
  if (ret != 0) {
    MIVO_LOGE("Get kLtmConverged failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  *converged = value;
  return 0;
}

// Returns an int so that the closures below can pass its result on in the form Rollbacks expects.
// The range check keeps bitset::set from throwing.
int LtmFeatureStateBase::SetBitMask(ParamMask* mask, uint32_t id) {
  if (mask == nullptr || id > kLastParam) {
    MIVO_LOGE("invalid mask ptr %p paramid %d state %s", static_cast<void*>(mask), id,
              state_name_.c_str());
    return -EINVAL;
  }
  mask->set(id);
  return 0;
}

int LtmFeatureStateBase::ClearBitMask(ParamMask* mask, uint32_t id) {
  if (mask == nullptr || id > kLastParam) {
    MIVO_LOGE("invalid mask ptr %p paramid %d state %s", static_cast<void*>(mask), id,
              state_name_.c_str());
    return -EINVAL;
  }
  mask->reset(id);
  return 0;
}

// Nothing changes until the closure runs. A hook that clears a skip bit can register this one to
// set it again if a later step fails. It captures this, so it must not outlive the state.
std::function<int()> LtmFeatureStateBase::SetSkipLater(uint32_t id) {
  return [this, id] { return SetBitMask(&skip_mask_, id); };
}

std::function<int()> LtmFeatureStateBase::ClearSkipLater(uint32_t id) {
  return [this, id] { return ClearBitMask(&skip_mask_, id); };
}

std::function<int()> LtmFeatureStateBase::SwitchOffLater(int (LtmFeatureImp::*step)(bool)) {
  return [this, step]() MIVO_NO_THREAD_SAFETY_ANALYSIS { return (feature_->*step)(false); };
}

// Skips the hooks and leaves received_mask_ alone, but the skip and set masks still apply: a
// skipped id returns 0 without reaching a handler.
int LtmFeatureStateBase::BaseSetEmpty(LtmSwParams id) {
  LtmPayload empty;
  return BaseSetParameter(id, empty);
}

LtmOutput* LtmFeatureStateBase::OutputOf(LtmPayload* out) {
  return out == nullptr ? nullptr : out->As<LtmOutput>();
}

int LtmFeatureStateBase::QueueBuffer(const LtmPayload& payload, const char* what) {
  auto* uva = payload.As<uint64_t>();
  if (uva == nullptr) {
    MIVO_LOGE("failed to get %s ret %d", what, -EINVAL);
    return -EINVAL;
  }
  // The driver call gets the address of a local copy, so anything written through it does not
  // reach the caller's payload.
  unsigned long address = *uva;
  feature_->ReturnBufferUva(&address);
  return 0;
}

int LtmFeatureStateBase::SetUserModeNow(const LtmPayload& payload) {
  int ret = feature_->SetUserMode(payload);
  if (ret != 0) MIVO_LOGE("Failed to set user mode");
  return ret;
}

// Talks to the control directly, past this state's masks and hooks, so the type must name a
// control that exists. Suspend is sent only once the off was accepted; if suspend then fails, the
// control has already taken the off.
int LtmFeatureStateBase::StopControlNow(LtmFeatureType type) {
  const char* name = LtmFeatureImp::GetFeatureName(type);
  LtmSwIntf* control = feature_->sw_control_[type].get();
  LtmPayload off;
  int ret = control->SetParameter(kLtmOff, off);
  if (ret != 0) {
    MIVO_LOGE("Failed to set kLtmOff to %s, ret %d", name, ret);
    return ret;
  }
  LtmPayload suspend;
  ret = control->SetParameter(kLtmSuspend, suspend);
  if (ret != 0) MIVO_LOGE("Failed to set kLtmSuspend to %s, ret %d", name, ret);
  return ret;
}

bool LtmFeatureStateBase::RunningOn() {
  std::array<bool, 2> on{};
  return AlgoOn(&on) == 0 && on[feature_->running_feature_];
}

// Clearing needs_apply makes ApplyCurves return without writing. Only the flags are set: the
// values they guard, such as the curves, keep their old content and must not be read.
void LtmFeatureStateBase::MarkNothingValid(LtmOutput* output) {
  output->converged = 1;
  output->in_alpha_valid = 0;
  output->out_alpha_valid = 0;
  output->backlight_scale_valid = 0;
  output->needs_apply = 0;
}

// The first two results are dropped so that a failure there cannot keep the histograms from being
// switched off. The refresh is requested even if that last step fails.
int LtmFeatureStateBase::StopForHistOff() {
  feature_->AlsControl(false);
  feature_->HwInit(false);
  int ret = feature_->HistogramControl(false);
  feature_->TriggerUpdate();
  MIVO_LOGV(log_level_, "Wait for histogram off");
  return ret;
}

// The cached values are cleared first and the release comes last, so the feature's fields are
// reset even when ReleaseHeld returns an error.
int LtmFeatureStateBase::OffReset() {
  feature_->als_low_limit_ = 0;
  feature_->dre_als_end_point_ = 0;
  feature_->last_lux_ = 0;
  feature_->pending_user_mode_.clear();
  feature_->ResetUserControlInfo();
  return feature_->ReleaseHeld();
}

}  // namespace ltmfeature
