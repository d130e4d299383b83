// The Kiv driver and event poll of both factories on the simulated display driver: a
// histogram event from the driver reaches the poll, the histogram blob it names is
// read, and the LUT blob and backlight scale written back are recorded readably.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "access/probe_test_support.h"
#include "host_display.h"
#include "kiv/driver/kiv_drm_driver.h"
#include "kiv/driver/mivo_kiv_event_drm_imp.h"
#include "mivo_prop_intf.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"

namespace {

// Runs a histogram event end to end on the simulated display driver, once for each factory. The
// event carries a blob id, which the poll passes to BlobIds; the driver then reads that blob, and
// a LUT and a scale are written back. RunOneHistogram holds the common path and takes the sending
// step as a callback, because the two factories receive events by different routes. The tests then
// search the recorded writes for what should have arrived. The notifier, ids and LUT belong to the
// fixture, so the checks can use them after the run.
class BlobIds : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& event) override {
    if (event.type == kEventRespHistogram) blob_ids.push_back(*static_cast<uint32_t*>(event.data));
    return 0;
  }
  std::vector<uint32_t> blob_ids;
};

constexpr uint32_t kBlobId = 77;

// Values 500 to 755, distinct from each other and from the LUT values written later, so the two
// tables cannot be mistaken for one another.
std::vector<uint32_t> Bins() {
  std::vector<uint32_t> bins(256);
  std::iota(bins.begin(), bins.end(), 500u);
  return bins;
}

// Builds the layout shared by histogram and LUT: a zeroed header of kKivBlobHeaderSize bytes, then
// 4 bytes for each word. It serves both as input and as the expected result.
std::vector<uint8_t> Blob(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> blob(kKivBlobHeaderSize + words.size() * 4, 0);
  memcpy(blob.data() + kKivBlobHeaderSize, words.data(), words.size() * 4);
  return blob;
}

class KivSimDrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Install fills in ids_ through the pointer, so it has to run before a test uses ids_.crtc.
    simdrm::Install(simdrm::DefaultPanel(&ids_));
    simdrm::SetBlob(kBlobId, Blob(Bins()));
    // The poll gets the read end. Being non-blocking, an empty pipe cannot stall a read on it.
    ASSERT_EQ(pipe2(ring_, O_NONBLOCK), 0);
  }
  void TearDown() override {
    close(ring_[0]);
    close(ring_[1]);
  }

  // The poll switched on, one histogram event handled, its blob read.
  void RunOneHistogram(MivoFactoryImp& factory, const std::function<void(int fd)>& send) {
    auto driver = factory.GetKivDriverInterface(kMivoDisplayPrimary);
    ASSERT_NE(driver, nullptr);
    // Asking again for the same display returns the same driver, so its state is shared between
    // callers.
    EXPECT_EQ(factory.GetKivDriverInterface(kMivoDisplayPrimary), driver);
    auto poll = factory.GetKivEventInterface(&notify_, kMivoDisplayPrimary);
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(factory.GetKivEventInterface(nullptr, kMivoDisplayPrimary), nullptr);
    EXPECT_EQ(factory.GetKivEventInterface(&notify_, kMivoDisplayMax), nullptr);
    // Init and then the enabling of notifications must precede the send, or the poll would not yet
    // be listening for the event.
    ASSERT_EQ(poll->Init(ring_[0], {kKivPowerEvent, kKivBackLightEvent, kKivHistogramEvent}), 0);
    MivoKivEventRequest all = kKivEventSlots;
    ASSERT_EQ(poll->EnableNotifications(all), 0);

    MivoDriverEventInfo info;
    info.event = kDrvEventHistogram;
    MivoProbePayload query{sizeof(info), 0, &info, nullptr};
    // This query also fills in info.fd, the descriptor on which the host variant writes its event.
    ASSERT_EQ(driver->GetParams(kKivDrvEventType, &query), 0);
    send(info.fd);
    ASSERT_EQ(poll->ProcessNextEvent(), 0);
    ASSERT_EQ(notify_.blob_ids, std::vector<uint32_t>{kBlobId});

    uint32_t word = 0;
    // Required before the read: the driver answers -1 for a histogram while collection is off.
    ASSERT_EQ(driver->SetParams(kKivDrvStartHistogram, &word), 0);
    std::vector<uint32_t> bins(256);
    MivoKivHistRead read{kBlobId, 256, bins.data()};
    ASSERT_EQ(driver->GetParams(kKivDrvHistogram, &read), 0);
    EXPECT_EQ(bins, Bins());

    std::iota(lut_.begin(), lut_.end(), 3u);
    MivoKivLutData lut{256, lut_.data(), false};
    ASSERT_EQ(driver->SetParams(kKivDrvLut, &lut), 0);
    uint32_t scale = 900;
    ASSERT_EQ(driver->SetParams(kKivDrvBackLightScale, &scale), 0);
  }

  simdrm::DefaultIds ids_{};
  int ring_[2] = {-1, -1};
  BlobIds notify_;
  std::vector<uint32_t> lut_ = std::vector<uint32_t>(256);
};

TEST_F(KivSimDrmTest, PlainFactoryOverTheDirectProbe) {
  ScopedBacklight backlight;
  MivoFactoryImp factory;
  RunOneHistogram(factory, [&](int) {
    EXPECT_EQ(simdrm::SendEvent(ids_.crtc, kDrmEventHistogram, &kBlobId, sizeof(kBlobId)), 1);
  });
  bool lut_seen = false, scale_seen = false, rearmed = false, hist_on = false;
  // The record holds other writes too, so the loop looks for each expected one and does not rely
  // on position or order.
  for (const auto& set : simdrm::PropertySets()) {
    if (set.name == kPropHistIrq && set.value == 1) rearmed = true;
    if (set.name == kPropHistCtrl && set.value == simdrm::kDefaultHistOnValue) hist_on = true;
    // Writes of this property without a block carry no table and are passed over.
    if (set.name == kPropVlut && !set.block.empty()) {
      lut_seen = true;
      EXPECT_EQ(set.block, Blob(lut_));
    }
    if (set.name == kPropBlScale && set.value == 900) scale_seen = true;
  }
  EXPECT_TRUE(lut_seen);
  EXPECT_TRUE(scale_seen);
  EXPECT_TRUE(rearmed);
  EXPECT_TRUE(hist_on);
  EXPECT_EQ(simdrm::Misuses(), std::vector<std::string>{});
}

// A probe that cannot be opened gives no driver, and nothing is cached: the next ask
// builds it.
TEST_F(KivSimDrmTest, NoProbeNoDriverAndNoCachedFailure) {
  ScopedBacklight backlight;
  MivoFactoryImp factory;
  // Only the first open fails; the second request below finds the device working again.
  simdrm::FailCall(simdrm::Call::kOpen, ENODEV);
  EXPECT_EQ(factory.GetKivDriverInterface(kMivoDisplayPrimary), nullptr);
  auto driver = factory.GetKivDriverInterface(kMivoDisplayPrimary);
  ASSERT_NE(driver, nullptr);
  auto poll = factory.GetKivEventInterface(&notify_, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(factory.GetKivDriverInterface(kMivoDisplayPrimary), driver);
  // The failed open and the successful one make 2. The poll and the repeated driver request reuse
  // what is already open.
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 2u);
}

TEST_F(KivSimDrmTest, HostBackedFactoryOverTheHostProbe) {
  ScopedBacklight backlight;
  TestHost host;
  // The host has to report the LUT's block size as the full blob, header included, to match what
  // the driver sends.
  host.SetBlockSize(vdx::kFeaturePictureLut, kKivBlobSize);
  DisplayInfo display;
  display.display_type = kMivoDisplayPrimary;
  display.intf = &host;
  display.panel_name = "kivlcd";
  MivoFactoryImpVDX factory(display);
  // Here the event is written straight to the descriptor the driver reported, with the request
  // record in front of the blob id.
  RunOneHistogram(factory, [&](int fd) {
    DrmEventRequest request{ids_.crtc, vdx::kObjectTypeCrtc, kDrmEventHistogram, 0, 0, 0, 0};
    EXPECT_EQ(simdrm::WriteDrmEvent(fd, kDrmEventHistogram, request, &kBlobId, sizeof(kBlobId)), 0);
  });
  bool lut_seen = false, scale_seen = false;
  for (const auto& call : host.CallsOf(vdx::kOpSetFeature)) {
    vdx::MivoFeaturePayload f;
    // The call was recorded as raw bytes, so the payload is copied out instead of being read in
    // place through a cast.
    memcpy(&f, call.bytes.data(), sizeof(f));
    // Turns the recorded call into its readable line. LUT entries are index + 3, so the line shows
    // 131 at 128 and 258 at 255.
    const std::string line = HostDisplay::Describe(call.op, call.bytes.data(), call.size);
    if (f.feature_id == vdx::kFeaturePictureLut && f.value != 0) {
      lut_seen = true;
      EXPECT_EQ(call.block, Blob(lut_));
      // The reference host's line for it.
      EXPECT_EQ(line,
                "set-feature crtc feature 10 picture-lut [0]=3 [1]=4 [2]=5 [3]=6 "
                "[128]=131 [255]=258");
    }
    if (f.feature_id == vdx::kFeatureBlScale && f.value == 900) {
      scale_seen = true;
      EXPECT_EQ(line, "set-feature connector feature 12 bl-scale 900");
    }
  }
  EXPECT_TRUE(lut_seen);
  EXPECT_TRUE(scale_seen);
}

}  // namespace
