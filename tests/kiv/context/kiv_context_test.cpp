// The Kiv context on its thread: commands and their replies, histogram frames until
// convergence, start roll-back, service on/off, suspend and resume, teardown.

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "kiv_standin.h"
#include "log_capture.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_platform/properties_test.h"
#include "tests/kiv/context/kiv_context_fixture.h"
#include "tests/support/pipe_end.h"
#include "tests/support/wait_until.h"

namespace {

const std::vector<std::pair<const char*, const char*>> kRiloOnly = {
    {"ro.vendor.display.rilo", "2"}};
const std::vector<std::pair<const char*, const char*>> kRiloTez = {{"ro.vendor.display.rilo", "2"},
                                                                   {"ro.vendor.display.tez", "1"}};

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  if (bytes.size() >= offset + sizeof(v)) memcpy(&v, bytes.data() + offset, sizeof(v));
  return v;
}

TEST(KivLuxThreshold, ChangeOfMoreThanATenthInLog2) {
  const struct {
    uint32_t old_lux;
    uint32_t new_lux;
    bool taken;
  } rows[] = {{90, 100, true}, {95, 100, false}, {100, 100, false},  {KivContext::kNoLux, 0, true},
              {0, 3, true},    {0, 2, false},    {1000, 1070, false}};
  for (const auto& row : rows)
    EXPECT_EQ(KivContext::LuxThresholdCheck(row.old_lux, row.new_lux), row.taken)
        << row.old_lux << " -> " << row.new_lux;
}

TEST_F(KivContextTest, InitContextRefusesAndUndoes) {
  Start(kRiloOnly);
  MivoInitFeature init;
  init.display_type = kMivoDisplayPrimary;
  init.notify = &server_;
  EXPECT_EQ(context_->InitContext(init), -EINVAL);  // already initialised
  context_.reset();
  factory_->ForgetDriver();

  KivContext bad;
  init.notify = nullptr;
  EXPECT_EQ(bad.InitContext(init), -EINVAL);
  init.notify = &server_;
  init.display_type = 4;
  EXPECT_EQ(bad.InitContext(init), -EINVAL);

  // No feature allowed: no core, and what was built is undone.
  MivoPropertiesReset();
  const int closes = factory_->probe->Closes();
  KivContext none;
  init.display_type = kMivoDisplayPrimary;
  EXPECT_EQ(none.InitContext(init), -ENOMEM);
  EXPECT_EQ(factory_->probe->Closes(), closes + 1);
  EXPECT_EQ(none.Post(MivoMakePayload(kRiloOnCmd)), -EOPNOTSUPP);  // no ring
}

TEST_F(KivContextTest, RiloSessionWritesFramesUntilConvergence) {
  Start(kRiloOnly);
  EXPECT_EQ(Ask(kRiloOnCmd), "Success|closed");
  EXPECT_EQ(Ask(kRiloOnCmd), "Success|closed");  // already on
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");
  EXPECT_EQ(Ask(kRiloGetQualityCmd), "Auto|closed");
  EXPECT_TRUE(factory_->pu->Has("KivPuObserver"));
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);

  size_t luts = Sets(kProbeUpdateLut).size();
  size_t scales = Sets(kProbeSetBacklightScale).size();
  uint32_t last_scale = 1024;
  int quiet_frames = 0;
  for (int frame = 0; frame < 40 && quiet_frames < 3; ++frame) {
    Histogram(50);
    auto lut_sets = Sets(kProbeUpdateLut);
    auto scale_sets = Sets(kProbeSetBacklightScale);
    if (lut_sets.size() == luts && scale_sets.size() == scales) {
      ++quiet_frames;
      continue;
    }
    ASSERT_EQ(quiet_frames, 0) << "writes resumed after convergence at frame " << frame;
    ASSERT_EQ(lut_sets.size(), luts + 1) << "one LUT blob per frame";
    EXPECT_EQ(lut_sets.back().size, kKivBlobSize);
    EXPECT_EQ(U32At(lut_sets.back().data, 0), 0u);  // the blob's header
    if (scale_sets.size() > scales) {
      const uint32_t scale = U32At(scale_sets.back().data, 0);
      EXPECT_NE(scale, last_scale);  // an unchanged scale is not written again
      last_scale = scale;
    }
    luts = lut_sets.size();
    scales = scale_sets.size();
  }
  EXPECT_EQ(quiet_frames, 3) << "never converged";
  EXPECT_NE(last_scale, 1024u);
  EXPECT_EQ(Ask(kRiloGetScaleCmd), "scale:" + std::to_string(last_scale) + "|closed");

  EXPECT_EQ(Ask(kRiloSetQualityCmd, kRiloLow), "Success|closed");
  EXPECT_EQ(Ask(kRiloGetQualityCmd), "Low|closed");
  EXPECT_EQ(Ask(kRiloSetQualityCmd, 9), "Failure|closed");
  EXPECT_EQ(Ask(kRiloSupportCmd), "Success|closed");
  EXPECT_EQ(Ask(kTezSupportCmd), "Failure|closed");  // no Tez on this display

  // Off fades the feature out through the library's disabling state: frames go on
  // until the scale is back, then the last one switches histograms and the LUT off.
  EXPECT_EQ(Ask(kRiloOffCmd), "Success|closed");
  for (int frame = 0; frame < 10 && Ask(kRiloGetStatusCmd) != "stopped|closed"; ++frame)
    Histogram(50);
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "stopped|closed");
  EXPECT_EQ(U32At(Sets(kProbeSetBacklightScale).back().data, 0), 1024u);
  auto lut_sets = Sets(kProbeUpdateLut);
  ASSERT_FALSE(lut_sets.empty());
  EXPECT_TRUE(lut_sets.back().null_payload);  // the LUT is switched off
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  EXPECT_FALSE(factory_->pu->Has("KivPuObserver"));
  EXPECT_EQ(Ask(kRiloOffCmd), "Success|closed");  // every feature already off
}

TEST_F(KivContextTest, AFailedStartSwitchesTheFeatureOffAgain) {
  Start(kRiloTez);
  // Tez follows ambient light, so its start registers the light observer first.
  factory_->pu->register_result = -EIO;
  EXPECT_EQ(Ask(kTezOnCmd), "Failure|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), 1u);
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 1u);
  EXPECT_FALSE(factory_->als->Has("KivLuxObserver"));
  // The rolled-back Tez fades out through DISABLING: histograms stay on until a frame
  // has ended the fade.
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
  Histogram(50);
  EXPECT_EQ(Ask(kTezGetStatusCmd), "stopped|closed");
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);

  // A later step answering -1 rolls back just the same.
  factory_->pu->register_result = 0;
  factory_->probe->Fail(kProbeGetBackLight, -1);
  EXPECT_EQ(Ask(kRiloOnCmd), "Failure|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), 2u);
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 2u);
  factory_->probe->Heal(kProbeGetBackLight);
  EXPECT_EQ(Ask(kRiloOnCmd), "Success|closed");
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 2u);

  // An on command whose very first step fails leaves the feature off, also when it
  // was on already (Tez without light: INACTIVE, no histograms), and the fade that
  // follows gets its frames.
  ASSERT_EQ(Ask(kRiloOffCmd), "Success|closed");
  for (int frame = 0; frame < 10 && Ask(kRiloGetStatusCmd) != "stopped|closed"; ++frame)
    Histogram(50);
  ASSERT_EQ(Ask(kTezOnCmd), "Success|closed");
  Histogram(50);
  ASSERT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  const size_t disables = KivStandInCallCount(KivStandInCall::kDisable);
  factory_->probe->FailTimes(kProbeSetHistogramCtrl, -EIO, 1);
  EXPECT_EQ(Ask(kTezOnCmd), "Failure|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), disables + 1);
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
  Histogram(50);
  EXPECT_EQ(Ask(kTezGetStatusCmd), "stopped|closed");
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  EXPECT_FALSE(factory_->pu->Has("KivPuObserver"));
}

TEST_F(KivContextTest, NuroOnAnLcdPanelIsRefusedQuietly) {
  Start(kRiloTez);
  LogCapture logs;
  EXPECT_EQ(Ask(kNuroOnCmd), "Failure|closed");
  EXPECT_EQ(Ask(kNuroGetStatusCmd), "failed|closed");
  EXPECT_EQ(Ask(kNuroSupportCmd), "Failure|closed");
  EXPECT_EQ(Ask(kNuroSetModeCmd, 255), "Failure|closed");
  EXPECT_FALSE(logs.Contains("command kNuroOnCmd failed"));
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
}

TEST_F(KivContextTest, TezStrengthAndRange) {
  Start(kRiloTez);
  EXPECT_EQ(Ask(kTezGetStrengthRangeCmd), "range:0:255|closed");
  EXPECT_EQ(Ask(kTezSetStrengthCmd, 100), "Failure|closed");  // not on yet
  EXPECT_EQ(Ask(kTezOnCmd), "Success|closed");
  EXPECT_TRUE(factory_->als->Has("KivLuxObserver"));
  const int refreshes = factory_->refresher->updates;
  EXPECT_EQ(Ask(kTezSetStrengthCmd, 100), "Success|closed");
  EXPECT_GT(factory_->refresher->updates, refreshes);
  EXPECT_EQ(Ask(kTezGetStrengthCmd), "strength:100|closed");
  EXPECT_EQ(Ask(kTezSetStrengthCmd, 256), "Failure|closed");
  EXPECT_EQ(Ask(kTezGetStrengthCmd), "strength:100|closed");

  // Ambient light from the subject's thread reaches the library, and a sensor error
  // drops the observer.
  factory_->als->SetVal(500);
  Ask(kRiloGetScaleCmd);
  EXPECT_GE(KivStandInCallCount(KivStandInCall::kSetAmbientLightLevel), 1u);
  factory_->als->SetVal(-5);
  Ask(kRiloGetScaleCmd);
  EXPECT_FALSE(factory_->als->Has("KivLuxObserver"));
}

// A lux value the library refuses before a frame is told once, where it was refused.
TEST_F(KivContextTest, ARefusedLuxBeforeAFrameIsOneErrorLine) {
  Start(kRiloTez);
  ASSERT_EQ(Ask(kTezOnCmd), "Success|closed");
  factory_->als->SetVal(600);
  Ask(kRiloGetScaleCmd);
  LogCapture logs;
  KivStandInForceStatus(KivStandInCall::kSetAmbientLightLevel, kKivStatusFail, 1);
  Frame(0);
  size_t errors = 0;
  for (const auto& line : logs.Lines()) errors += line.prio == ANDROID_LOG_ERROR ? 1 : 0;
  EXPECT_EQ(logs.Count("KivSetAmbientLightLevel failed to set lux 600"), 1u);
  EXPECT_EQ(errors, 1u);
}

TEST_F(KivContextTest, ServiceOffAndOnKeepTheClientsWish) {
  Start(kRiloTez);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  KivStandInReset();
  EXPECT_EQ(Ask(kMivoOffCmd), "|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 1u);  // Tez was never asked for
  EXPECT_EQ(Ask(kMivoOnCmd), "|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), 1u);
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");

  // The sensor service's death stops the features as the service's off does.
  ASSERT_EQ(Ask(kTezOnCmd), "Success|closed");
  KivStandInReset();
  context_->Notify(-19);
  Ask(kRiloGetScaleCmd);
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 2u);
  EXPECT_EQ(Ask(kMivoOnCmd), "|closed");
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kActivate), 2u);
}

TEST_F(KivContextTest, BacklightEventsAndDumps) {
  factory_->probe->backlight = 321;
  Start(kRiloOnly);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  KivStandInReset();
  Event(kDrmEventBacklight, 321);
  KivStandInRecord log[32];
  const size_t n = KivStandInCallLog(log, 32);
  bool passed_on = false;
  for (size_t i = 0; i < n && i < 32; ++i)
    passed_on |= log[i].call == KivStandInCall::kSetOriginalBacklightLevel && log[i].arg == 321;
  EXPECT_TRUE(passed_on);

  // Dumps: information lines without the class prefix, whatever the level.
  MivoLog::kiv_debug_level = kMivoLogError;
  EXPECT_EQ(Ask(kKivDebugHistCmd, 1), "|closed");
  EXPECT_EQ(Ask(kKivDebugLutCmd, 1), "|closed");
  LogCapture logs;
  Histogram(7);
  EXPECT_EQ(logs.Count("HIST: ("), 16u);
  EXPECT_TRUE(logs.Contains("HIST: (   0 -   15) (6.25%)      7      7"));
  EXPECT_TRUE(logs.Contains("HIST: ( 240 -  255) (6.25%)"));
  EXPECT_EQ(logs.Count("LUT: ("), 16u);
  EXPECT_TRUE(logs.Contains("LUT: ( 240 -  255) "));
  for (const auto& line : logs.Lines()) {
    if (line.text.find("HIST: (") != std::string::npos) {
      EXPECT_EQ(line.text.rfind("HIST", 0), 0u);
    }
  }
  EXPECT_EQ(Ask(kKivDebugHistCmd, 0), "|closed");
  logs.Clear();
  Histogram(8);
  EXPECT_FALSE(logs.Contains("HIST: ("));
  MivoLog::kiv_debug_level = kMivoLogInfo;
}

TEST_F(KivContextTest, SuspendDropsFramesUntilResume) {
  Start(kRiloOnly);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  Histogram(40);
  const size_t reads = factory_->probe->Count(kProbeGetHistogramData);
  ASSERT_GT(reads, 0u);

  const size_t luts = Sets(kProbeUpdateLut).size();
  Event(kDrmEventPower, 0);
  // The suspend LUT reached the display before the driver went to sleep.
  EXPECT_EQ(Sets(kProbeUpdateLut).size(), luts + 1);
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kSuspend), 1u);
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  Event(kDrmEventPower, 0);  // a second suspend only logs
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kSuspend), 1u);
  Histogram(40);
  Event(kDrmEventBacklight, 200);
  EXPECT_EQ(factory_->probe->Count(kProbeGetHistogramData), reads);
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");  // commands still run

  const size_t starts = Sets(kProbeSetHistogramCtrl).size();
  Event(kDrmEventPower, 1);
  EXPECT_GT(Sets(kProbeSetHistogramCtrl).size(), starts);
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
  Histogram(40);
  EXPECT_GT(factory_->probe->Count(kProbeGetHistogramData), reads);
}

// A resume whose light-observer registration is refused still wakes the driver, so
// the frames after it reach the display; the next backlight event registers again.
TEST_F(KivContextTest, AResumeWhoseLightObserverIsRefusedStillWakesTheDriver) {
  Start(kRiloTez);
  ASSERT_EQ(Ask(kTezOnCmd), "Success|closed");  // Tez follows ambient light
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  Event(kDrmEventPower, 0);
  ASSERT_FALSE(factory_->als->Has("KivLuxObserver"));
  factory_->als->register_result = -EIO;
  Event(kDrmEventPower, 1);
  factory_->als->register_result = 0;

  const size_t reads = factory_->probe->Count(kProbeGetHistogramData);
  const size_t luts = Sets(kProbeUpdateLut).size();
  Histogram(50);
  EXPECT_GT(factory_->probe->Count(kProbeGetHistogramData), reads);
  EXPECT_GT(Sets(kProbeUpdateLut).size(), luts);
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
  Event(kDrmEventBacklight, 0);
  EXPECT_TRUE(factory_->als->Has("KivLuxObserver"));
}

// A second feature's start that fails, at any step, leaves the running feature its
// histograms: its next frames are still processed.
TEST_F(KivContextTest, ARefusedSecondStartLeavesTheRunningFeatureItsFrames) {
  const struct {
    const char* what;
    uint32_t cmd;
    MivoDriverProbeParamsType probe_fault;  // kProbeReserved0: none
    int pu_result;
  } rows[] = {
      {"nuro:on on an LCD panel", kNuroOnCmd, kProbeReserved0, 0},
      {"tez:on, partial update refused", kTezOnCmd, kProbeReserved0, -EIO},
      {"tez:on, backlight read refused", kTezOnCmd, kProbeGetBackLight, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Start(kRiloTez);
    ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
    if (row.probe_fault != kProbeReserved0) factory_->probe->Fail(row.probe_fault, -EIO);
    factory_->pu->register_result = row.pu_result;
    EXPECT_EQ(Ask(row.cmd), "Failure|closed");
    factory_->probe->Heal(row.probe_fault);
    factory_->pu->register_result = 0;

    EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
    const size_t luts = Sets(kProbeUpdateLut).size();
    Histogram(50);
    EXPECT_GT(Sets(kProbeUpdateLut).size(), luts);
    EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");
    EXPECT_TRUE(factory_->pu->Has("KivPuObserver"));
    context_.reset();
    factory_->ForgetDriver();
  }
}

// Tez without enough light is INACTIVE and needs no histograms; switching it off
// then fades it through DISABLING, which takes frames, so histograms come back
// until the fade is over, and then everything is given back.
TEST_F(KivContextTest, TezOffWhileInactiveFadesOutToTheEnd) {
  Start(kRiloTez);
  ASSERT_EQ(Ask(kTezOnCmd), "Success|closed");
  Histogram(50);
  ASSERT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  ASSERT_EQ(Ask(kTezGetStatusCmd), "stopped|closed");  // INACTIVE

  EXPECT_EQ(Ask(kTezOffCmd), "Success|closed");
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 1u);
  for (int frame = 0; frame < 10 && Ask(kTezGetStatusCmd) != "stopped|closed"; ++frame)
    Histogram(50);
  EXPECT_EQ(Ask(kTezGetStatusCmd), "stopped|closed");
  EXPECT_EQ(factory_->probe->LastU32(kProbeSetHistogramCtrl), 0u);
  EXPECT_FALSE(factory_->pu->Has("KivPuObserver"));
  EXPECT_FALSE(factory_->als->Has("KivLuxObserver"));
}

// A write the display refused is sent again: a scale refused on the frame before
// convergence is sent on the converged frame, so "rilo:scale" answers what the
// display has; a LUT switch-off refused after the last feature went is sent after
// the next command, as no frame comes any more.
TEST_F(KivContextTest, ARefusedWriteIsSentAgain) {
  Start(kRiloOnly);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  Histogram(50);  // the scale moves one step towards its target
  factory_->probe->FailTimes(kProbeSetBacklightScale, -EIO, 1);
  Histogram(50);  // the last step, refused
  const uint32_t refused = factory_->probe->LastU32(kProbeSetBacklightScale);
  Histogram(50);  // converged
  auto scales = Sets(kProbeSetBacklightScale);
  ASSERT_GE(scales.size(), 3u);
  EXPECT_EQ(U32At(scales[scales.size() - 2].data, 0), refused);
  EXPECT_EQ(U32At(scales.back().data, 0), refused);
  EXPECT_EQ(Ask(kRiloGetScaleCmd), "scale:" + std::to_string(refused) + "|closed");
  const size_t quiet = Sets(kProbeSetBacklightScale).size();
  Histogram(50);
  EXPECT_EQ(Sets(kProbeSetBacklightScale).size(), quiet);  // converged and in step again

  EXPECT_EQ(Ask(kRiloOffCmd), "Success|closed");
  factory_->probe->Fail(kProbeUpdateLut, -EIO);
  for (int frame = 0; frame < 10 && Ask(kRiloGetStatusCmd) != "stopped|closed"; ++frame)
    Histogram(50);
  ASSERT_EQ(Ask(kRiloGetStatusCmd), "stopped|closed");
  factory_->probe->Heal(kProbeUpdateLut);
  const size_t luts = Sets(kProbeUpdateLut).size();
  Ask(kRiloGetStatusCmd);
  auto lut_sets = Sets(kProbeUpdateLut);
  ASSERT_EQ(lut_sets.size(), luts + 1);
  EXPECT_TRUE(lut_sets.back().null_payload);
  Ask(kRiloGetStatusCmd);
  EXPECT_EQ(Sets(kProbeUpdateLut).size(), luts + 1);  // once given back, not again
}

// The refresh switch, a resume without a suspend, queries of a feature the display
// does not have, and a command the context has no row for.
TEST_F(KivContextTest, RefreshSwitchAndQuietCases) {
  Start(kRiloOnly);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  EXPECT_EQ(Ask(kMivoRefreshOffCmd), "|closed");
  const size_t luts = Sets(kProbeUpdateLut).size();
  int refreshes = factory_->refresher->updates;
  Histogram(50);
  ASSERT_GT(Sets(kProbeUpdateLut).size(), luts);  // the frame wrote
  EXPECT_EQ(factory_->refresher->updates, refreshes);
  EXPECT_EQ(Ask(kMivoRefreshOnCmd), "|closed");
  Histogram(200);
  EXPECT_GT(factory_->refresher->updates, refreshes);

  LogCapture logs;
  KivStandInReset();
  Event(kDrmEventPower, 1);  // resume without suspend
  EXPECT_TRUE(logs.Contains("in resume state return"));
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "running|closed");

  EXPECT_EQ(Ask(kTezGetStrengthRangeCmd), "failed|closed");
  EXPECT_EQ(Ask(kTezGetStrengthCmd), "failed|closed");
  EXPECT_EQ(Ask(kTezSetStrengthCmd, 10), "Failure|closed");
  EXPECT_EQ(Ask(kTezGetStatusCmd), "failed|closed");
  EXPECT_EQ(Ask(kEkOnCmd), "|closed");  // no row: handled as an event, nothing done
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kDisable), 0u);
}

}  // namespace

// The shutdown writes (LUT off, scale 1024) happen once, whoever posts the exit
// command, and a command left behind it still has its descriptor closed.
void KivContextTest::Teardown(bool server_posts_exit) {
  Start(kRiloOnly);
  ASSERT_EQ(Ask(kRiloOnCmd), "Success|closed");
  Histogram(60);
  factory_->probe->Clear();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  if (server_posts_exit) {
    ASSERT_EQ(context_->Post(MivoMakePayload(kMivoExitCmd)), 0);
  }
  MivoQueuePayload behind = MivoMakePayload(kRiloGetStatusCmd);
  behind.reply_fd = sv[0];
  // Once the thread has ended on the exit command, the post is refused at once.
  const int posted = context_->Post(behind);
  if (server_posts_exit && posted == -EPIPE)
    close(sv[0]);
  else
    ASSERT_EQ(posted, 0);
  context_.reset();
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof(buf))) > 0) reply.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);  // closed
  close(sv[1]);
  // Behind the server's exit command it is never run, and answered "Failure" (unless
  // refused); else it runs before the destructor's own.
  EXPECT_EQ(reply, !server_posts_exit ? "running" : posted == 0 ? "Failure" : "");

  size_t full_scale = 0;
  for (const auto& c : Sets(kProbeSetBacklightScale))
    if (U32At(c.data, 0) == 1024) ++full_scale;
  EXPECT_EQ(full_scale, 1u);
  size_t lut_off = 0;
  for (const auto& c : Sets(kProbeUpdateLut))
    if (c.null_payload) ++lut_off;
  EXPECT_EQ(lut_off, 1u);
  EXPECT_FALSE(factory_->pu->Has("KivPuObserver"));
  EXPECT_FALSE(factory_->als->Has("KivLuxObserver"));
}

namespace {

TEST_F(KivContextTest, TeardownAfterTheServersExitCommand) { Teardown(true); }

TEST_F(KivContextTest, TeardownPostsItsOwnExitCommand) { Teardown(false); }

}  // namespace

namespace {

// A KIV_THREAD that ended leaves a context that refuses every later command at once,
// with one log line, instead of one that queues commands nobody will ever answer. It
// ends when its poll cannot be set up, or when its ring can no longer be written (the
// stop could not reach it either: before, the teardown waited for it for ever).
enum class ThreadEnd { kPollSetUpFails, kRingWriteEndClosed };

struct ThreadEndCase {
  const char* name;
  ThreadEnd end;
  const char* line;
};

void PrintTo(const ThreadEndCase& c, std::ostream* os) { *os << c.name; }

class KivThreadEndTest : public KivContextTest,
                         public ::testing::WithParamInterface<ThreadEndCase> {};

TEST_P(KivThreadEndTest, AContextWhoseThreadEndedRefusesCommandsAtOnce) {
  const ThreadEndCase& c = GetParam();
  LogCapture log;
  if (c.end == ThreadEnd::kPollSetUpFails) factory_->probe->Fail(kProbeGetDisplayEventType, -EIO);
  Start(kRiloOnly);
  if (c.end == ThreadEnd::kRingWriteEndClosed) {
    ASSERT_TRUE(CloseWriteEndOf(context_->GetReadHandle()));
  }
  ASSERT_TRUE(mivo_test::WaitUntil([&] { return log.Contains(c.line); }));
  EXPECT_EQ(log.Count(c.line), 1u);
  // A command that raced the thread's end is answered "Failure" by it.
  ASSERT_TRUE(mivo_test::WaitUntil([&] { return Ask(kRiloOnCmd) == "<post failed>"; }));
  EXPECT_EQ(Ask(kRiloGetStatusCmd), "<post failed>");
  EXPECT_EQ(log.Count("the feature thread has ended: commands are refused"), 1u);
}

const ThreadEndCase kThreadEndCases[] = {
    {"PollSetUpFails", ThreadEnd::kPollSetUpFails, "InitializeKivPollFds failed"},
    {"RingWriteEndClosed", ThreadEnd::kRingWriteEndClosed, "Unhandled event events 10"},
};

INSTANTIATE_TEST_SUITE_P(Kiv, KivThreadEndTest, ::testing::ValuesIn(kThreadEndCases),
                         [](const ::testing::TestParamInfo<ThreadEndCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
