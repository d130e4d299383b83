#pragma once

#include "kiv/feature/kiv_feature_base.h"
#include "kiv/feature/kiv_oem_nuro.h"

// The OLED feature, with its run-time mode: 0 to 9 from the parameter file, or the
// static configuration of the block (255).
class KivNuro : public KivFeatureBase {
 public:
  static constexpr uint32_t kStaticMode = 255;

  KivNuro();
  int SetParams(MivoKivFeatureParamType param, void* data) override;
  int GetParams(MivoKivFeatureParamType param, void* data) override;

  int SetMode(uint32_t mode);
  int PopulateDynamicConfig(uint32_t mode, NURODynamicConfigType& cfg);
  int UpdateDynamicConfig(NURODynamicConfigType& cfg);
  uint32_t current_mode() const { return current_mode_; }

 private:
  KivOemNuro& oem() { return static_cast<KivOemNuro&>(*holder_); }
  void DumpDynamicConfig(uint32_t mode, const NURODynamicConfigType& cfg);

  const uint32_t highest_mode_ = 9;
  const uint32_t lowest_mode_ = 0;
  uint32_t current_mode_ = kStaticMode;
};
