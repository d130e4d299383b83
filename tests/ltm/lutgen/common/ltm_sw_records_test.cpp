/*
 * Checks LtmPayload, the typed holder that carries values through the LTM interface, and the byte
 * layout of several records. The payload tests fill a holder with CreatePayload, read it back with
 * GetPayload or As, and watch what a refused call leaves behind. The layout test compares field
 * offsets with fixed numbers, so moving a listed field fails here.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ltm_payload.h"
#include "ltm_sw_interface.h"

namespace {

// Counts its live objects, so a test can see that the payload runs the element's destructor and
// does not merely free its bytes.
struct Counted {
  static int alive;
  int value = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(LtmPayloadTest, FillsOnceWithValueInitialisedElement) {
  LtmPayload payload;
  EXPECT_EQ(payload.size, 0u);
  EXPECT_EQ(payload.array_size, 0u);
  EXPECT_EQ(payload.data, nullptr);

  LtmUserCtrlInfo* info = nullptr;
  ASSERT_EQ(payload.CreatePayload(info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(payload.size, sizeof(LtmUserCtrlInfo));
  EXPECT_EQ(payload.array_size, 1u);
  EXPECT_EQ(payload.data, info);
  EXPECT_EQ(info->mode, 0u);
  EXPECT_EQ(info->height, 0u);
  info->in = 7;

  // Starts out non-null, so the null below shows that a refused call clears the caller's pointer
  // while the element, with its 7, stays in the payload.
  LtmUserCtrlInfo* again = info;
  EXPECT_EQ(payload.CreatePayload(again), -EALREADY);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(payload.data, info);
  EXPECT_EQ(info->in, 7u);

  // Another type into the filled payload is refused too.
  bool* flag = reinterpret_cast<bool*>(1);
  EXPECT_EQ(payload.CreatePayload(flag), -EALREADY);
  EXPECT_EQ(flag, nullptr);
  EXPECT_EQ(payload.size, sizeof(LtmUserCtrlInfo));
}

TEST(LtmPayloadTest, DestructionReleasesOnceAndFreshPayloadStartsAtZero) {
  { LtmPayload empty; }  // nothing to release
  {
    LtmPayload payload;
    Counted* c = nullptr;
    ASSERT_EQ(payload.CreatePayload(c), 0);
    c->value = 5;
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);

  LtmPayload text;
  std::string* s = nullptr;
  ASSERT_EQ(text.CreatePayload(s), 0);
  EXPECT_TRUE(s->empty());
  EXPECT_EQ(text.size, sizeof(std::string));
}

TEST(LtmPayloadTest, ReaderRefusesOtherTypeWithoutTouchingData) {
  LtmPayload payload;
  uint32_t* value = nullptr;
  ASSERT_EQ(payload.CreatePayload(value), 0);
  *value = 42;

  // The made-up address and the count of 9 are there to be overwritten: a refusal must leave null
  // and 0, not stale values. The address is not dereferenced.
  uint64_t* wide = reinterpret_cast<uint64_t*>(1);
  uint32_t count = 9;
  EXPECT_EQ(payload.GetPayload(wide, count), -EINVAL);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(payload.As<uint64_t>(), nullptr);

  uint32_t* same = nullptr;
  EXPECT_EQ(payload.GetPayload(same, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(*same, 42u);
  ASSERT_NE(payload.As<uint32_t>(), nullptr);

  // A holder whose count is not 1 is not one value.
  payload.array_size = 2;
  EXPECT_EQ(payload.As<uint32_t>(), nullptr);
  payload.array_size = 1;
}

// Layouts that cross the boundary to the feature and the client.
TEST(LtmRecordsTest, FieldOffsetsFollowTheRecordTables) {
  EXPECT_EQ(offsetof(LtmSwInput, x), 12u);
  EXPECT_EQ(offsetof(LtmSwInput, hist_glb), 48u);
  EXPECT_EQ(offsetof(LtmSwInput, tile_cnt_diff_len), 120u);
  EXPECT_EQ(offsetof(LtmSwInput, vlut_len), 128u);
  EXPECT_EQ(offsetof(LtmSwInput, checksum), 136u);
  EXPECT_EQ(offsetof(LtmOutput, pcc), 72u);
  // pcc starts at 72 and holds 33 doubles, 264 bytes, so needs_apply lands at 72 + 264 = 336.
  EXPECT_EQ(offsetof(LtmOutput, needs_apply), 336u);
  EXPECT_EQ(offsetof(LtmSwConfig, als_level_filter), 72u);
  EXPECT_EQ(offsetof(LtmSwConfig, bl_thresh_level), 128u);
  EXPECT_EQ(offsetof(LtmSwConfig, dre_config), 136u);
  EXPECT_EQ(offsetof(DreSwConfig, lux_end_point), 64u);
}

}  // namespace
