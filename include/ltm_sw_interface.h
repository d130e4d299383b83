#pragma once

// The one interface of every stage of the LTM path (the LTM feature, the software
// controls, the LUT generators and their state machines), its parameter and
// operation vocabularies, and the records those stages exchange.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ltm_payload.h"

template <typename Params, typename Ops, typename Payload>
class LtmInterface {
 public:
  virtual ~LtmInterface() = default;
  virtual int Init() = 0;
  virtual int DeInit() = 0;
  virtual int SetParameter(Params id, const Payload& in) = 0;
  virtual int GetParameter(Params id, Payload* out) = 0;
  virtual int ProcessOps(Ops op, const Payload& in, Payload* out) = 0;
};

enum LtmSwOps : uint32_t {
  kLtmProcessHist = 0,      // in LtmSwInput, out LtmOutput
  kLtmProcessBlToNits = 1,  // in u32 backlight, out double nits
  kLtmProcessNitsToBl = 2,  // in double nits, out u32 backlight
};

enum LtmSwParams : uint32_t {
  kLtmSwInfo = 0,
  kLtmSwConfig = 1,
  kLtmHistFilter = 2,
  kLtmLutBinAdaptivenessEnable = 3,
  kLtmBacklightReductionEnable = 4,
  kLtmBacklightToContStrEnable = 5,
  kLtmAmbLightToContStrEnable = 6,
  kLtmAlsControl = 7,
  kLtmBackLight = 8,
  kLtmMaxPanelBackLight = 9,
  kLtmUserControl = 10,
  kLtmEventType = 11,
  kLtmOn = 12,
  kLtmOff = 13,
  kLtmSuspend = 14,
  kLtmResume = 15,
  kLtmConverged = 16,
  kLtmStatus = 17,
  kLtmEventList = 18,
  kLtmWbPb = 19,
  kLtmQueueUva = 20,
  kLtmEventLevel = 21,
  kLtmLutLogLevel = 22,
  kLtmManualOn = 23,
  kLtmVersion = 24,
  kLtmLuxStartPoint = 25,
  kLtmGetLuxStartPoint = 26,
  kLtmHistOff = 27,
  kLtmUserMode = 28,
  kLtmRoi = 29,
  // 30 is no parameter.
  kLtmRuntimeResult = 31,
  kLtmRuntimeParameter = 32,
  kLtmAlgorithmIsOn = 33,
  kGammaTransfer = 34,
  kLtmTmRatio = 35,
  kLtmAlpha = 36,
  kLtmSupportedFeatures = 37,
  kLtmFrameRate = 38,
  kLtmSetHdrPresent = 39,
  kLtmSkipSaturation = 40,
  kLtmAlsRatioValid = 41,
  kLtmUserFrameRate = 42,
  kLtmAlphaConverge = 43,
  kLtmUnsharpGainLtm = 44,
  kLtmUnsharpGainDre = 45,
  kLtmSatGain = 46,
};

// Parameter ids fit a set of this many bits.
constexpr size_t kLtmSwParamsCount = 47;
using LtmSwParamSet = std::bitset<kLtmSwParamsCount>;

inline LtmSwParamSet MakeLtmSwParamSet(std::initializer_list<uint32_t> ids) {
  LtmSwParamSet set;
  for (uint32_t id : ids) set.set(id);
  return set;
}

using LtmSwIntf = LtmInterface<LtmSwParams, LtmSwOps, LtmPayload>;

// Payload of kLtmHistFilter: bit 0 global filtering, bit 1 local filtering.
enum HistFilterModes : uint32_t {
  kHistFilterOff = 0,
  kHistFilterGlobal = 1,
  kHistFilterLocal = 2,
  kHistFilterBoth = 3,
};

// Payload of kGammaTransfer.
enum LtmGammaTransfer : uint32_t {
  kLtmGammaSrgb = 0,
  kLtmGamma22 = 1,
};

// Payload of kLtmUserControl. Mode 0: in and out strengths given directly (0..256)
// with a region; mode 1: alpha, the in strength (0..511) scaling the alpha target.
struct LtmUserCtrlInfo {
  uint32_t mode;
  uint32_t in;
  uint32_t out;
  uint32_t pos_x;
  uint32_t pos_y;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(LtmUserCtrlInfo) == 28, "LtmUserCtrlInfo layout");

namespace LTMDRIVER {

// One channel of the colour correction: weights of the constant, linear, square and
// cross terms of the input colour.
struct MivoPccChannel {
  double c, r, g, b, rr, gg, bb, rg, gb, rb, rgb;
};

// Colour correction, one channel each for R, G and B.
struct MivoPccCoeff {
  MivoPccChannel r, g, b;
};
static_assert(sizeof(MivoPccCoeff) == 33 * sizeof(double), "MivoPccCoeff layout");

}  // namespace LTMDRIVER

// Frame input of kLtmProcessHist. The arrays belong to the caller's histogram
// buffer and are valid for the one call.
struct LtmSwInput {
  uint32_t width;
  uint32_t height;
  uint8_t enable;  // region of interest enabled
  uint32_t x;
  uint32_t y;
  uint32_t w;
  uint32_t h;
  uint32_t phase_inc_x;  // Q24 tile phase per pixel
  uint32_t phase_inc_y;
  uint32_t phase_init_x;  // Q24 tile phase of the first pixel, at most 2^24
  uint32_t phase_init_y;
  const uint32_t* hist_glb;  // 256 bins
  uint32_t hist_glb_len;
  const uint32_t* hist_loc;  // 32 tiles x 128 bins, tile-major
  uint32_t hist_loc_len;
  const uint32_t* tile_sum;  // per tile, sum of bin index x count
  uint32_t tile_sum_len;
  const uint32_t* tile_cnt;  // per tile, pixel count
  uint32_t tile_cnt_len;
  const uint32_t* tile_cnt_diff;  // per tile, pixels flagged as differing
  uint32_t tile_cnt_diff_len;
  // Starts a fresh 8-byte slot after the last array, as in the record's 144-byte
  // layout.
  alignas(8) uint32_t vlut_len;  // must be 32 x 129
  uint8_t tile_stats_from_hist;
  uint8_t checksum_enable;
  uint32_t checksum;
};
static_assert(sizeof(LtmSwInput) == 144, "LtmSwInput layout");

// Frame output of kLtmProcessHist, created zeroed by the caller for each frame.
struct LtmOutput {
  uint8_t converged;
  uint8_t* vlut;  // caller's 32 x 129 bytes, tile-major
  uint32_t checksum;
  uint8_t in_alpha_valid;
  uint64_t in_alpha;
  uint8_t out_alpha_valid;
  uint64_t out_alpha;
  uint8_t backlight_scale_valid;
  uint64_t backlight_scale;  // Q10
  uint8_t pcc_valid;
  LTMDRIVER::MivoPccCoeff pcc;
  uint8_t needs_apply;
};
static_assert(sizeof(LtmOutput) == 344, "LtmOutput layout");

// (x, y) rows of a piecewise-linear table, sorted by x.
using LtmTable = std::vector<std::pair<uint32_t, uint32_t>>;

// DRE block of LtmSwConfig.
struct DreSwConfig {
  uint8_t dre_enable;
  uint16_t different_scene_update_coeff;
  uint16_t similar_scene_update_coeff;
  uint16_t temporal_filter_step_size_one;
  LtmTable* temporal_filter_speed_table;
  float sat_gain;
  LtmTable* als_to_boost_strength_table;
  float als_ratio_thres;
  int64_t als_offset;
  int64_t tm_ratio_step_size;
  int64_t tm_ratio_max_frame_conv;
  uint64_t lux_end_point;
};
static_assert(sizeof(DreSwConfig) == 72, "DreSwConfig layout");

// Configuration of kLtmSwConfig. The table fields name vectors of the writer; a
// getter copies into the vectors they name.
struct LtmSwConfig {
  uint16_t temporal_filter_step_size_one;
  LtmTable* temporal_filter_speed_table;
  LtmTable* ambient_light_to_contrast_strength_table;
  LtmTable* backlight_reduction_table;
  LtmTable* backlight_to_contrast_strength_table;
  uint16_t brightness_strength;
  uint64_t lux_start_point;
  LtmTable* als_weight_table;
  float als_gamma;
  uint32_t als_max_lux;
  uint16_t als_level_filter[4];  // dead zone, count limit, threshold, window
  uint8_t als_tf_mode;
  uint8_t str_mode;
  uint16_t different_scene_update_coeff;
  uint16_t similar_scene_update_coeff;
  uint8_t bl_reduction_enable;
  uint8_t als_to_cont_str_enable;
  uint8_t bl_to_cont_str_enable;
  uint64_t alpha_step_size;
  uint64_t alpha_max_frame_conv;
  float als_thresh_level;
  int64_t als_bias_level;
  uint64_t bl_thresh_level;
  DreSwConfig dre_config;
};
static_assert(sizeof(LtmSwConfig) == 208, "LtmSwConfig layout");

// Answer of kLtmSwInfo.
struct LtmSwInfo {
  uint64_t sw_control;  // 0 as a generator fills it, 1 once a software control has
  uint16_t reserved;    // always 0
  std::string name;
  uint32_t hist_glb_len;       // 256
  uint32_t hist_loc_len;       // 4096
  uint32_t tile_sum_len;       // 32
  uint32_t tile_cnt_len;       // 32
  uint32_t tile_cnt_diff_len;  // 32
  uint32_t vlut_len;           // 4128
};
// 64 bytes with a 24-byte string.
static_assert(sizeof(LtmSwInfo) == 16 + sizeof(std::string) + 6 * sizeof(uint32_t),
              "LtmSwInfo layout");
