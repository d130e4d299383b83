#pragma once

// The local tone mapping feature of one display. It sits between the display's LTM
// client and the two software controls (visibility and DRE): every parameter and
// every histogram frame passes through the current state of its state machine,
// which calls back into the operations below to switch controls, hardware,
// subjects and the configuration. It is also the display's ambient-light
// observer, turning each lux value into an LTM command for its own client.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ltm/feature/config/ltm_dynamic_param_impl.h"
#include "ltm/feature/ltm_feature_types.h"
#include "ltm/feature/ltm_hw_writer.h"
#include "ltm/feature/states/ltm_feature_state_ops.h"
#include "ltm_command_payload.h"
#include "ltm_driver_types.h"
#include "ltm_sw_interface.h"
#include "mivo_dispatch_rows.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_subject_interface.h"
#include "mivo_thread_annotations.h"

namespace ltmfeature {

class LtmFeatureStateBase;

using LtmClientIntf = MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>;
using NamedSubjectIntf = MivoSubjectInterface<std::string, int>;

class LtmFeatureImp : public LtmSwIntf,
                      public MivoNotifyInterface<int>,
                      private LtmFeatureStateOps {
 public:
  LtmFeatureImp(MivoDisplayType display, LtmClientIntf* client);
  ~LtmFeatureImp() override;
  LtmFeatureImp(const LtmFeatureImp&) = delete;
  LtmFeatureImp& operator=(const LtmFeatureImp&) = delete;

  // Init to ProcessOps take the mutex: a state must not call them.
  int Init() override MIVO_EXCLUDES(mutex_);
  int DeInit() override MIVO_EXCLUDES(mutex_);
  // These two and ProcessHist hand over to the current state, which requires its
  // feature_'s mutex: that is mutex_, as every state is built with this feature, but
  // the analysis cannot follow the alias.
  int SetParameter(LtmSwParams id, const LtmPayload& value) override
      MIVO_EXCLUDES(mutex_) MIVO_NO_THREAD_SAFETY_ANALYSIS;
  int GetParameter(LtmSwParams id, LtmPayload* value) override
      MIVO_EXCLUDES(mutex_) MIVO_NO_THREAD_SAFETY_ANALYSIS;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override MIVO_EXCLUDES(mutex_);
  int Notify(const int& lux) override;

  using LtmFeatureStateOps::GetFeatureName;

 private:
  friend struct LtmFeatureTestPeer;

  using GetFn = int (LtmFeatureImp::*)(LtmSwParams, LtmPayload*);
  using SetFn = int (LtmFeatureImp::*)(LtmSwParams, const LtmPayload&);
  using OpFn = int (LtmFeatureImp::*)(const LtmPayload&, LtmPayload*);
  using Table = std::vector<std::pair<unsigned int, unsigned int>>;

  // Init in steps (ltm_feature_imp.cpp).
  int TakeCollaborators() MIVO_REQUIRES(mutex_);
  int BuildStates() MIVO_REQUIRES(mutex_);
  // The handler of a parameter or operation, or nullptr past the last one. Every
  // parameter goes to the running state except the event lists the feature answers.
  static GetFn FindGetter(LtmSwParams id);
  static SetFn FindSetter(LtmSwParams id);
  static OpFn FindOp(LtmSwOps op);
  // What a state runs for an operation it supports.
  static OpFn FindStateOp(LtmSwOps op);
  int ConfigureAtInit() MIVO_REQUIRES(mutex_);
  void DestroyStates() MIVO_REQUIRES(mutex_);
  void ReleaseCollaborators() MIVO_REQUIRES(mutex_);

  // Map targets (ltm_feature_imp.cpp).
  int GetParams(LtmSwParams id, LtmPayload* payload) MIVO_REQUIRES(mutex_);
  int SetParams(LtmSwParams id, const LtmPayload& payload) MIVO_REQUIRES(mutex_);
  int GetEventList(LtmSwParams id, LtmPayload* payload) MIVO_REQUIRES(mutex_);
  int GetEventType(LtmSwParams id, LtmPayload* payload) MIVO_REQUIRES(mutex_);

  // What the states read and switch (ltm_feature_imp_ops.cpp).
  void EnterState(LtmStateId id) override MIVO_REQUIRES(mutex_);
  int CallGetHandler(LtmSwParams id, LtmPayload* payload, bool* found) override
      MIVO_REQUIRES(mutex_);
  int CallSetHandler(LtmSwParams id, const LtmPayload& payload, bool* found) override
      MIVO_REQUIRES(mutex_);
  int CallOpHandler(LtmSwOps op, const LtmPayload& in, LtmPayload* out, bool* found) override
      MIVO_REQUIRES(mutex_);
  LtmFeatureType RunningFeature() const override MIVO_REQUIRES(mutex_);
  void SetRunningFeature(LtmFeatureType type) override MIVO_REQUIRES(mutex_);
  LtmSwIntf* Control(LtmFeatureType type) const override MIVO_REQUIRES(mutex_);
  uint64_t LastLux() const override MIVO_REQUIRES(mutex_);
  void SetLastLux(uint64_t lux) override MIVO_REQUIRES(mutex_);
  uint64_t LuxStartPoint() const override MIVO_REQUIRES(mutex_);
  uint64_t DreLuxEndPoint() const override MIVO_REQUIRES(mutex_);
  void ClearLuxPoints() override MIVO_REQUIRES(mutex_);
  bool HdrPresent() const override MIVO_REQUIRES(mutex_);
  void SetHdrPresent(bool present) override MIVO_REQUIRES(mutex_);
  LtmGammaTransfer GammaTransfer() const override MIVO_REQUIRES(mutex_);
  void SetGammaTransfer(LtmGammaTransfer gamma) override MIVO_REQUIRES(mutex_);
  bool SkipSaturation() const override MIVO_REQUIRES(mutex_);
  const std::string& PendingUserMode() const override MIVO_REQUIRES(mutex_);
  void SetPendingUserMode(const std::string& mode) override MIVO_REQUIRES(mutex_);
  bool HistogramOn() const override MIVO_REQUIRES(mutex_);
  void SetLastBacklightScale(uint64_t scale) override MIVO_REQUIRES(mutex_);

  // Small operations (ltm_feature_imp_ops.cpp).
  LtmSwIntf* Running() const override MIVO_REQUIRES(mutex_);
  int GetAlgorithmIsOn(std::array<bool, 2>* on) override MIVO_REQUIRES(mutex_);
  int GetAlsRatioValid(bool* valid) override MIVO_REQUIRES(mutex_);
  int SetLuxStartPoint(const unsigned long& lux) override MIVO_REQUIRES(mutex_);
  int SetDreLuxEndPoint(const unsigned long& lux) override MIVO_REQUIRES(mutex_);
  int GetLuxStartPoint(unsigned long& lux) MIVO_REQUIRES(mutex_);
  bool AlsInGapRange(unsigned long lux) const override MIVO_REQUIRES(mutex_);
  bool AlsInDreRange(unsigned long lux) const override MIVO_REQUIRES(mutex_);
  bool AlsInVisibilityRange(unsigned long lux) const override MIVO_REQUIRES(mutex_);
  int GetUserMode(std::string* mode) override MIVO_REQUIRES(mutex_);
  int GetSupportedFeatures(std::string* text) override MIVO_REQUIRES(mutex_);
  int GetVersion(LTMDRIVER::MivoLtmVersion* version) override MIVO_REQUIRES(mutex_);
  int SetRateOnBoth(LtmSwParams id, const LtmPayload& rate, const char* name) MIVO_REQUIRES(mutex_);
  int SetFrameRate(const LtmPayload& rate) override MIVO_REQUIRES(mutex_);
  int SetUserFrameRate(const LtmPayload& rate) override MIVO_REQUIRES(mutex_);
  int GetBackLight(unsigned int* level) override MIVO_REQUIRES(mutex_);
  int SetBackLight(const unsigned int& level) MIVO_REQUIRES(mutex_);
  int UpdateBackLight() override MIVO_REQUIRES(mutex_);
  int GetMaxBackLight(unsigned int* level) override MIVO_REQUIRES(mutex_);
  int SetMaxBackLight(const unsigned int& level) override MIVO_REQUIRES(mutex_);
  int TriggerUpdate() override MIVO_REQUIRES(mutex_);

  // Frame processing (ltm_feature_imp_frame.cpp).
  int ProcessHist(const LtmPayload& in, LtmPayload* out)
      MIVO_REQUIRES(mutex_) MIVO_NO_THREAD_SAFETY_ANALYSIS;
  int ProcessBlToNits(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);
  int ProcessNitsToBl(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);
  int Ops(const LtmPayload& in, LtmPayload* out) MIVO_REQUIRES(mutex_);
  int SkipSaturationControl(const LtmPayload& text) override MIVO_REQUIRES(mutex_);

  // Software-control configuration (ltm_feature_imp_config.cpp).
  int GetSwConfig(LtmSwParams id, LtmPayload* config) override MIVO_REQUIRES(mutex_);
  int AskControlsConfig(LtmSwParams id, LtmPayload* config) MIVO_REQUIRES(mutex_);
  int OverlayMode(LtmSwConfig* record) MIVO_REQUIRES(mutex_);
  void CopyModeScalars(const ltmdpi::LtmConfiguration& mode, LtmSwConfig* record)
      MIVO_REQUIRES(mutex_);
  int ParseAndValidateTables(const ltmdpi::LtmConfiguration& mode) MIVO_REQUIRES(mutex_);
  int ValidateStartEndPoints(const ltmdpi::LtmConfiguration& mode) MIVO_REQUIRES(mutex_);
  void PrintTable(const char* title, const Table& table) MIVO_REQUIRES(mutex_);
  // 0 when the store knows the mode the text payload names.
  int CheckUserMode(const LtmPayload& name) override MIVO_REQUIRES(mutex_);
  int SetUserMode(const LtmPayload& name) override MIVO_REQUIRES(mutex_);
  int ApplyUserMode(const std::string& old_mode) MIVO_REQUIRES(mutex_);
  int SetSatGain(const LtmPayload& value) override MIVO_REQUIRES(mutex_);
  void PrintConfigTables() MIVO_REQUIRES(mutex_);
  void PrintDreConfig(const DreSwConfig& dre) MIVO_REQUIRES(mutex_);

  // Hardware and user control (ltm_feature_imp_hw.cpp).
  int HwInit(bool enable) override MIVO_REQUIRES(mutex_);
  // Gives back whatever an earlier refused switch-off left held (observers,
  // histograms, hardware); the first error is returned.
  int ReleaseHeld() override MIVO_REQUIRES(mutex_);
  int HistogramControl(bool enable) override MIVO_REQUIRES(mutex_);
  int VlutControl(bool enable, unsigned char* lut) override MIVO_REQUIRES(mutex_);
  int ReturnBufferUva(unsigned long* uva) override MIVO_REQUIRES(mutex_);
  int AlsControl(bool enable) override MIVO_REQUIRES(mutex_);
  int PuControl(bool disable) override MIVO_REQUIRES(mutex_);
  int SetUnsharpGain(const LtmPayload& value, LtmFeatureType type) MIVO_REQUIRES(mutex_);
  int SetUnsharpGainLtm(const LtmPayload& value) override MIVO_REQUIRES(mutex_);
  int SetUnsharpGainDre(const LtmPayload& value) override MIVO_REQUIRES(mutex_);
  int ConfigureUnsharpGain(LtmFeatureType type) override MIVO_REQUIRES(mutex_);
  int GetUnsharpGainValue(std::string* text) override MIVO_REQUIRES(mutex_);
  int GetDisplaySize(uint32_t* width, uint32_t* height) MIVO_REQUIRES(mutex_);
  int UserControlCheck(const LtmPayload& info, LtmModes expected) override MIVO_REQUIRES(mutex_);
  int UpdateUserControlInfo(const LtmPayload& info) override MIVO_REQUIRES(mutex_);
  void ResetUserControlInfo() override MIVO_REQUIRES(mutex_);
  int SetRoiConfig(const LtmPayload& roi) override MIVO_REQUIRES(mutex_);

  const MivoDisplayType display_;
  // Read by Notify on the sensor's thread while DeInit may clear them.
  std::atomic<LtmClientIntf*> intf_;
  std::atomic<bool> init_done_{false};
  MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;

  std::unique_ptr<LtmFeatureStateBase> off_state_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<LtmFeatureStateBase> input_pending_state_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<LtmFeatureStateBase> off_pending_state_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<LtmFeatureStateBase> run_state_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<LtmFeatureStateBase> suspend_state_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<LtmFeatureStateBase> manual_state_ MIVO_GUARDED_BY(mutex_);
  LtmFeatureStateBase* current_state_ MIVO_GUARDED_BY(mutex_) = nullptr;

  std::array<std::unique_ptr<LtmSwIntf>, kLtmFeatureCount> sw_control_ MIVO_GUARDED_BY(mutex_);
  LtmFeatureType running_feature_ MIVO_GUARDED_BY(mutex_) = FeatureVisibility;
  LtmSwOps current_op_ MIVO_GUARDED_BY(mutex_) = static_cast<LtmSwOps>(3);

  std::shared_ptr<LtmDriverIntf> driver_ MIVO_GUARDED_BY(mutex_);
  LtmHwWriter hw_writer_ MIVO_GUARDED_BY(mutex_);
  std::shared_ptr<NamedSubjectIntf> pu_subject_ MIVO_GUARDED_BY(mutex_);
  std::shared_ptr<NamedSubjectIntf> als_subject_ MIVO_GUARDED_BY(mutex_);
  std::shared_ptr<MivoScreenRefreshInft> refresher_ MIVO_GUARDED_BY(mutex_);
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> xml_parser_ MIVO_GUARDED_BY(mutex_);

  std::string observer_name_ = "LtmFeature";
  std::string user_mode_ MIVO_GUARDED_BY(mutex_) = "default";
  std::string pending_user_mode_ MIVO_GUARDED_BY(mutex_);
  uint32_t max_alpha_ MIVO_GUARDED_BY(mutex_) = 511;
  uint32_t unity_alpha_ MIVO_GUARDED_BY(mutex_) = 256;
  uint64_t als_low_limit_ MIVO_GUARDED_BY(mutex_) = 0;
  uint64_t dre_als_end_point_ MIVO_GUARDED_BY(mutex_) = 0;
  uint64_t last_lux_ MIVO_GUARDED_BY(mutex_) = 0;
  LtmUserCtrlInfo user_ctrl_info_ MIVO_GUARDED_BY(mutex_){1, 0, 0, 0, 0, kFullRegion, kFullRegion};
  LtmGammaTransfer gamma_transfer_ MIVO_GUARDED_BY(mutex_) = kLtmGamma22;
  // What the driver and the subjects last took: what Off has to give back.
  bool histogram_on_ MIVO_GUARDED_BY(mutex_) = false;
  bool als_registered_ MIVO_GUARDED_BY(mutex_) = false;
  bool pu_disabled_ MIVO_GUARDED_BY(mutex_) = false;
  bool hdr_present_ MIVO_GUARDED_BY(mutex_) = false;
  // Words 0 and 1 fixed, word 2 the unsharp enable, word 3 the unsharp gain.
  LTMDRIVER::LtmInitRecord ltm_init_cfg_ MIVO_GUARDED_BY(mutex_){{1, 2, 1, 3}};
  LTMDRIVER::LtmInitRecord dre_init_cfg_ MIVO_GUARDED_BY(mutex_){{1, 2, 1, 3}};
  float sat_gain_override_ MIVO_GUARDED_BY(mutex_) = -1.0f;
  Table temporal_filter_speed_ MIVO_GUARDED_BY(mutex_);
  Table als_constr_stren_table_ MIVO_GUARDED_BY(mutex_);
  Table bl_reduction_table_ MIVO_GUARDED_BY(mutex_);
  Table bl_constr_stren_table_ MIVO_GUARDED_BY(mutex_);
  Table als_weight_table_ MIVO_GUARDED_BY(mutex_);
  Table dre_temporal_filter_speed_table_ MIVO_GUARDED_BY(mutex_);
  Table dre_als_to_boost_strength_table_ MIVO_GUARDED_BY(mutex_);
};

}  // namespace ltmfeature
