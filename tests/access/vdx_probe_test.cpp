// The host-backed driver probe against the test host and the simulated display driver.

#include <BufferAllocator/buffer_allocator_control.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "log_capture.h"
#include "probe_test_support.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"

namespace {

using vdx::kObjectTypeConnector;
using vdx::kObjectTypeCrtc;

// The tests drive one host-backed probe through Open, SetParams, GetParams and Close, then check
// what reached the test host and the simulated DRM driver. A setter that is accepted becomes a
// record the host keeps, and the tests read it back by operation number and compare its bytes; a
// refused one must leave no record. The simulated driver and the buffer allocator hold state
// outside the fixture, so SetUp resets both before a test body runs. Tests that need the DRM
// descriptor open the probe first, while most setters are exercised without Open.
class VdxProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Reset();
    MivoBufferAllocatorReset();
  }

  int Set(MivoDriverProbeParamsType param, void* payload) {
    return probe_->SetParams(param, payload);
  }
  int Get(MivoDriverProbeParamsType param, void* payload) {
    return probe_->GetParams(param, payload);
  }
  // Starts from 99, which no test opens as a display, so a getter that returns 0 without writing
  // shows up in the caller's comparison. A function that returns a value cannot use ASSERT, hence
  // the EXPECT.
  uint32_t DisplayIndex() {
    uint32_t display = 99;
    MivoProbePayload p{4, 0, &display, nullptr};
    EXPECT_EQ(Get(kProbeGetDisplayIndexType, &p), 0);
    return display;
  }
  std::vector<vdx::MivoFeaturePayload> FeatureSets() const { return host_.FeatureSets(); }

  // Members are destroyed in reverse order, so the probe, which holds a pointer to host_, goes
  // first. Moving probe_ above host_ would leave its destructor with a dead host.
  ScopedBacklight backlight_;
  TestHost host_;
  std::unique_ptr<MivoDrmDriverProbeVDX> probe_ = std::make_unique<MivoDrmDriverProbeVDX>(&host_);
};

TEST_F(VdxProbeTest, OpenAcceptsOneDisplayBelowFour) {
  EXPECT_EQ(probe_->Open(kMivoDisplayMax), -EINVAL);  // 4 marks a closed probe
  EXPECT_EQ(probe_->Open(static_cast<MivoDisplayType>(5)), -EINVAL);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 0u);
  EXPECT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  // Opening the display that is already open succeeds without touching the driver again, while
  // another display is refused until Close. The single kOpen call counted below covers all three
  // requests.
  EXPECT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  EXPECT_EQ(probe_->Open(kMivoDisplaySecondary), -EINVAL);
  EXPECT_EQ(DisplayIndex(), kMivoDisplayPrimary);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 1u);
  EXPECT_EQ(simdrm::OpenDescriptors(), 1u);
  EXPECT_EQ(probe_->Close(), 0);
  // Once closed, the probe reports kMivoDisplayMax, the same value Open refuses as an argument.
  EXPECT_EQ(DisplayIndex(), kMivoDisplayMax);
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  // The backlight directory is kept: a second Open asks the host no more.
  EXPECT_EQ(probe_->Open(kMivoDisplaySecondary), 0);
  EXPECT_EQ(host_.CountOf(vdx::kOpGetDisplayInfo), 1u);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

TEST_F(VdxProbeTest, OpenWithoutHostFails) {
  MivoDrmDriverProbeVDX probe(nullptr);
  EXPECT_EQ(probe.Open(kMivoDisplayPrimary), -EINVAL);
  uint32_t v = 0;
  MivoProbePayload p{4, 0, &v, nullptr};
  EXPECT_EQ(probe.GetParams(kProbeGetBackLight, &p), -EINVAL);
  EXPECT_EQ(probe.SetParams(kProbeSetHistogramIrq, nullptr), -EINVAL);
}

// A failure at any of these stages must release what the earlier stages opened and leave the probe
// able to open later. A missing driver and a refusing host both come back as -EINVAL, whereas the
// missing brightness file keeps its own -ENOENT.
TEST_F(VdxProbeTest, FailedOpenLeavesNothingOpenAndCanBeRetried) {
  struct Case {
    const char* name;
    std::function<void(TestHost&, ScopedBacklight&)> arrange;
    int expected;
  } cases[] = {
      {"driver missing",
       [](TestHost&, ScopedBacklight&) { simdrm::FailCall(simdrm::Call::kOpen, ENODEV); }, -EINVAL},
      {"display info refused",
       [](TestHost& h, ScopedBacklight&) { h.SetResult(vdx::kOpGetDisplayInfo, -EIO); }, -EINVAL},
      {"empty backlight directory", [](TestHost& h, ScopedBacklight&) { h.backlight_dir.clear(); },
       -EINVAL},
      {"no brightness file", [](TestHost&, ScopedBacklight& b) { b.Remove(kBacklightBrightness); },
       -ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate host, backlight directory and probe per case keep one case's damage out of the
    // next.
    TestHost host;
    ScopedBacklight backlight;
    simdrm::Reset();
    MivoDrmDriverProbeVDX probe(&host);
    // Arranged after the reset and after the probe is built, so that the fault is in place for the
    // first Open.
    c.arrange(host, backlight);
    EXPECT_EQ(probe.Open(kMivoDisplayPrimary), c.expected);
    EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
    // Undoes whichever arrangement was made; for the other cases these lines change nothing that
    // matters. The injected kOpen failure needs no undoing, since it is used up by the Open that
    // failed.
    host.SetResult(vdx::kOpGetDisplayInfo, 0);
    host.backlight_dir = kBacklightBasePath;
    backlight.Write(kBacklightBrightness, "7\n");
    EXPECT_EQ(probe.Open(kMivoDisplayPrimary), 0);
  }
}

// Each value setter: host op 0 with its object, feature id and value (the number, or
// the address of the caller's block), a null payload clearing it or refused, a wrong
// size refused without a call.
TEST_F(VdxProbeTest, ValueSettersSendTheirFeature) {
  // A row gives the payload's size and leading bytes and what the host must receive. The Ek4 mode
  // is the one value that changes on the way: input 4 is sent as 3. With by_address set, expected
  // is ignored, because the address is known only once the block exists.
  struct Case {
    MivoDriverProbeParamsType param;
    uint32_t size;
    uint64_t input;
    uint32_t object;
    uint32_t feature;
    bool by_address;
    uint64_t expected;  // when not by address
    bool null_clears;
  } cases[] = {
      {kProbeSetEk4Mode, 4, 4, kObjectTypeCrtc, vdx::kFeatureEk4Mode, false, 3, false},
      {kProbeSetEk4Init, 1316, 0, kObjectTypeCrtc, vdx::kFeatureEk4Init, true, 0, true},
      {kProbeSetEk4Cfg, 212, 0, kObjectTypeCrtc, vdx::kFeatureEk4Config, true, 0, true},
      {kProbeSetEk4Input, 8, 0x1122334455ull, kObjectTypeCrtc, vdx::kFeatureEk4AmbientInput, false,
       0x1122334455ull, true},
      {kProbeSetEk4Backlight, 8, 900, kObjectTypeCrtc, vdx::kFeatureEk4Backlight, false, 900, true},
      {kProbeSetEk4Stravicness, 8, 5, kObjectTypeCrtc, vdx::kFeatureEk4Stravicness, false, 5, true},
      {kProbeSetEk4ManualStr, 8, 0, kObjectTypeCrtc, vdx::kFeatureEk4ManualStrength, true, 0, true},
      {kProbeSetHistogramCtrl, 4, 1, kObjectTypeCrtc, vdx::kFeatureHistControl, false, 1, false},
      {kProbeUpdateLut, 1032, 0, kObjectTypeCrtc, vdx::kFeaturePictureLut, true, 0, true},
      {kProbeSetSvBlScale, 8, 65535, kObjectTypeConnector, vdx::kFeatureSunlightBlScale, false,
       65535, false},
      {kProbeSetBacklightScale, 4, 1024, kObjectTypeConnector, vdx::kFeatureBlScale, false, 1024,
       false},
      {kProbeSetLtmInit, 16, 0, kObjectTypeCrtc, vdx::kFeatureLtmInit, true, 0, true},
      {kProbeSetLtmCfg, 24, 0, kObjectTypeCrtc, vdx::kFeatureLtmConfig, true, 0, true},
      {kProbeSetLtmNoiseThresh, 4, 12, kObjectTypeCrtc, vdx::kFeatureLtmNoiseThreshold, false, 12,
       false},
      {kProbeSetLtmHistCtrl, 4, 1, kObjectTypeCrtc, vdx::kFeatureLtmHistControl, false, 1, false},
      {kProbeSetLtmVlut, 4224, 0, kObjectTypeCrtc, vdx::kFeatureLtmToneCurveLut, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    host_.ClearCalls();
    std::vector<uint8_t> block(c.size, 0x5A);
    // The block is filled with 0x5A and then starts with the input. A four-byte payload takes the
    // first four bytes of the 64-bit input, which are its low half on a little-endian machine.
    memcpy(block.data(), &c.input, std::min<size_t>(c.size, sizeof(c.input)));
    MivoProbePayload p{c.size, 0, block.data(), nullptr};
    ASSERT_EQ(Set(c.param, &p), 0);
    // The block is still c.size bytes long, so the size has to be checked before the data is read.
    MivoProbePayload wrong{c.size + 1, 0, block.data(), nullptr};
    EXPECT_EQ(Set(c.param, &wrong), -EINVAL);
    // A payload without data is an error even for the setters where a null payload means clear.
    MivoProbePayload no_data{c.size, 0, nullptr, nullptr};
    EXPECT_EQ(Set(c.param, &no_data), -EINVAL);
    EXPECT_EQ(Set(c.param, nullptr), c.null_clears ? 0 : -EINVAL);
    auto sets = FeatureSets();
    // The good call makes one record and a clearing null makes a second. The wrong size, the
    // missing data and a refused null must add none.
    ASSERT_EQ(sets.size(), c.null_clears ? 2u : 1u);
    EXPECT_EQ(host_.CallsOf(vdx::kOpSetFeature)[0].size, 16u);
    EXPECT_EQ(sets[0].object_type, c.object);
    EXPECT_EQ(sets[0].feature_id, c.feature);
    // Blocks are not copied by these setters: the host gets the caller's own pointer, so the block
    // must live as long as the host may read it.
    uint64_t expected = c.by_address ? reinterpret_cast<uintptr_t>(block.data()) : c.expected;
    EXPECT_EQ(sets[0].value, expected);
    if (c.null_clears) {
      EXPECT_EQ(sets[1].feature_id, c.feature);
      EXPECT_EQ(sets[1].value, 0u);
    }
  }
}

// The rows sit just outside the accepted ranges: 0 and 5 around Ek4 modes 1 to 4, 2 above the
// on/off switches, and 24 and 28 around buffer features 25 to 27.
TEST_F(VdxProbeTest, OutOfRangeValuesAreRefusedWithoutACall) {
  struct Case {
    MivoDriverProbeParamsType param;
    uint32_t words[2];
    uint32_t size;
  } cases[] = {
      {kProbeSetEk4Mode, {0, 0}, 4},       {kProbeSetEk4Mode, {5, 0}, 4},
      {kProbeSetHistogramCtrl, {2, 0}, 4}, {kProbeSetLtmHistCtrl, {2, 0}, 4},
      {kProbeLtmQueueBuffer, {77, 24}, 8}, {kProbeLtmQueueBuffer, {77, 28}, 8},
      {kProbeLtmQueueBuffer, {77, 0}, 8},
  };
  for (const auto& c : cases) {
    // The payload needs a pointer to mutable data and the row is const, so the words are copied.
    uint32_t words[2] = {c.words[0], c.words[1]};
    MivoProbePayload p{c.size, 0, words, nullptr};
    EXPECT_EQ(Set(c.param, &p), -EINVAL) << c.param << " " << c.words[0] << " " << c.words[1];
  }
  EXPECT_EQ(host_.CountOf(vdx::kOpSetFeature), 0u);
}

TEST_F(VdxProbeTest, QueueBufferHandsTheFramebufferToItsBufferFeature) {
  for (uint32_t feature : {25u, 26u, 27u}) {
    // The first word is the framebuffer id and the second selects the feature it is sent to. With
    // feature 25 the words are {325, 25}, and the host must see feature 25 with value 325.
    uint32_t words[2] = {300 + feature, feature};
    MivoProbePayload p{8, 0, words, nullptr};
    ASSERT_EQ(Set(kProbeLtmQueueBuffer, &p), 0);
    auto sets = FeatureSets();
    EXPECT_EQ(sets.back().feature_id, feature);
    EXPECT_EQ(sets.back().value, 300u + feature);
    EXPECT_EQ(sets.back().object_type, kObjectTypeCrtc);
  }
  EXPECT_EQ(Set(kProbeLtmQueueBuffer, nullptr), -EINVAL);
}

TEST_F(VdxProbeTest, HostFailuresPassThrough) {
  // The host's error must come back unchanged from three different paths: a plain value, an event
  // registration and a commit. None of them needs the probe to be open.
  host_.SetResult(vdx::kOpSetFeature, -EIO);
  uint64_t v = 1;
  MivoProbePayload p{8, 0, &v, nullptr};
  EXPECT_EQ(Set(kProbeSetEk4Input, &p), -EIO);
  uint8_t on = 1;
  MivoProbePayload e{1, 0, &on, nullptr};
  EXPECT_EQ(Set(kProbeSetDisplayHistEvent, &e), -EIO);
  host_.SetResult(vdx::kOpCommit, -EBUSY);
  // The commit takes a bare pointer to the flag byte, not a MivoProbePayload.
  EXPECT_EQ(Set(kProbeSetCommit, &on), -EBUSY);
}

// The host keeps the address of each event record: a record per event, each still
// holding its registration when the host reads it at the next commit.
TEST_F(VdxProbeTest, EventRegistrationsHandTheHostLastingRecords) {
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  // The registrations carry the DRM descriptor, which exists only after Open, so it is fetched
  // here for the comparison below.
  const int drm_fd = simdrm::PrimaryDescriptors().at(0);
  struct Case {
    MivoDriverProbeParamsType param;
    uint32_t event;
    uint32_t object;
    uint32_t feature;
    uint8_t enable;
  } cases[] = {
      {kProbeSetDisplayPowerEvents, 0x80000002, kObjectTypeCrtc, 13, 1},
      {kProbeSetDisplayBackLightEvent, 0x80000003, kObjectTypeConnector, 15, 1},
      {kProbeSetDisplayEkAttBlEvent, 0x80000001, kObjectTypeCrtc, 16, 0},
      {kProbeSetDisplayHistEvent, 0x80000000, kObjectTypeCrtc, 14, 1},
      {kProbeSetLtmHistEvent, 0x80000008, kObjectTypeCrtc, 17, 1},
      {kProbeSetLtmWbPbEvent, 0x80000009, kObjectTypeCrtc, 18, 0},
      {kProbeSetLtmHistOffEvent, 0x8000000A, kObjectTypeCrtc, 19, 1},
  };
  // The block size tells the host how many bytes to record from the address it is handed; without
  // it there would be no block to compare.
  for (const auto& c : cases) host_.SetBlockSize(c.feature, sizeof(vdx::MivoEventPayload));
  for (const auto& c : cases) {
    // This byte dies at the end of the iteration, so a record that pointed at it or was built in a
    // shared buffer would not survive until the commit.
    uint8_t enable = c.enable;
    MivoProbePayload p{1, 0, &enable, nullptr};
    ASSERT_EQ(Set(c.param, &p), 0) << c.param;
    uint8_t two[2] = {1, 1};
    MivoProbePayload wrong{2, 0, two, nullptr};
    EXPECT_EQ(Set(c.param, &wrong), -EINVAL);
    EXPECT_EQ(Set(c.param, nullptr), -EINVAL);
  }
  uint8_t flag = 1;
  // The commit makes the host read the kept addresses a second time, which fills late_block.
  ASSERT_EQ(Set(kProbeSetCommit, &flag), 0);
  auto calls = host_.CallsOf(vdx::kOpSetFeature);
  // One call per row, in row order, which lets cases[i] be matched with calls[i]. The wrong sizes
  // and null payloads sent in between must not reach the host.
  ASSERT_EQ(calls.size(), 7u);
  for (size_t i = 0; i < calls.size(); i++) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.param);
    vdx::MivoFeaturePayload f;
    memcpy(&f, calls[i].bytes.data(), sizeof(f));
    EXPECT_EQ(f.feature_id, c.feature);
    EXPECT_EQ(f.object_type, c.object);
    vdx::MivoEventPayload expected{c.object, c.event, drm_fd, c.enable};
    ASSERT_EQ(calls[i].late_block.size(), sizeof(expected));
    // The first comparison covers the record as it was during the call, the second the same
    // address at the commit. A single record reused for all events would pass the first and fail
    // the second.
    EXPECT_EQ(memcmp(calls[i].block.data(), &expected, sizeof(expected)), 0);
    EXPECT_EQ(memcmp(calls[i].late_block.data(), &expected, sizeof(expected)), 0);
  }
}

TEST_F(VdxProbeTest, RegionOfInterestIsCopiedAndOutlivesTheCall) {
  host_.SetBlockSize(vdx::kFeatureEk4Roi, kProbeEk4RoiSize);
  const uint32_t roi[6] = {1, 2, 300, 400, 5, 6};
  {
    auto temporary = std::make_unique<uint32_t[]>(6);
    memcpy(temporary.get(), roi, sizeof(roi));
    // This setter takes the six words directly, without a MivoProbePayload around them.
    ASSERT_EQ(Set(kProbeSetEk4Roi, temporary.get()), 0);
    // Overwriting the words and then freeing them exposes a probe that passed on the caller's
    // pointer: the late read would not find the region given.
    memset(temporary.get(), 0xEE, sizeof(roi));
  }
  uint8_t flag = 1;
  ASSERT_EQ(Set(kProbeSetCommit, &flag), 0);
  auto call = host_.CallsOf(vdx::kOpSetFeature).at(0);
  ASSERT_EQ(call.late_block.size(), sizeof(roi));
  EXPECT_EQ(memcmp(call.late_block.data(), roi, sizeof(roi)), 0);
  // A null region is accepted and sent as value 0, which clears it.
  EXPECT_EQ(Set(kProbeSetEk4Roi, nullptr), 0);
  EXPECT_EQ(FeatureSets().back().value, 0u);
}

TEST_F(VdxProbeTest, CommitSendsTheFlagInAnEightByteRecord) {
  for (uint8_t value : {1, 0}) {
    host_.ClearCalls();
    auto flag = std::make_unique<uint8_t>(value);  // one byte: nothing beyond may be read
    ASSERT_EQ(Set(kProbeSetCommit, flag.get()), 0);
    auto calls = host_.CallsOf(vdx::kOpCommit);
    ASSERT_EQ(calls.size(), 1u);
    // The flag is the first byte and the other seven must be zero, whatever followed the flag in
    // the caller's memory.
    std::vector<uint8_t> expected(8, 0);
    expected[0] = value;
    EXPECT_EQ(calls[0].bytes, expected);
  }
  EXPECT_EQ(Set(kProbeSetCommit, nullptr), -EINVAL);
}

TEST_F(VdxProbeTest, ColourCorrectionGoesToOperationSix) {
  std::vector<uint8_t> record(280, 0x3C);
  MivoProbePayload p{280, 0, record.data(), nullptr};
  // The 280 bytes travel as the operation's own payload, unlike the other LTM setters, which send
  // a feature record holding a value or an address. Null is refused here instead of clearing.
  ASSERT_EQ(Set(kProbeSetLtmPcc, &p), 0);
  auto calls = host_.CallsOf(vdx::kOpSetLtmPcc);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, record);
  MivoProbePayload wrong{279, 0, record.data(), nullptr};
  EXPECT_EQ(Set(kProbeSetLtmPcc, &wrong), -EINVAL);
  EXPECT_EQ(Set(kProbeSetLtmPcc, nullptr), -EINVAL);
  EXPECT_EQ(host_.CountOf(vdx::kOpSetLtmPcc), 1u);
}

TEST_F(VdxProbeTest, VersionsComeFromTheHost) {
  // The Ek answer maps 3 to version 1 and 4 to version 2, and the remaining values to 3. The LTM
  // answer maps 1 to version 1 and the others to 2. When the host fails, the Ek getter still
  // returns 0 with version 3, while the LTM getter returns the error and still writes 2.
  struct Case {
    int result;
    uint32_t value;
    uint32_t ek;
    uint32_t ltm;
    int ltm_ret;
  } cases[] = {
      {0, 3, 1, 2, 0}, {0, 4, 2, 2, 0}, {0, 1, 3, 1, 0}, {0, 9, 3, 2, 0}, {-EIO, 4, 3, 2, -EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The hook captures the row by reference and is replaced in the next iteration before another
    // request is made. On failure it writes 0, so the results cannot come from the row's value.
    host_.SetHook(vdx::kOpGetFeatureInfo, [&c](void* payload, uint32_t) {
      static_cast<vdx::MivoFeatureInfoPayload*>(payload)->value = c.result == 0 ? c.value : 0;
      return c.result;
    });
    uint32_t ek = 0, ltm = 0, type = 0;
    EXPECT_EQ(Get(kDisplayEkVersion, &ek), 0);
    EXPECT_EQ(ek, c.ek);
    EXPECT_EQ(Get(kProbeGetLtmVersion, &ltm), c.ltm_ret);
    EXPECT_EQ(ltm, c.ltm);
    EXPECT_EQ(Get(kProbeGetDriverType, &type), 0);
    EXPECT_EQ(type, kProbeDriverTypeDrm);
  }
  // The first two requests belong to the first row, in the order of the getters: Ek, then LTM.
  auto calls = host_.CallsOf(vdx::kOpGetFeatureInfo);
  vdx::MivoFeatureInfoPayload first;
  memcpy(&first, calls.at(0).bytes.data(), sizeof(first));
  EXPECT_EQ(first.info_id, vdx::kInfoEkVersion);
  memcpy(&first, calls.at(1).bytes.data(), sizeof(first));
  EXPECT_EQ(first.info_id, vdx::kInfoLtmVersion);
}

TEST_F(VdxProbeTest, DisplayInfoFromOperationFive) {
  host_.width = 720;
  vdx::MivoDisplayInfoPayload info{};
  MivoProbePayload p{sizeof(info), 0, &info, nullptr};
  ASSERT_EQ(Get(kProbeGetDisplayInfo, &p), 0);
  EXPECT_EQ(info.width, 720u);
  EXPECT_EQ(info.backlight_dir, host_.backlight_dir);
  MivoProbePayload wrong{48, 0, &info, nullptr};
  EXPECT_EQ(Get(kProbeGetDisplayInfo, &wrong), -EINVAL);
  // The host's -EIO is not passed on here: this getter answers -EINVAL for a refused query as well
  // as for a wrong size.
  host_.SetResult(vdx::kOpGetDisplayInfo, -EIO);
  EXPECT_EQ(Get(kProbeGetDisplayInfo, &p), -EINVAL);
}

TEST_F(VdxProbeTest, EventSourcesOfTheHostBackedProbe) {
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  const int drm_fd = simdrm::PrimaryDescriptors().at(0);
  // Indexed by event: 3, 4 and 5 are read from the DRM descriptor, and the others succeed with -1,
  // meaning there is no descriptor to wait on.
  const int expected[] = {-1, -1, -1, drm_fd, drm_fd, drm_fd, -1, -1};
  for (uint32_t event = 0; event < 8; event++) {
    MivoDriverEventInfo info;
    info.event = event;
    // A value that is neither -1 nor the DRM descriptor proves that the getter wrote the field.
    info.fd = 1234;
    MivoProbePayload p{sizeof(info), 0, &info, nullptr};
    ASSERT_EQ(Get(kProbeGetDisplayEventType, &p), 0) << event;
    EXPECT_EQ(info.fd, expected[event]) << event;
    EXPECT_EQ(info.event_type, kDrvEventTypeDrmFd);
  }
  MivoDriverEventInfo info;
  info.event = 8;
  MivoProbePayload p{sizeof(info), 0, &info, nullptr};
  EXPECT_EQ(Get(kProbeGetDisplayEventType, &p), -EINVAL);
  MivoProbePayload wrong{40, 0, &info, nullptr};
  // Event 4 is a valid one, so the size alone can cause the refusal.
  info.event = 4;
  EXPECT_EQ(Get(kProbeGetDisplayEventType, &wrong), -EINVAL);
}

TEST_F(VdxProbeTest, LtmBuffersAreAllocatedMappedAndRegistered) {
  host_.AnswerFeatureInfo();
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  LtmBufferSet set{};
  MivoProbePayload info{sizeof(set), 0, &set, nullptr};
  EXPECT_EQ(Get(kProbeGetLtmBufferInfo, &info), -EINVAL);  // not yet
  uint32_t count = 3;
  MivoProbePayload p{4, 0, &count, nullptr};
  ASSERT_EQ(Get(kProbeGetLtmBuffers, &p), 0);
  ASSERT_EQ(Get(kProbeGetLtmBufferInfo, &info), 0);
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(set.count, 3u);
  // The size is rounded up to whole pages. With 4096-byte pages, (18111 + 4095) / 4096 gives 5
  // pages, or 20480 bytes.
  EXPECT_EQ(set.size, (18111 + page - 1) / page * page);
  EXPECT_EQ(set.status, 0);
  for (uint32_t i = 0; i < 3; i++) {
    // The ids are filled in by the test host's answer, so finding them here shows that the set the
    // host wrote to is the one handed out.
    EXPECT_EQ(set.drm_fb_id[i], 100 + i);
    ASSERT_NE(set.uva[i], 0u);
    // The mapping is the buffer behind the descriptor.
    auto* mapped = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(set.uva[i]));
    // Using the last byte also checks that the mapping spans the full rounded size.
    mapped[set.size - 1] = static_cast<uint8_t>(0xA0 + i);
    uint8_t byte = 0;
    ASSERT_EQ(pread(set.fd[i], &byte, 1, set.size - 1), 1);
    EXPECT_EQ(byte, 0xA0 + i);
  }
  auto calls = host_.CallsOf(vdx::kOpGetFeatureInfo);
  ASSERT_EQ(calls.size(), 1u);
  vdx::MivoFeatureInfoPayload request;
  memcpy(&request, calls[0].bytes.data(), sizeof(request));
  EXPECT_EQ(request.info_id, vdx::kInfoLtmBuffers);
  EXPECT_EQ(request.data_size, 96u);
  // A second request allocates nothing.
  EXPECT_EQ(Get(kProbeGetLtmBuffers, &p), 0);
  EXPECT_EQ(MivoBufferAllocatorAllocCount(), 3u);
  EXPECT_EQ(host_.CountOf(vdx::kOpGetFeatureInfo), 1u);
}

TEST_F(VdxProbeTest, LtmBufferRequestsThatAllocateNothing) {
  host_.AnswerFeatureInfo();
  ASSERT_EQ(probe_->Open(kMivoDisplayHostType1), 0);
  uint32_t count = 3;
  MivoProbePayload p{4, 0, &count, nullptr};
  // The request is answered with success though nothing is allocated; the counts at the end of the
  // test confirm it.
  EXPECT_EQ(Get(kProbeGetLtmBuffers, &p), 0);  // not a display with LTM buffers
  // The probe refuses a second display while one is open, so it is closed first.
  probe_->Close();
  ASSERT_EQ(probe_->Open(kMivoDisplaySecondary), 0);
  for (uint32_t bad : {0u, 6u}) {
    count = bad;
    EXPECT_EQ(Get(kProbeGetLtmBuffers, &p), -EINVAL);
  }
  MivoProbePayload wrong{8, 0, &count, nullptr};
  EXPECT_EQ(Get(kProbeGetLtmBuffers, &wrong), -EINVAL);
  EXPECT_EQ(MivoBufferAllocatorAllocCount(), 0u);
  EXPECT_EQ(host_.CountOf(vdx::kOpGetFeatureInfo), 0u);
}

// Descriptors of buffers that were not registered, or of a probe that is closed or
// gone, do not stay open.
TEST_F(VdxProbeTest, LtmBufferDescriptorsAreClosedOnEveryEnd) {
  host_.AnswerFeatureInfo();
  uint32_t count = 3;
  MivoProbePayload p{4, 0, &count, nullptr};
  struct Case {
    const char* name;
    std::function<void(TestHost&)> arrange;
    int expected;
  } failures[] = {
      {"host refuses", [](TestHost& h) { h.SetResult(vdx::kOpGetFeatureInfo, -EIO); }, -EIO},
      {"second allocation fails", [](TestHost&) { MivoBufferAllocatorFailAlloc(1, -ENOMEM); },
       -ENOMEM},
      {"heap cannot be mapped", [](TestHost&) { MivoBufferAllocatorFailMap(-ENODEV); }, -ENODEV},
  };
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  // Taken after Open, so the baseline already includes the three descriptors that Open accounts
  // for.
  const size_t before = OpenFdCount();
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // The failure of the second allocation is the partial case: the first buffer already exists
    // and its descriptor must be closed again.
    c.arrange(host_);
    EXPECT_EQ(Get(kProbeGetLtmBuffers, &p), c.expected);
    EXPECT_EQ(OpenFdCount(), before);
    // Clears the faults so that the next row, and the request after the loop, start from a working
    // host and allocator.
    host_.SetResult(vdx::kOpGetFeatureInfo, 0);
    MivoBufferAllocatorReset();
  }
  ASSERT_EQ(Get(kProbeGetLtmBuffers, &p), 0);  // a later request succeeds
  EXPECT_EQ(OpenFdCount(), before + 3);
  // The DRM descriptor (and the simulated driver's end of it) and brightness go too.
  probe_->Close();
  // Below the baseline by the three descriptors from Open, and the three buffer descriptors are
  // gone as well.
  EXPECT_EQ(OpenFdCount(), before - 3);
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  ASSERT_EQ(Get(kProbeGetLtmBuffers, &p), 0);
  EXPECT_EQ(OpenFdCount(), before + 3);
  // Destroying an open probe must release the same descriptors as Close does.
  probe_.reset();
  EXPECT_EQ(OpenFdCount(), before - 3);
}

// A host keeps the buffers it registers beyond the call, as the reference host's
// display driver does: no descriptor it holds is closed under it by the probe's Close.
TEST_F(VdxProbeTest, LtmBuffersTheHostKeepsOutliveTheProbesClose) {
  // Forwards the buffer request to the simulated driver, which registers the set and keeps
  // descriptors of its own; other requests are answered with 0.
  host_.SetHook(vdx::kOpGetFeatureInfo, [](void* payload, uint32_t) {
    auto* request = static_cast<vdx::MivoFeatureInfoPayload*>(payload);
    if (request->info_id != vdx::kInfoLtmBuffers) return 0;
    return simdrm::RegisterLtmBuffers(
        0, reinterpret_cast<LtmBufferSet*>(static_cast<uintptr_t>(request->data)));
  });
  ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  uint32_t count = 3;
  MivoProbePayload p{4, 0, &count, nullptr};
  ASSERT_EQ(Get(kProbeGetLtmBuffers, &p), 0);
  const std::vector<int> held = simdrm::LtmBufferFds(0);
  ASSERT_EQ(held.size(), 3u);
  std::vector<struct stat> before(held.size());
  // Device and inode are noted because a closed number can be reused: fstat would then succeed on
  // a different file.
  for (size_t i = 0; i < held.size(); i++) ASSERT_EQ(fstat(held[i], &before[i]), 0);
  probe_->Close();
  for (size_t i = 0; i < held.size(); i++) {
    struct stat now {};
    ASSERT_EQ(fstat(held[i], &now), 0) << "descriptor " << held[i] << " closed under the host";
    EXPECT_EQ(now.st_dev, before[i].st_dev);
    EXPECT_EQ(now.st_ino, before[i].st_ino);
  }
}

TEST_F(VdxProbeTest, DispatchRefusesWhatNoTableAnswers) {
  uint32_t v = 0;
  MivoProbePayload p{4, 0, &v, nullptr};
  EXPECT_EQ(Set(kProbeParamsMax, &p), -EINVAL);
  // A cast negative value checks the lower bound of the table lookup, as kProbeParamsMax checks
  // the upper one.
  EXPECT_EQ(Set(static_cast<MivoDriverProbeParamsType>(-1), &p), -EINVAL);
  EXPECT_EQ(Set(kProbeGetBackLight, &p), -EINVAL);  // a getter
  EXPECT_EQ(Get(kProbeSetEk4Mode, &p), -EINVAL);    // a setter
  EXPECT_EQ(Get(kProbeGetBackLight, nullptr), -EINVAL);
  for (auto reserved : {kProbeReserved0, kProbeReserved4, kProbeReserved10}) {
    EXPECT_EQ(Set(reserved, &p), -EINVAL);
    EXPECT_EQ(Get(reserved, &p), -EINVAL);
  }
  // All refusals must happen in the probe, before the host is asked anything.
  EXPECT_EQ(host_.Calls().size(), 0u);
}

}  // namespace
