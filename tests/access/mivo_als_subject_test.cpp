/*
 * Checks a subject that caches the latest lux value and passes it to observers registered by name.
 * In the simulated setup the tests feed values with SetVal and the observers are notified on the
 * calling thread. In the native setup values are injected into a test sensor service and arrive on
 * another thread, so a test waits with WaitIdle before reading them. There the first registration
 * switches the sensor on and the last removal switches it off. Both fixtures call Init before any
 * registration.
 */
#include "access/mivo_als_subject.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "sensorservice/sensor_service_test.h"

namespace sst = sensorservice::testing;

namespace {

// Values and thread ids are recorded together under the lock, so entry i of one belongs to entry i
// of the other. The lock is needed because the native setup notifies from another thread, and the
// getters return copies for the same reason.
class RecordingObserver : public MivoNotifyInterface<int> {
 public:
  int Notify(const int& lux) override {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(lux);
    threads_.push_back(std::this_thread::get_id());
    return 0;
  }
  std::vector<int> Values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> values_;
  std::vector<std::thread::id> threads_;
};

using Values = std::vector<int>;

int ValueOf(MivoAlsSubject& subject) {
  int v = 0;
  EXPECT_EQ(subject.GetVal(v), 0);
  return v;
}

TEST(MivoAlsSubject, InitChoosesTheBackendBySensorType) {
  sst::Reset();
  MivoAlsSubject sim(kAlsSensorSimulation);
  EXPECT_EQ(sim.Init(), 0);
  EXPECT_EQ(sim.Init(), 0);
  MivoAlsSubject native(kAlsSensorNative);
  EXPECT_EQ(native.Init(), 0);
  // Of the two working subjects only the native one holds a sensor queue. Repeating Init on the
  // simulated one simply returns 0 again.
  EXPECT_EQ(sst::LiveQueues(), 1u);
  MivoAlsSubject bad(static_cast<AlsSensorType>(3));
  EXPECT_EQ(bad.Init(), -EINVAL);
}

class SimulatedSubjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(subject_.Init(), 0); }
  MivoAlsSubject subject_{kAlsSensorSimulation};
  RecordingObserver kiv_, ek_, ltm_;
};

TEST_F(SimulatedSubjectTest, RefusesAnEmptyNameOrANullObserver) {
  EXPECT_EQ(subject_.Register("", &kiv_), -EINVAL);
  EXPECT_EQ(subject_.Register("KivLuxObserver", nullptr), -EINVAL);
  EXPECT_EQ(subject_.SetVal(5), 0);
  EXPECT_EQ(kiv_.Values(), Values{});
}

TEST_F(SimulatedSubjectTest, FirstObserverGetsNothingAtOnceLaterOnesGetTheCachedValue) {
  ASSERT_EQ(subject_.SetVal(40), 0);
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  EXPECT_EQ(kiv_.Values(), Values{});
  ASSERT_EQ(subject_.Register("LtmFeature", &ltm_), 0);
  EXPECT_EQ(ltm_.Values(), Values{40});
  EXPECT_EQ(ltm_.Threads()[0], std::this_thread::get_id());
}

TEST_F(SimulatedSubjectTest, SetValNotifiesInOrderOnTheCallersThreadNegativesIncluded) {
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  ASSERT_EQ(subject_.Register("LtmFeature", &ltm_), 0);
  std::thread server([&] {
    subject_.SetVal(12);
    subject_.SetVal(-5);
  });
  // Taken before the join, since a joined thread object no longer reports the id of the thread it
  // ran.
  std::thread::id server_id = server.get_id();
  server.join();
  EXPECT_EQ(kiv_.Values(), (Values{12, -5}));
  EXPECT_EQ(ltm_.Values(), (Values{12, -5}));
  EXPECT_EQ(kiv_.Threads()[0], server_id);
  EXPECT_EQ(ValueOf(subject_), -5);
}

TEST_F(SimulatedSubjectTest, AKnownNameKeepsItsFirstObserver) {
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  ASSERT_EQ(subject_.SetVal(8), 0);
  EXPECT_EQ(subject_.Register("KivLuxObserver", &ek_), 0);
  EXPECT_EQ(ek_.Values(), Values{8});  // told the cached value, not listed
  ASSERT_EQ(subject_.SetVal(9), 0);
  EXPECT_EQ(kiv_.Values(), (Values{8, 9}));
  EXPECT_EQ(ek_.Values(), Values{8});
}

TEST_F(SimulatedSubjectTest, LastDeRegisterForgetsTheValue) {
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  ASSERT_EQ(subject_.Register("LtmFeature", &ltm_), 0);
  ASSERT_EQ(subject_.SetVal(30), 0);
  EXPECT_EQ(subject_.DeRegister("nobody"), 0);
  EXPECT_EQ(subject_.DeRegister("KivLuxObserver"), 0);
  EXPECT_EQ(ValueOf(subject_), 30);
  EXPECT_EQ(subject_.DeRegister("LtmFeature"), 0);
  // With the last observer gone the cached value returns to -1; while one remained, 30 was kept.
  // Removing an unknown name is not an error.
  EXPECT_EQ(ValueOf(subject_), -1);
  EXPECT_EQ(subject_.DeRegister("LtmFeature"), 0);
}

class NativeSubjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sst::Reset();
    ASSERT_EQ(subject_.Init(), 0);
  }
  // Waits for pending callbacks before the fixture's observers are destroyed, because the
  // service's thread may still be notifying them.
  void TearDown() override { sst::WaitIdle(); }
  MivoAlsSubject subject_{kAlsSensorNative};
  RecordingObserver kiv_, ltm_;
};

TEST_F(NativeSubjectTest, SensorIsOnExactlyWhileObserved) {
  EXPECT_FALSE(sst::LightSensorEnabled());
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  EXPECT_TRUE(sst::LightSensorEnabled());
  ASSERT_EQ(subject_.Register("LtmFeature", &ltm_), 0);
  EXPECT_EQ(sst::EnableCalls(), 1u);
  sst::InjectLux(99.6f);
  sst::WaitIdle();
  // 99.6 lux is rounded to the nearest whole number, where cutting off the fraction would give 99.
  EXPECT_EQ(kiv_.Values(), Values{100});
  EXPECT_NE(kiv_.Threads()[0], std::this_thread::get_id());
  ASSERT_EQ(subject_.DeRegister("KivLuxObserver"), 0);
  EXPECT_TRUE(sst::LightSensorEnabled());
  ASSERT_EQ(subject_.DeRegister("LtmFeature"), 0);
  EXPECT_FALSE(sst::LightSensorEnabled());
  EXPECT_EQ(sst::DisableCalls(), 1u);
}

TEST_F(NativeSubjectTest, FailedEnableAddsNobody) {
  sst::SetResult(sst::Call::kEnableSensor, sensorservice::Result::INVALID_OPERATION);
  EXPECT_EQ(subject_.Register("KivLuxObserver", &kiv_), -EINVAL);
  sst::SetResult(sst::Call::kEnableSensor, sensorservice::Result::OK);
  ASSERT_EQ(subject_.Register("LtmFeature", &ltm_), 0);  // the list was still empty
  // Two calls, because the refused one is counted as well.
  EXPECT_EQ(sst::EnableCalls(), 2u);
  sst::InjectLux(4.0f);
  sst::WaitIdle();
  EXPECT_EQ(kiv_.Values(), Values{});
  EXPECT_EQ(ltm_.Values(), Values{4});
}

TEST_F(NativeSubjectTest, DeathIsLoggedAndRecoveredAtTheNextFirstObserver) {
  LogCapture log;
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  sst::InjectLux(21.0f);
  sst::WaitIdle();
  sst::KillService();
  sst::WaitIdle();
  EXPECT_TRUE(log.Contains("MivoAlsSubject::PostLightSensorValue():"));
  // On Linux -19 is -ENODEV. The error is only logged: the observer is not told and the cached 21
  // stays.
  EXPECT_TRUE(log.Contains("Sensor error reported ret -19"));
  EXPECT_EQ(kiv_.Values(), Values{21});
  EXPECT_EQ(ValueOf(subject_), 21);
  sst::RestartService();
  ASSERT_EQ(subject_.DeRegister("KivLuxObserver"), 0);  // dead: disable answers 0
  // Only the first observer of an empty list enables the sensor, so the old one has to leave and
  // register again before the restarted service is used.
  ASSERT_EQ(subject_.Register("KivLuxObserver", &kiv_), 0);
  EXPECT_TRUE(sst::LightSensorEnabled());
  sst::InjectLux(22.0f);
  sst::WaitIdle();
  EXPECT_EQ(kiv_.Values(), (Values{21, 22}));
}

}  // namespace
