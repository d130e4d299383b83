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

// FNV-1a: enough to tell one block from the next.
uint64_t Hash(const void* block, size_t size) {
  const auto* b = static_cast<const uint8_t*>(block);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; i++) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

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
    const void* block = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.value));
    const bool is_block = row.block_size != 0 && f.value != 0;
    return Count(row.kind, f.value, is_block ? block : nullptr, is_block ? row.block_size : 0);
  }
}

void HostWriteTally::Count(Kind kind, uint64_t value, const void* block, size_t size) {
  const uint64_t signature = block != nullptr ? Hash(block, size) : value;
  MivoLockGuard lock(mutex_);
  if (!totals_.written[kind] || signature_[kind] != signature) totals_.changes[kind]++;
  totals_.writes[kind]++;
  totals_.written[kind] = true;
  totals_.last[kind] = value;
  signature_[kind] = signature;
}

HostWriteTally::Totals HostWriteTally::Take() const {
  MivoLockGuard lock(mutex_);
  return totals_;
}
