#pragma once

#include "kiv/feature/kiv_feature_base.h"

// Fills a Kiv feature slot that holds no feature: never allowed, always off.
class KivNull : public KivFeatureBase {
 public:
  KivNull() : KivFeatureBase(nullptr, 0) {}
  int On() override { return -1; }
  int Off() override { return -1; }
  int SetParams(MivoKivFeatureParamType, void*) override { return -1; }
  int GetParams(MivoKivFeatureParamType param, void* data) override {
    if (param != kKivFeatureState || data == nullptr) return -1;
    *static_cast<uint32_t*>(data) = kKivStateNotInit;
    return 0;
  }
};
