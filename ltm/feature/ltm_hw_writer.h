#pragma once

// The LTM feature's writes to its driver: the hardware switch, the tone curves, the
// region and alphas, the backlight scale and the colour correction, each with its
// refusal line. It remembers what the hardware holds (switched on, the last scale
// and colour correction written), so that a frame writes only what changed and a
// switch-off clears what was set. Its owner serialises every call.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ltm/feature/ltm_feature_types.h"
#include "ltm_driver_types.h"
#include "ltm_sw_interface.h"
#include "mivo_interface.h"
#include "mivo_log.h"

namespace ltmfeature {

using LtmDriverIntf = MivoDriverInterface<LTMDRIVER::LtmDriverParamType>;

class LtmHwWriter {
 public:
  void Attach(std::shared_ptr<LtmDriverIntf> driver);
  void Detach();

  // Every driver call carries its record as the in part of a probe payload; a null
  // record clears the setting.
  int DriverSet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data);
  int DriverGet(LTMDRIVER::LtmDriverParamType id, uint32_t size, void* data);

  // `init` is the record the switch-on writes, `unity_alpha` both alphas of its
  // full-screen configuration.
  int HwInit(bool enable, const LTMDRIVER::LtmInitRecord& init, uint32_t unity_alpha);
  bool hw_on() const { return hw_on_; }
  int VlutControl(bool enable, unsigned char* lut);
  int ConfigureUnsharpGain(LtmFeatureType type, const LTMDRIVER::LtmInitRecord& record);

  // A frame's region (the user's while the visibility control runs), alphas,
  // backlight scale and colour correction.
  int WriteFrame(const LtmOutput& output, const std::array<bool, 2>& on,
                 const LtmUserCtrlInfo& user, uint32_t unity_alpha);
  // Switches the saturation skip by its text, "On" or "Off"; the colour correction
  // is written again only while the DRE control runs.
  int SkipSaturation(const std::string& value, bool dre_on);
  bool skip_saturation() const { return skip_saturation_; }

  bool bl_reduction_enable() const { return bl_reduction_enable_; }
  void set_bl_reduction_enable(bool enable) { bl_reduction_enable_ = enable; }
  void set_last_bl_scale(uint64_t scale) { last_bl_scale_ = scale; }

 private:
  int HwOn(const LTMDRIVER::LtmInitRecord& init, uint32_t unity_alpha);
  int HwOff();
  int SetPccConfig(LtmOutput* out);
  bool PccWrites(const LtmOutput& output) const;
  bool PccInForce(const LTMDRIVER::MivoPccCoeff& pcc) const;

  std::shared_ptr<LtmDriverIntf> driver_;
  MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;
  uint64_t last_bl_scale_ = kFullBlScale;
  bool bl_reduction_enable_ = true;
  bool pcc_applied_ = false;
  bool hw_on_ = false;
  bool skip_saturation_ = false;
  LTMDRIVER::MivoPccCoeff last_pcc_{};
};

}  // namespace ltmfeature
