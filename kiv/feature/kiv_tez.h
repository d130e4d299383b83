/*
 * Declares the Tez feature, whose strength lives in the holder's block and not in this object, so
 * a newly filled block also changes the strength that is reported.
 */
#pragma once

#include <utility>

#include "kiv/feature/kiv_feature_base.h"
#include "kiv/feature/kiv_oem_tez.h"

// Sunlight visibility, with its run-time strength.
class KivTez : public KivFeatureBase {
 public:
  KivTez();
  int SetParams(MivoKivFeatureParamType param, void* data) override;
  int GetParams(MivoKivFeatureParamType param, void* data) override;

  int SetStrength(const uint32_t& strength);
  int GetStrength(uint32_t* strength);
  int GetStrengthRange(std::pair<uint32_t, uint32_t>* range);
  int PopulateDynamicConfig(TEZDynamicConfigType& cfg);
  int UpdateDynamicConfig(TEZDynamicConfigType& cfg);

 private:
  // The cast holds because the constructor always creates a KivOemTez as the holder.
  TEZConfigType& block() { return static_cast<KivOemTez&>(*holder_).block(); }

  const uint32_t strength_max_ = 255;
  const uint32_t strength_min_ = 0;
};
