#pragma once

#include "kiv/feature/kiv_oem_base.h"

// The Nuro parameter block and its ten run-time mode records (index = mode), which
// only a parameter file fills.
class KivOemNuro : public KivOemBase {
 public:
  static constexpr uint32_t kModes = 10;

  KivOemNuro();
  ~KivOemNuro() override;

  void* GetOemParamsHandle() override { return &block_; }
  uint32_t GetOemParamsSize() override { return sizeof(block_); }
  KivFeatureLimitParams GetFeatureLimitParams() const override;
  void* GetOemDynParamsHandle() override { return modes_; }
  NUROConfigType& block() { return block_; }
  const NURODynamicConfigType& mode(uint32_t m) const { return modes_[m]; }

 protected:
  std::unique_ptr<CP> MakeReader() override;
  int ReadDynamicParams() override;
  void WriteMaxBrightness() override { block_.max_brightness = max_brightness_; }
  void FreeTables() override;

 private:
  NUROConfigType block_{};
  NURODynamicConfigType modes_[kModes] = {};
};
