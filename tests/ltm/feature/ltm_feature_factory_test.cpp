// The plain factory's LTM feature getters, in a target of their own: only this test
// needs the factory, the feature tests link the feature alone.

#include <gtest/gtest.h>

#include "ltm_feature_test_rig.h"
#include "service/mivo_factory.h"

namespace ltm_feature_test {
namespace {

TEST(LtmFeatureFactoryTest, BothFormsBuildANewFeatureForTheClient) {
  MivoFactoryImp factory;
  FakeClient client;
  auto primary = factory.GetLtmFeatureInterface(&client);
  auto secondary = factory.GetLtmFeatureInterface(&client, kMivoDisplaySecondary);
  ASSERT_NE(dynamic_cast<LtmFeatureImp*>(primary.get()), nullptr);
  ASSERT_NE(dynamic_cast<LtmFeatureImp*>(secondary.get()), nullptr);
  EXPECT_NE(primary.get(), secondary.get());
}

}  // namespace
}  // namespace ltm_feature_test
