// Once per frame: alpha and the backlight scale step toward their targets, the
// generator makes the tone curves, and the frame output receives all three.

#include <algorithm>
#include <cerrno>

#include "debug_handler.h"
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

constexpr int32_t kAlphaMax = 256;
constexpr int32_t kScaleOne = 1024;

// Brackets one frame's work on the host's trace hook.
class FrameTrace {
 public:
  // The hook is read once and kept, so the end of the trace goes to the handler that saw its
  // beginning; without a hook nothing is traced.
  FrameTrace() : handler_(display::DebugHandler::debug_handler_) {
    if (handler_ != nullptr) handler_->BeginTrace("LtmSwInterfaceImp", "ProcessLutGen", "");
  }
  ~FrameTrace() {
    if (handler_ != nullptr) handler_->EndTrace();
  }
  // A copy would end the same trace a second time.
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

 private:
  display::DebugHandler* handler_;
};

// Turns the scale round: 256 gives 0, 0 gives 256 and 192 gives 64. Strengths outside 0..256 are
// clamped, so 300 also gives 0.
uint64_t InverseStrength(int64_t strength) {
  return static_cast<uint64_t>(std::min<int64_t>(std::max<int64_t>(256 - strength, 0), 256));
}

}  // namespace

int LtmSwInterfaceImp::ProcessLutGen(const LtmPayload& in, LtmPayload* out) {
  FrameTrace trace;
  LtmOutput* output = out != nullptr ? Usable<LtmOutput>(*out) : nullptr;
  if (output == nullptr) return -EINVAL;
  if (InState(kLtmSwStateOffPending)) {
    output->needs_apply = 1;
    // While switching off, the scale heads for unity whatever target was set before, and the flag
    // is taken afresh from where the scale stands now.
    filt_.target_bl_scale = kScaleOne;
    filt_.bl_scale_converged = filt_.bl_scale_history.newest() == kScaleOne;
  }
  const uint32_t scale_step = BlScaleStepSize();
  // Measured before the step: a scale that reaches its target in this frame is
  // reported converged on the next one.
  const bool scale_moves = filt_.bl_scale_delta != 0;
  if (scale_moves) {
    BlScaleTempFilt(scale_step);
    BlContStrengthFilt();
  }
  FrameBacklight(output);
  if (!scale_moves) filt_.bl_scale_converged = true;
  FrameAlpha();
  // A manual strength passes this test at once, because FrameAlpha sets the distance to 0 in user
  // control mode 0.
  if (filt_.alpha_delta == 0) filt_.alpha_converged = true;

  const int ret = ltm_lut_gen_->ProcessOps(kLtmProcessHist, in, out);
  // A frame counts as converged only when alpha, the scale and the generator all are; while either
  // of the first two still moves, the generator's own verdict is overwritten.
  if (filt_.alpha_converged && filt_.bl_scale_converged) {
    converged_ = output->converged != 0;
  } else {
    converged_ = false;
    output->converged = 0;
  }
  // Written after the generator has run, so that these values stand whatever it put in the same
  // output.
  output->in_alpha = filt_.in_alpha;
  output->in_alpha_valid = filt_.in_alpha_valid;
  output->out_alpha = filt_.out_alpha;
  output->out_alpha_valid = filt_.out_alpha_valid;
  output->pcc_valid = 0;
  return ret;
}

// In mode 0 the scale is unity and marked invalid. For a mode other than 0 and 1 both fields are
// left as they came.
void LtmSwInterfaceImp::FrameBacklight(LtmOutput* output) {
  if (user_.user_ctrl_mode == 1) {
    output->backlight_scale_valid = filt_.bl_scale_valid;
    output->backlight_scale = filt_.bl_scale;
  } else if (user_.user_ctrl_mode == 0) {
    output->backlight_scale_valid = 0;
    output->backlight_scale = kScaleOne;
  }
}

void LtmSwInterfaceImp::FrameAlpha() {
  // Mode 0 takes the user's strengths without stepping, while mode 1 moves alpha toward its target
  // a bounded step at a time.
  if (user_.user_ctrl_mode == 0) {
    filt_.alpha_delta = 0;
    filt_.in_alpha = InverseStrength(user_in_str_);
    filt_.out_alpha = InverseStrength(user_out_str_);
    filt_.in_alpha_valid = true;
    filt_.out_alpha_valid = true;
  } else if (user_.user_ctrl_mode == 1) {
    UpdateAlphaTarget();
    const uint32_t step = AlphaStepSize();
    // Once converged, alpha keeps its last output, though the step size above is still computed
    // and its accumulator still advances.
    if (!filt_.alpha_converged) {
      AlphaTempFilt(step);
      StrModeControl();
      CollectOutput();
    }
  }
}

uint32_t LtmSwInterfaceImp::BlScaleStepSize() {
  // This is current minus target, the opposite sign of alpha_delta: a scale of 1024 with a target
  // of 900 gives 124.
  filt_.bl_scale_delta =
      filt_.bl_scale_history.newest() - static_cast<int32_t>(filt_.target_bl_scale);
  const uint32_t step =
      StepSize(filt_.bl_scale_delta, filt_.bl_scale_max_delta, tune_.bl_thresh_level,
               filt_.bl_scale_step_acc, user_.bl_scale_step_n_phase);
  MIVO_LOGV(&log_level_, "target backlight scale %d, step %d", filt_.target_bl_scale, step);
  return step;
}

uint32_t LtmSwInterfaceImp::AlphaStepSize() {
  return StepSize(filt_.alpha_delta, filt_.alpha_max_delta, tune_.alpha_step_size,
                  filt_.alpha_step_acc, user_.alpha_step_n_phase);
}

// In OffPending the step is sized from the largest distance seen since the fade
// began, so the fade takes about tune_.alpha_max_frame_conv frames; the accumulator
// carries the fraction and spreads a step over the frames of a phase cycle.
uint32_t LtmSwInterfaceImp::StepSize(int32_t delta, int32_t& max_delta, uint32_t step, float& acc,
                                     uint32_t n_phase) {
  float s = static_cast<float>(step);
  if (InState(kLtmSwStateOffPending)) {
    // Widened to 64 bits so that negating INT32_MIN cannot overflow.
    const int64_t distance = delta < 0 ? -int64_t{delta} : int64_t{delta};
    max_delta =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(max_delta, distance), INT32_MAX));
    // A distance of 256 over 60 frames gives 4.27: with one phase the first three steps are 4, and
    // the fourth is 5 once the carried fractions pass 1. Validation keeps the divisor from being
    // 0.
    s = static_cast<float>(max_delta) / static_cast<float>(tune_.alpha_max_frame_conv);
    step = TruncToU32(s);
  }
  const uint32_t n = std::max<uint32_t>(n_phase, 1);
  // With a step of 5 and two phases, the accumulator reaches 5, gives 2 and keeps 1, then reaches
  // 6, gives 3 and keeps 0, so two frames together move by 5.
  acc += s;
  if (acc >= static_cast<float>(n)) {
    step = TruncToU32(acc) / n;
    acc -= static_cast<float>(uint64_t{step} * n);
  }
  return step;
}

void LtmSwInterfaceImp::AlphaTempFilt(uint32_t step) {
  const int32_t current = filt_.alpha_history.newest();
  // The push keeps the old value as previous(); the newest entry is a placeholder that the stepped
  // value replaces below.
  filt_.alpha_history.Push(current);
  int64_t next = current;
  if (filt_.alpha_delta >= 0) {
    // Taking the smaller of distance and step stops alpha on its target: with 2 left and a step of
    // 5 it moves by 2.
    if (current != kAlphaMax) next = current + std::min<int64_t>(filt_.alpha_delta, step);
  } else if (current != 0) {
    next = current + std::max<int64_t>(-int64_t{step}, filt_.alpha_delta);
  }
  next = std::min<int64_t>(std::max<int64_t>(next, 0), kAlphaMax);
  filt_.alpha_history.newest() = static_cast<int32_t>(next);
  // Measured again after the step, so alpha is reported converged in the very frame it arrives,
  // unlike the scale.
  filt_.alpha_delta = filt_.alpha_target_history.newest() - filt_.alpha_history.newest();
}

void LtmSwInterfaceImp::StrModeControl() {
  // With str_mode 0 the user's strength goes out directly, although the stepped history keeps
  // moving underneath.
  filt_.alpha_out =
      tune_.str_mode != 0 ? static_cast<uint32_t>(filt_.alpha_history.newest()) : user_.user_str;
}

void LtmSwInterfaceImp::CollectOutput() {
  // The whole strength goes into in_alpha, while out_alpha stays at 256, the value InverseStrength
  // gives for 0.
  filt_.in_alpha = InverseStrength(filt_.alpha_out);
  filt_.in_alpha_valid = true;
  filt_.out_alpha = 256;
  filt_.out_alpha_valid = true;
}
