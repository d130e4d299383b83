// The direct DRM driver probe against the simulated display driver.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/mivo_driver_drm_imp.h"
#include "log_capture.h"
#include "probe_test_support.h"
#include "sim_drm/sim_drm.h"

namespace {

constexpr uint32_t kTmds = 2;    // an encoder type other than DSI
constexpr uint32_t kHdmiA = 11;  // a connector type other than DSI

class DirectProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { simdrm::Install(simdrm::DefaultPanel(&ids_)); }

  int Open() { return probe_->Open(kMivoDisplayPrimary); }
  int Set(MivoDriverProbeParamsType param, void* payload) {
    return probe_->SetParams(param, payload);
  }
  int Get(MivoDriverProbeParamsType param, void* payload) {
    return probe_->GetParams(param, payload);
  }
  int SetU32(MivoDriverProbeParamsType param, uint32_t value) {
    MivoProbePayload p{4, 0, &value, nullptr};
    return Set(param, &p);
  }
  int SetEvent(MivoDriverProbeParamsType param, uint8_t enable) {
    MivoProbePayload p{1, 0, &enable, nullptr};
    return Set(param, &p);
  }

  // Members are destroyed in reverse order, so the probe goes first, while the backlight files
  // still stand. The pointer lets a test destroy the probe early and count what the driver still
  // holds.
  ScopedBacklight backlight_;
  simdrm::DefaultIds ids_{};
  std::unique_ptr<MivoDrmDriverProbe> probe_ = std::make_unique<MivoDrmDriverProbe>();
};

// Decoys before the panel at every step: a connected HDMI connector, a disconnected
// DSI one, a DSI one without modes; the panel's first encoder is not DSI; its DSI
// encoder allows a CRTC index whose CRTC cannot be read, then the right one, then one
// past the list. A later valid connector and CRTC must not win either.
struct MisleadingPanel {
  simdrm::Panel panel{100};
  uint32_t crtc = 0, connector = 0, crtc_bl_scale = 0, conn_bl_scale = 0;

  // The order of the AddCrtc calls fixes the bit positions in the encoder masks: c0 is bit 0, the
  // unreadable CRTC bit 1, crtc bit 2 and c3 bit 3. The order of the AddConnector calls puts three
  // decoys before the panel and one after it. Reordering either changes what the test proves.
  MisleadingPanel() {
    uint32_t c0 = panel.AddCrtc();
    panel.AddCrtc(false);
    crtc = panel.AddCrtc();
    uint32_t c3 = panel.AddCrtc();
    uint32_t tmds = panel.AddEncoder(kTmds, 1u << 0);
    // Bit 1 names the unreadable CRTC, bit 2 the wanted one, bit 3 a valid one that comes too
    // late, and bit 9 lies past the four CRTCs. The search must pass over bit 1 and stop at bit 2.
    uint32_t dsi =
        panel.AddEncoder(kDrmEncoderTypeDsi, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 9));
    // The decoy connectors all use this encoder, which allows only c0, so choosing one of them
    // ends at a CRTC whose id differs from the expected one.
    uint32_t decoy_dsi = panel.AddEncoder(kDrmEncoderTypeDsi, 1u << 0);
    uint32_t hdmi = panel.AddConnector(kHdmiA, DRM_MODE_CONNECTED, 1, {decoy_dsi});
    uint32_t off = panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_DISCONNECTED, 1, {decoy_dsi});
    uint32_t no_modes =
        panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 0, {decoy_dsi});
    connector = panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 2, {tmds, dsi});
    uint32_t later = panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 1, {decoy_dsi});
    // The readable CRTCs carry the same properties, so a probe that chose the wrong one would
    // still find what it needs; the recorded object id gives the mistake away.
    for (uint32_t c : {c0, crtc, c3}) {
      panel.AddProperty(c, kPropHistIrq);
      panel.AddProperty(c, kPropEk4Backlight);
    }
    for (uint32_t c : {hdmi, off, no_modes, later}) panel.AddProperty(c, kPropBlScale);
    // A name on both objects takes the connector's id.
    crtc_bl_scale = panel.AddProperty(crtc, kPropBlScale);
    conn_bl_scale = panel.AddProperty(connector, kPropBlScale);
  }
};

// Discovery is checked twice: through the log lines written by Open, and through the object ids
// that reach the driver in later writes and event registrations. The second check matters because
// the setters depend on what Open stored.
TEST_F(DirectProbeTest, PicksThePanelsConnectorEncoderAndCrtc) {
  MisleadingPanel m;
  simdrm::Install(m.panel);
  LogCapture log;
  ASSERT_EQ(Open(), 0);
  EXPECT_TRUE(log.Contains("Found connector " + std::to_string(m.connector)));
  EXPECT_TRUE(log.Contains("Found crtc " + std::to_string(m.crtc)));
  EXPECT_EQ(simdrm::LiveObjects(), 4u);  // resources, connector, encoder, CRTC are kept
  ASSERT_EQ(Set(kProbeSetHistogramIrq, nullptr), 0);
  ASSERT_EQ(SetU32(kProbeSetBacklightScale, 512), 0);
  ASSERT_EQ(SetEvent(kProbeSetDisplayBackLightEvent, 1), 0);
  ASSERT_EQ(SetEvent(kProbeSetDisplayPowerEvents, 1), 0);
  auto sets = simdrm::PropertySets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].object_id, m.crtc);
  EXPECT_EQ(sets[0].object_type, static_cast<uint32_t>(DRM_MODE_OBJECT_CRTC));
  EXPECT_EQ(sets[0].name, kPropHistIrq);
  EXPECT_EQ(sets[0].value, 1u);
  EXPECT_EQ(sets[1].object_id, m.connector);
  EXPECT_EQ(sets[1].prop_id, m.conn_bl_scale);
  EXPECT_EQ(sets[1].value, 512u);
  const int fd = simdrm::PrimaryDescriptors().at(0);
  EXPECT_TRUE(simdrm::IsRegistered(fd, m.connector, kDrmEventBacklight));
  EXPECT_TRUE(simdrm::IsRegistered(fd, m.crtc, kDrmEventPower));
  EXPECT_EQ(probe_->Close(), 0);
  EXPECT_EQ(simdrm::LiveObjects(), 0u);
  EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

TEST_F(DirectProbeTest, FailedDiscoveryLeavesNothingBehind) {
  using simdrm::Call;
  // The loop runs arrange twice, once on each side of the install, so each step has to tolerate
  // being repeated.
  struct Case {
    const char* name;
    std::function<void(simdrm::Panel&, ScopedBacklight&)> arrange;
    // The driver's errno is not always passed on: a failed open with ENODEV gives -EINVAL and
    // unreadable resources with EIO give -ENOMEM, while a refused control node keeps its EACCES.
    int expected;
  } cases[] = {
      {"driver missing",
       [](simdrm::Panel&, ScopedBacklight&) { simdrm::FailCall(Call::kOpen, ENODEV); }, -EINVAL},
      {"control node refused",
       [](simdrm::Panel&, ScopedBacklight&) { simdrm::FailCall(Call::kOpenControl, EACCES); },
       -EACCES},
      {"no brightness file",
       [](simdrm::Panel&, ScopedBacklight& b) { b.Remove(kBacklightBrightness); }, -ENOENT},
      {"no resources",
       [](simdrm::Panel&, ScopedBacklight&) { simdrm::FailCall(Call::kGetResources, EIO); },
       -ENOMEM},
      {"panel disconnected",
       [](simdrm::Panel& p, ScopedBacklight&) {
         p.connectors[0].connection = DRM_MODE_DISCONNECTED;
       },
       -EINVAL},
      {"connectors unreadable",
       [](simdrm::Panel&, ScopedBacklight&) { simdrm::FailCall(Call::kGetConnector, EIO, 0, 9); },
       -EINVAL},
      {"no DSI encoder", [](simdrm::Panel& p, ScopedBacklight&) { p.encoders[0].type = kTmds; },
       -EINVAL},
      {"CRTC unreadable", [](simdrm::Panel& p, ScopedBacklight&) { p.crtcs[0].gettable = false; },
       -EINVAL},
      {"CRTC bits past the list",
       [](simdrm::Panel& p, ScopedBacklight&) { p.encoders[0].possible_crtcs = 1u << 4; }, -EINVAL},
      {"CRTC properties unreadable",
       [](simdrm::Panel&, ScopedBacklight&) { simdrm::FailCall(Call::kGetObjectProperties, EIO); },
       -EINVAL},
      {"connector properties unreadable",
       [](simdrm::Panel&, ScopedBacklight&) {
         // The 1 lets the first property read, the CRTC's, go through and fails the next one, the
         // connector's. The case above leaves it out and so fails the first read.
         simdrm::FailCall(Call::kGetObjectProperties, EIO, 1);
       },
       -EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedBacklight backlight;
    simdrm::Panel panel = simdrm::DefaultPanel();
    c.arrange(panel, backlight);  // changes the panel before it is installed
    simdrm::Install(panel);
    c.arrange(panel, backlight);  // injects failures, which the install forgot
    MivoDrmDriverProbe probe;
    EXPECT_EQ(probe.Open(kMivoDisplayPrimary), c.expected);
    EXPECT_EQ(simdrm::OpenDescriptors(), 0u);
    EXPECT_EQ(simdrm::LiveObjects(), 0u);
    EXPECT_TRUE(simdrm::Misuses().empty());
    uint32_t value = 0;
    MivoProbePayload p{4, 0, &value, nullptr};
    EXPECT_EQ(probe.GetParams(kProbeGetBackLight, &p), -EINVAL);  // not open
    // The same probe object is used again: once the injected failure is cleared and the brightness
    // file is back, Open has to succeed, so a failed attempt may leave no half-open state that
    // blocks a retry.
    simdrm::Reset();
    backlight.Write(kBacklightBrightness, "1\n");
    EXPECT_EQ(probe.Open(kMivoDisplayPrimary), 0);
  }
}

// An out-of-range display is refused before the driver is opened. A second Open for the same
// display returns 0 and adds no descriptor, and a different display is refused while the probe is
// open.
TEST_F(DirectProbeTest, OpenRules) {
  EXPECT_EQ(probe_->Open(kMivoDisplayMax), -EINVAL);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kOpen), 0u);
  LogCapture log;
  // The test loads the library itself to learn whether this host has it, which decides the log
  // line to expect from Open.
  void* hxutils = dlopen("libhxutils.so", RTLD_NOW);
  ASSERT_EQ(Open(), 0);
  // Without the host utilities Open goes on without waiting for the compositor.
  if (hxutils == nullptr) {
    EXPECT_TRUE(log.Contains("failed to open:libhxutils.so"));
  }
  if (hxutils != nullptr) {
    EXPECT_TRUE(log.Contains("Waiting for composer service init"));
  }
  if (hxutils != nullptr) dlclose(hxutils);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(probe_->Open(kMivoDisplaySecondary), -EINVAL);
  uint32_t display = 9;
  MivoProbePayload p{4, 0, &display, nullptr};
  ASSERT_EQ(Get(kProbeGetDisplayIndexType, &p), 0);
  EXPECT_EQ(display, 0u);
  EXPECT_EQ(simdrm::OpenDescriptors(), 2u);  // primary and control node
}

// The driver's own enum values are written, to the CRTC, never the mode numbers.
TEST_F(DirectProbeTest, EnumSettersWriteTheDriversValues) {
  ASSERT_EQ(Open(), 0);
  // EK4 modes count from 1 while the driver's values start at the base, so mode 3 is written as
  // base + 2. Modes 0 and 5 lie just outside the range and must be refused. The histogram control
  // instead accepts 0 and 1.
  struct Case {
    MivoDriverProbeParamsType param;
    uint32_t mode;
    int ret;
    uint64_t value;
  } cases[] = {
      {kProbeSetEk4Mode, 1, 0, simdrm::kDefaultEk4EnumBase},
      {kProbeSetEk4Mode, 2, 0, simdrm::kDefaultEk4EnumBase + 1},
      {kProbeSetEk4Mode, 3, 0, simdrm::kDefaultEk4EnumBase + 2},
      {kProbeSetEk4Mode, 4, 0, simdrm::kDefaultEk4EnumBase + 3},
      {kProbeSetEk4Mode, 0, -EINVAL, 0},
      {kProbeSetEk4Mode, 5, -EINVAL, 0},
      {kProbeSetHistogramCtrl, 0, 0, simdrm::kDefaultHistOffValue},
      {kProbeSetHistogramCtrl, 1, 0, simdrm::kDefaultHistOnValue},
      {kProbeSetHistogramCtrl, 2, -EINVAL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " mode " << c.mode);
    simdrm::ClearRecords();
    EXPECT_EQ(SetU32(c.param, c.mode), c.ret);
    auto sets = simdrm::PropertySets();
    ASSERT_EQ(sets.size(), c.ret == 0 ? 1u : 0u);
    if (c.ret != 0) continue;
    EXPECT_EQ(sets[0].object_id, ids_.crtc);
    EXPECT_EQ(sets[0].name, c.param == kProbeSetEk4Mode ? kPropEk4Mode : kPropHistCtrl);
    EXPECT_EQ(sets[0].value, c.value);
  }
  simdrm::ClearRecords();
  EXPECT_EQ(Set(kProbeSetEk4Mode, nullptr), -EINVAL);
  EXPECT_EQ(Set(kProbeSetHistogramCtrl, nullptr), -EINVAL);
  EXPECT_TRUE(simdrm::PropertySets().empty());
}

// With the third enum entry gone, the entries after it move down one place. A lookup by position
// would then write a neighbour's value for the calibration mode instead of refusing it. The manual
// mode, still listed, must keep working.
TEST_F(DirectProbeTest, ModeTheDriverDoesNotListIsRefused) {
  simdrm::Panel panel = simdrm::DefaultPanel(&ids_);
  for (auto& p : panel.properties)
    if (p.name == kPropEk4Mode) p.enums.erase(p.enums.begin() + 2);  // calibration_mode
  simdrm::Install(panel);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(SetU32(kProbeSetEk4Mode, kEk4ModeCalibration), -EINVAL);
  EXPECT_EQ(SetU32(kProbeSetEk4Mode, kEk4ModeManual), 0);
  EXPECT_EQ(simdrm::PropertySets().size(), 1u);
}

TEST_F(DirectProbeTest, ValueSettersWriteTheRightObjectAndProperty) {
  ASSERT_EQ(Open(), 0);
  // by_address marks properties whose value is the address of the caller's block; for the others
  // the value is the number itself. null_clears marks setters for which a null payload writes 0
  // instead of being refused. connector tells which object must receive the write.
  struct Case {
    MivoDriverProbeParamsType param;
    uint32_t size;
    uint64_t input;
    const char* prop;
    bool connector;
    bool by_address;
    bool null_clears;
  } cases[] = {
      {kProbeSetEk4Init, 1316, 0, kPropEk4Init, false, true, true},
      {kProbeSetEk4Cfg, 212, 0, kPropEk4Cfg, false, true, true},
      {kProbeSetEk4Input, 8, 0x123456789ull, kPropEk4Input, false, false, true},
      {kProbeSetEk4Backlight, 8, 700, kPropEk4Backlight, false, false, true},
      {kProbeSetSvBlScale, 8, 60000, kPropSvBlScale, true, false, false},
      {kProbeSetEk4Stravicness, 8, 3, kPropEk4Stravicness, false, false, true},
      {kProbeSetEk4ManualStr, 4, 200, kPropEk4Strength, false, false, true},
      {kProbeUpdateLut, 1032, 0, kPropVlut, false, true, true},
      {kProbeSetBacklightScale, 4, 1024, kPropBlScale, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prop);
    simdrm::ClearRecords();
    // The input overwrites at most the first 8 bytes of the filled block. In a 4-byte case such as
    // 200 only four bytes are copied, which hold the full number on a little-endian machine. The
    // 0x123456789 input needs more than 32 bits, so a setter that cut it to 32 would write
    // 0x23456789 and fail.
    std::vector<uint8_t> block(c.size, 0x6B);
    memcpy(block.data(), &c.input, std::min<size_t>(c.size, sizeof(c.input)));
    MivoProbePayload p{c.size, 0, block.data(), nullptr};
    ASSERT_EQ(Set(c.param, &p), 0);
    // One byte short, for example 1315 instead of 1316, must be refused without a driver call, so
    // it adds nothing to the record count below.
    MivoProbePayload wrong{c.size - 1, 0, block.data(), nullptr};
    EXPECT_EQ(Set(c.param, &wrong), -EINVAL);
    EXPECT_EQ(Set(c.param, nullptr), c.null_clears ? 0 : -EINVAL);
    auto sets = simdrm::PropertySets();
    ASSERT_EQ(sets.size(), c.null_clears ? 2u : 1u);
    EXPECT_EQ(sets[0].object_id, c.connector ? ids_.connector : ids_.crtc);
    EXPECT_EQ(sets[0].name, c.prop);
    EXPECT_EQ(sets[0].result, 0);
    if (c.by_address) {
      // The address handed to the driver is the caller's own, not that of a copy, so the block has
      // to stay alive during the call.
      EXPECT_EQ(sets[0].value, reinterpret_cast<uintptr_t>(block.data()));
      EXPECT_EQ(sets[0].block, block);  // what the driver copies in
    } else {
      EXPECT_EQ(sets[0].value, c.input);
    }
    if (c.null_clears) {
      EXPECT_EQ(sets[1].value, 0u);
    }
  }
  EXPECT_TRUE(simdrm::Misuses().empty());
}

TEST_F(DirectProbeTest, SetterOfAMissingPropertyMakesNoCall) {
  // This panel is complete enough for Open, but its single property is one that no setter here
  // uses. Missing properties therefore do not fail Open; they show up when a setter looks for its
  // id.
  simdrm::Panel panel(1);
  uint32_t crtc = panel.AddCrtc();
  uint32_t enc = panel.AddEncoder(kDrmEncoderTypeDsi, 1);
  panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 1, {enc});
  panel.AddProperty(crtc, "ZOR_KOPL_EK_V4_OTHER");
  simdrm::Install(panel);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(SetU32(kProbeSetBacklightScale, 3), -EINVAL);
  EXPECT_EQ(SetU32(kProbeSetEk4Mode, 2), -EINVAL);
  EXPECT_EQ(Set(kProbeSetHistogramIrq, nullptr), -EINVAL);
  EXPECT_EQ(Set(kProbeUpdateLut, nullptr), -EINVAL);
  EXPECT_TRUE(simdrm::PropertySets().empty());
  // The property is looked up before the payload or the mode is judged.
  LogCapture log;
  EXPECT_EQ(Set(kProbeSetEk4Mode, nullptr), -EINVAL);
  EXPECT_EQ(SetU32(kProbeSetHistogramCtrl, 2), -EINVAL);
  // Both calls would get -EINVAL for their input as well, so the log is what tells the reasons
  // apart: two lookup failures and no complaint about the payload or the mode.
  EXPECT_EQ(log.Count("Failed to get prop id"), 2u);
  EXPECT_FALSE(log.Contains("Invalid input(s)"));
  EXPECT_FALSE(log.Contains("kiv_hist_mode_map"));
}

TEST_F(DirectProbeTest, ParametersOfTheHostOnlyAreRefused) {
  ASSERT_EQ(Open(), 0);
  uint8_t data[4224] = {};
  MivoProbePayload p{4, 0, data, nullptr};
  EXPECT_EQ(Set(kProbeSetEk4Roi, data), -EINVAL);
  EXPECT_EQ(Set(kProbeSetCommit, data), -EINVAL);
  // Walks the enum range with both ends included, so it relies on these parameters having
  // consecutive values. Each is tried as a setter and as a getter, since both paths must refuse
  // it.
  for (uint32_t param = kProbeGetLtmVersion; param <= kProbeSetLtmPcc; param++) {
    EXPECT_EQ(Set(static_cast<MivoDriverProbeParamsType>(param), &p), -EINVAL) << param;
    EXPECT_EQ(Get(static_cast<MivoDriverProbeParamsType>(param), &p), -EINVAL) << param;
  }
  EXPECT_TRUE(simdrm::PropertySets().empty());
  EXPECT_TRUE(simdrm::Ioctls().empty());
}

TEST_F(DirectProbeTest, NothingIsSetBeforeOpen) {
  EXPECT_EQ(SetU32(kProbeSetBacklightScale, 3), -EINVAL);
  EXPECT_EQ(Set(kProbeSetHistogramIrq, nullptr), -EINVAL);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kSetProperty), 0u);
}

TEST_F(DirectProbeTest, EventRegistrationIoctls) {
  ASSERT_EQ(Open(), 0);
  const int fd = simdrm::PrimaryDescriptors().at(0);
  struct Case {
    MivoDriverProbeParamsType param;
    uint8_t enable;
    bool connector;
    uint32_t event;
  } cases[] = {
      {kProbeSetDisplayPowerEvents, 1, false, kDrmEventPower},
      {kProbeSetDisplayBackLightEvent, 1, true, kDrmEventBacklight},
      {kProbeSetDisplayEkAttBlEvent, 1, false, kDrmEventEkBacklight},
      {kProbeSetDisplayHistEvent, 1, false, kDrmEventHistogram},
      {kProbeSetDisplayHistEvent, 0, false, kDrmEventHistogram},
      {kProbeSetDisplayPowerEvents, 0, false, kDrmEventPower},
  };
  // The last two rows switch off what rows four and one switched on, so an enabling row has to
  // stay ahead of its disabling one.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " enable " << int{c.enable});
    simdrm::ClearRecords();
    ASSERT_EQ(SetEvent(c.param, c.enable), 0);
    auto ioctls = simdrm::Ioctls();
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].fd, fd);
    // Written as plain numbers, so a change in the request constants shows up here. The codes
    // differ only in the last byte: 0x81 registers and 0x82 unregisters.
    EXPECT_EQ(ioctls[0].request, c.enable ? 0x40206481ul : 0x40206482ul);
    // Fields left unset are zero and take part in the byte comparison, so the probe may not leave
    // stray values in the rest of the request.
    DrmEventRequest expected{};
    expected.object_id = c.connector ? ids_.connector : ids_.crtc;
    expected.object_type = c.connector ? 0xC0C0C0C0u : 0xCCCCCCCCu;
    expected.event = c.event;
    ASSERT_EQ(ioctls[0].arg.size(), sizeof(expected));
    EXPECT_EQ(memcmp(ioctls[0].arg.data(), &expected, sizeof(expected)), 0);
    EXPECT_EQ(simdrm::IsRegistered(fd, expected.object_id, c.event), c.enable != 0);
  }
  uint8_t two[2] = {1, 1};
  MivoProbePayload wrong{2, 0, two, nullptr};
  EXPECT_EQ(Set(kProbeSetDisplayPowerEvents, &wrong), -EINVAL);
  EXPECT_EQ(Set(kProbeSetDisplayHistEvent, nullptr), -EINVAL);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

TEST_F(DirectProbeTest, RefusedUnregistrationCountsOnlyForTheHistogram) {
  ASSERT_EQ(Open(), 0);
  // The failure is set for three ioctls, one for each call below. Turning the histogram off
  // reports success even when the driver refuses; turning it on, or turning the power events off,
  // passes on the -1.
  simdrm::FailCall(simdrm::Call::kIoctl, EINVAL, 0, 3);
  EXPECT_EQ(SetEvent(kProbeSetDisplayHistEvent, 0), 0);
  EXPECT_EQ(SetEvent(kProbeSetDisplayHistEvent, 1), -1);
  EXPECT_EQ(SetEvent(kProbeSetDisplayPowerEvents, 0), -1);
}

TEST_F(DirectProbeTest, EkVersionFromThePropertyName) {
  // The character after the prefix selects the version: 3 gives 1, 4 gives 2, and both 5 and X
  // give 3. The prefix may also stand later in the name, and a name that ends with it yields no
  // version. When no property qualifies, the call fails and the caller's 0 stays.
  struct Case {
    std::vector<std::string> names;
    int ret;
    uint32_t version;
  } cases[] = {
      {{"ZOR_KOPL_EK_V4_MODE"}, 0, 2},
      {{"ZOR_KOPL_EK_V3"}, 0, 1},
      {{"ZOR_KOPL_EK_V5_MODE"}, 0, 3},
      {{"ZOR_KOPL_EK_VX"}, 0, 3},
      {{"ZOR_KOPL_EK_V"}, -EINVAL, 0},
      // The prefix ends the name: there is no digit to read, so the walk goes on.
      {{"A_ZOR_KOPL_EK_V", "B_ZOR_KOPL_EK_V3"}, 0, 1},
      {{"X_ZOR_KOPL_EK_V"}, -EINVAL, 0},
      {{"bl_scale"}, -EINVAL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0]);
    simdrm::Panel panel(1);
    uint32_t crtc = panel.AddCrtc();
    uint32_t enc = panel.AddEncoder(kDrmEncoderTypeDsi, 1);
    panel.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 1, {enc});
    for (const auto& name : c.names) panel.AddProperty(crtc, name);
    simdrm::Install(panel);
    MivoDrmDriverProbe probe;
    ASSERT_EQ(probe.Open(kMivoDisplayPrimary), 0);
    uint32_t version = 0;
    EXPECT_EQ(probe.GetParams(kDisplayEkVersion, &version), c.ret);
    EXPECT_EQ(version, c.version);
  }
}

// A panel changed between Close and the next Open: every write uses the new panel's
// ids, and a property the new panel lacks is not written at all.
TEST_F(DirectProbeTest, ReopenAgainstAChangedPanelUsesItsIds) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(SetU32(kProbeSetBacklightScale, 1), 0);
  ASSERT_EQ(Set(kProbeSetHistogramIrq, nullptr), 0);
  // Close has to come before the next Open, because Open on an open probe returns 0 without
  // opening the driver again, as OpenRules shows.
  probe_->Close();
  simdrm::Panel changed(500);
  uint32_t crtc = changed.AddCrtc();
  uint32_t enc = changed.AddEncoder(kDrmEncoderTypeDsi, 1);
  changed.AddConnector(kDrmConnectorTypeDsi, DRM_MODE_CONNECTED, 1, {enc});
  uint32_t irq = changed.AddProperty(crtc, kPropHistIrq);
  simdrm::Install(changed);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(SetU32(kProbeSetBacklightScale, 2), -EINVAL);
  ASSERT_EQ(Set(kProbeSetHistogramIrq, nullptr), 0);
  auto sets = simdrm::PropertySets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].object_id, crtc);
  EXPECT_EQ(sets[0].prop_id, irq);
  EXPECT_EQ(sets[0].result, 0);
}

TEST_F(DirectProbeTest, EventSourcesOfTheDirectProbe) {
  ASSERT_EQ(Open(), 0);
  const int fd = simdrm::PrimaryDescriptors().at(0);
  const int none = -1, invalid = -2;
  // Indexed by event number: 0 to 2 are accepted but have no descriptor, 3 and 4 use the primary
  // DRM node, and 5 to 8 are refused. The -2 is only this test's marker for a refusal and is never
  // compared with a descriptor.
  const int expected[] = {none, none, none, fd, fd, invalid, invalid, invalid, invalid};
  for (uint32_t event = 0; event < 9; event++) {
    MivoDriverEventInfo info;
    info.event = event;
    MivoProbePayload p{sizeof(info), 0, &info, nullptr};
    int ret = Get(kProbeGetDisplayEventType, &p);
    if (expected[event] == invalid) {
      EXPECT_EQ(ret, -EINVAL) << event;
      continue;
    }
    ASSERT_EQ(ret, 0) << event;
    EXPECT_EQ(info.fd, expected[event]) << event;
    EXPECT_EQ(info.event_type, kDrvEventTypeDrmFd);
  }
}

// Events written by the driver arrive on the probe's DRM descriptor; only the four
// display events pass this probe.
TEST_F(DirectProbeTest, DriverEventsArriveOnTheDescriptor) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(SetEvent(kProbeSetDisplayPowerEvents, 1), 0);
  uint32_t on = 1;
  ASSERT_EQ(simdrm::SendEvent(ids_.crtc, kDrmEventPower, &on, sizeof(on)), 1);
  MivoDriverEventInfo source;
  source.event = kDrvEventHistogram;
  MivoProbePayload q{sizeof(source), 0, &source, nullptr};
  ASSERT_EQ(Get(kProbeGetDisplayEventType, &q), 0);
  uint8_t buf[256];
  ssize_t n = read(source.fd, buf, sizeof(buf));
  // The record is 44 bytes: 40 of them come before the 4-byte value that was sent, and the probe
  // hands back only that value.
  ASSERT_EQ(n, 44);
  MivoProbePayload p{static_cast<uint32_t>(n), 0, buf, nullptr};
  ASSERT_EQ(Get(kProbeGetDisplayDrmEventInfo, &p), 0);
  EXPECT_EQ(p.out_size, 4u);
  EXPECT_EQ(*static_cast<uint32_t*>(p.out), 1u);
  // Overwriting the type and length turns the buffer into an LTM event. The length of 52 agrees
  // with the payload size, so the type is what is left to refuse.
  uint32_t header[2] = {kDrmEventLtmHist, 52};
  memcpy(buf, header, sizeof(header));
  MivoProbePayload ltm{52, 0, buf, nullptr};
  EXPECT_EQ(Get(kProbeGetDisplayDrmEventInfo, &ltm), -EINVAL);
}

TEST_F(DirectProbeTest, BacklightFilesUnderTheRoot) {
  backlight_.Write(kBacklightBrightness, "33\n");
  backlight_.Write(kBacklightMaxBrightness, "2047\n");
  ASSERT_EQ(Open(), 0);
  uint32_t level = 0, max = 0;
  MivoProbePayload p{4, 0, &level, nullptr};
  MivoProbePayload q{4, 0, &max, nullptr};
  ASSERT_EQ(Get(kProbeGetBackLight, &p), 0);
  ASSERT_EQ(Get(kProbeGetMaxBrightness, &q), 0);
  EXPECT_EQ(level, 33u);
  EXPECT_EQ(max, 2047u);
  uint32_t type = 0;
  EXPECT_EQ(Get(kProbeGetDriverType, &type), 0);
  EXPECT_EQ(type, 2u);
}

TEST_F(DirectProbeTest, HistogramBlobsFromThePrimaryNode) {
  ASSERT_EQ(Open(), 0);
  simdrm::SetBlob(3, std::vector<uint8_t>(1032, 9));
  uint32_t id = 3;
  MivoProbePayload p{4, 0, &id, nullptr};
  // Raised so that the verbose line of the histogram read is captured; the previous level is put
  // back afterwards because the setting is shared.
  const uint32_t level = MivoLog::common_debug_level.exchange(kMivoLogVerbose);
  LogCapture log;
  ASSERT_EQ(Get(kProbeGetHistogramData, &p), 0);
  MivoLog::common_debug_level = level;
  size_t reads = 0;
  for (const auto& line : log.Lines()) {
    if (line.text.find("MivoDrmDriverProbe::GetHistogramData():") != 0) continue;
    reads++;
    // The expected ending is 13 characters long, counting the leading space, so nothing may follow
    // it on the line.
    EXPECT_EQ(line.text.substr(line.text.size() - 13), " GetHistogram");  // no display
  }
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(p.out_size, 1032u);
  EXPECT_EQ(static_cast<uint8_t*>(p.out)[1031], 9);
  // Destroyed without a Close, the probe has to free the histogram blob along with the objects
  // that Open kept.
  probe_.reset();
  EXPECT_EQ(simdrm::LiveObjects(), 0u);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

}  // namespace
