/*
 * Runs the AlsNative light sensor backend against a fake sensor service that can inject readings,
 * fail chosen calls, die and restart. The backend's reports land in a Reports object as (err, lux)
 * pairs, which the tests compare after waiting for the service to go idle, since delivery happens
 * on another thread. The fixture resets the fake before each test and drains it afterwards. The
 * rounding table and the simulated sensor are tested without the fixture.
 */
#include "access/als_native.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "access/als_simulation_sensor.h"
#include "sensorservice/sensor_service_test.h"
#include "tests/support/wait_until.h"

namespace sst = sensorservice::testing;

namespace {

// What the backend tells its subject, with an optional hook run inside the call.
struct Reports {
  // Guards calls, which the delivering thread fills while the test thread reads. The hook is read
  // without it, so set the hook before a report can arrive.
  std::mutex mutex;
  std::vector<std::pair<int, int>> calls;  // (err, lux)
  std::function<void(int err)> hook;

  static void Callback(void* ctx, int err, int lux) {
    auto* self = static_cast<Reports*>(ctx);
    // Runs before the lock and before the report is recorded, so a hook that sleeps does not block
    // Take.
    if (self->hook) self->hook(err);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->calls.emplace_back(err, lux);
  }
  std::vector<std::pair<int, int>> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    // Leaves the list empty, so each Take returns only the reports since the last one.
    return std::exchange(calls, {});
  }
};

class AlsNativeTest : public ::testing::Test {
 protected:
  void SetUp() override { sst::Reset(); }
  void TearDown() override { sst::WaitIdle(); }

  // A failed ASSERT leaves only this helper; the calling test carries on.
  void StartEnabled() {
    ASSERT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
    ASSERT_EQ(als_.AlsEnable(), 0);
  }
  std::vector<std::pair<int, int>> Settle() {
    sst::WaitIdle();
    return reports_.Take();
  }

  // Declared before als_ and so destroyed after it: the context pointer given to AlsInit outlives
  // the backend.
  Reports reports_;
  AlsNative als_;
};

using Calls = std::vector<std::pair<int, int>>;

// Finite readings are kept and non-finite ones refused. 12.5 becomes 13 and 12.49 becomes 12, 1e10
// stops at INT_MAX, and negatives become 0: -19 would otherwise equal -ENODEV on Linux.
TEST(AlsLuxFromReading, RoundsHalfUpAndClampsToTheIntRange) {
  const struct {
    float reading;
    bool kept;
    int lux;
  } cases[] = {
      {12.5f, true, 13},
      {12.49f, true, 12},
      {0.0f, true, 0},
      {-0.7f, true, 0},
      {-5.0f, true, 0},  // a faulty negative reading must not look like an error code
      {-19.0f, true, 0},
      {65535.4f, true, 65535},
      {1e10f, true, INT_MAX},
      {std::numeric_limits<float>::quiet_NaN(), false, 0},
      {std::numeric_limits<float>::infinity(), false, 0},
      {-std::numeric_limits<float>::infinity(), false, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, which no row expects, so a kept reading passes only if the function really
    // writes its result.
    int lux = -1;
    EXPECT_EQ(AlsNative::LuxFromReading(c.reading, &lux), c.kept) << c.reading;
    if (c.kept) {
      EXPECT_EQ(lux, c.lux) << c.reading;
    }
  }
}

TEST_F(AlsNativeTest, EnabledSensorReportsRoundedReadings) {
  StartEnabled();
  EXPECT_TRUE(sst::LightSensorEnabled());
  sst::InjectLux(12.5f);
  sst::InjectLux(-3.0f);
  sst::InjectLux(std::numeric_limits<float>::quiet_NaN());
  // Three readings give two reports: the negative one arrives as 0 lux, and the NaN is dropped
  // without an error report.
  EXPECT_EQ(Settle(), (Calls{{0, 13}, {0, 0}}));
}

TEST_F(AlsNativeTest, EventsWhileOffOrFromAnotherSensorReachNobody) {
  ASSERT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
  sensorservice::Event event;
  event.sensorHandle = sst::LightSensorHandle();
  // A valid reading, so a missing filter would show up as the report {0, 40}.
  event.scalar = 40.0f;
  sst::InjectEventToAll(event);  // initialised but off
  sst::WaitIdle();
  ASSERT_EQ(als_.AlsEnable(), 0);
  sensorservice::Event other = event;
  other.sensorHandle = sst::LightSensorHandle() + 1;
  sst::InjectEventToAll(other);
  sst::WaitIdle();
  ASSERT_EQ(als_.AlsDisable(), 0);
  EXPECT_FALSE(sst::LightSensorEnabled());
  sst::InjectEventToAll(event);
  EXPECT_EQ(Settle(), Calls{});
  EXPECT_GE(sst::DeliveredEvents(), 3u);  // they did arrive, and were dropped
}

TEST_F(AlsNativeTest, DeathWhileEnabledReportsOnceAndTheNextEnableRecovers) {
  StartEnabled();
  sst::KillService();
  // The death arrives as an error with lux 0, exactly once. Settle also empties the list, so the
  // later check sees only what follows the restart.
  EXPECT_EQ(Settle(), (Calls{{-ENODEV, 0}}));
  EXPECT_EQ(als_.AlsDisable(), 0);       // dead: nothing to switch off
  EXPECT_EQ(als_.AlsEnable(), -EINVAL);  // the service is not back yet
  sst::RestartService();
  // Recovery needs no new AlsInit, and the failed enable just before does not prevent it. One live
  // queue shows that the queue from before the death is not still counted beside the new one.
  ASSERT_EQ(als_.AlsEnable(), 0);
  EXPECT_EQ(sst::LiveQueues(), 1u);
  sst::InjectLux(7.0f);
  EXPECT_EQ(Settle(), (Calls{{0, 7}}));
  EXPECT_EQ(als_.AlsDeinit(), 0);
}

TEST_F(AlsNativeTest, InitAndDeinitRefuseTheWrongState) {
  EXPECT_EQ(als_.AlsDeinit(), -EINVAL);
  EXPECT_EQ(als_.AlsEnable(), -EINVAL);
  EXPECT_EQ(als_.AlsDisable(), -EINVAL);
  EXPECT_EQ(als_.AlsInit(nullptr, &Reports::Callback), -EINVAL);
  EXPECT_EQ(als_.AlsInit(&reports_, nullptr), -EINVAL);
  ASSERT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
  // A second init is refused while the first one holds; the tests below rely on this to tell
  // whether the backend is still initialised.
  EXPECT_EQ(als_.AlsInit(&reports_, &Reports::Callback), -EINVAL);
  EXPECT_EQ(als_.AlsDisable(), -EINVAL);  // initialised, not enabled
  ASSERT_EQ(als_.AlsEnable(), 0);
  EXPECT_EQ(als_.AlsEnable(), -EINVAL);
  EXPECT_EQ(als_.AlsDeinit(), 0);  // disables on the way
  EXPECT_FALSE(sst::LightSensorEnabled());
  EXPECT_EQ(sst::LiveQueues(), 0u);  // the queue went with the callback object
  EXPECT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
}

TEST_F(AlsNativeTest, ServiceFailuresFailInitOrEnable) {
  sst::KillService();
  EXPECT_EQ(als_.AlsInit(&reports_, &Reports::Callback), -EINVAL);  // no manager
  sst::RestartService();
  sst::SetResult(sst::Call::kGetDefaultSensor, sensorservice::Result::BAD_VALUE);
  // Positive, unlike the backend's own negative errno values. Each failed init must also leave the
  // backend uninitialised, or the successful one further down would be refused.
  EXPECT_GT(als_.AlsInit(&reports_, &Reports::Callback), 0);  // the service's own code
  sst::SetResult(sst::Call::kGetDefaultSensor, sensorservice::Result::OK);
  sst::SetResult(sst::Call::kCreateEventQueue, sensorservice::Result::NO_MEMORY);
  EXPECT_GT(als_.AlsInit(&reports_, &Reports::Callback), 0);
  sst::SetResult(sst::Call::kCreateEventQueue, sensorservice::Result::OK);
  sst::SetLinkToDeathRefused(true);  // logged, not fatal
  ASSERT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
  sst::SetResult(sst::Call::kEnableSensor, sensorservice::Result::INVALID_OPERATION);
  // A refused enable leaves the backend initialised but off, so the same call succeeds once the
  // service accepts it.
  EXPECT_EQ(als_.AlsEnable(), -EINVAL);
  sst::SetResult(sst::Call::kEnableSensor, sensorservice::Result::OK);
  ASSERT_EQ(als_.AlsEnable(), 0);
  sst::SetResult(sst::Call::kDisableSensor, sensorservice::Result::INVALID_OPERATION);
  // The failed deinit keeps its state, so it can be repeated; the second call then switches the
  // sensor off and returns 0.
  EXPECT_EQ(als_.AlsDeinit(), -EINVAL);  // could not switch the sensor off
  sst::SetResult(sst::Call::kDisableSensor, sensorservice::Result::OK);
  EXPECT_EQ(als_.AlsDeinit(), 0);
}

TEST_F(AlsNativeTest, DeinitWaitsForTheCallbackInFlight) {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  reports_.hook = [&](int) {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  };
  StartEnabled();
  sst::InjectLux(3.0f);
  // Makes sure the callback is already inside the hook before AlsDeinit is called; otherwise there
  // might be nothing to wait for.
  EXPECT_TRUE(mivo_test::WaitUntil([&] { return entered.load(); }));
  EXPECT_EQ(als_.AlsDeinit(), 0);
  // The hook sets this only after its 50 ms sleep, so a deinit that returned without waiting would
  // find it false. The wait also keeps the locals captured by the hook alive while it runs.
  EXPECT_TRUE(finished);
}

// A de-initialisation that lands while the subject is being told of the death
// leaves the backend not initialised, so it can be initialised again.
TEST_F(AlsNativeTest, DeinitDuringADeathNoticeIsNotUndoneByIt) {
  std::atomic<bool> entered{false};
  std::atomic<bool> deinit_started{false};
  reports_.hook = [&](int err) {
    if (err != -ENODEV) return;
    entered = true;
    // Holds the death notice open until the test thread is about to call AlsDeinit; the 50 ms that
    // follow give that call time to land while the notice is still in progress.
    mivo_test::WaitUntil([&] { return deinit_started.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  ASSERT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
  sst::KillService();
  EXPECT_TRUE(mivo_test::WaitUntil([&] { return entered.load(); }));
  deinit_started = true;
  EXPECT_EQ(als_.AlsDeinit(), 0);
  sst::RestartService();
  // Init succeeds only from the uninitialised state, so 0 shows that the end of the notice did not
  // overwrite what the deinit left.
  EXPECT_EQ(als_.AlsInit(&reports_, &Reports::Callback), 0);
}

TEST_F(AlsNativeTest, DeathBeforeInitOrAfterDeinitReachesNobody) {
  StartEnabled();
  ASSERT_EQ(als_.AlsDeinit(), 0);
  sst::KillService();
  // No reading was injected, so even a single entry would be a death notice sent after the deinit.
  EXPECT_EQ(Settle(), Calls{});
}

TEST(AlsSimulationSensor, AnswersZeroAndNeverReports) {
  // There is no fixture here, so the fake is reset by hand and must go idle before the local
  // reports are read.
  sst::Reset();
  Reports reports;
  AlsSimulationSensor sim;
  EXPECT_EQ(sim.AlsInit(&reports, &Reports::Callback), 0);
  EXPECT_EQ(sim.AlsEnable(), 0);
  sst::InjectLux(10.0f);
  EXPECT_EQ(sim.AlsDisable(), 0);
  EXPECT_EQ(sim.AlsDeinit(), 0);
  sst::WaitIdle();
  EXPECT_TRUE(reports.Take().empty());
}

}  // namespace
