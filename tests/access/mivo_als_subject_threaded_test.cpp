// Sensor callbacks, registrations and SetVal from three threads at once, then the
// subject destroyed while readings still arrive: no race, no deadlock, and no
// callback reaches a subject that is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "access/mivo_als_subject.h"
#include "sensorservice/sensor_service_test.h"
#include "tests/support/wait_until.h"

namespace sst = sensorservice::testing;

namespace {

class CountingObserver : public MivoNotifyInterface<int> {
 public:
  int Notify(const int&) override {
    count.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  std::atomic<int> count{0};
};

TEST(MivoAlsSubjectThreaded, CallbacksRegistrationsAndSetValTogether) {
  sst::Reset();
  CountingObserver steady, kiv, ltm;
  auto subject = std::make_unique<MivoAlsSubject>(kAlsSensorNative);
  ASSERT_EQ(subject->Init(), 0);
  ASSERT_EQ(subject->Register("EkAlsObserver", &steady), 0);

  std::atomic<bool> stop_sensor{false};
  std::thread sensor([&] {
    // Until told to stop, with the service's backlog kept short.
    for (int i = 0; !stop_sensor && i < 1000000; ++i) {
      sst::InjectLux(static_cast<float>(i % 500));
      if (i % 128 == 0) sst::WaitIdle();
    }
  });
  std::thread observers([&] {
    for (int i = 0; i < 2000; ++i) {
      subject->Register("KivLuxObserver", &kiv);
      subject->Register("LtmFeature", &ltm);
      subject->DeRegister(i % 2 ? "KivLuxObserver" : "LtmFeature");
      subject->DeRegister(i % 2 ? "LtmFeature" : "KivLuxObserver");
      if (i % 8 == 0) {  // the last one leaves: the sensor goes off, then on again
        subject->DeRegister("EkAlsObserver");
        subject->Register("EkAlsObserver", &steady);
      }
    }
  });
  std::thread server([&] {
    for (int i = 0; i < 2000; ++i) {
      int v = i;
      subject->SetVal(v);
      subject->GetVal(v);
    }
  });
  observers.join();
  server.join();
  // On a loaded machine the other two threads can finish before the sensor thread
  // got a reading through; the sensor is on again by now, so one arrives.
  mivo_test::WaitUntil([] { return sst::DeliveredEvents() != 0; }, std::chrono::milliseconds(2000));
  EXPECT_GT(steady.count.load(), 0);
  EXPECT_GT(sst::DeliveredEvents(), 0u);
  EXPECT_GT(sst::EnableCalls(), 1u);

  subject.reset();  // readings keep coming while it goes
  stop_sensor = true;
  sensor.join();
  sst::WaitIdle();
  EXPECT_FALSE(sst::LightSensorEnabled());
}

}  // namespace
