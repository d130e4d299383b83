// Displays start on threads of their own, so the secondary may register first. Display
// 0 has no panel then and its Ek client is the placeholder; its own registration must
// still give it the real one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "mivo_dummy_client_imp.h"
#include "service/mivo_factory_vdx.h"
#include "service_fixture.h"

namespace {

// Takes every command, as a running Ek context does; counts them.
class CountingEkClient : public MivoClientInterface<MivoQueuePayload> {
 public:
  explicit CountingEkClient(std::atomic<int>* posts) : posts_(posts) {}
  int Post(const MivoQueuePayload& payload) override {
    if (payload.reply_fd >= 0) close(payload.reply_fd);
    ++*posts_;
    return 0;
  }

 private:
  std::atomic<int>* posts_;
};

// The service's factory, whose Ek client for display 0 is the placeholder until display
// 0 itself registers (as the host-backed factory's is without a panel name).
class OrderFactory : public MivoFactoryImpVDX {
 public:
  explicit OrderFactory(const DisplayInfo& first) : MivoFactoryImpVDX(first) {}
  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetEkClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>*) override {
    if (display == kMivoDisplayPrimary && primary_registered)
      return std::make_unique<CountingEkClient>(&posts);
    return std::make_unique<MivoDummyClientImp>();
  }
  void RegisterDisplay(DisplayInfo& info) override {
    if (info.display_type == kMivoDisplayPrimary) primary_registered = true;
    MivoFactoryImpVDX::RegisterDisplay(info);
  }
  static void Install(std::shared_ptr<MivoFactoryIntf> factory) {
    MivoLockGuard lock(lock_);
    intf_ = std::move(factory);
  }

  std::atomic<bool> primary_registered{false};
  std::atomic<int> posts{0};
};

class DisplayOrderTest : public ServiceFixture {
 protected:
  void TearDown() override {
    client_.reset();
    host_.reset();
    ServiceFixture::TearDown();
  }
};

TEST_F(DisplayOrderTest, PrimaryRegisteredAfterTheSecondaryGetsItsEkClient) {
  ASSERT_EQ(StartHost({}), 0);
  HostDisplay secondary(Secondary("ext"), nullptr);
  HostDisplay primary(Primary("panel"), nullptr);
  DisplayInfo first;
  first.display_type = kMivoDisplaySecondary;
  first.intf = &secondary;
  first.panel_name = "ext";
  auto factory = std::make_shared<OrderFactory>(first);
  OrderFactory::Install(factory);
  ASSERT_EQ(host_->Interface()->Init(&secondary, "ext"), 0);
  WaitForDisplays(1);
  ASSERT_EQ(host_->Interface()->Init(&primary, "panel"), 0);
  WaitForDisplays(2);
  EXPECT_EQ(Ask("ek:support"), "Success");
  EXPECT_EQ(factory->posts.load(), 1);
  factory.reset();
}

}  // namespace
