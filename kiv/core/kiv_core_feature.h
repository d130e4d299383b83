#pragma once

// The one object through which a Kiv context reaches the algorithm library: owns the
// display's library session, the hardware description the features are initialised
// with, the library's LUT and backlight-scale outputs, and one feature object per
// KivFeatures slot (a KivNull where no feature is configured). It answers the
// context's questions by asking the features for their library state.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disp_kiv.h"
#include "kiv/feature/kiv_feature_base.h"
#include "kiv/feature/kiv_feature_types.h"
#include "kiv_driver_types.h"
#include "mivo_interface.h"
#include "mivo_kiv_core_param_type.h"
#include "mivo_log.h"
#include "mivo_result.h"

class KivCoreFeature : public MivoFeatureInterface<MivoKivCoreParamType> {
 public:
  using FeatureList = std::vector<std::pair<KivFeatures, std::string>>;

  KivCoreFeature();
  ~KivCoreFeature() override;
  KivCoreFeature(const KivCoreFeature&) = delete;
  KivCoreFeature& operator=(const KivCoreFeature&) = delete;

  // Each listed feature with its parameter-file path or "default". 0 when at least
  // one feature runs.
  int Init(const MivoKivHwInfo& hw, const FeatureList& features);
  int On() override { return kMivoNotConfigured; }
  int SetParams(MivoKivCoreParamType param, void* data) override;
  int GetParams(MivoKivCoreParamType param, void* data) override;
  int Off() override { return kMivoNotConfigured; }

  static const char* ConvertKivCoreParamType(MivoKivCoreParamType param);
  const KivHardwareInfoType& hardware() const { return hardware_; }
  KivFeatureBase* feature(KivFeatures f) const { return features_[f].get(); }
  void* session() const { return session_; }

 private:
  void SetupKivHwInfo(const MivoKivHwInfo& hw);
  int InitKivFeature(KivFeatures f, std::string path);
  void EndSession();

  // One per parameter (kiv_core_feature_ops.cpp).
  int StartKivFeature(KivFeatures f);
  int StopKivFeature(KivFeatures f);
  int SuspendKivCore();
  int UpdateBackLight(uint32_t level);
  int UpdateAmbientLight(uint32_t lux);
  int RunKivProcess(MivoKivHistRead& read);
  int GetKivLut(MivoKivLutData& lut);
  int GetKivBackLightScale(uint32_t& scale);
  int GetKivHistogramRequirement(bool& needed);
  int GetKivLuxRequirement(bool& needed);
  int CheckKivIsConverged(bool& converged);
  int KivOffCheck(bool& all_off);
  // The state of a slot's feature; a failure is logged and returned.
  int SlotState(size_t slot, uint32_t& state);

  std::unique_ptr<KivFeatureBase> features_[kKivFeatureCount];
  bool initialised_ = false;
  void* session_ = nullptr;
  KivHardwareInfoType hardware_{};
  uint32_t backlight_scale_ = 0;
  // The library writes LUT size x 16 bytes; the first LUT-size entries are the LUT.
  std::vector<uint32_t> lut_buffer_;
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
};
