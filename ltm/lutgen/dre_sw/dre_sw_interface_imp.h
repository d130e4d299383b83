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
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backlight_nits_intf.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp_math.h"
#include "ltm/lutgen/common/ltm_state_owner.h"
#include "ltm/lutgen/common/ltm_sw_dispatch.h"
#include "ltm_sw_interface.h"
#include "ltm/lutgen/common/ltm_sw_states.h"
#include "mivo_log.h"

class DreSwInterfaceImp : public LtmSwIntf, private ltm_state_util::StateOwner<DreSwInterfaceImp> {
 public:
  explicit DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator);
  DreSwInterfaceImp(std::unique_ptr<LtmSwIntf> generator, const std::string& panel_name);
  ~DreSwInterfaceImp() override;
  DreSwInterfaceImp(const DreSwInterfaceImp&) = delete;
  DreSwInterfaceImp& operator=(const DreSwInterfaceImp&) = delete;

  int Init() override;
  int DeInit() override;
  int SetParameter(LtmSwParams id, const LtmPayload& in) override;
  int GetParameter(LtmSwParams id, LtmPayload* out) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;

 private:
  friend class LtmStateBase<DreSwInterfaceImp>;
  friend struct LtmSwDispatch<DreSwInterfaceImp>;

  // A payload's record as the handlers see it: usable when ret is 0, the count 1
  // and the data set. ret is -EINVAL for a record of another size.
  template <typename T>
  struct PayloadView {
    T* data = nullptr;
    uint32_t count = 0;
    int ret = 0;
    bool ok() const { return ret == 0 && count == 1 && data != nullptr; }
  };
  template <typename T>
  static PayloadView<T> ViewOf(const LtmPayload& payload) {
    PayloadView<T> view;
    view.ret = payload.GetPayload(view.data, view.count);
    return view;
  }

  // Closes the plug-in's library handle.
  struct LibraryCloser {
    void operator()(void* handle) const;
  };

  // dre_sw_interface_imp.cpp: set-up, dispatch tables, defaults.
  void FillDispatchMaps();
  void DefaultSetParams();
  void ResetSwControl();
  void InvertLut(const LtmTable& source, LtmTable* destination);
  uint32_t LinearLutIntp(const LtmTable& table, uint64_t x);
  bool InState(LtmSwStateIndex state) const;
  int SetUserControlValue(const LtmPayload& in);
  int ProcessOpsValidator(const LtmPayload& in, LtmPayload* out);
  int ProcessHist(const LtmPayload& in, LtmPayload* out);

  // dre_sw_interface_imp_params.cpp: setters and getters other than the ratio inputs.
  int SetSwConfig(const LtmPayload& in);
  bool ValidateDreConfig(const DreSwConfig& config);
  bool ValidateGeneratorConfig(const DreSwConfig& config);
  int SetMaxPanelBackLight(const LtmPayload& in);
  int Forward(LtmSwParams id, const LtmPayload& in);
  int SetLtmOn(const LtmPayload& in);
  int SetLtmOff(const LtmPayload& in);
  int SetLtmSuspend(const LtmPayload& in);
  int SetLtmResume(const LtmPayload& in);
  int SetLogLevel(const LtmPayload& in);
  int SetGammaTransfer(const LtmPayload& in);
  int SetFrameRate(const LtmPayload& in);
  int SetUserFrameRate(const LtmPayload& in);
  void UpdateNPhase(uint32_t frame_rate, uint32_t user_frame_rate);
  int GetSwInfo(LtmPayload* out);
  int GetSwConfig(LtmPayload* out);
  int GetAls(LtmPayload* out);
  int GetConverged(LtmPayload* out);
  int GetRuntimeResult(LtmPayload* out);
  int AnswerRuntimeKey(std::string* text);
  int GetAlgorithmIsOn(LtmPayload* out);
  int GetAlsRatioValid(LtmPayload* out);

  // dre_sw_interface_imp_frame.cpp: the ratio pipeline.
  int SetAls(const LtmPayload& in);
  int SetBl(const LtmPayload& in);
  int SetUserMode(const LtmPayload& in);
  void MapAlsToTmRatio();
  void LimitTmRatio();
  void TmRatioDeltaToTarget();
  int TmRatioStepSize();
  void TmRatioTempFilt(int step);
  void ConvertTmRatioToAlpha();
  void MapBrightnessToNitsRatio();
  void MapNitsToBrightnessScale();
  void SendAlphaToLutGen();
  void CollectOutput(LtmOutput* output);
  int ProcessLutGen(const LtmPayload& in, LtmPayload* out);

  // dre_sw_interface_imp_calib.cpp: the calibration plug-in and the conversions.
  void LoadBlNitsPlugin();
  int MapBacklightToNits(uint32_t backlight, double* nits);
  int MapNitsToBacklight(double nits, uint32_t* backlight);
  double BacklightNits(uint32_t backlight);
  int QueryCalibration(int id, std::string* text);
  int ProcessBlToNits(const LtmPayload& in, LtmPayload* out);
  int ProcessNitsToBl(const LtmPayload& in, LtmPayload* out);

  std::map<LtmSwOps, Operation> direct_ops_map_;
  MivoLogLevel& log_level_;

  std::mutex mutex_;
  bool converged_ = false;
  bool als_ratio_valid_ = false;

  std::unique_ptr<LtmSwIntf> ltm_lut_gen_;
  std::shared_ptr<BackLightNitsIntf> bl_nits_intf_;

  LtmTable als_to_boost_table_;
  LtmTable bl_to_nits_table_;
  LtmTable nits_to_bl_table_;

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
  ControlState ctl_;
  uint64_t last_als_ = 0;
  uint32_t max_panel_bl_ = 255;
  double min_nits_ = 0.0;
  double max_nits_ = 0.0;
  // Written by the Manual state only, which this control never enters.
  uint32_t user_in_str_ = 0;
  uint32_t user_out_str_ = 0;
  uint32_t n_phase_ = 1;
  uint32_t frame_rate_ = 60;
  uint32_t user_frame_rate_ = 60;

  std::string panel_name_;
  std::string lib_name_ = "libtorvane.so";
  std::string factory_symbol_ = "GetBackLightNitsFactoryIntf";
  std::unique_ptr<void, LibraryCloser> lib_handle_;
};
