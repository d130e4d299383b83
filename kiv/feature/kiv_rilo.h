#pragma once

#include "kiv/feature/kiv_feature_base.h"
#include "kiv/feature/kiv_oem_rilo.h"

// Content-adaptive backlight, with its quality level.
class KivRilo : public KivFeatureBase {
 public:
  // The library's quality values, and the one the service adds for Auto.
  static constexpr uint32_t kQualityAuto = 4;

  KivRilo();
  int SetParams(MivoKivFeatureParamType param, void* data) override;
  int GetParams(MivoKivFeatureParamType param, void* data) override;
  int SetRiloQualityLevel(uint32_t level, KivStateType state);

 private:
  KivOemRilo& oem() { return static_cast<KivOemRilo&>(*holder_); }

  uint32_t quality_level_ = kQualityAuto;  // library value: 0 low, 1 medium, 2 high, 4 auto
};
