#pragma once

// The software control of the LTM generator: from ambient light, the panel
// backlight and the user's control it derives the tone-mapping strength (alpha,
// 0..256) and a backlight scale (Q10), moves both toward their targets in bounded
// steps and hands them, with the generator's tone curves, to the LTM feature with
// every frame. Every call runs under the object's mutex and through its six-state
// machine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ltm/lutgen/common/ltm_sw_control.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"

class LtmSwInterfaceImp : public LtmSwControl<LtmSwInterfaceImp> {
 public:
  static constexpr const char* kLogClass = "LtmSwInterfaceImp";  // in its log lines
  static constexpr const char* kGenLogClass = "LtmLutGen";

  explicit LtmSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator);
  ~LtmSwInterfaceImp() override;
  LtmSwInterfaceImp(const LtmSwInterfaceImp&) = delete;
  LtmSwInterfaceImp& operator=(const LtmSwInterfaceImp&) = delete;

  // Each takes the mutex: neither a state nor a handler may call them.
  int Init() override MIVO_EXCLUDES(mutex_);
  int SetParameter(LtmSwParams id, const LtmPayload& in) override MIVO_EXCLUDES(mutex_);
  int GetParameter(LtmSwParams id, LtmPayload* out) override MIVO_EXCLUDES(mutex_);
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override MIVO_EXCLUDES(mutex_);

 private:
  friend class LtmStateBase<LtmSwInterfaceImp>;
  friend class LtmSwControl<LtmSwInterfaceImp>;

  // A fixed-length queue: a push moves every entry one place to the front and
  // writes the new value last.
  template <typename V, size_t N>
  struct History {
    std::array<V, N> v{};
    void Push(V x) {
      for (size_t i = 0; i + 1 < N; ++i) v[i] = v[i + 1];
      v[N - 1] = x;
    }
    V& newest() { return v[N - 1]; }
    V previous() const { return v[N - 2]; }
    void Fill(V x) { v.fill(x); }
  };

  // Its own setters first, then those both controls share (ltm_sw_interface_imp.cpp).
  static Setter FindSetter(LtmSwParams id);

  // Defaults and resets (ltm_sw_interface_imp_config.cpp).
  void DefaultSetParams() MIVO_REQUIRES(mutex_);
  void ResetTunables() MIVO_REQUIRES(mutex_);
  void ResetFilterState() MIVO_REQUIRES(mutex_);
  void ResetUserChoices() MIVO_REQUIRES(mutex_);
  void ResetSwControl() MIVO_REQUIRES(mutex_);
  void SuspendReset() MIVO_REQUIRES(mutex_);

  // Setters and getters of the configuration (ltm_sw_interface_imp_config.cpp).
  int SetSwConfig(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int ValidateLtmSwConfig(const LtmSwConfig& config) const MIVO_REQUIRES(mutex_);
  void ApplySwConfig(const LtmSwConfig& config) MIVO_REQUIRES(mutex_);
  int GetSwConfig(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int SetMaxPanelBackLight(const LtmPayload& in) MIVO_REQUIRES(mutex_);

  // Plain setters, getters, runtime texts and frame rates
  // (ltm_sw_interface_imp_params.cpp).
  int SetHistFilter(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetLutBinAdaptivenessEnable(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetBacklightReductionEnable(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetBacklightToContStrEnable(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetAmbLightToContStrEnable(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetGammaTransfer(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetRuntimeParameter(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetOwnRuntimeParameter(const std::string& text) MIVO_REQUIRES(mutex_);
  void UpdateNPhase(uint32_t frame_rate, uint32_t user_frame_rate) MIVO_REQUIRES(mutex_);
  int GetSwInfo(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetAls(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetConverged(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetRuntimeResult(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int OwnRuntimeResult(std::string* text) MIVO_REQUIRES(mutex_);
  int RuntimeAnswer(size_t key, std::string* text) MIVO_REQUIRES(mutex_);
  int SwInfoName(std::string* text) MIVO_REQUIRES(mutex_);

  // Samples and their filters (ltm_sw_interface_imp_samples.cpp).
  int SetAls(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetBl(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetUserControlValue(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetUserMode(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int LinearLUTIntp(const LtmTable& table, int32_t x) const MIVO_REQUIRES(mutex_);
  int LookupLastRowClamped(const LtmTable& table, int32_t x) const MIVO_REQUIRES(mutex_);
  int RunAlsPath() MIVO_REQUIRES(mutex_);
  void DeltaFiltAls() MIVO_REQUIRES(mutex_);
  void RecursiveAlsFilt() MIVO_REQUIRES(mutex_);
  float AlsFilterWeight() MIVO_REQUIRES(mutex_);
  void NonLinearTransform() MIVO_REQUIRES(mutex_);
  void LevelFilt() MIVO_REQUIRES(mutex_);
  void NonLinearInvTransform() MIVO_REQUIRES(mutex_);
  void AlsContStrengthFilt() MIVO_REQUIRES(mutex_);
  void RunBlPath() MIVO_REQUIRES(mutex_);
  void DeltaFiltBl() MIVO_REQUIRES(mutex_);
  void BlPowerReductionVal() MIVO_REQUIRES(mutex_);
  void BlScaleTempFilt(uint32_t step) MIVO_REQUIRES(mutex_);
  void BlContStrengthFilt() MIVO_REQUIRES(mutex_);
  void AlphaTargetVal() MIVO_REQUIRES(mutex_);
  void AlphaDeltaCheck() MIVO_REQUIRES(mutex_);
  void UpdateAlphaTarget() MIVO_REQUIRES(mutex_);

  // Once per frame (ltm_sw_interface_imp_frame.cpp).
  int ProcessLutGen(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);
  uint32_t BlScaleStepSize() MIVO_REQUIRES(mutex_);
  uint32_t AlphaStepSize() MIVO_REQUIRES(mutex_);
  uint32_t StepSize(int32_t delta, int32_t& max_delta, uint32_t step, float& acc, uint32_t n_phase)
      MIVO_REQUIRES(mutex_);
  void AlphaTempFilt(uint32_t step) MIVO_REQUIRES(mutex_);
  void StrModeControl() MIVO_REQUIRES(mutex_);
  void CollectOutput() MIVO_REQUIRES(mutex_);
  void FrameBacklight(LtmOutput* output) MIVO_REQUIRES(mutex_);
  void FrameAlpha() MIVO_REQUIRES(mutex_);

  // Conversions to integers that stay defined for every value, NaN and infinity
  // included.
  static int32_t TruncToI32(float v);
  static uint32_t TruncToU32(float v);

  // Alpha and strengths are Q8 (256 leaves the image as it is); the backlight
  // scale is Q10.
  static constexpr uint32_t kNeutralStrength = 256;
  static constexpr uint32_t kBlScaleUnity = 1024;

  // Everything below is guarded by the mutex of LtmSwControl.
  LtmTable ambient_light_to_contrast_strength_table_ MIVO_GUARDED_BY(mutex_);
  LtmTable backlight_reduction_table_ MIVO_GUARDED_BY(mutex_);
  LtmTable backlight_to_contrast_strength_table_ MIVO_GUARDED_BY(mutex_);
  LtmTable als_weight_table_ MIVO_GUARDED_BY(mutex_);

  // What a reset brings back, in three parts: a suspend keeps the user's choices.
  // Each reset assigns a fresh one, so these initialisers are the only defaults.
  struct Tunables {
    float als_thresh_level = 1.2f;
    int32_t als_bias_level = 50;
    uint32_t bl_thresh_level = 8;
    uint32_t alpha_step_size = 5;
    uint32_t alpha_max_frame_conv = 60;
    uint32_t als_tf_wt_mode = 0;
    uint8_t als_tf_mode = 0;
    uint8_t str_mode = 1;
    float gamma = 2.2f;
    uint32_t max_lux = 100000;
    uint16_t level_dead_zone = 20;
    uint16_t level_count_limit = 5;
    uint16_t level_threshold = 50;
    uint16_t level_window = 4;
  };
  struct FilterState {
    History<int32_t, 3> als_window;
    History<int32_t, 2> als_transformed_history;
    float als_filtered = 0.0f;
    float als_fixed_weight = 0.975f;
    int32_t level_recorded = 0;
    int32_t level_ref = 0;
    bool level_latched = false;
    int32_t level_count = 0;
    int32_t level_out = 0;
    int32_t als_final = 0;
    History<int32_t, 2> alpha_target_history{{{kNeutralStrength, kNeutralStrength}}};
    History<int32_t, 2> alpha_history;
    History<int32_t, 2> als_history;
    History<int32_t, 2> bl_history;
    History<int32_t, 2> bl_scale_history{{{kBlScaleUnity, kBlScaleUnity}}};
    int32_t out_backlight = 0;
    uint32_t target_bl_scale = kBlScaleUnity;
    int32_t bl_scale_delta = 0;
    float bl_scale_step_acc = 0.0f;
    int32_t bl_scale_max_delta = 0;
    uint32_t als_cont_str = kNeutralStrength;
    uint32_t bl_cont_str = kNeutralStrength;
    uint32_t alpha_target = 0;
    bool alpha_changed = false;
    int32_t alpha_delta = 0;
    float alpha_step_acc = 0.0f;
    int32_t alpha_max_delta = 0;
    uint32_t alpha_out = 0;
    uint64_t in_alpha = kNeutralStrength;
    uint64_t out_alpha = kNeutralStrength;
    bool bl_scale_converged = false;
    bool alpha_converged = false;
    bool in_alpha_valid = false;
    bool out_alpha_valid = false;
    bool bl_scale_valid = true;
    uint64_t bl_scale = kBlScaleUnity;
  };
  struct UserChoices {
    bool bl_reduction_enable = true;
    bool bl_to_cont_str_enable = true;
    bool als_to_cont_str_enable = true;
    uint32_t user_ctrl_mode = 1;
    History<uint32_t, 2> user_history{{{kNeutralStrength, kNeutralStrength}}};
    uint32_t user_str = kNeutralStrength;
    uint32_t bl_scale_step_n_phase = 1;
    uint32_t alpha_step_n_phase = 1;
  };
  Tunables tune_ MIVO_GUARDED_BY(mutex_);
  FilterState filt_ MIVO_GUARDED_BY(mutex_);
  UserChoices user_ MIVO_GUARDED_BY(mutex_);
  uint32_t user_ctrl_mode_ MIVO_GUARDED_BY(mutex_) = 1;
  // Outside UserChoices: the Manual state writes them (ltm_sw_state_base.h).
  uint32_t user_in_str_ MIVO_GUARDED_BY(mutex_) = kNeutralStrength;
  uint32_t user_out_str_ MIVO_GUARDED_BY(mutex_) = kNeutralStrength;
};
