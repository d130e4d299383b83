#include "host_write_tally.h"

#include <cstring>

#include "mivo_driver_probe.h"
#include "mivo_prop_intf.h"

namespace {

struct FeatureKind {
  uint32_t feature;
  HostWriteTally::Kind kind;
  uint32_t block_size;  // 0: the value is the setting itself
};

constexpr FeatureKind kFeatureKinds[] = {
    {vdx::kFeatureLtmToneCurveLut, HostWriteTally::kLtmVlut, kProbeLtmVlutSize},
    {vdx::kFeatureLtmConfig, HostWriteTally::kLtmCfg, kProbeLtmCfgSize},
    {vdx::kFeatureSunlightBlScale, HostWriteTally::kLtmBlScale, 0},
    {vdx::kFeatureLtmBufferQueue0, HostWriteTally::kLtmReturned, 0},
    {vdx::kFeatureLtmBufferQueue1, HostWriteTally::kLtmReturned, 0},
    {vdx::kFeatureLtmBufferQueue2, HostWriteTally::kLtmReturned, 0},
    {vdx::kFeaturePictureLut, HostWriteTally::kKivLut, kProbeLutSize},
    {vdx::kFeatureBlScale, HostWriteTally::kKivBlScale, 0},
};

}  // namespace

bool HostWriteTally::IsOutput(Kind kind) {
  return kind != kLtmReturned && kind != kEk && kind != kKinds;
}

void HostWriteTally::Record(uint32_t op, const void* payload, uint32_t size) {
  if (payload == nullptr) return;
  if (op == vdx::kOpSetLtmPcc) return Count(kLtmPcc, 1, payload, size);
  if (op != vdx::kOpSetFeature || size != sizeof(vdx::MivoFeaturePayload)) return;
  vdx::MivoFeaturePayload f;
  memcpy(&f, payload, sizeof(f));
  if (f.feature_id <= vdx::kFeatureEk4ManualStrength) return Count(kEk, f.value, nullptr, 0);
  for (const auto& row : kFeatureKinds) {
    if (row.feature != f.feature_id) continue;
    // The block lives in this process, in the service, for the length of the call.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const void* block = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.value));
    const bool is_block = row.block_size != 0 && f.value != 0;
    return Count(row.kind, f.value, is_block ? block : nullptr, is_block ? row.block_size : 0);
  }
}

void HostWriteTally::Count(Kind kind, uint64_t value, const void* block, size_t size) {
  MivoLockGuard lock(mutex_);
  Newest& newest = newest_[kind];
  // The block itself is kept, not a digest of it: a compare of the bytes costs less
  // than hashing them one by one, and it never takes two blocks for one.
  const bool same = totals_.written[kind] && newest.is_block == (block != nullptr) &&
                    (block != nullptr ? newest.block.size() == size &&
                                            memcmp(newest.block.data(), block, size) == 0
                                      : newest.value == value);
  if (!same) totals_.changes[kind]++;
  totals_.writes[kind]++;
  totals_.written[kind] = true;
  totals_.last[kind] = value;
  newest.value = value;
  newest.is_block = block != nullptr;
  if (block != nullptr && !same) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    newest.block.assign(bytes, bytes + size);  // the kind's size: no new allocation after the first
  }
}

HostWriteTally::Totals HostWriteTally::Take() const {
  MivoLockGuard lock(mutex_);
  return totals_;
}
