/*
 * Holds the Rilo block by value and hands out its address and size, so the base class can have it
 * filled without knowing its type.
 */
#pragma once

#include "kiv/feature/kiv_oem_base.h"

// The Rilo parameter block.
class KivOemRilo : public KivOemBase {
 public:
  KivOemRilo();
  ~KivOemRilo() override;

  void* GetOemParamsHandle() override { return &block_; }
  uint32_t GetOemParamsSize() override { return sizeof(block_); }
  KivFeatureLimitParams GetFeatureLimitParams() const override;
  RILOConfigType& block() { return block_; }

 protected:
  std::unique_ptr<CP> MakeReader() override;
  void WriteMaxBrightness() override { block_.max_brightness = max_brightness_; }
  void FreeTables() override;

 private:
  // Starts zeroed, which means no limits until it is filled.
  RILOConfigType block_{};
};
