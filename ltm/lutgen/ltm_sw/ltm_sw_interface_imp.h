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
#include <mutex>
#include <string>
#include <vector>

#include "ltm/lutgen/common/ltm_state_owner.h"
#include "ltm/lutgen/common/ltm_sw_dispatch.h"
#include "ltm_sw_interface.h"
#include "ltm/lutgen/common/ltm_sw_states.h"
#include "mivo_log.h"

class LtmSwInterfaceImp : public LtmSwIntf, private ltm_state_util::StateOwner<LtmSwInterfaceImp> {
 public:
  explicit LtmSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator);
  ~LtmSwInterfaceImp() override;
  LtmSwInterfaceImp(const LtmSwInterfaceImp&) = delete;
  LtmSwInterfaceImp& operator=(const LtmSwInterfaceImp&) = delete;

  int Init() override;
  int DeInit() override;
  int SetParameter(LtmSwParams id, const LtmPayload& in) override;
  int GetParameter(LtmSwParams id, LtmPayload* out) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;

 private:
  friend class LtmStateBase<LtmSwInterfaceImp>;
  friend struct LtmSwDispatch<LtmSwInterfaceImp>;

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

  // Dispatch tables and the state machine (ltm_sw_interface_imp.cpp).
  void FillMaps();
  bool InState(LtmSwStateIndex state) const;
  int Forward(LtmSwParams id, const LtmPayload& in);

  // Defaults and resets (ltm_sw_interface_imp_config.cpp).
  void DefaultSetParams();
  void ResetTunables();
  void ResetFilterState();
  void ResetUserChoices();
  void ResetSwControl();
  void SuspendReset();

  // Setters and getters of the configuration (ltm_sw_interface_imp_config.cpp).
  int SetSwConfig(const LtmPayload& in);
  int ValidateLtmSwConfig(const LtmSwConfig& config) const;
  void ApplySwConfig(const LtmSwConfig& config);
  int GetSwConfig(LtmPayload* out);
  int SetMaxPanelBackLight(const LtmPayload& in);

  // Plain setters, getters, runtime texts and frame rates
  // (ltm_sw_interface_imp_params.cpp).
  int SetHistFilter(const LtmPayload& in);
  int SetLutBinAdaptivenessEnable(const LtmPayload& in);
  int SetBacklightReductionEnable(const LtmPayload& in);
  int SetBacklightToContStrEnable(const LtmPayload& in);
  int SetAmbLightToContStrEnable(const LtmPayload& in);
  int SetLtmOn(const LtmPayload& in);
  int SetLtmOff(const LtmPayload& in);
  int SetLtmSuspend(const LtmPayload& in);
  int SetLtmResume(const LtmPayload& in);
  int SetLogLevel(const LtmPayload& in);
  int SetGammaTransfer(const LtmPayload& in);
  int SetRuntimeParameter(const LtmPayload& in);
  int SetOwnRuntimeParameter(const std::string& text);
  int SetFrameRate(const LtmPayload& in);
  int SetUserFrameRate(const LtmPayload& in);
  int GetSwInfo(LtmPayload* out);
  int GetAls(LtmPayload* out);
  int GetConverged(LtmPayload* out);
  int GetRuntimeResult(LtmPayload* out);
  int OwnRuntimeResult(std::string* text);
  int RuntimeAnswer(size_t key, std::string* text);
  int SwInfoName(std::string* text);
  int GetAlgorithmIsOn(LtmPayload* out);
  int GetAlsRatioValid(LtmPayload* out);
  int ProcessOpsValidator(const LtmPayload& in, LtmPayload* out);

  // Samples and their filters (ltm_sw_interface_imp_samples.cpp).
  int SetAls(const LtmPayload& in);
  int SetBl(const LtmPayload& in);
  int SetUserControlValue(const LtmPayload& in);
  int SetUserMode(const LtmPayload& in);
  int LinearLUTIntp(const LtmTable& table, int32_t x) const;
  int LookupLastRowClamped(const LtmTable& table, int32_t x) const;
  int RunAlsPath();
  void DeltaFiltAls();
  void RecursiveAlsFilt();
  float AlsFilterWeight();
  void NonLinearTransform();
  void LevelFilt();
  void NonLinearInvTransform();
  void AlsContStrengthFilt();
  void RunBlPath();
  void DeltaFiltBl();
  void BlPowerReductionVal();
  void BlScaleTempFilt(uint32_t step);
  void BlContStrengthFilt();
  void AlphaTargetVal();
  void AlphaDeltaCheck();
  void UpdateAlphaTarget();

  // Once per frame (ltm_sw_interface_imp_frame.cpp).
  int ProcessLutGen(const LtmPayload& in, LtmPayload* out);
  uint32_t BlScaleStepSize();
  uint32_t AlphaStepSize();
  uint32_t StepSize(int32_t delta, int32_t& max_delta, uint32_t step, float& acc,
                    uint32_t n_phase);
  void AlphaTempFilt(uint32_t step);
  void StrModeControl();
  void CollectOutput();
  void FrameBacklight(LtmOutput* output);
  void FrameAlpha();

  // The held value when the payload is exactly one T, else null; ret and count
  // take what the log lines print (-EINVAL for another size, and the count).
  template <typename T>
  static T* Usable(const LtmPayload& payload, int* ret = nullptr, uint32_t* count = nullptr) {
    T* value = nullptr;
    uint32_t n = 0;
    int r = payload.GetPayload(value, n);
    if (ret != nullptr) *ret = r;
    if (count != nullptr) *count = n;
    return (r == 0 && n == 1) ? value : nullptr;
  }

  // Conversions to integers that stay defined for every value, NaN and infinity
  // included.
  static int32_t TruncToI32(float v);
  static uint32_t TruncToU32(float v);

  // Alpha and strengths are Q8 (256 leaves the image as it is); the backlight
  // scale is Q10.
  static constexpr uint32_t kNeutralStrength = 256;
  static constexpr uint32_t kBlScaleUnity = 1024;

  MivoLogLevel& log_level_ = MivoLog::ltm_debug_level;
  std::mutex mutex_;
  bool converged_ = false;
  bool als_ratio_valid_ = false;
  std::unique_ptr<LtmSwIntf> ltm_lut_gen_;

  LtmTable ambient_light_to_contrast_strength_table_;
  LtmTable backlight_reduction_table_;
  LtmTable backlight_to_contrast_strength_table_;
  LtmTable als_weight_table_;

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
  Tunables tune_;
  FilterState filt_;
  UserChoices user_;
  uint64_t last_als_ = 0;
  uint32_t max_panel_bl_ = 255;
  uint32_t user_ctrl_mode_ = 1;
  // Outside UserChoices: the Manual state writes them (ltm_sw_state_base.h).
  uint32_t user_in_str_ = kNeutralStrength;
  uint32_t user_out_str_ = kNeutralStrength;
  uint32_t n_phase_ = 1;
  uint32_t frame_rate_ = 60;
  uint32_t user_frame_rate_ = 60;
};
