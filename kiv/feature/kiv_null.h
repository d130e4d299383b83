#pragma once

#include "kiv/feature/kiv_feature_base.h"
#include "mivo_result.h"

// Fills a Kiv feature slot that holds no feature: never allowed, always off.
class KivNull : public KivFeatureBase {
 public:
  KivNull() : KivFeatureBase(nullptr, 0) {}
  int On() override { return kMivoNotConfigured; }
  int Off() override { return kMivoNotConfigured; }
  int SetParams(MivoKivFeatureParamType, void*) override { return kMivoNotConfigured; }
  int GetParams(MivoKivFeatureParamType param, void* data) override {
    if (param != kKivFeatureState || data == nullptr) return kMivoNotConfigured;
    *static_cast<uint32_t*>(data) = kKivStateNotInit;
    return 0;
  }
};
