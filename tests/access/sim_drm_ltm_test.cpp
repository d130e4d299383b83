// The simulated display driver's LTM side: the frames it writes, and the buffers'
// way from registration to the service and back.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

#include "sim_drm/sim_drm.h"

namespace {

using namespace LTMDRIVER;

// The 64-bit start value makes accumulate add in 64 bits; a plain 0 would make the running sum an
// int.
uint64_t Sum(const std::vector<uint32_t>& v) {
  return std::accumulate(v.begin(), v.end(), uint64_t{0});
}

// A frame is cut into 32 tiles, 8 across and 4 down, numbered row by row. Each tile has 128 local
// bins of two levels each, so level v of tile t is counted at t * 128 + v / 2. For 1080 x 2400 a
// tile is 135 x 600 pixels, and level 40 falls into local bin 20.
TEST(SimDrmLtmFrames, SyntheticFramesCountEveryPixelOnce) {
  simdrm::LtmFrame f;
  ASSERT_TRUE(simdrm::LtmSyntheticFrame("flat:40", 1080, 2400, &f));
  EXPECT_EQ(f.hist_glb[40], 1080u * 2400u);
  for (uint32_t t = 0; t < 32; t++) {
    ASSERT_EQ(f.tile_cnt[t], 135u * 600u) << t;
    ASSERT_EQ(f.hist_loc[t * 128 + 20], 135u * 600u) << t;
    // The tile sum adds up local bin numbers, 40 / 2 = 20 for each pixel, not the levels
    // themselves.
    ASSERT_EQ(f.tile_sum[t], 20u * 135u * 600u) << t;
  }
  EXPECT_EQ(f.frame_words[kFrameWidth], 1080u);
  EXPECT_EQ(f.frame_words[kFrameHeight], 2400u);
  // The phase step is 2^24 divided by the tile's width or height and rounded down: 16777216 / 135
  // gives 124275.
  EXPECT_EQ(f.frame_words[kPhaseIncX], (1u << 24) / 135);
  EXPECT_EQ(f.frame_words[kPhaseIncY], (1u << 24) / 600);
  EXPECT_EQ(f.frame_words[kRoiWidth], 65535u);
  EXPECT_EQ(f.frame_words[kRoiHeight], 65535u);

  // 256 x 4: every column its own level, each tile 32 levels wide.
  ASSERT_TRUE(simdrm::LtmSyntheticFrame("ramp", 256, 4, &f));
  for (uint32_t v = 0; v < 256; v++) ASSERT_EQ(f.hist_glb[v], 4u) << v;
  // Four rows of tiles over four rows of pixels make each tile one row high, so a bin gets one
  // pixel for each of its two levels.
  EXPECT_EQ(f.hist_loc[0 * 128 + 0], 2u);    // levels 0 and 1 share local bin 0
  EXPECT_EQ(f.hist_loc[7 * 128 + 127], 2u);  // levels 254 and 255
  EXPECT_EQ(f.tile_cnt[31], 32u);

  // 8 x 4: the window is columns 2..5 of rows 1..2.
  ASSERT_TRUE(simdrm::LtmSyntheticFrame("window", 8, 4, &f));
  // The window covers 4 x 2 = 8 of the 32 pixels, which leaves 24 dark ones. Each tile is a single
  // pixel here, so tile (2, 1) has index 1 * 8 + 2 = 10, and level 235 falls into local bin 117.
  EXPECT_EQ(f.hist_glb[235], 8u);
  EXPECT_EQ(f.hist_glb[16], 24u);
  EXPECT_EQ(f.hist_loc[1 * 128 + 8], 1u);     // tile (1, 0): dark
  EXPECT_EQ(f.hist_loc[10 * 128 + 117], 1u);  // tile (2, 1): bright
  EXPECT_EQ(Sum(f.tile_cnt), 32u);

  for (const char* bad : {"flat:256", "flat:", "flat:-1", "flat:1x", "stripes"})
    EXPECT_FALSE(simdrm::LtmSyntheticFrame(bad, 8, 4, &f)) << bad;
  EXPECT_FALSE(simdrm::LtmSyntheticFrame("ramp", 0, 4, &f));
}

TEST(SimDrmLtmFrames, RawStatisticsFileHoldsExactlyOneFrame) {
  std::vector<uint32_t> words(simdrm::kLtmFrameFileWords);
  // Every word holds its position in the file, counted from 1, so a value read back tells where it
  // came from. The local histograms take 32 * 128 = 4096 words, so the global one has to start
  // with 4097.
  std::iota(words.begin(), words.end(), 1u);
  char path[] = "/tmp/mivo_ltm_frame_XXXXXX";
  // mkstemp writes the chosen name back into path, which is why it is a writable array.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, words.data(), words.size() * 4), static_cast<ssize_t>(words.size() * 4));
  simdrm::LtmFrame f;
  std::string error;
  ASSERT_TRUE(simdrm::LtmFrameFromFile(path, &f, &error)) << error;
  EXPECT_EQ(f.hist_loc[0], 1u);
  EXPECT_EQ(f.hist_glb[0], 4097u);
  EXPECT_EQ(f.tile_sum[0], 4097u + 256);
  EXPECT_EQ(f.tile_cnt_diff[31], 4096u + 256 + 96);
  EXPECT_EQ(f.frame_words[kRoiHeight], simdrm::kLtmFrameFileWords);
  ASSERT_EQ(write(fd, "x", 1), 1);  // one byte too many
  EXPECT_FALSE(simdrm::LtmFrameFromFile(path, &f, &error));
  EXPECT_NE(error.find("want 17832"), std::string::npos) << error;
  close(fd);
  unlink(path);
  EXPECT_FALSE(simdrm::LtmFrameFromFile(path, &f, &error));
}

// Registers three buffers of 20480 bytes under id 7 and opens a driver descriptor for the events.
// The buffers' descriptors belong to the fixture, which closes them in TearDown.
class SimDrmLtmBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Reset();
    set_ = MivoEmptyLtmBufferSet();
    set_.count = 3;
    set_.size = 20480;
    for (uint32_t i = 0; i < 3; i++) {
      // This name shows up as memfd:ltm in the process's memory map, where LtmMappings looks for
      // it.
      set_.fd[i] = memfd_create("ltm", MFD_CLOEXEC);
      // A new memfd is empty; touching a mapping beyond the file's end would raise SIGBUS, so the
      // length is set before the buffers are registered.
      ASSERT_EQ(ftruncate(set_.fd[i], set_.size), 0);
    }
    ASSERT_EQ(simdrm::RegisterLtmBuffers(7, &set_), 0);
    fd_ = drmOpen(kDisplayDriverName, nullptr);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    drmClose(fd_);
    for (uint32_t i = 0; i < 3; i++) close(set_.fd[i]);
  }
  // The data words of the one event waiting on fd_.
  std::vector<uint32_t> ReadEvent() {
    uint8_t bytes[256];
    ssize_t n = read(fd_, bytes, sizeof(bytes));
    EXPECT_EQ(n, static_cast<ssize_t>(kDrmEventDataOffset + 12));
    uint32_t type;
    // Copied out because a byte array need not be aligned for a uint32_t.
    memcpy(&type, bytes, 4);
    EXPECT_EQ(type, kDrmEventLtmHist);
    std::vector<uint32_t> data(3);
    memcpy(data.data(), bytes + kDrmEventDataOffset, 12);
    return data;
  }

  LtmBufferSet set_{};
  int fd_ = -1;
};

TEST_F(SimDrmLtmBuffers, AFrameLandsInAFreeBufferAndComesBackOnce) {
  EXPECT_EQ(set_.status, 0);
  EXPECT_EQ(set_.drm_fb_id[1], set_.drm_fb_id[0] + 1);
  simdrm::LtmFrame frame;
  ASSERT_TRUE(simdrm::LtmSyntheticFrame("flat:9", 64, 32, &frame));
  const int fb = simdrm::SendLtmFrame(7, fd_, frame, 8, 1);
  ASSERT_EQ(fb, static_cast<int>(set_.drm_fb_id[0]));
  // The event carries the buffer's framebuffer id, then the word offset and the last argument just
  // as they were sent.
  EXPECT_EQ(ReadEvent(), (std::vector<uint32_t>{set_.drm_fb_id[0], 8, 1}));
  // Written at the word offset, through another mapping of the same buffer.
  const uint32_t* base = MivoLtmHistogramBase(set_.uva[0], 8);
  // All 64 x 32 = 2048 pixels have level 9. The histogram's offset is in bytes while base counts
  // 32-bit words, hence the division by 4.
  EXPECT_EQ(base[kLtmHistGlbOffset / 4 + 9], 64u * 32u);
  EXPECT_EQ(base[kLtmFrameWordIndex[kFrameWidth]], 64u);
  EXPECT_EQ(simdrm::LtmBuffersWithService(7), 1u);

  // Each buffer goes back through its own property: 25 takes the first, 26 the second. A refused
  // return leaves the buffer with the service, so the correct one after it still succeeds.
  EXPECT_EQ(simdrm::ReturnLtmBuffer(26, set_.drm_fb_id[0]), -EINVAL);  // wrong property
  EXPECT_EQ(simdrm::ReturnLtmBuffer(25, set_.drm_fb_id[0]), 0);
  EXPECT_EQ(simdrm::ReturnLtmBuffer(25, set_.drm_fb_id[0]), -EINVAL);  // twice
  EXPECT_EQ(simdrm::ReturnLtmBuffer(26, set_.drm_fb_id[1]), -EINVAL);  // never handed out
  EXPECT_EQ(simdrm::ReturnLtmBuffer(25, 1), -EINVAL);                  // unknown
  // Four of the five returns were refused and each is a misuse; the list of returns holds the
  // accepted one as well.
  EXPECT_EQ(simdrm::Misuses().size(), 4u);
  EXPECT_EQ(simdrm::LtmReturns().size(), 5u);
}

TEST_F(SimDrmLtmBuffers, FramesStopWhenEveryBufferIsWithTheService) {
  simdrm::LtmFrame frame;
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(simdrm::SendLtmFrame(7, fd_, frame), static_cast<int>(set_.drm_fb_id[i]));
  EXPECT_EQ(simdrm::SendLtmFrame(7, fd_, frame), -EBUSY);
  EXPECT_EQ(simdrm::SendLtmFrame(8, fd_, frame), -ENOENT);
  ASSERT_EQ(simdrm::ReturnLtmBuffer(26, set_.drm_fb_id[1]), 0);
  // One word beyond the last offset at which the histogram data still ends inside the 20480 bytes.
  EXPECT_EQ(simdrm::SendLtmFrame(7, fd_, frame, (20480 - kLtmHistDataBytes) / 4 + 1), -EINVAL);
  EXPECT_EQ(simdrm::SendLtmFrame(7, -1, frame), -EBADF);
  // The two failed sends before this must not use up the only free buffer, the second one, which
  // was just returned.
  EXPECT_EQ(simdrm::SendLtmFrame(7, fd_, frame), static_cast<int>(set_.drm_fb_id[1]));
}

// Mappings of the fixture's buffers in this process.
size_t LtmMappings() {
  std::ifstream maps("/proc/self/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);)
    n += line.find("memfd:ltm") != std::string::npos ? 1 : 0;
  return n;
}

// A set registered again replaces the old one, whose mappings go with it; a set that
// cannot be mapped whole leaves nothing registered.
TEST_F(SimDrmLtmBuffers, ANewSetReplacesTheOldOneAndItsMappings) {
  // The checks below compare with this starting count, so they hold even if a buffer is mapped
  // more than once.
  const size_t mapped = LtmMappings();
  ASSERT_GE(mapped, 3u);
  ASSERT_EQ(simdrm::RegisterLtmBuffers(7, &set_), 0);
  EXPECT_EQ(simdrm::LtmBufferCount(7), 3u);
  EXPECT_EQ(LtmMappings(), mapped);
  LtmBufferSet broken = set_;
  // Only the last descriptor is bad, so the two buffers before it can already be mapped when the
  // failure comes.
  broken.fd[2] = -1;
  EXPECT_EQ(simdrm::RegisterLtmBuffers(7, &broken), -EBADF);
  EXPECT_EQ(simdrm::LtmBufferCount(7), 0u);
  // The old set's three mappings are gone, and nothing of the half-mapped new set stays behind.
  EXPECT_EQ(LtmMappings(), mapped - 3);
}

}  // namespace
