// Once per frame: alpha and the backlight scale step toward their targets, the
// generator makes the tone curves, and the frame output receives all three.

#include <algorithm>
#include <cerrno>

#include "debug_handler.h"
#include "ltm_sw_interface_imp.h"

// Runs the per-frame half of the control. ProcessLutGen moves the backlight scale first, because
// the strength it yields enters the alpha target, then moves alpha, calls the generator and writes
// the results to the output. Both movements take their step from StepSize, which keeps a separate
// accumulator for each. A frame counts as converged only when alpha, the scale and the generator
// have all settled.
#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

constexpr int32_t kAlphaMax = 256;
constexpr int32_t kScaleOne = 1024;

// Brackets one frame's work on the host's trace hook.
class FrameTrace {
 public:
  FrameTrace() : handler_(display::DebugHandler::debug_handler_) {
    if (handler_ != nullptr) handler_->BeginTrace("LtmSwInterfaceImp", "ProcessLutGen", "");
  }
  ~FrameTrace() {
    if (handler_ != nullptr) handler_->EndTrace();
  }
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

 private:
  display::DebugHandler* handler_;
};

// The output carries what is left of 256: strength 0 gives 256, 100 gives 156, and anything from
// 256 up, such as a user strength of 511, gives 0.
uint64_t InverseStrength(int64_t strength) {
  return static_cast<uint64_t>(std::min<int64_t>(std::max<int64_t>(256 - strength, 0), 256));
}

}  // namespace

int LtmSwInterfaceImp::ProcessLutGen(const LtmPayload& in, LtmPayload* out) {
  FrameTrace trace;
  LtmOutput* output = out != nullptr ? Usable<LtmOutput>(*out) : nullptr;
  if (output == nullptr) return -EINVAL;
  // While switching off, the backlight returns to its unreduced level. The target has to be set
  // before BlScaleStepSize, which measures the distance to it.
  if (InState(kLtmSwStateOffPending)) {
    output->needs_apply = 1;
    target_bl_scale_ = kScaleOne;
    bl_scale_converged_ = bl_scale_history_.newest() == kScaleOne;
  }
  const uint32_t scale_step = BlScaleStepSize();
  // Measured before the step: a scale that reaches its target in this frame is
  // reported converged on the next one.
  const bool scale_moves = bl_scale_delta_ != 0;
  if (scale_moves) {
    BlScaleTempFilt(scale_step);
    // Refreshes the backlight strength from the new scaled backlight, so FrameAlpha below already
    // computes its target from it.
    BlContStrengthFilt();
  }
  FrameBacklight(output);
  if (!scale_moves) bl_scale_converged_ = true;
  FrameAlpha();
  // AlphaTempFilt measures the distance again after its step, so alpha, unlike the scale, is
  // reported converged in the frame it arrives.
  if (alpha_delta_ == 0) alpha_converged_ = true;

  const int ret = ltm_lut_gen_->ProcessOps(kLtmProcessHist, in, out);
  // The generator's own flag counts only once both movements have finished; until then it is
  // overwritten with 0.
  if (alpha_converged_ && bl_scale_converged_) {
    converged_ = output->converged != 0;
  } else {
    converged_ = false;
    output->converged = 0;
  }
  output->in_alpha = in_alpha_;
  output->in_alpha_valid = in_alpha_valid_;
  output->out_alpha = out_alpha_;
  output->out_alpha_valid = out_alpha_valid_;
  output->pcc_valid = 0;
  return ret;
}

// Mode 0 reports an invalid scale of 1024, meaning no reduction. In other modes than 0 and 1 the
// two fields are left as they were.
void LtmSwInterfaceImp::FrameBacklight(LtmOutput* output) {
  if (user_ctrl_mode_ == 1) {
    output->backlight_scale_valid = bl_scale_valid_;
    output->backlight_scale = bl_scale_;
  } else if (user_ctrl_mode_ == 0) {
    output->backlight_scale_valid = 0;
    output->backlight_scale = kScaleOne;
  }
}

// Mode 0 skips the filter and sets the distance to 0, so ProcessLutGen treats alpha as converged.
// In mode 1 the target is computed anew each frame, which picks up a change of state or backlight
// strength. Once converged, the last alpha values are kept.
void LtmSwInterfaceImp::FrameAlpha() {
  if (user_ctrl_mode_ == 0) {
    alpha_delta_ = 0;
    in_alpha_ = InverseStrength(user_in_str_);
    out_alpha_ = InverseStrength(user_out_str_);
    in_alpha_valid_ = true;
    out_alpha_valid_ = true;
  } else if (user_ctrl_mode_ == 1) {
    UpdateAlphaTarget();
    const uint32_t step = AlphaStepSize();
    if (!alpha_converged_) {
      AlphaTempFilt(step);
      StrModeControl();
      CollectOutput();
    }
  }
}

uint32_t LtmSwInterfaceImp::BlScaleStepSize() {
  // The sign is the reverse of alpha_delta_, applied minus target. This is harmless because
  // StepSize uses the magnitude and the caller only tests for zero.
  bl_scale_delta_ = bl_scale_history_.newest() - static_cast<int32_t>(target_bl_scale_);
  const uint32_t step = StepSize(bl_scale_delta_, bl_scale_max_delta_, bl_thresh_level_,
                                 bl_scale_step_acc_, bl_scale_step_n_phase_);
  MIVO_LOGV(&log_level_, "target backlight scale %d, step %d", target_bl_scale_, step);
  return step;
}

uint32_t LtmSwInterfaceImp::AlphaStepSize() {
  return StepSize(alpha_delta_, alpha_max_delta_, alpha_step_size_, alpha_step_acc_,
                  alpha_step_n_phase_);
}

// In OffPending the step is sized from the largest distance seen since the fade
// began, so the fade takes about alpha_max_frame_conv_ frames; the accumulator
// carries the fraction and spreads a step over the frames of a phase cycle.
uint32_t LtmSwInterfaceImp::StepSize(int32_t delta, int32_t& max_delta, uint32_t step,
                                     float& acc, uint32_t n_phase) {
  float s = static_cast<float>(step);
  if (InState(kLtmSwStateOffPending)) {
    const int64_t distance = delta < 0 ? -int64_t{delta} : int64_t{delta};
    // Keeping the largest distance stops the step from shrinking as the target gets closer, which
    // would stretch the fade.
    max_delta = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(max_delta, distance),
                                                       INT32_MAX));
    s = static_cast<float>(max_delta) / static_cast<float>(alpha_max_frame_conv_);
    step = TruncToU32(s);
  }
  const uint32_t n = std::max<uint32_t>(n_phase, 1);
  acc += s;
  if (acc >= static_cast<float>(n)) {
    step = TruncToU32(acc) / n;
    acc -= static_cast<float>(uint64_t{step} * n);
  }
  return step;
}

// Pushes a copy of the current alpha, so that previous() holds last frame's value, then replaces
// the newest entry. The step never passes the target: from 100 with a distance of 3 and step 5 the
// result is 103.
void LtmSwInterfaceImp::AlphaTempFilt(uint32_t step) {
  const int32_t current = alpha_history_.newest();
  alpha_history_.Push(current);
  int64_t next = current;
  if (alpha_delta_ >= 0) {
    if (current != kAlphaMax) next = current + std::min<int64_t>(alpha_delta_, step);
  } else if (current != 0) {
    next = current + std::max<int64_t>(-int64_t{step}, alpha_delta_);
  }
  next = std::min<int64_t>(std::max<int64_t>(next, 0), kAlphaMax);
  alpha_history_.newest() = static_cast<int32_t>(next);
  alpha_delta_ = alpha_target_history_.newest() - alpha_history_.newest();
}

// With str_mode_ 0 the user's strength goes out directly, without the gradual steps.
void LtmSwInterfaceImp::StrModeControl() {
  alpha_out_ = str_mode_ != 0 ? static_cast<uint32_t>(alpha_history_.newest()) : user_str_;
}

// An applied alpha of 200 is output as 56. The outgoing side is fixed at 256, the inverse of
// strength 0.
void LtmSwInterfaceImp::CollectOutput() {
  in_alpha_ = InverseStrength(alpha_out_);
  in_alpha_valid_ = true;
  out_alpha_ = 256;
  out_alpha_valid_ = true;
}
