// Histogram model of the tone curves: clusters and centroid grids.

#include "ltm/lutgen/ltm_gen/ltm_lutgen_curve.h"

#include <algorithm>

#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

// Sixteen segments: eighths of the bins up to the mean and eighths of those above.
constexpr int kSegments = 16;
constexpr int kEighths = kSegments / 2;
constexpr int kTileBins = 128;  // a tile histogram's bins

// The centroid grid: five anchors (0, the dark cluster, the mean, the bright
// cluster, the top bin) with a sub-centroid between each neighbouring pair.
constexpr int kGridLow = 3;
constexpr int kGridMean = 5;
constexpr int kGridHigh = 7;
constexpr int kGridTop = 9;
constexpr int kGridSize = 10;
// LUT position 2 sits kMidLift bins (scaled by the strength factor) above the
// sub-centroid between the dark cluster and the mean; position 3 kBrightLift bins
// above it, or kMidLift above the bright cluster where that is higher.
constexpr float kMidLift = 8.0f;
constexpr float kBrightLift = 16.0f;

struct Cluster {
  uint32_t centroid = 0;
  uint64_t count = 0;
};

// Running sums of a histogram's first bins: the pixels and the centroid of any range
// of them without another pass. Sums are 64-bit: bin x count passes 32 bits on large
// frames, and differences of the running sums are exact.
class RangeSums {
 public:
  static constexpr int kMaxBins = 256;
  // The first min(bins, kMaxBins, size) bins of h; every range asked for lies in them.
  RangeSums(const std::vector<uint32_t>& h, int bins)
      : size_(std::max(0, std::min({bins, kMaxBins, static_cast<int>(h.size())}))) {
    count_[0] = weighted_[0] = 0;
    for (int i = 0; i < size_; ++i) {
      count_[i + 1] = count_[i] + h[i];
      weighted_[i + 1] = weighted_[i] + static_cast<uint64_t>(i) * h[i];
    }
  }
  // Pixels of bins lo..hi and their rounded centroid (count 0 for an empty range).
  Cluster Centroid(int lo, int hi) const {
    Cluster c;
    lo = std::max(lo, 0);
    hi = std::min(hi, size_ - 1);
    if (lo > hi) return c;
    c.count = count_[hi + 1] - count_[lo];
    c.centroid = static_cast<uint32_t>(RoundedDiv(weighted_[hi + 1] - weighted_[lo], c.count));
    return c;
  }

 private:
  int size_;
  uint64_t count_[kMaxBins + 1];
  uint64_t weighted_[kMaxBins + 1];
};

// A histogram has at most 256 bins; a larger n reads the first 256.
int TopBin(const std::vector<uint32_t>& hist, bool local, int n) {
  const int bins =
      std::min({local ? kTileBins : n, static_cast<int>(hist.size()), RangeSums::kMaxBins});
  return std::max(bins, 1) - 1;
}

int SegmentEnd(int j, int mean, int top) {
  int end;
  if (j < kEighths) {
    const int v = (mean + 1) * (j + 1) + kEighths / 2;
    end = v < kEighths ? 0 : v / kEighths - 1;
  } else {
    end = mean + ((top - mean) * (j - (kEighths - 1)) + kEighths / 2) / kEighths;
  }
  return end > top ? top : end;
}

void Segment(const RangeSums& hist, int mean, int top, Cluster* seg) {
  int start = 0;
  for (int j = 0; j < kSegments; ++j) {
    const int end = SegmentEnd(j, mean, top);
    seg[j] = start <= end ? hist.Centroid(start, end) : Cluster{};
    if (seg[j].count == 0) seg[j].centroid = static_cast<uint32_t>((start + end + 1) / 2);
    start = end + 1;
  }
}

// One merge round: neighbouring pairs are joined, then the bins are split again
// halfway between the joined centroids. Returns the clusters kept.
int MergeRound(const RangeSums& hist, int top, Cluster* cl, int count) {
  uint32_t merged[kSegments];
  int k = 0;
  for (int i = 0; i + 1 < count; i += 2) {
    const uint64_t total = cl[i].count + cl[i + 1].count;
    if (total == 0) continue;
    merged[k++] = static_cast<uint32_t>(
        (total / 2 + cl[i].centroid * cl[i].count + cl[i + 1].centroid * cl[i + 1].count) / total);
  }
  if (count % 2 != 0) merged[k++] = cl[count - 1].centroid;
  int kept = 0;
  int start = 0;
  for (int i = 0; i < k; ++i) {
    int end = i == k - 1 ? top : static_cast<int>((merged[i] + merged[i + 1] + 1) / 2);
    end = std::min(end, top);
    if (start <= end) {
      const Cluster c = hist.Centroid(start, end);
      if (c.count > 0) cl[kept++] = c;
    }
    start = std::max(start, end + 1);
  }
  return kept;
}

uint32_t CountU32(uint64_t c) { return static_cast<uint32_t>(std::min<uint64_t>(c, UINT32_MAX)); }

// Gd = centroid of bins Ga..Gb, or their midpoint when those hold no pixels.
void FillGrid(const RangeSums& hist, int top, uint16_t* g, int a, int b, int d) {
  const int lo = std::min<int>(top, g[a]);
  const int hi = std::min<int>(top, g[b]);
  const Cluster c = lo <= hi ? hist.Centroid(lo, hi) : Cluster{};
  g[d] = static_cast<uint16_t>(c.count > 0 ? c.centroid : (g[a] + g[b] + 1) / 2);
}

// The top bin of the grid: the clusters' top bin, for either form.
int GridTop(const std::vector<uint32_t>& hist, bool local, int n) {
  return local ? std::min(kTileBins - 1, TopBin(hist, true, kTileBins)) : TopBin(hist, false, n);
}

void Centroids(const RangeSums& sums, int top, bool local, LtmCentroidInfo* info) {
  if (!local) info->mean = static_cast<uint16_t>(sums.Centroid(0, top).centroid);
  const int mean = std::min<int>(info->mean, top);

  Cluster seg[kSegments];
  Segment(sums, mean, top, seg);
  Cluster cl[kSegments];
  std::copy(seg, seg + kSegments, cl);
  int count = kSegments;
  while (count > 2) count = MergeRound(sums, top, cl, count);

  // No cluster left (an empty histogram): the first two segments stand in.
  const Cluster& low = count > 0 ? cl[0] : seg[0];
  const Cluster& high = count > 1 ? cl[1] : (count == 1 ? cl[0] : seg[1]);
  info->low_centroid = static_cast<uint16_t>(low.centroid);
  info->low_count = CountU32(low.count);
  info->high_centroid = static_cast<uint16_t>(high.centroid);
  info->high_count = CountU32(high.count);
}

void Grid(const RangeSums& sums, int top, bool local, float f_local, float f_global,
          LtmCentroidInfo* info) {
  const uint16_t k = static_cast<uint16_t>(top);
  uint16_t* g = info->centroid_grid;
  std::fill(g, g + kGridSize, 0);
  g[kGridLow] = std::min(k, info->low_centroid);
  g[kGridMean] = std::min(k, info->mean);
  g[kGridHigh] = std::min(k, info->high_centroid);
  g[kGridTop] = k;
  FillGrid(sums, top, g, 0, kGridLow, 2);
  FillGrid(sums, top, g, 0, 2, 1);
  FillGrid(sums, top, g, kGridLow, kGridMean, 4);
  FillGrid(sums, top, g, kGridMean, kGridHigh, 6);
  FillGrid(sums, top, g, kGridHigh, kGridTop, 8);

  uint16_t* b = info->mono_grid;
  const uint16_t mono[9] = {0, g[1], g[2], g[3], g[4], g[6], g[7], g[8], k};
  b[0] = mono[0];
  for (int i = 1; i < 9; ++i) b[i] = std::max(mono[i], b[i - 1]);
  FillGrid(sums, top, g, 8, kGridTop, 8);

  uint16_t* s = info->shape_points;
  const int lo = std::min<int>(top, b[3]);
  const int hi = std::min<int>(top, b[4]);
  const Cluster c = lo <= hi ? sums.Centroid(lo, hi) : Cluster{};
  s[0] = 0;
  s[1] = b[3];
  s[2] = static_cast<uint16_t>(c.count > 0 ? c.centroid : (b[3] + b[4] + 1) / 2);
  s[3] = b[5];
  s[4] = k;

  const float f = local ? f_local : f_global;
  const uint16_t u = RoundU16(kMidLift * f);
  const uint16_t v = RoundU16(kBrightLift * f);
  uint16_t* l = info->lut_points;
  l[0] = 0;
  // A quarter of the dark cluster, rounded, and never past the first grid point.
  l[1] = std::min<uint16_t>(static_cast<uint16_t>((info->low_centroid + 2) / 4), b[1]);
  l[2] = std::min<uint16_t>(k, static_cast<uint16_t>(g[4] + u));
  l[3] = std::min<uint16_t>(k, static_cast<uint16_t>(std::max(g[4] + v, g[7] + u)));
  l[4] = k;
}

}  // namespace

void CentroidCalculation(const std::vector<uint32_t>& hist, bool local, int n,
                         LtmCentroidInfo* info) {
  if (info == nullptr) return;
  const int top = TopBin(hist, local, n);
  Centroids(RangeSums(hist, top + 1), top, local, info);
}

void GridGeneration(const std::vector<uint32_t>& hist, bool local, int n, float f_local,
                    float f_global, LtmCentroidInfo* info) {
  if (info == nullptr) return;
  const int top = GridTop(hist, local, n);
  Grid(RangeSums(hist, top + 1), top, local, f_local, f_global, info);
}

void CentroidsAndGrid(const std::vector<uint32_t>& hist, bool local, int n, float f_local,
                      float f_global, LtmCentroidInfo* info) {
  if (info == nullptr) return;
  const int top = TopBin(hist, local, n);
  const RangeSums sums(hist, top + 1);
  Centroids(sums, top, local, info);
  Grid(sums, top, local, f_local, f_global, info);
}

}  // namespace ltm
