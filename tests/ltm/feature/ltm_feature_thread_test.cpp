// Ambient light arriving on the sensor's thread while the feature is torn down.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ltm_feature_test_rig.h"
#include "tests/support/wait_until.h"

namespace ltm_feature_test {
namespace {

// The subject hands values to the feature on its own thread, as the sensor does;
// once DeInit has returned no value reaches the client any more.
TEST(LtmFeatureThreadTest, NotifyRacingDeInitPostsNothingAfterIt) {
  FeatureRig rig;
  ASSERT_EQ(rig.Init(), 0);
  ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
  ASSERT_TRUE(rig.factory().als->Registered("LtmFeature"));
  std::atomic<bool> stop{false};
  std::atomic<int> values{0};
  std::thread sensor([&] {
    while (!stop.load()) {
      rig.factory().als->SetVal(values.fetch_add(1) % 1000);
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(mivo_test::WaitUntil([&] { return rig.client.Count() >= 50; }));
  ASSERT_EQ(rig.feature->DeInit(), 0);
  const size_t after_deinit = rig.client.Count();
  const int sent = values.load();
  EXPECT_TRUE(mivo_test::WaitUntil([&] { return values.load() >= sent + 50; }));
  stop = true;
  sensor.join();
  EXPECT_EQ(rig.client.Count(), after_deinit);
  EXPECT_FALSE(rig.factory().als->Registered("LtmFeature"));
  EXPECT_EQ(rig.feature->Notify(10), -EINVAL);
}

}  // namespace
}  // namespace ltm_feature_test
