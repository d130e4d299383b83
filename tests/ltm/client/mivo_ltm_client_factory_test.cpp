// The factory's LTM client of a display: a running client for a registered display,
// the placeholder for any other and when the client cannot start.

#include <gtest/gtest.h>

#include <cerrno>

#include "log_capture.h"
#include "ltm/client/ltm_client_test_support.h"
#include "mivo_ltm_dummy_client_imp.h"
#include "service/mivo_factory_vdx.h"

namespace {

DisplayInfo Display(MivoDisplayType type) {
  DisplayInfo info;
  info.display_type = type;
  return info;
}

class LtmClientFactoryTest : public ::testing::Test {
 protected:
  void TearDown() override { MivoFactoryIntf::DestroyFactory(); }
};

TEST_F(LtmClientFactoryTest, ARegisteredDisplayGetsARunningClient) {
  auto fake = std::make_shared<FakeLtmFactory>();
  fake->feature->texts[kLtmStatus] = "LtmOff";
  FakeLtmFactory::Install(fake, Display(kMivoDisplayPrimary));
  auto client = MivoFactoryIntf::MivoCreateFactory()->GetLtmClientInterface(kMivoDisplayPrimary);
  ASSERT_NE(dynamic_cast<MivoLtmClientImp*>(client.get()), nullptr);
  ReplyPipe reply;
  LtmRecord status = LtmCmd(LTM::kLtmCmdStatus);
  status.resp_fd = reply.Dup();
  ASSERT_EQ(client->Post(status), 0);
  EXPECT_EQ(reply.Read(), "LtmOff");

  auto other = MivoFactoryIntf::MivoCreateFactory()->GetLtmClientInterface(kMivoDisplaySecondary);
  EXPECT_NE(dynamic_cast<MivoLtmDummyClientImp*>(other.get()), nullptr);
  client.reset();
  fake.reset();
}

TEST_F(LtmClientFactoryTest, AClientThatCannotStartLeavesThePlaceholder) {
  DisplayInfo first = Display(kMivoDisplayPrimary);
  auto factory = MivoFactoryIntf::MivoCreateFactory(first);
  LogCapture log;
  auto client = factory->GetLtmClientInterface(kMivoDisplayPrimary);
  EXPECT_EQ(client->Post(LtmCmd(LTM::kLtmCmdStatus)), -EOPNOTSUPP);
  EXPECT_TRUE(log.Contains("MivoFactoryImp::GetLtmClientInterface():"));
  // Without a host the display's feature cannot take its collaborators.
  EXPECT_TRUE(log.Contains("MivoLtmClientImp::InitLocked():"));
  EXPECT_TRUE(log.Contains("failed to initialize ret = -22"));
}

}  // namespace
