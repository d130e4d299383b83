/*
 * Keeps the Tez block inside the holder and exposes it twice: untyped with its size for the base
 * class to fill, and typed for KivTez to read and update.
 */
#pragma once

#include "kiv/feature/kiv_oem_base.h"

// The Tez parameter block.
class KivOemTez : public KivOemBase {
 public:
  KivOemTez();
  ~KivOemTez() override;

  void* GetOemParamsHandle() override { return &block_; }
  uint32_t GetOemParamsSize() override { return sizeof(block_); }
  KivFeatureLimitParams GetFeatureLimitParams() const override;
  TEZConfigType& block() { return block_; }

 protected:
  std::unique_ptr<CP> MakeReader() override;
  void WriteMaxBrightness() override { block_.max_brightness = max_brightness_; }
  void FreeTables() override;

 private:
  TEZConfigType block_{};
};
