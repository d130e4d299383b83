/*
 * Holds the feature while suspended and leaves for InputPending on kLtmResume or for Off on
 * kLtmOff. PreSetParam keeps both commands from a running control whose algorithm is off by
 * setting a skip bit, and PostSetParam clears that bit as it changes state. Resume takes the
 * sensor and the hardware with an undo for each, so it can fail halfway; switching off pushes no
 * undo and goes through once the flags are read.
 */
#include "ltm/feature/states/ltm_suspend.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

LtmSuspend::LtmSuspend(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmSuspend";
  event_level_ = 1;
  AddMasks({0, 1}, {1, 7, 8, 10, 12, 13, 14, 15, 20, 27}, {7, 8, 10, 12, 14, 20, 44, 45, 46}, {},
           {});
}

int LtmSuspend::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload, ProtocolLines::kNone);
}

// kLtmOff and kLtmResume reach the running control only while its algorithm is on.
int LtmSuspend::PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                            bool*) {
  if (id == kLtmUserMode) return SetUserModeNow(payload);
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (on[feature_->RunningFeature()] || (id != kLtmOff && id != kLtmResume)) return 0;
  skip_mask_.set(id);
  // Covers a failure between the two hooks or inside PostSetParam, where the bit would otherwise
  // stay set and hold back a later command.
  rollbacks->push_back(ClearSkipLater(id));
  return 0;
}

int LtmSuspend::PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                             bool* clear_received) {
  if (id == kLtmQueueUva) return QueueBuffer(payload, "uva");
  if (id == kLtmResume) {
    int ret = feature_->AlsControl(true);
    if (ret != 0) return ret;
    rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::AlsControl));
    ret = feature_->HwInit(true);
    if (ret != 0) return ret;
    rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::HwInit));
    // Cleared only after sensor and hardware are both on; on the error returns above, the rollback
    // pushed by PreSetParam does it.
    skip_mask_.reset(kLtmResume);
    feature_->EnterState(LtmStateId::kInputPending);
    *clear_received = true;
    MIVO_LOGV(log_level_, "state change from Suspend to InputPending");
    return 0;
  }
  if (id != kLtmOff) return 0;
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  // The same test as in PreSetParam, so this clears the bit that was set there for an algorithm
  // that is off.
  if (!on[feature_->RunningFeature()]) skip_mask_.reset(kLtmOff);
  // Whatever the suspend came from, Off gives partial update back and leaves the
  // hardware and histograms off; failures are only logged.
  feature_->PuControl(false);
  feature_->HistogramControl(false);
  feature_->HwInit(false);
  OffReset();
  feature_->EnterState(LtmStateId::kOff);
  *clear_received = true;
  MIVO_LOGV(log_level_, "state change from Suspend to Off");
  return 0;
}

}  // namespace ltmfeature
