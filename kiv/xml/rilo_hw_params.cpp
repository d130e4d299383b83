/*
 * Reads a Rilo group into a RILOConfigType whose quality settings are stored in the file by
 * parameter but in the block by quality level. Parsing collects scalars and tables in parsed_ and
 * the per-level arrays in triples_, stopping at the first error and then freeing everything
 * collected. CopyParameters hands over the tables, regroups the arrays by level and frees them, so
 * it needs a successful parse before each call.
 */
#include "kiv/xml/rilo_hw_params.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#define MIVO_LOG_CLASS "CP"

namespace {

struct Scalar {
  const char* name;
  size_t offset;
};
constexpr Scalar kScalars[] = {
    {"RILOBackLightThreshold", offsetof(RILOConfigType, backlight_threshold)},
    {"GammaResponseTableLength", offsetof(RILOConfigType, gamma_response_table_length)},
    {"BackLightResponseTableLength", offsetof(RILOConfigType, backlight_response_table_length)},
    {"LuxEndPoint", offsetof(RILOConfigType, lux_end_point)},
};

// ParseParameters and Dump pick rows by index, 0 and 1 for gamma, 2 and 3 for backlight. Moving or
// adding a row means changing those bounds too.
constexpr CpTable<RILOConfigType> kTables[] = {
    {"GammaResponseTableGrayScale", &RILOConfigType::gamma_response_table_length,
     &RILOConfigType::gamma_response_grayscale},
    {"GammaResponseTableLuminance", &RILOConfigType::gamma_response_table_length,
     &RILOConfigType::gamma_response_luminance},
    {"BackLightResponseValueTable", &RILOConfigType::backlight_response_table_length,
     &RILOConfigType::backlight_response_values},
    {"BackLightResponseLumaValues", &RILOConfigType::backlight_response_table_length,
     &RILOConfigType::backlight_response_luma},
};

// One value per quality level, copied to base + 56 * level.
struct Triple {
  const char* name;
  CpValueType units;
  // Byte offset in RILOConfigType of the field for level 0. RILOBackLightMinRatio, for example,
  // goes to 8, 64 and 120.
  size_t base;
};
// Row i describes triples_[i]. Its units select the element type for reading, copying and
// deleting, so they must agree with the type of the block's field.
constexpr Triple kTripleRows[] = {
    {"RILOBackLightMinRatio", kCpUint, 8},
    {"RILOBackLightMaxRatio", kCpUint, 12},
    {"RILOPixelDistortion", kCpUint, 20},
    {"RILOBackLightStepSize", kCpUint, 16},
    {"RILOSoftClippingSlope", kCpDouble, 24},
    {"RILOLutType", kCpInt, 32},
    {"RILOWindowSizeThreshold", kCpUint, 36},
    {"RILOFilterCoefficientThreshold", kCpUint, 40},
    {"RILOBackLightReductionFactor", kCpUint, 44},
    {"RILOBackLightStepSizeHighCorrelation", kCpUint, 48},
    {"RILOSceneCorrelationThreshold", kCpUint, 52},
    {"RILOSceneChangeThreshold", kCpUint, 56},
};
// The loops run to kTriples and triples_ is indexed by row, so a row added here without raising
// the count stops the build.
static_assert(std::size(kTripleRows) == RILOHWParams::kTriples, "twelve quality parameters");
// The gamma tables come first, the backlight tables after the first four triples.
constexpr int kTriplesBeforeBacklight = 4;

size_t ValueSize(CpValueType units) { return units == kCpDouble ? sizeof(double) : 4; }

}  // namespace

RILOHWParams::RILOHWParams(uint32_t max_brightness) { SetMaxBrightness(max_brightness); }

RILOHWParams::~RILOHWParams() { FreeParsed(); }

int RILOHWParams::VerifyID() { return VerifyGroupId(ID); }

int RILOHWParams::ParseParameters() {
  int ret = VerifyID();
  // The scalars come first because the table rows take their lengths from parsed_.
  if (ret == 0) ret = ParseScalars();
  if (ret == 0) ret = ParseTableRows(parsed_, kTables, 0, 2);
  if (ret == 0) ret = ParseTriples(0, kTriplesBeforeBacklight);
  if (ret == 0) ret = ParseTableRows(parsed_, kTables, 2, 4);
  if (ret == 0) ret = ParseTriples(kTriplesBeforeBacklight, kTriples);
  // Whichever step failed, the arrays of the steps before it are released here, so the steps need
  // no cleanup of their own.
  if (ret != 0) {
    XMLParseError(ret);
    MIVO_LOGE("Parsing Error occured, Loading Defaults ret = %d", ret);
    FreeParsed();
    return ret;
  }
  Dump();
  return 0;
}

// A value below 1 is kept as 0; the minimum backlight is optional and only shown.
int RILOHWParams::ParseScalars() {
  int value = 0;
  backlight_min_value_ = GetIntegerValue("RILOBackLightMinValue", &value) == 0 && value > 0
                             ? static_cast<uint32_t>(value)
                             : 0;
  for (const Scalar& s : kScalars) {
    int ret = GetIntegerValue(s.name, &value);
    if (ret != 0) return ret;
    // Two of these are table lengths: a -1 is kept as 0 instead of turning into 4294967295.
    StoreU32(&parsed_, s.offset, value > 0 ? static_cast<uint32_t>(value) : 0);
  }
  return 0;
}

// Reads rows first up to, but not including, end. The typed local pointers are needed because
// triples_ holds untyped ones.
int RILOHWParams::ParseTriples(int first, int end) {
  for (int i = first; i < end; ++i) {
    const Triple& t = kTripleRows[i];
    int ret = 0;
    if (t.units == kCpDouble) {
      double* values = nullptr;
      ret = ParseArrayElement<double>(t.name, t.units, &values, kQualityLevels);
      triples_[i] = values;
    } else if (t.units == kCpInt) {
      int* values = nullptr;
      ret = ParseArrayElement<int>(t.name, t.units, &values, kQualityLevels);
      triples_[i] = values;
    } else {
      unsigned int* values = nullptr;
      ret = ParseArrayElement<unsigned int>(t.name, t.units, &values, kQualityLevels);
      triples_[i] = values;
    }
    // Checked only after the pointer is stored, so FreeTriples can reach whatever the call left in
    // it.
    if (ret != 0) return ret;
  }
  return 0;
}

// An array must be deleted with the type it was allocated with, so the branches mirror those in
// ParseTriples. Null entries are harmless, which allows a call after a partial parse.
void RILOHWParams::FreeTriples() {
  for (int i = 0; i < kTriples; ++i) {
    if (kTripleRows[i].units == kCpDouble)
      delete[] static_cast<double*>(triples_[i]);
    else if (kTripleRows[i].units == kCpInt)
      delete[] static_cast<int*>(triples_[i]);
    else
      delete[] static_cast<unsigned int*>(triples_[i]);
    // Cleared because the destructor comes through here again after CopyParameters has freed the
    // arrays.
    triples_[i] = nullptr;
  }
}

void RILOHWParams::FreeParsed() {
  FreeTriples();
  FreeTableRows(parsed_, kTables);
}

// Only the file's fields are written; the tables move to the block, the three-value
// arrays are spread over the quality groups and freed.
void RILOHWParams::CopyParameters(void* block) {
  auto& c = *static_cast<RILOConfigType*>(block);
  for (const Scalar& s : kScalars)
    memcpy(reinterpret_cast<uint8_t*>(&c) + s.offset,
           reinterpret_cast<const uint8_t*>(&parsed_) + s.offset, sizeof(uint32_t));
  // The pointers in parsed_ become null, so the destructor does not free tables that the block now
  // owns.
  MoveTableRows(parsed_, c, kTables);
  for (int i = 0; i < kTriples; ++i) {
    // The source is packed by value size while the target steps by whole quality records. For
    // RILOSoftClippingSlope at level 2, bytes 16 to 23 of the array go to offset 24 + 2 * 56 =
    // 136.
    const size_t size = ValueSize(kTripleRows[i].units);
    for (int q = 0; q < kQualityLevels; ++q)
      memcpy(
          reinterpret_cast<uint8_t*>(&c) + kTripleRows[i].base + sizeof(RILOQualityConfigType) * q,
          static_cast<const uint8_t*>(triples_[i]) + size * q, size);
  }
  FreeTriples();
}

void RILOHWParams::Dump() {
  // Called from ParseParameters while the tables and arrays are still here; after CopyParameters
  // their pointers are null.
  if (!KivLogAtLeast(kMivoLogInfo)) return;
  DumpTitle("RILO");
  MIVO_LOGI(&MivoLog::kiv_debug_level, "\nBacklight Parameters:");
  DumpScalar("RILOBackLightMinValue", backlight_min_value_);
  DumpScalar("RILOBackLightThreshold", parsed_.backlight_threshold);
  DumpScalar("BackLightResponseTableLength", parsed_.backlight_response_table_length);
  DumpScalar("LuxEndPoint", parsed_.lux_end_point);
  DumpScalar("UIQualityLevel", ui_quality_level_);
  DumpScalar("VideoQualityLevel", video_quality_level_);
  for (int i = 0; i < kTriples; ++i)
    DumpArray(kTripleRows[i].name, triples_[i], kQualityLevels, kTripleRows[i].units);
  MIVO_LOGI(&MivoLog::kiv_debug_level, "\nPanel Gamma Parameters:");
  DumpScalar("GammaResponseTableLength", parsed_.gamma_response_table_length);
  for (int i = 0; i < 2; ++i)
    DumpArray(kTables[i].name, parsed_.*kTables[i].table, parsed_.*kTables[i].length, kCpUint);
  MIVO_LOGI(&MivoLog::kiv_debug_level, "\nReserved Parameters:");
  for (int i = 2; i < 4; ++i)
    DumpArray(kTables[i].name, parsed_.*kTables[i].table, parsed_.*kTables[i].length, kCpUint);
}
