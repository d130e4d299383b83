/*
 * Runs the feature from the user's control record instead of ambient light, and lets it fade out
 * before it is switched off. Commands pass through PreSetParam and PostSetParam, frames through
 * ProcessOps, and the two sides meet in received_mask_. The first user control starts the
 * algorithm if it is off. A later Off only asks for an update, and the frame that reports
 * convergence finishes it in OffCompleted. Once Suspend is involved, PostOff and PostSuspend
 * complete the Off without waiting for that frame.
 */
#include "ltm/feature/states/ltm_manual.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

LtmManual::LtmManual(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmManual";
  event_level_ = 2;
  AddMasks({0, 1, 16}, {1, 10, 13, 14, 15, 20, 23, 27}, {20, 38}, {0}, {});
}

int LtmManual::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload);
}

// The output of the base class decides what follows. Example: Off arrives while a user control is
// active; frames with converged false have their curves applied, and the first with converged true
// finds the kLtmOff bit and goes to OffCompleted. Without that bit a converged frame changes
// nothing.
int LtmManual::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (!on[feature_->RunningFeature()]) {
    MIVO_LOGV(log_level_, "Ignore cmd %d algo_running_ is false, state is %s", op,
              state_name_.c_str());
    // The control has faded out but the switch-off was refused: try it again, else
    // no later frame would.
    if (received_mask_.test(kLtmOff) && received_mask_.test(kLtmUserControl)) return OffCompleted();
    return -ESHUTDOWN;
  }
  ret = BaseProcessOps(op, in, out);
  if (ret != 0) return ret;
  LtmOutput* output = OutputOf(out);
  if (output == nullptr) return -EINVAL;
  if (!output->converged) return ApplyCurves(*output);
  if (!received_mask_.test(kLtmOff)) return 0;
  return OffCompleted();
}

// HwInit alone decides the outcome; failures of partial update and histogram are only logged. If
// HwInit fails, state and received bits stay as they are, which lets ProcessOps try again.
int LtmManual::OffCompleted() {
  int ret = feature_->PuControl(false);
  if (ret != 0) MIVO_LOGI(log_level_, "enabling partial update failed ret %d", ret);
  ret = feature_->HistogramControl(false);
  if (ret != 0) MIVO_LOGI(log_level_, "disabling histogram failed ret %d", ret);
  ret = feature_->HwInit(false);
  if (ret == 0) {
    feature_->EnterState(LtmStateId::kOff);
    MIVO_LOGV(log_level_, "state change from Manual to Off");
    OffReset();
    // The frame path has no clear_received to report through, so the bits are cleared here.
    // -ESHUTDOWN is the normal result of a finished switch-off, not a failure.
    received_mask_.reset();
    ret = -ESHUTDOWN;
  } else {
    MIVO_LOGI(log_level_, "failed to set HwInit ret %d", ret);
  }
  feature_->TriggerUpdate();
  return ret;
}

int LtmManual::PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                           bool* clear_received) {
  *clear_received = false;
  switch (id) {
    case kLtmUserControl:
      return PreHandleUserControl(payload, rollbacks, clear_received);
    case kLtmOff:
    case kLtmSuspend:
    case kLtmResume:
      // Until a user control has arrived, these commands are marked as skipped. PostSetParam still
      // acts on them and clears the bit.
      if (!received_mask_.test(kLtmUserControl)) skip_mask_.set(id);
      return 0;
    case kLtmQueueUva:
      return QueueBuffer(payload, "uva");
    case kLtmUserMode:
      return SetUserModeNow(payload);
    case kLtmLutLogLevel:
    case kLtmHistOff:
    case kLtmFrameRate:
      return 0;
    case kLtmManualOn:
      // While an Off is pending, kLtmManualOn goes through and PostSetParam drops the kLtmOff bit,
      // which calls off the switch-off. Otherwise it is a repeat.
      if (!received_mask_.test(kLtmOff)) {
        skip_mask_.set(kLtmManualOn);
        MIVO_LOGV(log_level_, "Already in manual mode");
      }
      return 0;
    default:
      // An unsupported command is dropped but answered with 0, so it does not count as an error.
      skip_mask_.set(id);
      MIVO_LOGI(log_level_, "Skip unsupported cmd %d", id);
      return 0;
  }
}

int LtmManual::PreHandleUserControl(const LtmPayload& payload, Rollbacks* rollbacks, bool*) {
  int ret = feature_->UserControlCheck(payload, kLtmUserControlMode);
  // A record reported as -EALREADY counts as success with nothing left to do.
  if (ret == -EALREADY) {
    skip_mask_.set(kLtmUserControl);
    return 0;
  }
  if (ret != 0) {
    MIVO_LOGE("LTM user control check failed ret %d", ret);
    return ret;
  }
  if (!received_mask_.test(kLtmUserControl)) {
    ret = FirstUserControl(rollbacks);
    if (ret != 0) return ret;
  } else if (received_mask_.test(kLtmOff)) {
    // During the fade-out a new user control is ignored; kLtmManualOn has to cancel the Off first.
    skip_mask_.set(kLtmUserControl);
    return 0;
  }
  // The record is updated last, so a failed start leaves it unchanged.
  return feature_->UpdateUserControlInfo(payload);
}

int LtmManual::FirstUserControl(Rollbacks* rollbacks) {
  int ret = feature_->HistogramControl(true);
  if (ret != 0) {
    MIVO_LOGE("failed to enable histogram ret %d", ret);
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::HistogramControl));
  std::array<bool, 2> on{};
  ret = AlgoOn(&on);
  if (ret != 0) return ret;
  // With the algorithm already on, the histogram was all that was needed. Otherwise the
  // configuration goes first and kLtmManualOn second, so the control has its settings when it
  // starts.
  if (on[feature_->RunningFeature()]) return 0;
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  ret = payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("payload create failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  ret = feature_->GetSwConfig(kLtmSwConfig, &payload);
  if (ret != 0) {
    MIVO_LOGE("GetSwConfig failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  ret = BaseSetParameter(kLtmSwConfig, payload);
  if (ret != 0) {
    MIVO_LOGE("LtmFeatureStateBase::SetParameter failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  received_mask_.set(kLtmSwConfig);
  ret = BaseSetEmpty(kLtmManualOn);
  if (ret != 0) {
    MIVO_LOGE("failed to set kLtmOn cmd ret %d", ret);
    return ret;
  }
  // The control is stopped at once as well: the Off below does not reach it while no
  // user control was received, and it would run on in Off.
  rollbacks->push_back([this]() MIVO_NO_THREAD_SAFETY_ANALYSIS {
    StopControlNow(feature_->RunningFeature());
    LtmPayload empty;
    return SetParameter(kLtmOff, empty);
  });
  return 0;
}

int LtmManual::PostSetParam(LtmSwParams id, const LtmPayload&, Rollbacks*, bool* clear_received) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  const bool algo_on = on[feature_->RunningFeature()];
  bool converged = false;
  switch (id) {
    case kLtmUserControl:
      if (skip_mask_.test(kLtmUserControl)) {
        skip_mask_.reset(kLtmUserControl);
        return 0;
      }
      ret = GetConverged(&converged);
      if (ret != 0) return ret;
      // Until the control has converged more frames are needed, so one is requested.
      if (!converged) feature_->TriggerUpdate();
      return 0;
    case kLtmOff:
      return PostOff(algo_on, clear_received);
    case kLtmSuspend:
      return PostSuspend(algo_on, clear_received);
    case kLtmResume:
      // With the Suspend bit gone, a later Off takes the fading path in PostOff again.
      if (received_mask_.test(kLtmSuspend)) {
        received_mask_.reset(kLtmSuspend);
        received_mask_.reset(kLtmResume);
      }
      skip_mask_.reset(kLtmResume);
      return 0;
    case kLtmManualOn:
      if (received_mask_.test(kLtmOff)) received_mask_.reset(kLtmOff);
      skip_mask_.reset(kLtmManualOn);
      return 0;
    case kLtmQueueUva:
    case kLtmUserMode:
    case kLtmLutLogLevel:
    case kLtmHistOff:
    case kLtmFrameRate:
      return 0;
    default:
      if (skip_mask_.test(id))
        skip_mask_.reset(id);
      else
        MIVO_LOGE("Unsupported cmd %d", id);
      return 0;
  }
}

void LtmManual::ToOff(bool* clear_received) {
  feature_->EnterState(LtmStateId::kOff);
  OffReset();
  *clear_received = true;
  MIVO_LOGV(log_level_, "state change from Manual to Off");
}

int LtmManual::PostOff(bool algo_on, bool* clear_received) {
  if (!received_mask_.test(kLtmSuspend)) {
    // With a user control active the Off is left to ProcessOps, which completes it on a converged
    // frame; the update asks for the next one. Without a user control there is nothing to fade,
    // and Off is entered at once.
    if (received_mask_.test(kLtmUserControl)) {
      feature_->TriggerUpdate();
      return 0;
    }
    skip_mask_.reset(kLtmOff);
    feature_->PuControl(false);
    feature_->HwInit(false);
    ToOff(clear_received);
    return 0;
  }
  // After a Suspend the Off does not wait for convergence. If the control refuses kLtmOff, the
  // state stays Manual and the hardware stays on.
  if (algo_on) {
    int ret = BaseSetEmpty(kLtmOff);
    if (ret != 0) {
      skip_mask_.reset(kLtmOff);
      return ret;
    }
  }
  feature_->PuControl(false);
  feature_->HistogramControl(false);
  feature_->HwInit(false);
  ToOff(clear_received);
  skip_mask_.reset(kLtmOff);
  return 0;
}

int LtmManual::PostSuspend(bool algo_on, bool* clear_received) {
  int ret = 0;
  // A Suspend that arrives during the fade-out completes the Off here. If no Off is pending or the
  // algorithm is already off, just the skip bit is cleared.
  if (algo_on && received_mask_.test(kLtmOff)) {
    ret = BaseSetEmpty(kLtmOff);
    if (ret == 0) {
      feature_->PuControl(false);
      feature_->HistogramControl(false);
      feature_->HwInit(false);
      ToOff(clear_received);
    }
  }
  skip_mask_.reset(kLtmSuspend);
  return ret;
}

}  // namespace ltmfeature
