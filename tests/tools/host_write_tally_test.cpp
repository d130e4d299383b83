// What the host's write tally counts as a change: a block compared by its bytes, not
// by where it lives; a value by itself; a switch between the two always.

#include "host_write_tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mivo_driver_probe.h"
#include "mivo_prop_intf.h"

namespace {

void Write(HostWriteTally& tally, uint32_t feature, uint64_t value) {
  vdx::MivoFeaturePayload f{vdx::kObjectTypeCrtc, feature, value};
  tally.Record(vdx::kOpSetFeature, &f, sizeof(f));
}

uint64_t Address(const std::vector<uint8_t>& block) {
  return reinterpret_cast<uintptr_t>(block.data());
}

TEST(HostWriteTallyTest, BlockChangesByItsBytesAndValueByItself) {
  std::vector<uint8_t> a(kProbeLtmVlutSize, 7);
  std::vector<uint8_t> same = a;  // the same bytes elsewhere
  std::vector<uint8_t> last_byte = a;
  last_byte.back() = 8;
  HostWriteTally tally;
  const struct {
    uint64_t value;
    uint64_t changes;  // after this write
  } steps[] = {
      {Address(a), 1}, {Address(same), 1}, {Address(last_byte), 2}, {Address(last_byte), 2}, {0, 3},
      {0, 3},          {Address(a), 4},
  };
  for (const auto& step : steps) {
    Write(tally, vdx::kFeatureLtmToneCurveLut, step.value);
    EXPECT_EQ(tally.Take().changes[HostWriteTally::kLtmVlut], step.changes);
  }
  const HostWriteTally::Totals t = tally.Take();
  EXPECT_EQ(t.writes[HostWriteTally::kLtmVlut], std::size(steps));
  EXPECT_EQ(t.last[HostWriteTally::kLtmVlut], Address(a));
}

TEST(HostWriteTallyTest, ValueKindsCountEachNewValue) {
  HostWriteTally tally;
  for (uint64_t scale : {900, 900, 850, 900}) Write(tally, vdx::kFeatureBlScale, scale);
  const HostWriteTally::Totals t = tally.Take();
  EXPECT_EQ(t.writes[HostWriteTally::kKivBlScale], 4u);
  EXPECT_EQ(t.changes[HostWriteTally::kKivBlScale], 3u);
  EXPECT_EQ(t.last[HostWriteTally::kKivBlScale], 900u);
  EXPECT_FALSE(t.written[HostWriteTally::kKivLut]);
}

}  // namespace
