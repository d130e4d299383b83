// Driver events as the poll delivers them on "LTM_THREAD": the histogram frame over
// a mapped buffer, its region, its bounds and its replay; backlight, power,
// write-back, histogram off.

#include <cerrno>
#include <cinttypes>
#include <vector>

#include "ltm/client/ltm_client_test_support.h"
#include "mivo_driver_probe.h"

namespace {

// Plays the driver: `info_` is the record an event points to, and `buffer_` is the memory that
// record describes. Tests edit `info_` and then deliver it.
class LtmClientEventTest : public LtmClientFixture {
 protected:
  void SetUp() override {
    LtmClientFixture::SetUp();
    ASSERT_EQ(Start(), 0);
    // 20480 bytes held as 5120 words, because table offsets are counted in 32-bit words.
    buffer_.assign(20480 / 4, 0);
    info_ = {};
    info_.uva = reinterpret_cast<uintptr_t>(buffer_.data());
    info_.frame_words[LTMDRIVER::kFrameWidth] = 1080;
    info_.frame_words[LTMDRIVER::kFrameHeight] = 2400;
    // 65535 by 65535 stands for the whole frame: the feature is expected to receive an enabled
    // region of 1080 by 2400.
    info_.frame_words[LTMDRIVER::kRoiWidth] = 65535;
    info_.frame_words[LTMDRIVER::kRoiHeight] = 65535;
    Mark(0);
  }

  // Distinct first words of each table at the block of offset word `offset`.
  void Mark(uint32_t offset) {
    info_.offset = offset;
    // Pointer arithmetic in words, so the byte positions below are divided by 4. The last mark
    // lies 31 words into its table, at word 4416 + 31 = 4447 from the base.
    uint32_t* base = buffer_.data() + offset;
    base[0] = 11;
    base[16384 / 4] = 22;
    base[17408 / 4] = 33;
    base[17536 / 4] = 44;
    base[17664 / 4 + 31] = 55;
  }

  // Injects one event and waits for the result "LTM_THREAD" records for it. Events must go one at
  // a time, since a new result is recognised only by the list having grown.
  int Deliver(MivoEventRespType type, void* data) {
    size_t before;
    {
      std::lock_guard<std::mutex> lock(poll().mutex);
      // Counted before the injection; counted afterwards, a quick result could already be included
      // and the wait would miss it.
      before = poll().results.size();
    }
    poll().Inject({type, data});
    // Stays -1 if no result arrives in time, a value no test here expects.
    int ret = -1;
    LtmEventually([&] {
      std::lock_guard<std::mutex> lock(poll().mutex);
      if (poll().results.size() == before) return false;
      ret = poll().results.back();
      return true;
    });
    return ret;
  }

  int Frame() { return Deliver(kEventRespHistogram, &info_); }

  // The call that returns the buffer to the driver, identified by its address.
  FeatureCall HandBack() const {
    return {'S', kLtmQueueUva, 8, "u64:" + std::to_string(info_.uva)};
  }
  // The text groups are frame size with region (enable, x, y, width, height), the five table
  // marks, three flag and checksum digits, and the lut.
  static FeatureCall Hist(const std::string& v) { return {'O', kLtmProcessHist, 144, v}; }

  std::vector<uint32_t> buffer_;
  LTMDRIVER::LtmBufferInfo info_{};
};

TEST_F(LtmClientEventTest, AFramePointsIntoTheBufferAndHandsItBack) {
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(feature().Calls(),
            std::vector<FeatureCall>(
                {Hist("hist:1080,2400,1,0,0,1080,2400;11,22,33,44,55;000;novlut"), HandBack()}));
}

TEST_F(LtmClientEventTest, TheRegionIsEnabledOnlyInsideTheFrame) {
  struct Case {
    uint32_t x, y, w, h;
    const char* region;
  };
  // A region must end inside the frame: 1000 + 81 = 1081 is one column too many. A region outside
  // is still passed on unchanged, with enable 0, and the frame itself succeeds.
  const Case cases[] = {
      {10, 20, 100, 200, "1,10,20,100,200"},
      {0, 0, 1080, 2400, "1,0,0,1080,2400"},
      {1000, 0, 81, 10, "0,1000,0,81,10"},
      {0, 2401, 1, 0, "0,0,2401,1,0"},
      // The sums wrap in 32 bits into the frame; in 64 bits they do not.
      {0xFFFFFFF0u, 0, 0x20, 10, "0,4294967280,0,32,10"},
      {0, 16, 10, 0xFFFFFFF8u, "0,0,16,10,4294967288"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    info_.frame_words[LTMDRIVER::kRoiX] = c.x;
    info_.frame_words[LTMDRIVER::kRoiY] = c.y;
    info_.frame_words[LTMDRIVER::kRoiWidth] = c.w;
    info_.frame_words[LTMDRIVER::kRoiHeight] = c.h;
    feature().ClearCalls();
    EXPECT_EQ(Frame(), 0);
    ASSERT_EQ(feature().Calls().size(), 2u);
    EXPECT_EQ(feature().Calls()[0].value,
              std::string("hist:1080,2400,") + c.region + ";11,22,33,44,55;000;novlut");
  }
}

TEST_F(LtmClientEventTest, FlagsAndChecksumComeFromTheRecord) {
  info_.hist_flag = 3;
  info_.checksum_enable = 1;
  info_.checksum = 9;
  Mark(40);
  EXPECT_EQ(Frame(), 0);
  // The third group changes from 000 to 119, its last digit being the checksum.
  EXPECT_EQ(feature().Calls()[0].value, "hist:1080,2400,1,0,0,1080,2400;11,22,33,44,55;119;novlut");
}

TEST_F(LtmClientEventTest, TheBufferGoesBackAfterAFailedFrame) {
  feature().Result('O', kLtmProcessHist, -EOVERFLOW);
  EXPECT_EQ(Frame(), -EOVERFLOW);
  // The failed operation comes first and its error is the result, yet the hand-back still follows.
  ASSERT_EQ(feature().Calls().size(), 2u);
  EXPECT_EQ(feature().Calls()[1], HandBack());
  // The hand-back's own failure is the result of a frame that went through.
  feature().Result('O', kLtmProcessHist, 0);
  feature().Result('S', kLtmQueueUva, -EIO);
  EXPECT_EQ(Frame(), -EIO);
}

// -ESHUTDOWN from the frame operation (the states that take no frames answer it)
// must not end "LTM_THREAD" as a wait's -ESHUTDOWN does.
TEST_F(LtmClientEventTest, AFrameTheFeatureRefusesDoesNotEndTheThread) {
  feature().Result('O', kLtmProcessHist, -ESHUTDOWN);
  // The client reports another error in place of -ESHUTDOWN, which would stop the thread.
  EXPECT_EQ(Frame(), -ECANCELED);
  EXPECT_EQ(feature().Calls().back(), HandBack());
  feature().texts[kLtmStatus] = "LtmOff";
  // Commands run on the same thread, so an answer proves it is still alive.
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdStatus)), "LtmOff");
}

TEST_F(LtmClientEventTest, AnOffsetPastTheBufferIsRefusedAndTheBufferStillGoesBack) {
  // The highest word offset at which a whole block still ends within the buffer.
  const uint32_t last_fit = static_cast<uint32_t>((kProbeLtmBufferBytes - kLtmHistDataBytes) / 4);
  // 0x40000000 words are 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and look valid.
  for (uint32_t offset : {last_fit + 1, 4096u, 0x40000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    // Set directly, because Mark would write past `buffer_` for an offset such as 4096.
    info_.offset = offset;
    feature().ClearCalls();
    EXPECT_EQ(Frame(), -EOVERFLOW);
    EXPECT_EQ(feature().Calls(), std::vector<FeatureCall>({HandBack()}));
  }
  Mark(last_fit);
  feature().ClearCalls();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(feature().Calls().size(), 2u);
}

TEST_F(LtmClientEventTest, OnlyTheLastFrameReplaysAndItIsNotHandedBackTwice) {
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdHistogram, info_.uva)), "Failure");  // none delivered yet
  EXPECT_EQ(Frame(), 0);
  feature().ClearCalls();
  // A replay names the frame by the address of its record, not by the address of the buffer.
  const uint64_t word = reinterpret_cast<uintptr_t>(&info_);
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdHistogram, word + 1)), "Failure");
  EXPECT_TRUE(feature().Calls().empty());
  // Only the histogram operation is repeated, since the buffer already went back after the first
  // run.
  EXPECT_EQ(Run(LtmVal(LTM::kLtmCmdHistogram, word)), "Success");
  EXPECT_EQ(
      feature().Calls(),
      std::vector<FeatureCall>({Hist("hist:1080,2400,1,0,0,1080,2400;11,22,33,44,55;000;novlut")}));
}

TEST_F(LtmClientEventTest, OtherEvents) {
  // Serves only as a non-null pointer: the backlight event sends the 420 read from the feature,
  // not this 77.
  uint32_t level = 77;
  feature().backlight = 420;
  struct Case {
    const char* name;
    MivoEventRespType type;
    void* data;
    int ret;
    std::vector<FeatureCall> calls;
  };
  const Case cases[] = {
      {"power off", kEventRespSuspend, nullptr, 0, {{'S', kLtmSuspend, 0, "empty"}}},
      {"power on", kEventRespResume, &level, 0, {{'S', kLtmResume, 0, "empty"}}},
      {"backlight",
       kEventRespBackLight,
       &level,
       0,
       {{'G', kLtmBackLight, 4, "u32:0"}, {'S', kLtmBackLight, 8, "u64:420"}}},
      {"backlight without data", kEventRespBackLight, nullptr, -EINVAL, {}},
      {"histogram without data", kEventRespHistogram, nullptr, -EINVAL, {}},
      {"write-back as the poll sends it", kEventRespWbPb, nullptr, -EINVAL, {}},
      {"write-back with data", kEventRespWbPb, &level, 0, {{'S', kLtmWbPb, 0, "empty"}}},
      {"hist off", kEventRespHistOff, nullptr, 0, {{'S', kLtmHistOff, 0, "empty"}}},
      {"vsync", kEventRespVsync, &level, -EINVAL, {}},
      {"6", static_cast<MivoEventRespType>(6), &level, -EINVAL, {}},
      {"10", static_cast<MivoEventRespType>(10), &level, -EINVAL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feature().ClearCalls();
    EXPECT_EQ(Deliver(c.type, c.data), c.ret);
    EXPECT_EQ(feature().Calls(), c.calls);
  }
  feature().Result('S', kLtmSuspend, -EOPNOTSUPP);
  EXPECT_EQ(Deliver(kEventRespSuspend, nullptr), -EOPNOTSUPP);
  feature().Result('G', kLtmBackLight, -EIO);
  feature().ClearCalls();
  EXPECT_EQ(Deliver(kEventRespBackLight, &level), -EIO);
  // When the read fails there is no level to send, so the set must not follow.
  EXPECT_EQ(feature().Calls().size(), 1u);
}

}  // namespace
