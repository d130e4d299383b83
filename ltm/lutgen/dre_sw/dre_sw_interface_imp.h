#pragma once

// DreSwInterfaceImp: the software control of the DRE generator. Every parameter,
// query and frame passes through its six-state machine (ltm_sw_states.h). From
// ambient light and backlight it derives a tone-mapping ratio (Q8, 256..512) that it
// hands to the generator as the DRE alpha with every frame, and a backlight scale
// (Q10) that it reports beside the generator's output. Backlight and nits convert
// through the optional calibration plug-in "libtorvane.so", or through built-in
// tables when the plug-in is missing or fails.
//
// One mutex serialises every public call; the generator, the states and the plug-in
// run under it. Nothing here starts a thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backlight_nits_intf.h"
#include "ltm/lutgen/common/ltm_sw_control.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp_math.h"
#include "ltm_sw_interface.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"

class DreSwInterfaceImp : public LtmSwControl<DreSwInterfaceImp> {
 public:
  static constexpr const char* kLogClass = "DreSwInterfaceImp";  // in its log lines
  static constexpr const char* kGenLogClass = "DreLutGen";

  explicit DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator);
  DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator, const std::string& panel_name);
  ~DreSwInterfaceImp() override;
  DreSwInterfaceImp(const DreSwInterfaceImp&) = delete;
  DreSwInterfaceImp& operator=(const DreSwInterfaceImp&) = delete;

  // Each takes the mutex: neither a state nor a handler may call them.
  int Init() override MIVO_EXCLUDES(mutex_);
  int SetParameter(LtmSwParams id, const LtmPayload& in) override MIVO_EXCLUDES(mutex_);
  int GetParameter(LtmSwParams id, LtmPayload* out) override MIVO_EXCLUDES(mutex_);
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override MIVO_EXCLUDES(mutex_);

 private:
  friend class LtmStateBase<DreSwInterfaceImp>;
  friend class LtmSwControl<DreSwInterfaceImp>;

  // Closes the plug-in's library handle.
  struct LibraryCloser {
    void operator()(void* handle) const;
  };

  // dre_sw_interface_imp.cpp: set-up, dispatch rows, defaults.
  static Operation FindDirectOp(LtmSwOps op);
  void DefaultSetParams() MIVO_REQUIRES(mutex_);
  void ResetSwControl() MIVO_REQUIRES(mutex_);
  void SuspendReset() MIVO_REQUIRES(mutex_);
  void OnDeInit() MIVO_REQUIRES(mutex_);
  void InvertLut(const LtmTable& source, LtmTable* destination) MIVO_REQUIRES(mutex_);
  uint32_t LinearLutIntp(const LtmTable& table, uint64_t x) MIVO_REQUIRES(mutex_);
  int SetUserControlValue(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int ProcessHist(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);

  // dre_sw_interface_imp_params.cpp: setters and getters other than the ratio inputs.
  int SetSwConfig(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  bool ValidateDreConfig(const DreSwConfig& config) MIVO_REQUIRES(mutex_);
  bool ValidateGeneratorConfig(const DreSwConfig& config) MIVO_REQUIRES(mutex_);
  int SetMaxPanelBackLight(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetGammaTransfer(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  void UpdateNPhase(uint32_t frame_rate, uint32_t user_frame_rate) MIVO_REQUIRES(mutex_);
  int GetSwInfo(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetSwConfig(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetAls(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetConverged(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int GetRuntimeResult(LtmPayload* out) MIVO_REQUIRES(mutex_);
  int OwnRuntimeResult(std::string* text) MIVO_REQUIRES(mutex_);

  // dre_sw_interface_imp_frame.cpp: the ratio pipeline.
  int SetAls(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetBl(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  int SetUserMode(const LtmPayload& in) MIVO_REQUIRES(mutex_);
  void MapAlsToTmRatio() MIVO_REQUIRES(mutex_);
  void LimitTmRatio() MIVO_REQUIRES(mutex_);
  void TmRatioDeltaToTarget() MIVO_REQUIRES(mutex_);
  int TmRatioStepSize() MIVO_REQUIRES(mutex_);
  void TmRatioTempFilt(int step) MIVO_REQUIRES(mutex_);
  void ConvertTmRatioToAlpha() MIVO_REQUIRES(mutex_);
  void MapBrightnessToNitsRatio() MIVO_REQUIRES(mutex_);
  void MapNitsToBrightnessScale() MIVO_REQUIRES(mutex_);
  void SendAlphaToLutGen() MIVO_REQUIRES(mutex_);
  void CollectOutput(LtmOutput* output) MIVO_REQUIRES(mutex_);
  int ProcessLutGen(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);

  // dre_sw_interface_imp_calib.cpp: the calibration plug-in and the conversions.
  void LoadBlNitsPlugin() MIVO_REQUIRES(mutex_);
  // True when the plug-in answered; otherwise the caller falls back to its table.
  bool MapBacklightToNits(uint32_t backlight, double* nits) MIVO_REQUIRES(mutex_);
  bool MapNitsToBacklight(double nits, uint32_t* backlight) MIVO_REQUIRES(mutex_);
  double BacklightNits(uint32_t backlight) MIVO_REQUIRES(mutex_);
  int QueryCalibration(int id, std::string* text) MIVO_REQUIRES(mutex_);
  int ProcessBlToNits(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);
  int ProcessNitsToBl(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);

  // Everything below is guarded by the mutex of LtmSwControl.
  std::shared_ptr<BackLightNitsIntf> bl_nits_intf_ MIVO_GUARDED_BY(mutex_);

  LtmTable als_to_boost_table_ MIVO_GUARDED_BY(mutex_);
  LtmTable bl_to_nits_table_ MIVO_GUARDED_BY(mutex_);
  LtmTable nits_to_bl_table_ MIVO_GUARDED_BY(mutex_);

  // What ResetSwControl brings back: the ratio steps and their tracking, the
  // backlight and the output alphas.
  struct ControlState {
    float als_ratio_thres = 1.2f;
    int32_t als_offset = 50;
    uint32_t tm_ratio_step_size = 5;
    uint32_t tm_ratio_max_frame_conv = 60;
    uint32_t tm_ratio_step_n_phase = 1;

    std::array<int32_t, 2> als_history{};  // lux, newest last
    int32_t target_tm_ratio = dre::sw::kTmRatioUnity;
    int32_t constrained_tm_ratio = dre::sw::kTmRatioUnity;
    std::array<int32_t, 2> tm_ratio_history{};  // newest last; 0: none applied yet
    int32_t tm_ratio_delta = dre::sw::kTmRatioMax;
    dre::sw::StepState step_state;  // largest distance and step accumulator

    uint32_t backlight = 0;
    double cur_nits = 0.0;
    int32_t nits_ratio_limit = dre::sw::kTmRatioMax;
    bool tm_converged = false;
    bool alpha_valid = false;
    bool bl_scale_valid = false;
    uint64_t alpha = 0;
    uint64_t in_alpha = dre::sw::kTmRatioUnity;
    uint64_t bl_scale = dre::sw::kBlScaleUnity;
  };
  ControlState ctl_ MIVO_GUARDED_BY(mutex_);
  double min_nits_ MIVO_GUARDED_BY(mutex_) = 0.0;
  double max_nits_ MIVO_GUARDED_BY(mutex_) = 0.0;
  // Written by the Manual state only, which this control never enters.
  uint32_t user_in_str_ MIVO_GUARDED_BY(mutex_) = 0;
  uint32_t user_out_str_ MIVO_GUARDED_BY(mutex_) = 0;

  std::string panel_name_ MIVO_GUARDED_BY(mutex_);
  std::string lib_name_ MIVO_GUARDED_BY(mutex_) = "libtorvane.so";
  std::string factory_symbol_ MIVO_GUARDED_BY(mutex_) = "GetBackLightNitsFactoryIntf";
  std::unique_ptr<void, LibraryCloser> lib_handle_ MIVO_GUARDED_BY(mutex_);
};
