#pragma once

// The local tone mapping feature of one display. It sits between the display's LTM
// client and the two software controls (visibility and DRE): every parameter and
// every histogram frame passes through the current state of its state machine,
// which calls back into the operations below to switch controls, hardware,
// subjects and the configuration. It is also the display's ambient-light
// observer, turning each lux value into an LTM command for its own client.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ltm/feature/ltm_driver_types.h"
#include "ltm/feature/ltm_dynamic_param_impl.h"
#include "ltm/feature/ltm_feature_types.h"
#include "ltm_command_payload.h"
#include "ltm_sw_interface.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_subject_interface.h"

namespace ltmfeature {

class LtmFeatureStateBase;
class LtmOff;
class LtmInputPending;
class LtmSuspend;
class LtmRun;
class LtmOffPending;
class LtmManual;

using LtmClientIntf = MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>;
using LtmDriverIntf = MivoDriverInterface<LTMDRIVER::LtmDriverParamType>;
using NamedSubjectIntf = MivoSubjectInterface<std::string, int>;

class LtmFeatureImp : public LtmSwIntf, public MivoNotifyInterface<int> {
 public:
  LtmFeatureImp(MivoDisplayType display, LtmClientIntf* client);
  ~LtmFeatureImp() override;
  LtmFeatureImp(const LtmFeatureImp&) = delete;
  LtmFeatureImp& operator=(const LtmFeatureImp&) = delete;

  int Init() override;
  int DeInit() override;
  int SetParameter(LtmSwParams id, const LtmPayload& value) override;
  int GetParameter(LtmSwParams id, LtmPayload* value) override;
  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override;
  int Notify(const int& lux) override;

  static const char* GetFeatureName(uint32_t type);

 private:
  friend class LtmFeatureStateBase;
  friend class LtmOff;
  friend class LtmInputPending;
  friend class LtmSuspend;
  friend class LtmRun;
  friend class LtmOffPending;
  friend class LtmManual;
  friend struct LtmFeatureTestPeer;

  using GetFn = int (LtmFeatureImp::*)(LtmSwParams, LtmPayload*);
  using SetFn = int (LtmFeatureImp::*)(LtmSwParams, const LtmPayload&);
  using OpFn = int (LtmFeatureImp::*)(const LtmPayload&, LtmPayload*);
  using Table = std::vector<std::pair<unsigned int, unsigned int>>;

  // Init in steps (ltm_feature_imp.cpp).
  int TakeCollaborators();
  int BuildStates();
  void FillMaps();
  int ConfigureAtInit();
  void DestroyStates();
  void ReleaseCollaborators();

  // Map targets (ltm_feature_imp.cpp).
  int GetParams(LtmSwParams id, LtmPayload* payload);
  int SetParams(LtmSwParams id, const LtmPayload& payload);
  int GetEventList(LtmSwParams id, LtmPayload* payload);
  int GetEventType(LtmSwParams id, LtmPayload* payload);

  // Small operations (ltm_feature_imp_ops.cpp).
  LtmSwIntf* Running() const;
  int GetAlgorithmIsOn(std::array<bool, 2>* on);
  int GetAlsRatioValid(bool* valid);
  int SetLuxStartPoint(const unsigned long& lux);
  int SetDreLuxEndPoint(const unsigned long& lux);
  int GetLuxStartPoint(unsigned long& lux);
  bool AlsInGapRange(unsigned long lux) const;
  bool AlsInDreRange(unsigned long lux) const;
  bool AlsInVisibilityRange(unsigned long lux) const;
  int GetUserMode(std::string* mode);
  int GetSupportedFeatures(std::string* text);
  int GetVersion(LTMDRIVER::MivoLtmVersion* version);
  int SetRateOnBoth(LtmSwParams id, const LtmPayload& rate, const char* name);
  int SetFrameRate(const LtmPayload& rate);
  int SetUserFrameRate(const LtmPayload& rate);
  int GetBackLight(unsigned int* level);
  int SetBackLight(const unsigned int& level);
  int UpdateBackLight();
  int GetMaxBackLight(unsigned int* level);
  int SetMaxBackLight(const unsigned int& level);
  int DriverSet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data);
  int DriverGet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data);
  int TriggerUpdate();

  // Frame processing (ltm_feature_imp_frame.cpp).
  int ProcessHist(const LtmPayload& in, LtmPayload* out);
  int WriteFrame(const LtmOutput& output, const std::array<bool, 2>& on);
  int ProcessBlToNits(const LtmPayload& in, LtmPayload* out);
  int ProcessNitsToBl(const LtmPayload& in, LtmPayload* out);
  int Ops(const LtmPayload& in, LtmPayload* out);
  int SetPccConfig(LtmOutput* out);
  bool PccWrites(const LtmOutput& output) const;
  bool PccInForce(const LTMDRIVER::MivoPccCoeff& pcc) const;
  int SkipSaturationControl(const LtmPayload& text);

  // Software-control configuration (ltm_feature_imp_config.cpp).
  int GetSwConfig(LtmSwParams id, LtmPayload* config);
  int AskControlsConfig(LtmSwParams id, LtmPayload* config);
  int OverlayMode(LtmSwConfig* record);
  void CopyModeScalars(const ltmdpi::LtmConfiguration& mode, LtmSwConfig* record);
  int ParseAndValidateTables(const ltmdpi::LtmConfiguration& mode);
  int ValidateStartEndPoints(const ltmdpi::LtmConfiguration& mode);
  void PrintTable(const char* title, const Table& table);
  int SetUserMode(const LtmPayload& name);
  int ApplyUserMode(const std::string& old_mode);
  int SetSatGain(const LtmPayload& value);
  void PrintConfigTables();
  void PrintDreConfig(const DreSwConfig& dre);

  // Hardware and user control (ltm_feature_imp_hw.cpp).
  int HwInit(bool enable);
  int HwOff();
  int HistogramControl(bool enable);
  int VlutControl(bool enable, unsigned char* lut);
  int ReturnBufferUva(unsigned long* uva);
  int AlsControl(bool enable);
  int PuControl(bool disable);
  int SetUnsharpGain(const LtmPayload& value, LtmFeatureType type);
  int SetUnsharpGainLtm(const LtmPayload& value);
  int SetUnsharpGainDre(const LtmPayload& value);
  int ConfigureUnsharpGain(LtmFeatureType type);
  int GetUnsharpGainValue(std::string* text);
  int GetDisplaySize(uint32_t* width, uint32_t* height);
  int UserControlCheck(const LtmPayload& info, LtmModes expected);
  int UpdateUserControlInfo(const LtmPayload& info);
  void ResetUserControlInfo();
  int SetRoiConfig(const LtmPayload& roi);

  const MivoDisplayType display_;
  // Read by Notify on the sensor's thread while DeInit may clear them.
  std::atomic<LtmClientIntf*> intf_;
  std::atomic<bool> init_done_{false};
  std::mutex mutex_;
  MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;

  std::map<LtmSwParams, GetFn> get_param_map_;
  std::map<LtmSwParams, SetFn> set_param_map_;
  std::map<LtmSwOps, OpFn> state_ops_map_;
  std::map<LtmSwOps, OpFn> ops_map_;

  std::unique_ptr<LtmFeatureStateBase> off_state_;
  std::unique_ptr<LtmFeatureStateBase> input_pending_state_;
  std::unique_ptr<LtmFeatureStateBase> off_pending_state_;
  std::unique_ptr<LtmFeatureStateBase> run_state_;
  std::unique_ptr<LtmFeatureStateBase> suspend_state_;
  std::unique_ptr<LtmFeatureStateBase> manual_state_;
  LtmFeatureStateBase* current_state_ = nullptr;

  std::array<std::unique_ptr<LtmSwIntf>, kLtmFeatureCount> sw_control_;
  LtmFeatureType running_feature_ = FeatureVisibility;
  LtmSwOps current_op_ = static_cast<LtmSwOps>(3);

  std::shared_ptr<LtmDriverIntf> driver_;
  std::shared_ptr<NamedSubjectIntf> pu_subject_;
  std::shared_ptr<NamedSubjectIntf> als_subject_;
  std::shared_ptr<MivoScreenRefreshInft> refresher_;
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> xml_parser_;

  std::string observer_name_ = "LtmFeature";
  std::string user_mode_ = "default";
  std::string pending_user_mode_;
  uint32_t max_alpha_ = 511;
  uint32_t unity_alpha_ = 256;
  uint64_t als_low_limit_ = 0;
  uint64_t dre_als_end_point_ = 0;
  uint64_t last_lux_ = 0;
  uint64_t last_bl_scale_ = kFullBlScale;
  bool bl_reduction_enable_ = true;
  LtmUserCtrlInfo user_ctrl_info_{1, 0, 0, 0, 0, kFullRegion, kFullRegion};
  LtmGammaTransfer gamma_transfer_ = kLtmGamma22;
  bool pcc_applied_ = false;
  LTMDRIVER::MivoPccCoeff last_pcc_{};
  bool hdr_present_ = false;
  bool skip_saturation_ = false;
  // Words 0 and 1 fixed, word 2 the unsharp enable, word 3 the unsharp gain.
  LTMDRIVER::LtmInitRecord ltm_init_cfg_{{1, 2, 1, 3}};
  LTMDRIVER::LtmInitRecord dre_init_cfg_{{1, 2, 1, 3}};
  float sat_gain_override_ = -1.0f;
  Table temporal_filter_speed_;
  Table als_constr_stren_table_;
  Table bl_reduction_table_;
  Table bl_constr_stren_table_;
  Table als_weight_table_;
  Table dre_temporal_filter_speed_table_;
  Table dre_als_to_boost_strength_table_;
};

}  // namespace ltmfeature
