#pragma once

// An Ek4 feature over the recording driver, with a calibration set whose limits a
// person can check: ambient light 100 to 5000 (delta 102/1024 of a doubling, offset
// 0), backlight low limit 1000 and delta 51/1024, frame count 3.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ek/feature/mivo_feature_ek4.h"
#include "tests/ek/feature/fake_ek_driver.h"

constexpr uint32_t kRigAlsLow = 100;
constexpr uint32_t kRigAlsHigh = 5000;
constexpr uint32_t kRigFrameCount = 3;
constexpr uint32_t kRigBlLow = 1000;

inline void FillRigSet(Ek4Params& set, uint32_t marker) {
  set = Ek4Params{};
  set.init.words[0] = marker;
  set.cfg.words[kEk4CfgAlsLowLimit] = kRigAlsLow;
  set.cfg.words[kEk4CfgAlsHighLimit] = kRigAlsHigh;
  set.cfg.words[kEk4CfgAlsDelta] = 102;
  set.cfg.words[kEk4CfgAlsOffset] = 0;
  set.cfg.words[kEk4CfgBlDelta] = 51;
  set.cfg.words[kEk4CfgBlLowLimit] = kRigBlLow;
  set.cfg.words[kEk4CfgFrameCount] = kRigFrameCount;
  set.cfg.words[kEk4CfgStrengthLimit] = 300;
}

class Ek4FeatureRig {
 public:
  Ek4FeatureRig() {
    FillRigSet(feature.sdr_set(), 1);
    FillRigSet(feature.hdr_set(), 2);
  }
  // Puts the feature in a state as if it had got there, and forgets the calls.
  void Enter(MivoFeatureEk4::StateIndex state, MivoEkMode mode = kEkAutoStrengthMode,
             uint32_t previous = 0, uint32_t stored = 0) {
    feature.EkUpdateMode(mode);
    feature.set_previous_als(previous);
    feature.set_stored_als(stored);
    feature.SetState(state);
    driver->Take();
  }
  int Set(MivoEkParamType param, void* payload) { return feature.SetParams(param, payload); }
  uint32_t Get(MivoEkParamType param) {
    uint32_t v = 0xdead;
    EXPECT_EQ(feature.GetParams(param, &v), 0);
    return v;
  }

  std::shared_ptr<FakeEkDriver> driver = std::make_shared<FakeEkDriver>();
  MivoFeatureEk4 feature{driver};
};

using Calls = std::vector<std::string>;
