#pragma once

// The Rilo parameter file: scalars, the gamma and backlight response tables, and
// twelve parameters with one value per quality level. Fills a RILOConfigType.

#include <cstdint>

#include "disp_kiv.h"
#include "kiv/xml/cp.h"

class RILOHWParams : public CP {
 public:
  static constexpr const char* ID = "RILOConfiguration";
  static constexpr int kTriples = 12;
  static constexpr int kQualityLevels = 3;

  explicit RILOHWParams(uint32_t max_brightness = 0);
  ~RILOHWParams() override;
  int VerifyID() override;
  int ParseParameters() override;

 protected:
  void CopyParameters(void* block) override;

 private:
  int ParseScalars();
  int ParseTriples(int first, int end);
  void FreeTriples();
  void FreeParsed();
  void Dump();

  uint32_t backlight_min_value_ = 0;
  RILOConfigType parsed_{};  // the file's fields; tables move to the block on the copy
  // One array of three values per quality parameter, in reading order (int, unsigned
  // or double, by the row's units).
  void* triples_[kTriples] = {};
  uint32_t ui_quality_level_ = 2;
  uint32_t video_quality_level_ = 0;
};
