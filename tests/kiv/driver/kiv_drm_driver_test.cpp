// The Kiv driver over a recording probe: what reaches the probe, with which bytes,
// and what the driver answers.

#include "kiv/driver/kiv_drm_driver.h"

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mivo_platform/properties_test.h"
#include "recording_probe.h"

namespace {

using Params = std::vector<MivoDriverProbeParamsType>;

// Holds one driver over one recording probe, so a test can compare what it asked of the driver
// with the calls that arrived. Properties and the debug level are process-wide, which is why both
// SetUp and TearDown set them.
class KivDrmDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MivoPropertiesReset();
    MivoLog::kiv_debug_level = kMivoLogError;
    probe_->SetHistogram(Ramp());
    hist_.histogram = bins_.data();
  }
  void TearDown() override {
    MivoPropertiesReset();
    MivoLog::kiv_debug_level = kMivoLogInfo;
  }

  // Bins 1000 to 1255 are all different, so a copy that is shifted or that takes in the header
  // cannot compare equal.
  static std::vector<uint32_t> Ramp() {
    std::vector<uint32_t> bins(256);
    std::iota(bins.begin(), bins.end(), 1000u);
    return bins;
  }
  int Set(MivoKivDriverParamType type, void* payload) { return driver_->SetParams(type, payload); }
  int Get(MivoKivDriverParamType type, void* payload) { return driver_->GetParams(type, payload); }
  // The value of word_ does not matter for a start, but the payload may not be null: the dispatch
  // refuses that with -EINVAL.
  int StartHistogram() { return Set(kKivDrvStartHistogram, &word_); }
  // Lists the recorded calls in order, back to the last Clear() on the probe.
  Params ProbeParams() const {
    Params out;
    for (const auto& c : probe_->Calls()) out.push_back(c.param);
    return out;
  }

  // Shared with the driver, so the recorded calls can still be read after the driver is gone and
  // use_count() shows whether the driver let go.
  std::shared_ptr<RecordingProbe> probe_ = std::make_shared<RecordingProbe>();
  std::unique_ptr<KivDrmDriver> driver_ = std::make_unique<KivDrmDriver>(probe_);
  uint32_t word_ = 0;
  std::vector<uint32_t> bins_ = std::vector<uint32_t>(256, 0);
  MivoKivHistRead hist_{7, 256, nullptr};
  std::vector<uint32_t> lut_ = std::vector<uint32_t>(256, 5);
};

// Every handler awake and suspended: the display-facing writes and the histogram read
// stop at the driver while it is suspended; registration, backlight, hardware
// information and the shutdown writes still reach the probe.
TEST_F(KivDrmDriverTest, SuspendGatesTheDisplayFacingHandlers) {
  // One row runs twice, awake and suspended, and lists the probe calls expected in their exact
  // order. For the histogram read these are the data and then the interrupt when awake, and no
  // call at all when suspended, not even the re-arm.
  struct Row {
    const char* name;
    MivoKivDriverParamType type;
    bool set;
    bool histogram_on;  // histogram collection started first
    Params awake;
    bool reaches_when_suspended;
  };
  const std::vector<Row> rows = {
      {"start histogram", kKivDrvStartHistogram, true, false, {kProbeSetHistogramCtrl}, false},
      {"stop histogram", kKivDrvStopHistogram, true, true, {kProbeSetHistogramCtrl}, false},
      {"histogram read",
       kKivDrvHistogram,
       false,
       true,
       {kProbeGetHistogramData, kProbeSetHistogramIrq},
       false},
      {"backlight scale", kKivDrvBackLightScale, true, false, {kProbeSetBacklightScale}, false},
      {"lut", kKivDrvLut, true, false, {kProbeUpdateLut}, false},
      {"event type", kKivDrvEventType, false, false, {kProbeGetDisplayEventType}, true},
      {"backlight", kKivDrvBackLight, false, false, {kProbeGetBackLight}, true},
      {"hw info",
       kKivDrvHwInfo,
       false,
       false,
       {kProbeGetDisplayIndexType, kProbeGetMaxBrightness},
       true},
      {"drm event info", kKivDrvDrmEventInfo, false, false, {kProbeGetDisplayDrmEventInfo}, true},
      {"power event", kKivDrvPowerEvent, true, false, {kProbeSetDisplayPowerEvents}, true},
      {"backlight event",
       kKivDrvBackLightEvent,
       true,
       false,
       {kProbeSetDisplayBackLightEvent},
       true},
      {"histogram event", kKivDrvHistEvent, true, false, {kProbeSetDisplayHistEvent}, true},
      {"disable props",
       kKivDrvDisableProps,
       true,
       false,
       {kProbeSetHistogramCtrl, kProbeUpdateLut, kProbeSetBacklightScale},
       true},
  };
  for (const Row& row : rows) {
    for (bool suspended : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (suspended ? ", suspended" : ", awake"));
      // A fresh probe and driver for each combination keep suspend and histogram state from
      // leaking into the next one.
      auto probe = std::make_shared<RecordingProbe>();
      probe->SetHistogram(Ramp());
      KivDrmDriver driver(probe);
      uint32_t word = 1024;
      // Must come before the suspend, because a start made while suspended is not counted. Without
      // a running collection, a read would fail and a stop would have nothing to send.
      if (row.histogram_on) {
        ASSERT_EQ(driver.SetParams(kKivDrvStartHistogram, &word), 0);
      }
      if (suspended) {
        ASSERT_EQ(driver.SetParams(kKivDrvSuspend, &word), 0);
      }
      // Drops the calls made by the preparation above, leaving only those of the handler under
      // test.
      probe->Clear();

      std::vector<uint32_t> bins(256), lut(256, 3);
      MivoKivHistRead hist{7, 256, bins.data()};
      MivoKivLutData lut_data{256, lut.data(), false};
      MivoKivHwInfo hw;
      MivoDriverEventInfo info;
      info.event = kDrvEventHistogram;
      uint8_t event[48] = {};
      // A DRM event begins with two words, its type and its total length; the length here covers
      // the whole 48-byte buffer.
      const uint32_t header[2] = {0x80000000u, sizeof(event)};
      memcpy(event, header, sizeof(header));
      bool on = true;
      MivoProbePayload event_type{sizeof(info), 0, &info, nullptr};
      MivoProbePayload drm_event{sizeof(event), 0, event, nullptr};
      MivoProbePayload flag{1, 0, &on, nullptr};
      // The shared word serves the rows that take a plain number or ignore the value; the others
      // need their own record type.
      void* payload = &word;
      if (row.type == kKivDrvHistogram) payload = &hist;
      if (row.type == kKivDrvLut) payload = &lut_data;
      if (row.type == kKivDrvHwInfo) payload = &hw;
      if (row.type == kKivDrvEventType) payload = &event_type;
      if (row.type == kKivDrvDrmEventInfo) payload = &drm_event;
      // Relies on the power, backlight and histogram event types being consecutive in the enum. A
      // type inserted between them would be given the flag payload as well.
      if (row.type >= kKivDrvPowerEvent && row.type <= kKivDrvHistEvent) payload = &flag;

      // A gated handler still answers 0, so the return code does not reveal the suspension; only
      // the recorded calls do.
      int ret = row.set ? driver.SetParams(row.type, payload) : driver.GetParams(row.type, payload);
      EXPECT_EQ(ret, 0);
      Params seen;
      for (const auto& c : probe->Calls()) seen.push_back(c.param);
      EXPECT_EQ(seen, suspended && !row.reaches_when_suspended ? Params{} : row.awake);
    }
  }
}

TEST_F(KivDrmDriverTest, HistogramStartsOnceAndASuspendedStartLeavesItOff) {
  EXPECT_EQ(StartHistogram(), 0);
  EXPECT_EQ(StartHistogram(), 0);
  // The second start is answered with 0 without a probe call, because collection is already on.
  EXPECT_EQ(probe_->Count(kProbeSetHistogramCtrl), 1u);
  EXPECT_EQ(probe_->LastU32(kProbeSetHistogramCtrl), kKivHistOn);
  EXPECT_EQ(Set(kKivDrvStopHistogram, &word_), 0);
  EXPECT_EQ(Set(kKivDrvStopHistogram, &word_), 0);
  // One on and one off make 2; the repeated stop adds nothing.
  EXPECT_EQ(probe_->Count(kProbeSetHistogramCtrl), 2u);
  EXPECT_EQ(probe_->LastU32(kProbeSetHistogramCtrl), kKivHistOff);

  probe_->Clear();
  // The start below answers 0 without reaching the probe and without marking collection as on. If
  // it were marked, the start after the resume would be skipped and the count would be 0 instead
  // of 1.
  EXPECT_EQ(Set(kKivDrvSuspend, &word_), 0);
  EXPECT_EQ(StartHistogram(), 0);
  EXPECT_EQ(Set(kKivDrvResume, &word_), 0);
  EXPECT_EQ(StartHistogram(), 0);  // the suspended start did not count
  EXPECT_EQ(probe_->Count(kProbeSetHistogramCtrl), 1u);
}

// Collection counts as on only once the probe has accepted the write. The total of 2 is the failed
// attempt plus the repeated one.
TEST_F(KivDrmDriverTest, FailedStartLeavesCollectionOffSoTheNextStartTriesAgain) {
  probe_->Fail(kProbeSetHistogramCtrl, -EIO);
  EXPECT_EQ(StartHistogram(), -EIO);
  probe_->Heal(kProbeSetHistogramCtrl);
  EXPECT_EQ(StartHistogram(), 0);
  EXPECT_EQ(probe_->Count(kProbeSetHistogramCtrl), 2u);
}

TEST_F(KivDrmDriverTest, HistogramReadCopiesTheBinsBehindTheHeaderAndReArms) {
  ASSERT_EQ(StartHistogram(), 0);
  probe_->Clear();
  ASSERT_EQ(Get(kKivDrvHistogram, &hist_), 0);
  EXPECT_EQ(bins_, Ramp());
  auto reads = probe_->CallsOf(kProbeGetHistogramData);
  ASSERT_EQ(reads.size(), 1u);
  // The request is a single 4-byte word, not the 1024 bytes of bins that come back.
  EXPECT_EQ(reads[0].size, 4u);
  // The interrupt is re-armed after the data has been read, not before.
  EXPECT_EQ(ProbeParams(), (Params{kProbeGetHistogramData, kProbeSetHistogramIrq}));
}

// Whatever the read gave, the interrupt is re-armed and its own failure changes nothing.
TEST_F(KivDrmDriverTest, HistogramReadFailuresStillReArm) {
  // A complete blob is 8 header bytes plus 256 * 4 = 1032. The 1028-byte row is therefore just one
  // bin short and must be refused as a whole.
  struct Row {
    const char* name;
    bool start;
    uint32_t bins;
    int probe_result;
    size_t blob_size;
    int expected;
  };
  const Row rows[] = {
      {"collection off", false, 256, 0, 1032, -1},    {"128 bins", true, 128, 0, 1032, -EINVAL},
      {"probe not allowed", true, 256, -1, 1032, -1}, {"probe error", true, 256, -EIO, 1032, -EIO},
      {"short blob", true, 256, 0, 1028, -EINVAL},    {"no blob", true, 256, 0, 0, -EINVAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto probe = std::make_shared<RecordingProbe>();
    probe->SetHistogram(Ramp());
    probe->hist_blob.resize(row.blob_size);
    KivDrmDriver driver(probe);
    // With collection off the read answers -1, yet the interrupt is still re-armed.
    if (row.start) {
      ASSERT_EQ(driver.SetParams(kKivDrvStartHistogram, &word_), 0);
    }
    if (row.probe_result != 0) probe->Fail(kProbeGetHistogramData, row.probe_result);
    // Re-arming fails in every row, so the expected codes prove that the result of the read wins
    // over that of the interrupt.
    probe->Fail(kProbeSetHistogramIrq, -EIO);
    // The filler 9 shows that a failed read leaves the caller's buffer untouched, with no partial
    // copy.
    std::vector<uint32_t> bins(256, 9);
    MivoKivHistRead hist{7, row.bins, bins.data()};
    EXPECT_EQ(driver.GetParams(kKivDrvHistogram, &hist), row.expected);
    EXPECT_EQ(probe->Count(kProbeSetHistogramIrq), 1u);
    EXPECT_EQ(bins, std::vector<uint32_t>(256, 9));
  }
}

TEST_F(KivDrmDriverTest, LutBlobIsZeroHeaderAndTheEntries) {
  // Entries 0 to 255 differ from each other, so the comparison behind the header also catches a
  // wrong order or offset.
  std::iota(lut_.begin(), lut_.end(), 0u);
  MivoKivLutData data{256, lut_.data(), false};
  ASSERT_EQ(Set(kKivDrvLut, &data), 0);
  auto sets = probe_->CallsOf(kProbeUpdateLut);
  ASSERT_EQ(sets.size(), 1u);
  // 8 header bytes plus 256 entries of 4 bytes give 1032.
  ASSERT_EQ(sets[0].size, 1032u);
  ASSERT_EQ(sets[0].data.size(), 1032u);
  EXPECT_EQ(std::vector<uint8_t>(sets[0].data.begin(), sets[0].data.begin() + 8),
            std::vector<uint8_t>(8, 0));
  EXPECT_EQ(memcmp(sets[0].data.data() + 8, lut_.data(), 1024), 0);
}

TEST_F(KivDrmDriverTest, LutLengthMustBe256UnlessDisabled) {
  MivoKivLutData short_lut{255, lut_.data(), false};
  EXPECT_EQ(Set(kKivDrvLut, &short_lut), -EINVAL);
  EXPECT_EQ(probe_->Count(kProbeUpdateLut), 0u);
  // With the last field true, neither the length nor the pointer is looked at: the driver sends a
  // null payload, which takes the LUT away.
  MivoKivLutData off{255, nullptr, true};
  EXPECT_EQ(Set(kKivDrvLut, &off), 0);
  auto sets = probe_->CallsOf(kProbeUpdateLut);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(sets[0].null_payload);
}

TEST_F(KivDrmDriverTest, ScaleIsHandedOnAsAWord) {
  uint32_t scale = 900;
  // The failure is set first to show that the probe's -1 comes back unchanged, while the value was
  // still handed over.
  probe_->Fail(kProbeSetBacklightScale, -1);
  EXPECT_EQ(Set(kKivDrvBackLightScale, &scale), -1);
  EXPECT_EQ(probe_->LastU32(kProbeSetBacklightScale), 900u);
  EXPECT_EQ(probe_->CallsOf(kProbeSetBacklightScale)[0].size, 4u);
}

TEST_F(KivDrmDriverTest, HardwareInfoByDisplayAndPanelProperty) {
  struct Row {
    uint32_t display;
    const char* panel_property;  // null: unset
    uint32_t panel;
  };
  // OLED needs both a property that reads as 2 and display 0 or 3; display 1 stays LCD even with
  // "2". The value "2x" counts as 2, so trailing characters do not matter, and an empty or unset
  // property gives LCD.
  const Row rows[] = {
      {0, "2", kKivPanelTypeOled},  {3, "2", kKivPanelTypeOled}, {1, "2", kKivPanelTypeLcd},
      {0, "1", kKivPanelTypeLcd},   {0, "", kKivPanelTypeLcd},   {0, nullptr, kKivPanelTypeLcd},
      {0, "2x", kKivPanelTypeOled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.display) + " " +
                 (row.panel_property ? row.panel_property : "-"));
    MivoPropertiesReset();
    if (row.panel_property) property_set("ro.vendor.display.paneltype", row.panel_property);
    // The same driver answers all rows, so display index and panel property have to be read at
    // each query; a value kept from an earlier row would fail the next.
    probe_->display_index = row.display;
    probe_->max_brightness = 1023;
    MivoKivHwInfo hw;
    ASSERT_EQ(Get(kKivDrvHwInfo, &hw), 0);
    EXPECT_EQ(hw.hist_bins, 256u);
    EXPECT_EQ(hw.components, 1u);
    EXPECT_EQ(hw.lut_size, 256u);
    EXPECT_EQ(hw.lut_bit_depth, 10u);
    EXPECT_EQ(hw.panel_type, row.panel);
    EXPECT_EQ(hw.display_type, row.display);
    EXPECT_EQ(hw.max_brightness, 1023u);
  }
}

TEST_F(KivDrmDriverTest, HardwareInfoFailures) {
  MivoKivHwInfo hw;
  // The preset 77 must survive: when the brightness cannot be read, its field is left alone while
  // the rest of the record is filled in.
  hw.max_brightness = 77;
  probe_->Fail(kProbeGetMaxBrightness, -EIO);
  EXPECT_EQ(Get(kKivDrvHwInfo, &hw), 0);  // only logged
  EXPECT_EQ(hw.max_brightness, 77u);
  EXPECT_EQ(hw.hist_bins, 256u);

  MivoKivHwInfo untouched;
  // The display index is essential, unlike the brightness: its failure is returned and the record
  // stays unwritten, as the bin count of 0 shows.
  probe_->Fail(kProbeGetDisplayIndexType, -ENODEV);
  EXPECT_EQ(Get(kKivDrvHwInfo, &untouched), -ENODEV);
  EXPECT_EQ(untouched.hist_bins, 0u);
}

TEST_F(KivDrmDriverTest, PayloadSizesAreCheckedBeforeTheProbe) {
  LogCapture log;
  MivoDriverEventInfo info;
  MivoProbePayload short_info{8, 0, &info, nullptr};
  EXPECT_EQ(Get(kKivDrvEventType, &short_info), -EINVAL);
  // The expected size in the message is that of the event record, which depends on the platform's
  // layout, so both forms are accepted.
  EXPECT_TRUE(log.Contains("exp sz 40 act sz 8 param") ||
              log.Contains("exp sz " + std::to_string(sizeof(info)) + " act sz 8 param"));
  MivoProbePayload no_data{sizeof(info), 0, nullptr, nullptr};
  EXPECT_EQ(Get(kKivDrvEventType, &no_data), -EINVAL);

  bool on = true;
  // A flag payload must be exactly one byte with a non-null pointer. Two bytes are refused as
  // well, since only one is there to read.
  MivoProbePayload two{2, 0, &on, nullptr};
  MivoProbePayload null_flag{1, 0, nullptr, nullptr};
  for (auto type : {kKivDrvPowerEvent, kKivDrvBackLightEvent, kKivDrvHistEvent}) {
    EXPECT_EQ(Set(type, &two), -EINVAL);
    EXPECT_EQ(Set(type, &null_flag), -EINVAL);
  }
  EXPECT_TRUE(probe_->Calls().empty());

  // The same flag with the right size goes through, so the refusals above were due to the payload
  // and not to the event type.
  MivoProbePayload one{1, 0, &on, nullptr};
  EXPECT_EQ(Set(kKivDrvHistEvent, &one), 0);
  auto sets = probe_->CallsOf(kProbeSetDisplayHistEvent);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].data, std::vector<uint8_t>{1});
}

TEST_F(KivDrmDriverTest, DispatchRefusesUnknownTypesWrongDirectionAndNullPayloads) {
  LogCapture log;
  // Each type has its own direction: the histogram can only be read and the LUT only be written.
  // The 2 and 4 in the messages are their enum values.
  EXPECT_EQ(Set(kKivDrvHistogram, &hist_), -EINVAL);
  EXPECT_TRUE(log.Contains("set_params_func_ not implemented for 2"));
  EXPECT_EQ(Get(kKivDrvLut, &word_), -EINVAL);
  EXPECT_TRUE(log.Contains("get_params_func_ not implemented for 4"));
  // kKivDrvParamMax, 15, is the bound itself and already invalid, in both directions.
  EXPECT_EQ(Set(kKivDrvParamMax, &word_), -EINVAL);
  EXPECT_EQ(Get(kKivDrvParamMax, &word_), -EINVAL);
  EXPECT_TRUE(log.Contains("Invalid payload or param type 15"));
  // Suspend does not use the value, but a null payload is turned away before any handler runs.
  EXPECT_EQ(Set(kKivDrvSuspend, nullptr), -EINVAL);
  EXPECT_TRUE(probe_->Calls().empty());
}

TEST_F(KivDrmDriverTest, DisablePropsTriesAllThreeAndAnswersTheLast) {
  probe_->Fail(kProbeSetHistogramCtrl, -EIO);
  probe_->Fail(kProbeUpdateLut, -EIO);
  // The failures of the first two writes do not stop the sequence and are not reported; the answer
  // is that of the scale write, here 0 and -ENODEV further down.
  EXPECT_EQ(Set(kKivDrvDisableProps, &word_), 0);
  EXPECT_EQ(ProbeParams(),
            (Params{kProbeSetHistogramCtrl, kProbeUpdateLut, kProbeSetBacklightScale}));
  EXPECT_EQ(probe_->LastU32(kProbeSetHistogramCtrl), kKivHistOff);
  EXPECT_TRUE(probe_->CallsOf(kProbeUpdateLut)[0].null_payload);
  EXPECT_EQ(probe_->LastU32(kProbeSetBacklightScale), 1024u);
  probe_->Fail(kProbeSetBacklightScale, -ENODEV);
  EXPECT_EQ(Set(kKivDrvDisableProps, &word_), -ENODEV);
}

// -1 from the probe means "not allowed": never an error line.
TEST_F(KivDrmDriverTest, NotAllowedIsQuietOtherFailuresAreErrors) {
  LogCapture log;
  probe_->Fail(kProbeSetHistogramCtrl, -1);
  // The refused start leaves collection off, which is why the next start reaches the probe again
  // and can meet the other failure.
  EXPECT_EQ(StartHistogram(), -1);
  EXPECT_FALSE(log.Contains("Param kProbeSetHistogramCtrl failed"));
  probe_->Fail(kProbeSetHistogramCtrl, -EIO);
  EXPECT_EQ(StartHistogram(), -EIO);
  // EIO is 5 on Linux, hence -5 in the line.
  EXPECT_TRUE(log.Contains("Param kProbeSetHistogramCtrl failed, ret -5"));
}

TEST_F(KivDrmDriverTest, OpenAndCloseReachTheProbeOnce) {
  EXPECT_EQ(driver_->Open(kMivoDisplaySecondary), 0);
  EXPECT_EQ(probe_->opened, kMivoDisplaySecondary);
  probe_->open_result = -ENODEV;
  EXPECT_EQ(driver_->Open(kMivoDisplayPrimary), -ENODEV);

  // A failing close must not keep the probe: the driver returns the error but lets go, and from
  // then on each call answers -EINVAL.
  probe_->close_result = -EIO;
  EXPECT_EQ(driver_->Close(), -EIO);  // logged; the probe is released all the same
  EXPECT_EQ(driver_->Close(), -EINVAL);
  EXPECT_EQ(driver_->Open(kMivoDisplayPrimary), -EINVAL);
  EXPECT_EQ(Set(kKivDrvSuspend, &word_), -EINVAL);
  EXPECT_EQ(Get(kKivDrvBackLight, &word_), -EINVAL);
  driver_.reset();
  // Still 1 after the destructor, which has no probe left to close; the remaining reference is the
  // fixture's own.
  EXPECT_EQ(probe_->close_calls, 1);
  EXPECT_EQ(probe_.use_count(), 1);
}

// Without an explicit Close() the destructor does it, exactly once, and then drops its reference.
TEST_F(KivDrmDriverTest, DestructorClosesAProbeStillHeld) {
  driver_.reset();
  EXPECT_EQ(probe_->close_calls, 1);
  EXPECT_EQ(probe_.use_count(), 1);
}

// A driver can be built without a probe; the missing probe only shows in the calls, which answer
// as they do after Close().
TEST_F(KivDrmDriverTest, NoProbeMeansInvalidDriverInterface) {
  KivDrmDriver driver(nullptr);
  EXPECT_EQ(driver.Open(kMivoDisplayPrimary), -EINVAL);
  EXPECT_EQ(driver.SetParams(kKivDrvSuspend, &word_), -EINVAL);
  EXPECT_EQ(driver.GetParams(kKivDrvBackLight, &word_), -EINVAL);
}

}  // namespace
