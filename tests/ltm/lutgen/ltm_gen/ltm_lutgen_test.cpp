// The LTM generator object: input checks, the phase schedule, the tile layout and
// its parameter handlers.

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using test::Frame;
using test::Output;
using test::RunFrame;
using test::Runtime;
using test::SetEmpty;
using test::SetValue;
using test::StartedGen;

// The text is a name, a space and a value. The handler's code comes back unchanged: -ENOENT for a
// name it does not know, -EINVAL when the value is missing.
int SetRuntime(LtmLutGen& gen, const std::string& text) {
  return SetValue(gen, kLtmRuntimeParameter, text);
}

TEST(LtmLutGenObject, RefusesEverythingBeforeInit) {
  LogCapture log;
  LtmLutGen gen;
  // The payload has the right type and an accepted rate, so the refusal comes from the missing
  // Init(), as the second log line confirms.
  EXPECT_EQ(SetValue<uint32_t>(gen, kLtmFrameRate, 60), -EINVAL);
  EXPECT_TRUE(log.Contains("LtmLutGen::SetParameter():"));
  EXPECT_TRUE(log.Contains("Failed for SetParameter, init_done_ 0"));
  LtmPayload p;
  EXPECT_EQ(gen.GetParameter(kLtmConverged, &p), -EINVAL);
  EXPECT_EQ(gen.ProcessOps(kLtmProcessHist, p, &p), -EINVAL);
  EXPECT_EQ(gen.GetParameter(kLtmConverged, nullptr), -EINVAL);
}

TEST(LtmLutGenObject, InputChecksRefuseBadFrames) {
  LogCapture log;
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Frame frame(800, 400);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. They get the
    // input structure and the buffers behind it, so a case can spoil lengths and pointers or the
    // counts themselves.
    void (*spoil)(LtmSwInput&, Frame::Input&);
    int ret;
    const char* line;
  };
  // The lengths follow from 32 tiles: 32 x 128 bins make 4096 and 32 x 129 curve points make 4128,
  // and each case is one short of that. A side of 65536 gives 2^32 pixels, which is 0 in 32 bits.
  // The global histogram must add up to width x height exactly, so a single missing pixel is
  // refused.
  const Case cases[] = {
      {"tile bins short", [](LtmSwInput& in, Frame::Input&) { in.hist_loc_len = 4095; }, -EINVAL,
       "Invalid info: hist_glb_len 256 exp 256"},
      {"lut short", [](LtmSwInput& in, Frame::Input&) { in.vlut_len = 4127; }, -EINVAL,
       "vlut_len 4127 exp 4128"},
      {"no counts", [](LtmSwInput& in, Frame::Input&) { in.tile_cnt = nullptr; }, -EINVAL,
       "invalid histogram/vlut info"},
      {"width 0", [](LtmSwInput& in, Frame::Input&) { in.width = 0; }, -EOVERFLOW, ""},
      {"65536 square", [](LtmSwInput& in, Frame::Input&) { in.width = in.height = 65536; },
       -EOVERFLOW, ""},
      {"one pixel short", [](LtmSwInput&, Frame::Input& b) { b.glb[10] -= 1; }, -EOVERFLOW, ""},
      {"global sum wraps", [](LtmSwInput&, Frame::Input& b) { b.glb[0] = 0xFFFFFFFFu; }, -EOVERFLOW,
       ""},
      {"roi one pixel too wide",
       [](LtmSwInput& in, Frame::Input&) {
         in.enable = 1;
         // A region of the full width 800 that starts at 1 would end at 801.
         in.x = 1;
         in.w = in.width;
         in.h = 1;
       },
       -EINVAL, "Invalid ROI: enable 1, ROI[x,y,w,h]: [1, 0, 800, 1], image[w,h]: [800, 400]"},
      {"roi x + w wraps 32 bits",
       [](LtmSwInput& in, Frame::Input&) {
         in.enable = 1;
         // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a region ending at 16. The
         // check must not add the two in 32 bits.
         in.x = 0xFFFFFFF0u;
         in.w = 0x20;
         in.h = 1;
       },
       -EINVAL, "Invalid ROI"},
      {"roi without phase step",
       [](LtmSwInput& in, Frame::Input&) {
         in.enable = 1;
         // The 10 x 10 rectangle itself fits the image, so the case gets past the rectangle check
         // and reaches the phase values.
         in.w = in.h = 10;
         in.phase_inc_x = 0;
       },
       -EINVAL, "Invalid phase_init_x 0, phase_init_y 0, phase_inc_x 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a line logged by an earlier case could satisfy the check at the end of a later
    // one.
    log.Clear();
    // Each case spoils a newly built input, so the changes do not add up.
    auto input = frame.Build();
    c.spoil(*input->in, *input);
    Output out;
    const uint32_t before = peer.frame_count();
    EXPECT_EQ(RunFrame(*gen, *input, &out), c.ret);
    // A refused frame must leave no trace: the frame counter stays, and the table still holds the
    // 0xAA that Output starts with.
    EXPECT_EQ(peer.frame_count(), before);
    EXPECT_EQ(out.vlut[0], 0xAA);
    EXPECT_TRUE(log.Contains(c.line));
  }
  // With the region off its phases are not looked at.
  auto input = frame.Build();
  input->in->phase_inc_x = 0;
  Output out;
  EXPECT_EQ(RunFrame(*gen, *input, &out), 0);
}

TEST(LtmLutGenObject, SizeInformationLinesFollowTheLogLevel) {
  LogCapture log;
  auto gen = StartedGen();
  auto input = Frame(800, 400).Build();
  input->in->width = 0;
  Output out;
  MivoLog::ltm_debug_level = 1;
  EXPECT_EQ(RunFrame(*gen, *input, &out), -EOVERFLOW);
  EXPECT_TRUE(log.Contains("Invalid sw_image_config width 0, height 400"));
  // 65536 x 65536 is 2^32, one more than 32 bits can hold. It has the same return code as a width
  // of 0 but a line of its own.
  input->in->width = input->in->height = 65536;
  EXPECT_EQ(RunFrame(*gen, *input, &out), -EOVERFLOW);
  EXPECT_TRUE(log.Contains("Overflow, sw_image_config width 65536, height 65536"));
  // The line just checked contains "Overflow" and would make the next check fail.
  log.Clear();
  // The level controls the line and not the result: the frame is refused with the same code, just
  // silently.
  MivoLog::ltm_debug_level = 0;
  EXPECT_EQ(RunFrame(*gen, *input, &out), -EOVERFLOW);
  EXPECT_FALSE(log.Contains("Overflow"));
  // The level is shared by the whole process, so it goes back to 1 for the tests that follow.
  MivoLog::ltm_debug_level = 1;
}

TEST(LtmLutGenObject, TileLayoutFollowsOrientation) {
  struct Case {
    uint32_t w, h;
    uint16_t tx, ty;
  };
  // Only a frame wider than it is high gets 8 x 4 tiles. The square one falls on the portrait side
  // with 4 x 8.
  for (const Case& c : {Case{1080, 2400, 4, 8}, Case{2400, 1080, 8, 4}, Case{600, 600, 4, 8}}) {
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    Output out;
    ASSERT_EQ(RunFrame(*gen, *Frame(c.w, c.h).Build(), &out), 0);
    EXPECT_EQ(peer.tiles_x(), c.tx) << c.w << "x" << c.h;
    EXPECT_EQ(peer.tiles_y(), c.ty);
  }
}

TEST(LtmLutGenObject, TwoPhasesWriteTheLutEverySecondFrame) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmUserFrameRate, 30), 0);
  ASSERT_EQ(peer.n_phase(), 2u);
  auto input = Frame(800, 400).Build();
  for (int f = 0; f < 6; ++f) {
    Output out;
    // 7 is neither of the two values the generator writes, so finding anything else afterwards
    // proves that the field was written in this frame.
    out.out->converged = 7;
    ASSERT_EQ(RunFrame(*gen, *input, &out), 0);
    // Frames 0, 2 and 4 are the first phase and leave the table alone; frames 1, 3 and 5 complete
    // the cycle, write it and ask for it to be applied.
    const bool second = f % 2 == 1;
    EXPECT_EQ(out.out->needs_apply, second ? 1 : 0) << f;
    EXPECT_EQ(out.vlut[0] == 0xAA, !second) << f;
    EXPECT_NE(out.out->converged, 7) << f;  // written every frame
  }
}

TEST(LtmLutGenObject, RefusedOutputSkipsAnalysisButCountsTheFrame) {
  LogCapture log;
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  auto input = Frame(800, 400).Build();
  Output out;
  // A missing output table is not an error to the caller: the frame returns 0 and is counted, but
  // there is nothing to apply. That differs from a bad input, which is refused and not counted.
  out.out->vlut = nullptr;
  EXPECT_EQ(RunFrame(*gen, *input, &out), 0);
  EXPECT_TRUE(log.Contains("Invalid nullptr for vlut"));
  EXPECT_EQ(peer.frame_count(), 1u);
  EXPECT_EQ(out.out->needs_apply, 0);
}

TEST(LtmLutGenObject, GeometryChangesRestartTheSchedule) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmUserFrameRate, 30), 0);
  Frame frame(800, 400);
  Output out;
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
  frame.SetRoi(0, 0, 100, 100);
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);  // region switched on: restart
  // The restart sets the counter to 0 and the frame itself then counts, which gives 1. Without a
  // restart it would be 2.
  EXPECT_EQ(peer.frame_count(), 1u);
  frame.SetRoi(10, 10, 200, 100);
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);  // only the rectangle moved
  // Moving or resizing a region that is already on keeps the cycle going, so the counter runs on
  // to 2. Switching it off below restarts again.
  EXPECT_EQ(peer.frame_count(), 2u);
  frame.ClearRoi();
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
  EXPECT_EQ(peer.frame_count(), 1u);
  // From 800 x 400 to 400 x 800 the pixel count stays the same, so the restart has to come from
  // the sides themselves and not from their product.
  ASSERT_EQ(RunFrame(*gen, *Frame(400, 800).Build(), &out), 0);
  EXPECT_EQ(peer.frame_count(), 1u);
}

TEST(LtmLutGenObject, RegionCoveringTheImageIsNoRegion) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Frame frame(800, 400);
  // A region equal to the image is treated as switched off: the global histogram keeps its 256
  // bins, and the sum covers all 320000 pixels.
  frame.SetRoi(0, 0, 800, 400);
  Output out;
  ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
  EXPECT_EQ(peer.num_bins(), 256u);
  EXPECT_EQ(peer.roi_glb_sum(), 800u * 400u);
}

TEST(LtmLutGenParams, FrameRatesSetThePhaseCount) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  EXPECT_EQ(Runtime(*gen, "n_phase"), "1");
  // The accepted range is 1 to 240, and both values just outside it are refused.
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 241), -EINVAL);
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 0), -EINVAL);
  // The phase count is the frame rate over the user rate, rounded up: 240 / 60 gives 4, while 90 /
  // 60 and 61 / 60 both give 2. With the user rate at 30, 120 gives 4 again.
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 240), 0);
  EXPECT_EQ(peer.n_phase(), 4u);
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 90), 0);
  EXPECT_EQ(peer.n_phase(), 2u);
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 61), 0);
  EXPECT_EQ(peer.n_phase(), 2u);
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmFrameRate, 120), 0);
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmUserFrameRate, 30), 0);
  EXPECT_EQ(Runtime(*gen, "n_phase"), "4");
  LogCapture log;
  // 45 lies between the accepted 30 and 60, so the user rate is checked against certain values and
  // not a range.
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmUserFrameRate, 45), -EINVAL);
  EXPECT_TRUE(log.Contains("Unsupported val 45"));
  EXPECT_EQ(SetValue<uint64_t>(*gen, kLtmFrameRate, 60), -EINVAL);  // wrong payload size

  LtmPayload text;
  std::string* rate = nullptr;
  // The pointer leads into the payload, so the text can be read after GetParameter has filled it,
  // as long as the payload lives.
  text.CreatePayload(rate);
  EXPECT_EQ(gen->GetParameter(kLtmFrameRate, &text), 0);
  // Still 120: the refused calls above left the rate as it was.
  EXPECT_EQ(*rate, "120");
}

TEST(LtmLutGenParams, HistFilterAndRuntimeTexts) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  // The modes run from 0 for off to 3 for both, so 4 is the first value past the end.
  EXPECT_EQ(SetValue(*gen, kLtmHistFilter, static_cast<HistFilterModes>(4)), -EINVAL);
  EXPECT_EQ(SetValue(*gen, kLtmHistFilter, kHistFilterBoth), 0);
  // The gain follows the filter mode and has to come back when the filter is switched off.
  EXPECT_FLOAT_EQ(peer.glb_strength_gain(), 0.995f);
  EXPECT_EQ(SetValue(*gen, kLtmHistFilter, kHistFilterOff), 0);
  EXPECT_FLOAT_EQ(peer.glb_strength_gain(), 1.2f);

  EXPECT_EQ(Runtime(*gen, "ui_protect_mode"), "1");
  EXPECT_EQ(Runtime(*gen, "hist_filter"), "0");
  EXPECT_EQ(SetRuntime(*gen, "hist_filter both"), 0);
  EXPECT_EQ(Runtime(*gen, "hist_filter"), "3");
  LogCapture log;
  EXPECT_EQ(SetRuntime(*gen, "hist_filter"), -EINVAL);
  EXPECT_TRUE(log.Contains("Invalid str hist_filter"));
  EXPECT_TRUE(log.Contains("LtmLutGen::ApplyRuntimeValue():"));  // the handler, not a lambda
  EXPECT_EQ(SetRuntime(*gen, "gamma"), -ENOENT);
  EXPECT_EQ(SetRuntime(*gen, "lut_bin_adaptiveness on"), 0);
  EXPECT_EQ(Runtime(*gen, "lut_bin_adaptiveness"), "1");
  EXPECT_EQ(SetRuntime(*gen, "lut_bin_adaptiveness off"), 0);
  EXPECT_EQ(Runtime(*gen, "lut_bin_adaptiveness"), "0");
  // This mode carries its value at the end of its name, and the name is found inside a longer
  // text. The other settings above take their value after a space.
  EXPECT_EQ(SetRuntime(*gen, "set ui_protect_mode_2"), 0);
  EXPECT_EQ(peer.ui_protect_mode(), 2);
  int ret = 0;
  // A question with an unknown name has two answers: the text "unknown" and the code -ENOENT.
  EXPECT_EQ(Runtime(*gen, "unknown", &ret), "unknown");
  EXPECT_EQ(ret, -ENOENT);
  EXPECT_EQ(Runtime(*gen, "lut_sum"), "0");
}

TEST(LtmLutGenParams, SettingsThatChangeTheCurvesRestart) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  Output out;
  auto input = Frame(800, 400).Build();
  ASSERT_EQ(SetValue<uint32_t>(*gen, kLtmUserFrameRate, 30), 0);
  // One frame of a two-phase cycle leaves the counter at 1, so a restart can be seen as a fall to
  // 0.
  ASSERT_EQ(RunFrame(*gen, *input, &out), 0);
  ASSERT_EQ(peer.frame_count(), 1u);
  // Writing the value already in force must not restart, or a caller that repeats its settings
  // would keep the curves from ever settling.
  EXPECT_EQ(SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, 0), 0);  // unchanged
  EXPECT_EQ(peer.frame_count(), 1u);
  // A real change goes back to the start of the cycle, asks for new curves and ends convergence,
  // all before another frame comes in.
  EXPECT_EQ(SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, 1), 0);
  EXPECT_EQ(peer.frame_count(), 0u);
  EXPECT_EQ(peer.update_state(), 1);
  EXPECT_FALSE(peer.converged());
}

TEST(LtmLutGenParams, LogMaskKeepsSevenBits) {
  auto gen = StartedGen();
  ASSERT_EQ(SetValue<uint64_t>(*gen, kLtmLutLogLevel, 0xFF), 0);
  // The capture starts after the mask is set, so the lines found below come from the frame.
  LogCapture log;
  Output out;
  ASSERT_EQ(RunFrame(*gen, *Frame(800, 400).Build(), &out), 0);
  EXPECT_TRUE(log.Contains("LtmLutGen::GenerateLUT():"));
  EXPECT_TRUE(log.Contains("LtmLog > 0"));
  EXPECT_TRUE(log.Contains("LtmLog[1][63] = "));
  EXPECT_TRUE(log.Contains("LtmLog[2][128] = "));
  // The first frame reports its class by name with the score of 255.
  EXPECT_TRUE(log.Contains("LtmLog[4][1] = FirstFrame, 255"));
  EXPECT_TRUE(log.Contains("LtmCheckSum = "));
  EXPECT_EQ(SetValue<uint32_t>(*gen, kLtmLutLogLevel, 1), -EINVAL);
}

// The checksum is the signed sum of the curves' departures from the identity; the
// output and the "lut_sum" answer carry it as the unsigned 32-bit value it is kept in.
TEST(LtmLutGenParams, ChecksumInTheOutputAndTheRuntimeAnswer) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  // 0x40 is the highest of the seven bits that the mask keeps.
  ASSERT_EQ(SetValue<uint64_t>(*gen, kLtmLutLogLevel, 0x40), 0);
  Output out;
  ASSERT_EQ(RunFrame(*gen, *Frame(800, 400).Build(), &out), 0);
  int32_t sum = 0;
  // The 32 curves of 129 points lie one after another, so i % 129 is the point within its curve. A
  // point below the identity counts negative, which is why the sum is signed here and compared as
  // unsigned.
  for (int i = 0; i < 32 * 129; ++i) sum += out.vlut[i] - test::Identity(i % 129);
  EXPECT_EQ(out.out->checksum, static_cast<uint32_t>(sum));
  EXPECT_EQ(Runtime(*gen, "lut_sum"), std::to_string(out.out->checksum));

  // 2^32 - 37 = 4294967259. Printed as a signed number, the answer would be -37 and would no
  // longer agree with the output field.
  peer.lut_checksum() = static_cast<uint32_t>(-37);
  EXPECT_EQ(Runtime(*gen, "lut_sum"), "4294967259");
}

TEST(LtmLutGenParams, ConfigurationRoundTripAndPartialTable) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  // The first values must rise, and 20 after 30 breaks that. Entries are stored up to the fault,
  // so two of three remain.
  LtmTable table{{0, 1}, {30, 2}, {20, 4}};
  LtmSwConfig config{};
  config.temporal_filter_step_size_one = 4;
  config.temporal_filter_speed_table = &table;
  config.different_scene_update_coeff = 300;
  config.similar_scene_update_coeff = 200;
  config.brightness_strength = 128;
  LogCapture log;
  EXPECT_EQ(SetValue(*gen, kLtmSwConfig, config), -EINVAL);
  EXPECT_TRUE(log.Contains("Invalid temporal_filter_speed_table, prev_val 30, curr_val 20"));
  EXPECT_EQ(peer.speed_table(), (LtmTable{{0, 1}, {30, 2}}));
  // An error code does not mean that nothing happened: the table is kept in part, and the step
  // size, coefficients and strength of the same call are in force, as the values read back below
  // show.
  EXPECT_EQ(peer.update_state(), 1);  // the strength changed

  LtmTable got;
  LtmPayload p;
  LtmSwConfig* read = nullptr;
  p.CreatePayload(read);
  // The caller has to supply the table to be filled; the structure carries just a pointer to it.
  read->temporal_filter_speed_table = &got;
  ASSERT_EQ(gen->GetParameter(kLtmSwConfig, &p), 0);
  EXPECT_EQ(read->temporal_filter_step_size_one, 4);
  EXPECT_EQ(got, (LtmTable{{0, 1}, {30, 2}}));
  EXPECT_EQ(read->different_scene_update_coeff, 300);
  EXPECT_EQ(read->similar_scene_update_coeff, 200);
  EXPECT_EQ(read->brightness_strength, 128);

  // A zero step size and a null table are caught by the check that comes before any change, unlike
  // the falling table above.
  config.temporal_filter_step_size_one = 0;
  EXPECT_EQ(SetValue(*gen, kLtmSwConfig, config), -EINVAL);
  EXPECT_TRUE(log.Contains("LtmLutGen::CheckSwConfig():"));
  // A valid step size again, so that the null table is the one fault left in this call.
  config.temporal_filter_step_size_one = 8;
  config.temporal_filter_speed_table = nullptr;
  EXPECT_EQ(SetValue(*gen, kLtmSwConfig, config), -EINVAL);
  EXPECT_EQ(peer.speed_table().size(), 2u);  // nothing changed
}

// The states let the DRE generator's keys through; this one has no handler for them.
TEST(LtmLutGenParams, KeysWithoutAHandlerAreRefused) {
  auto gen = StartedGen();
  for (LtmSwParams id : {kGammaTransfer, kLtmTmRatio, kLtmAlpha, kLtmAlphaConverge})
    EXPECT_EQ(SetEmpty(*gen, id), -EINVAL) << id;
  // The same empty payload is accepted for a key that has a handler, so the refusals above are due
  // to the keys.
  EXPECT_EQ(SetEmpty(*gen, kLtmOff), 0);
}

TEST(LtmLutGenParams, SoftwareInformationAndAlgorithmState) {
  LtmLutGen gen;
  // Init() alone leaves the generator in Off, which the first is_on() check relies on.
  gen.Init();
  LtmPayload p;
  LtmSwInfo* info = nullptr;
  p.CreatePayload(info);
  ASSERT_EQ(gen.GetParameter(kLtmSwInfo, &p), 0);
  EXPECT_EQ(info->name, "LTM Lutgen Algorithm");
  EXPECT_EQ(info->sw_control, 0u);
  EXPECT_EQ(info->hist_glb_len, 256u);
  // 4096 is 32 tiles x 128 bins, and 4128 below is 32 curves x 129 points. Callers size their
  // buffers by these numbers, and the input check demands them exactly.
  EXPECT_EQ(info->hist_loc_len, 4096u);
  EXPECT_EQ(info->tile_sum_len, 32u);
  EXPECT_EQ(info->tile_cnt_len, 32u);
  EXPECT_EQ(info->tile_cnt_diff_len, 32u);
  EXPECT_EQ(info->vlut_len, 4128u);

  auto is_on = [&gen]() {
    LtmPayload b;
    bool* v = nullptr;
    b.CreatePayload(v);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns bool.
    EXPECT_EQ(gen.GetParameter(kLtmAlgorithmIsOn, &b), 0);
    return *v;
  };
  EXPECT_FALSE(is_on());
  SetEmpty(gen, kLtmOn);
  EXPECT_TRUE(is_on());
  SetEmpty(gen, kLtmSuspend);
  // A suspended generator still counts as on.
  EXPECT_TRUE(is_on());

  // A 16-bit payload fits neither question, so both must be refused by size before anything is
  // written into it.
  LtmPayload wrong;
  uint16_t* w = nullptr;
  wrong.CreatePayload(w);
  EXPECT_EQ(gen.GetParameter(kLtmConverged, &wrong), -EINVAL);
  EXPECT_EQ(gen.GetParameter(kLtmSwInfo, &wrong), -EINVAL);
}

}  // namespace
}  // namespace ltm
