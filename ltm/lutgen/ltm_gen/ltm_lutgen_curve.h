#pragma once

// The tone-curve model of the LTM generator: a histogram is summarised by its mean,
// a dark and a bright cluster and grids of sub-centroids; two exponents move the
// clusters toward target levels and a brightness curve is evaluated at five
// positions. Pure functions over value records.

#include <cstdint>
#include <vector>

namespace ltm {

struct LtmCentroidInfo {
  uint16_t mean = 0;
  uint16_t low_centroid = 0;
  uint16_t high_centroid = 0;
  uint32_t low_count = 0;
  uint32_t high_count = 0;
  uint16_t centroid_grid[10] = {};
  uint16_t shape_points[5] = {};
  uint16_t lut_points[5] = {};
  uint16_t mono_grid[9] = {};
  uint8_t median_ratio = 0;
  float gamma_low = 0.0f;
  float gamma_high = 0.0f;
  float strength = 0.0f;
  float low_target = 0.0f;
  float high_target = 0.0f;
};

// ln(i/127) and ln(i/255) to five decimals; entry 0 is never used.
extern const float kLogTable128[128];
extern const float kLogTable256[256];
// exp(-0.000116892 i^2) to five decimals: the pair weights of the LUT filter.
extern const float kPairWeightTable[256];

constexpr int kLutEntries = 129;

// Mean (global form only; a tile's mean is set by the caller), dark and bright
// clusters of the first N bins (N = 128 for the tile form, else n, at most 256).
void CentroidCalculation(const std::vector<uint32_t>& hist, bool local, int n,
                         LtmCentroidInfo* info);

// Sub-centroid grid, monotone grid, shape points and LUT positions.
void GridGeneration(const std::vector<uint32_t>& hist, bool local, int n, float f_local,
                    float f_global, LtmCentroidInfo* info);

// CentroidCalculation then GridGeneration, with one pass over the bins for both.
void CentroidsAndGrid(const std::vector<uint32_t>& hist, bool local, int n, float f_local,
                      float f_global, LtmCentroidInfo* info);

// Exponents of the dark and bright clusters; the global form also stores its targets
// in glb_info (which is info itself then).
void CalculateGammaValue(bool local, uint32_t n, uint32_t log2_n, float f_local, float f_global,
                         LtmCentroidInfo* info, LtmCentroidInfo* glb_info, uint16_t strength);

// The brightness curve at the five positions and at 128; every other entry 0. The
// evaluated knots never decrease.
void GenerateBrightnessLUT(bool local, uint16_t strength, float a, float f_local, float f_global,
                           uint16_t p, uint16_t q, float gamma_low, float gamma_high,
                           const uint16_t* shape, const uint16_t* points, uint16_t* lut);

}  // namespace ltm
