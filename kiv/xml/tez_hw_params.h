#pragma once

// The Tez parameter file: scalars and three pairs of response tables. Fills a
// TEZConfigType.

#include <cstdint>

#include "disp_kiv.h"
#include "kiv/xml/cp.h"

class TEZHWParams : public CP {
 public:
  static constexpr const char* ID = "TEZ Config";

  explicit TEZHWParams(uint32_t max_brightness = 0);
  ~TEZHWParams() override;
  int VerifyID() override;
  int ParseParameters() override;

 protected:
  void CopyParameters(void* block) override;

 private:
  int ParseScalars();
  void FreeParsed();
  void Dump();

  TEZConfigType parsed_{};  // the file's values; tables move to the block on the copy
};
