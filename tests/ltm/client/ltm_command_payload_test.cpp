/*
 * Checks what a command record carries and how it is read: its defaults, the sharing of texts and
 * data between copies, and typed access through SetRecord and GetRecord. The last test covers the
 * placeholder client's Post.
 */
#include "ltm_command_payload.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "ltm_sw_interface.h"
#include "mivo_ltm_dummy_client_imp.h"

namespace {

using Record = LTM::LtmCommandPayload<LTM::LtmCommand>;

TEST(LtmCommandPayload, ADefaultRecordCarriesNothing) {
  Record r;
  EXPECT_EQ(r.display, nullptr);
  EXPECT_FALSE(r.is_val || r.is_array || r.is_string);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.str, nullptr);
  // 0 is a valid descriptor, so -1 has to mark a record without a reply.
  EXPECT_EQ(r.resp_fd, -1);
  Record v = LTM::MakeLtmValueCommand(LTM::kLtmCmdSetFrameRate, 90);
  EXPECT_EQ(v.cmd, LTM::kLtmCmdSetFrameRate);
  EXPECT_TRUE(v.is_val);
  EXPECT_EQ(v.val, 90u);
  EXPECT_EQ(v.resp_fd, -1);
}

TEST(LtmCommandPayload, ACopyOutlivesItsSource) {
  auto source = std::make_unique<Record>();
  source->display = std::make_shared<std::string>("Secondary");
  source->str = std::make_shared<std::string>("outdoor");
  ASSERT_EQ(source->SetRecord(LTM::LtmRoiInfo{1, 2, 3, 4}), 0);
  Record copy = *source;
  EXPECT_EQ(copy.data.get(), source->data.get());  // shared, not duplicated
  // Drops the source's references, so the copy's alone keep the texts and the record alive.
  source.reset();
  EXPECT_EQ(*copy.display, "Secondary");
  EXPECT_EQ(*copy.str, "outdoor");
  LTM::LtmRoiInfo roi{};
  ASSERT_EQ(copy.GetRecord(&roi), 0);
  EXPECT_EQ(roi.height, 4u);
}

TEST(LtmCommandPayload, ARecordIsReadOnlyAsTheTypeItHolds) {
  Record r;
  LTM::LtmRoiInfo roi{};
  EXPECT_EQ(r.GetRecord(&roi), -EINVAL);  // none held
  ASSERT_EQ(r.SetRecord(LTM::LtmRoiInfo{5, 6, 7, 8}), 0);
  LtmUserCtrlInfo user{};
  EXPECT_EQ(r.GetRecord(&user), -EINVAL);  // 28 bytes asked of a 16-byte record
  // Asking for less than is held is refused as well: 8 bytes of 16.
  LTM::LtmDataPayload<float> gain{};
  EXPECT_EQ(r.GetRecord(&gain), -EINVAL);
  EXPECT_EQ(r.GetRecord<LTM::LtmRoiInfo>(nullptr), -EINVAL);
  // The refused reads above must leave the record intact.
  ASSERT_EQ(r.GetRecord(&roi), 0);
  EXPECT_EQ(roi.x, 5u);
}

TEST(MivoLtmDummyClientImp, PostIsNotSupported) {
  std::unique_ptr<MivoClientInterface<Record>> client = std::make_unique<MivoLtmDummyClientImp>();
  EXPECT_EQ(client->Post(Record{}), -EOPNOTSUPP);
}

}  // namespace
