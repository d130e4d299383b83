#pragma once

// One session of the stand-in: the three features' states and blocks, the hardware
// description, the last backlight and ambient light, and the model's scale (see
// kiv_standin_model.h). Every operation answers a library status.

#include <cstdint>

#include "disp_kiv.h"

namespace kivstandin {

class Session {
 public:
  KivStatusType Init(KivConfigId id, void* block, uint32_t size, const KivHardwareInfoType& hw);
  KivStatusType GetState(uint32_t feature_id, KivStateType* state);
  KivStatusType Activate(uint32_t feature_id);
  KivStatusType Disable(uint32_t feature_id);
  KivStatusType SetQuality(RILOQualityLevelType level);
  KivStatusType Validate(const void* cfg, uint32_t size, uint32_t feature_id);
  KivStatusType Update(const void* cfg, uint32_t size, uint32_t feature_id);
  KivStatusType SetBacklight(uint32_t level);
  KivStatusType SetLux(uint32_t lux, uint32_t* out);
  KivStatusType Process(const uint32_t* histogram, uint32_t* lut, uint32_t* scale);
  KivStatusType IsConverged(void* out) const;
  KivStatusType Suspend(uint32_t* lut, uint32_t* scale);

  bool ForceState(uint32_t feature_id, KivStateType state);
  uint32_t scale() const { return scale_; }
  uint32_t target() const { return target_; }

 private:
  struct Feature {
    KivStateType state = kKivStateNotInit;
    void* block = nullptr;
  };

  Feature* Find(uint32_t feature_id);
  bool Scaling() const;
  bool TezLit() const;
  void FollowLux();
  void EndFades();

  Feature rilo_, nuro_, tez_;
  KivHardwareInfoType hw_{};
  uint32_t backlight_ = 0;
  uint32_t lux_ = 0;
  uint32_t scale_ = 1024;
  uint32_t target_ = 1024;
  bool converged_ = false;
  RILOQualityLevelType quality_ = kRiloLibQualityHigh;
  TEZDynamicConfigType tez_config_{};
  NURODynamicConfigType nuro_mode_{};
};

}  // namespace kivstandin
