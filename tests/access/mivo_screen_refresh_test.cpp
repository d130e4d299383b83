/*
 * Checks a screen refresh through two variants: one sends a request to the host interface given to
 * Init, the other calls the host utilities that Init loads. In both, a trigger before a successful
 * Init gives -EINVAL, and an error from the other side comes back to the caller unchanged. They
 * differ in the switch: turning refresh off silences the host variant, while the direct one
 * accepts the call and refreshes anyway.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "access/mivo_screen_refresh_imp.h"
#include "access/mivo_screen_refresh_imp_vdx.h"
#include "hxutils/hxutils_test.h"
#include "test_host.h"

namespace {

TEST(ScreenRefreshVdx, SendsOpTwoOnlyWhileEnabled) {
  TestHost host;
  MivoScreenRefeshVDX refresher(0);
  ASSERT_EQ(refresher.Init(&host), 0);
  ASSERT_EQ(refresher.TriggerUpdate(), 0);
  auto calls = host.CallsOf(vdx::kOpScreenRefresh);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size, 4u);
  int32_t arg = -1;
  std::memcpy(&arg, calls[0].bytes.data(), sizeof(arg));
  EXPECT_EQ(arg, 0);

  ASSERT_EQ(refresher.ScreenRefreshControl(false), 0);  // "refresh:off"
  // While off, a trigger reports success without reaching the host, so the count stays at 1.
  EXPECT_EQ(refresher.TriggerUpdate(), 0);
  EXPECT_EQ(host.CountOf(vdx::kOpScreenRefresh), 1u);
  ASSERT_EQ(refresher.ScreenRefreshControl(true), 0);  // "refresh:on"
  host.SetResult(vdx::kOpScreenRefresh, -EIO);
  EXPECT_EQ(refresher.TriggerUpdate(), -EIO);
  EXPECT_EQ(host.CountOf(vdx::kOpScreenRefresh), 2u);
}

TEST(ScreenRefreshVdx, RefusesWithoutInterface) {
  TestHost host, other;
  MivoScreenRefeshVDX refresher(3);
  EXPECT_EQ(refresher.TriggerUpdate(), -EINVAL);
  EXPECT_EQ(refresher.ScreenRefreshControl(true), -EINVAL);
  EXPECT_EQ(refresher.Init(nullptr), -EINVAL);
  ASSERT_EQ(refresher.Init(&host), 0);
  ASSERT_EQ(refresher.Init(&other), 0);
  ASSERT_EQ(refresher.TriggerUpdate(), 0);
  EXPECT_EQ(host.CountOf(vdx::kOpScreenRefresh), 1u);
  EXPECT_EQ(other.CountOf(vdx::kOpScreenRefresh), 0u);
}

TEST(ScreenRefreshDirect, PassesTheHostUtilitiesAnswerOn) {
  HxUtilsReset();
  MivoScreenRefesh refresher(0);
  EXPECT_EQ(refresher.TriggerUpdate(), -EINVAL);  // not loaded yet
  ASSERT_EQ(refresher.Init(), 0);
  EXPECT_EQ(refresher.TriggerUpdate(), 0);
  HxUtilsSetRefreshResult(-EAGAIN);
  EXPECT_EQ(refresher.TriggerUpdate(), -EAGAIN);
  EXPECT_EQ(refresher.ScreenRefreshControl(false), 0);  // no switch of its own
  EXPECT_EQ(refresher.TriggerUpdate(), -EAGAIN);
  // Four triggers make three calls: the one before Init was refused earlier.
  EXPECT_EQ(HxUtilsRefreshCalls(), 3);
}

}  // namespace
