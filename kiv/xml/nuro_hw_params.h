#pragma once

// The Nuro parameter file: scalars and three pairs of tables, in the group or in its
// "default" child, and, beside "default", up to ten run-time modes. Fills a
// NUROConfigType and the ten NURODynamicConfigType mode records.

#include <cstdint>

#include "disp_kiv.h"
#include "kiv/xml/cp.h"

class NUROHWParams : public CP {
 public:
  static constexpr const char* ID = "NURO Config";
  static constexpr int kModes = 10;

  explicit NUROHWParams(uint32_t max_brightness = 0);
  ~NUROHWParams() override;
  int VerifyID() override;
  int ParseParameters() override;
  // modes: kModes NURODynamicConfigType records, indexed by mode. Each defined mode's
  // two tables move to its record.
  int DynamicConfigureParameters(void* modes) override;

 protected:
  void CopyParameters(void* block) override;

 private:
  struct Mode {
    bool defined = false;
    uint32_t contrast_strength = 0;
    uint32_t lut_update_delay_count = 0;
    uint32_t static_scene_threshold = 0;
    uint32_t table_length = 0;
    uint32_t* input = nullptr;
    uint32_t* output = nullptr;
  };

  int ParseScalars();
  int ParseMode(int m, Mode& mode);
  void ReadModes();
  void FreeParsed();
  void Dump();
  void DumpModes();

  bool has_default_ = false;
  NUROConfigType parsed_{};  // the file's values; tables move to the block on the copy
  Mode modes_[kModes];
};
