/*
 * Checks the client list that decides when partial update is switched. The first client to
 * register turns it off (0), the last to leave turns it on again (1), and changes in between send
 * nothing. A switch that fails is not reported to the client, whose registration stands, so every
 * off still gets its on. One variant sends the switch through the host interface given to Init,
 * the other through the host utilities that Init loads.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "access/mivo_subject_pu_imp.h"
#include "access/mivo_subject_pu_imp_vdx.h"
#include "hxutils/hxutils_test.h"
#include "test_host.h"

namespace {

// The bytes of every partial-update request the host received, in order.
std::vector<uint8_t> PartialUpdates(const TestHost& host) {
  std::vector<uint8_t> out;
  for (const auto& call : host.CallsOf(vdx::kOpPartialUpdate)) {
    EXPECT_EQ(call.size, 1u);
    // The check above only records a wrong size and goes on; at() then throws for a request
    // without bytes instead of reading past the end.
    out.push_back(call.bytes.at(0));
  }
  return out;
}

using Bytes = std::vector<uint8_t>;

class PuSubjectVdxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(subject_.Init(&host_), 0); }
  TestHost host_;
  MivoPartialUpdateSubjectVDX subject_{0};
};

TEST_F(PuSubjectVdxTest, OffAtTheFirstClientOnAfterTheLast) {
  ASSERT_EQ(subject_.Register("KivPuObserver", nullptr), 0);
  EXPECT_EQ(PartialUpdates(host_), Bytes{0});
  ASSERT_EQ(subject_.Register("LtmFeature", nullptr), 0);
  ASSERT_EQ(subject_.Register("LtmFeature", nullptr), 0);  // known: no host call
  ASSERT_EQ(subject_.DeRegister("KivPuObserver"), 0);
  ASSERT_EQ(subject_.DeRegister("nobody"), 0);
  EXPECT_EQ(PartialUpdates(host_), Bytes{0});
  // The double registration counted once, so a single DeRegister empties the list and sends the 1.
  ASSERT_EQ(subject_.DeRegister("LtmFeature"), 0);
  EXPECT_EQ(PartialUpdates(host_), (Bytes{0, 1}));
}

TEST_F(PuSubjectVdxTest, HostFailuresStillCountTheClient) {
  const int answers[] = {vdx::kPartialUpdateTimedOut, -EIO};
  for (int answer : answers) {
    // Each round ends with no client left, so the next one can use the same subject; only the
    // recorded calls have to go.
    host_.ClearCalls();
    host_.SetResult(vdx::kOpPartialUpdate, answer);
    EXPECT_EQ(subject_.Register("EkAlsObserver", nullptr), 0) << answer;
    EXPECT_EQ(subject_.Register("KivPuObserver", nullptr), 0) << answer;
    EXPECT_EQ(subject_.DeRegister("EkAlsObserver"), 0) << answer;
    EXPECT_EQ(PartialUpdates(host_), Bytes{0}) << answer;  // one client is still there
    EXPECT_EQ(subject_.DeRegister("KivPuObserver"), 0) << answer;
    EXPECT_EQ(PartialUpdates(host_), (Bytes{0, 1})) << answer;
  }
}

TEST(PuSubjectVdx, RefusesWithoutInterfaceOrName) {
  TestHost host, other;
  MivoPartialUpdateSubjectVDX subject(3);
  EXPECT_EQ(subject.Register("KivPuObserver", nullptr), -EINVAL);
  EXPECT_EQ(subject.Init(nullptr), -EINVAL);
  ASSERT_EQ(subject.Init(&host), 0);
  ASSERT_EQ(subject.Init(&other), 0);  // the first stays
  EXPECT_EQ(subject.Register("", nullptr), -EINVAL);
  int v = 0;
  EXPECT_EQ(subject.SetVal(v), -EINVAL);
  EXPECT_EQ(subject.GetVal(v), -EINVAL);
  ASSERT_EQ(subject.Register("KivPuObserver", nullptr), 0);
  EXPECT_EQ(host.CountOf(vdx::kOpPartialUpdate), 1u);
  EXPECT_EQ(other.CountOf(vdx::kOpPartialUpdate), 0u);
}

TEST(PuSubjectDirect, SwitchesThroughTheHostUtilities) {
  HxUtilsReset();
  MivoPartialUpdateSubject subject(3);
  EXPECT_EQ(subject.Register("KivPuObserver", nullptr), -EINVAL);  // not loaded yet
  ASSERT_EQ(subject.Init(), 0);
  ASSERT_EQ(subject.Init(), 0);
  HxUtilsSetPartialUpdateResult(-1);  // logged; the client still counts
  ASSERT_EQ(subject.Register("KivPuObserver", nullptr), 0);
  ASSERT_EQ(subject.Register("LtmFeature", nullptr), 0);
  EXPECT_EQ(HxUtilsPartialUpdateCalls(), 1);
  // The number given to the constructor is the display passed on with each switch.
  EXPECT_EQ(HxUtilsLastPartialUpdateDisplay(), 3);
  EXPECT_EQ(HxUtilsLastPartialUpdateEnable(), 0);
  ASSERT_EQ(subject.DeRegister("KivPuObserver"), 0);
  ASSERT_EQ(subject.DeRegister("LtmFeature"), 0);
  // The failed switch to off does not cancel the switch back: the last client leaving still makes
  // the second call.
  EXPECT_EQ(HxUtilsPartialUpdateCalls(), 2);
  EXPECT_EQ(HxUtilsLastPartialUpdateEnable(), 1);
}

}  // namespace
