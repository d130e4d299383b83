// Getters both probes share (sysfs backlight, raw DRM events, histogram blobs), run
// through the host-backed probe.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "log_capture.h"
#include "probe_test_support.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"

namespace {

class ProbeGettersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Reset();
    ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
  }

  int Get(MivoDriverProbeParamsType param, void* payload) {
    return probe_->GetParams(param, payload);
  }

  // A sysfs text, what reading it through a getter returns, and the value the
  // caller's 77 becomes.
  struct TextCase {
    std::string text;
    int ret;
    uint32_t value;
  };

  // Reads param into a value that starts at 77: the getter's result and the value.
  std::pair<int, uint32_t> Read(MivoDriverProbeParamsType param) {
    uint32_t value = 77;
    MivoProbePayload p{4, 0, &value, nullptr};
    int ret = Get(param, &p);
    return {ret, value};
  }

  void ExpectReads(const char* file, MivoDriverProbeParamsType param,
                   const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.substr(0, 16));
      backlight_.Write(file, c.text);
      auto [ret, value] = Read(param);
      EXPECT_EQ(ret, c.ret);
      EXPECT_EQ(value, c.value);
    }
  }

  ScopedBacklight backlight_;
  TestHost host_;
  std::unique_ptr<MivoDrmDriverProbeVDX> probe_ = std::make_unique<MivoDrmDriverProbeVDX>(&host_);
};

TEST_F(ProbeGettersTest, BrightnessIsReadFromTheOpenFile) {
  ExpectReads(kBacklightBrightness, kProbeGetBackLight,
              {
                  {"120\n", 0, 120},
                  {"0\n", 0, 0},
                  {"  42", 0, 42},
                  {"4294967295\n", 0, 4294967295u},
                  {"abc\n", 0, 0},
                  {"", -EIO, 77},                        // nothing read is no value
                  {std::string(256, '1'), -EINVAL, 77},  // no room left for a terminator
                  {"4294967296\n", -EINVAL, 77},
              });
  uint64_t wide = 0;
  MivoProbePayload wrong{8, 0, &wide, nullptr};
  EXPECT_EQ(Get(kProbeGetBackLight, &wrong), -EINVAL);
}

TEST_F(ProbeGettersTest, BrightnessOfAClosedProbeIsMinusOne) {
  probe_->Close();
  EXPECT_EQ(Read(kProbeGetBackLight).first, -1);
}

TEST_F(ProbeGettersTest, MaxBrightnessIsReadAtEveryCall) {
  ExpectReads(kBacklightMaxBrightness, kProbeGetMaxBrightness,
              {
                  {"255\n", 0, 255},
                  {"4095", 0, 4095},
                  {"", 0, 77},  // nothing to read leaves the caller's value
                  {std::string(32, '9'), -EINVAL, 77},
              });
  backlight_.Remove(kBacklightMaxBrightness);
  EXPECT_EQ(Read(kProbeGetMaxBrightness).first, -ENOENT);
}

// One raw event at the start of `size` bytes read from the DRM descriptor.
TEST_F(ProbeGettersTest, DrmEventInfoChecksTheEventAgainstTheBytesRead) {
  struct Case {
    uint32_t type;
    uint32_t length;
    uint32_t size;
    int ret;
  } cases[] = {
      {0x80000008, 72, 72, 0},       {0x80000000, 44, 44, 0},
      {0x80000003, 44, 100, 0},      {0x80000001, 40, 40, 0},
      {0x80000009, 44, 44, -EINVAL}, {0x8000000A, 44, 44, -EINVAL},
      {1, 32, 32, -EINVAL},          {0x80000002, 39, 44, -EINVAL},
      {0x80000000, 44, 43, -EINVAL}, {0x80000000, 0xFFFFFFFF, 64, -EINVAL},
      {0x80000000, 44, 7, -EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.type << " " << std::dec << c.length << " " << c.size);
    auto bytes = std::make_unique<uint8_t[]>(c.size);  // exactly what was read
    uint32_t header[2] = {c.type, c.length};
    memcpy(bytes.get(), header, std::min<size_t>(c.size, sizeof(header)));
    MivoProbePayload p{c.size, 0, bytes.get(), nullptr};
    ASSERT_EQ(Get(kProbeGetDisplayDrmEventInfo, &p), c.ret);
    if (c.ret != 0) continue;
    EXPECT_EQ(p.out, bytes.get() + 40);
    EXPECT_EQ(p.out_size, c.length - 40);
  }
  MivoProbePayload empty{64, 0, nullptr, nullptr};
  EXPECT_EQ(Get(kProbeGetDisplayDrmEventInfo, &empty), -EINVAL);
}

TEST_F(ProbeGettersTest, HistogramBlobsAreCheckedAndFreed) {
  std::vector<uint8_t> histogram(1032);
  for (size_t i = 0; i < histogram.size(); i++) histogram[i] = static_cast<uint8_t>(i * 7);
  simdrm::SetBlob(7, histogram);
  simdrm::SetBlob(8, std::vector<uint8_t>(2000, 1));
  simdrm::SetBlob(9, std::vector<uint8_t>(1031, 1));
  // A read holds no libdrm object afterwards (a histogram frame allocates nothing),
  // and a longer blob gives its first 1032 bytes.
  struct Case {
    uint32_t blob;
    int ret;
    size_t live;  // libdrm objects held after the call
  } cases[] = {{7, 0, 0}, {8, 0, 0}, {9, -EINVAL, 0}, {7, 0, 0}, {42, -EINVAL, 0}};
  // One payload reused across reads, as a feature does: after a failed read it must not
  // keep the address of the blob that read freed.
  uint32_t blob_id = 0;
  MivoProbePayload p{4, 0, &blob_id, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blob);
    blob_id = c.blob;
    EXPECT_EQ(Get(kProbeGetHistogramData, &p), c.ret);
    EXPECT_EQ(simdrm::LiveObjects(), c.live);
    if (c.ret != 0) {
      EXPECT_EQ(p.out, nullptr);
      EXPECT_EQ(p.out_size, 0u);
      continue;
    }
    EXPECT_EQ(p.out_size, 1032u);
    if (c.blob == 7) {
      EXPECT_EQ(memcmp(p.out, histogram.data(), 1032), 0);
    } else {
      EXPECT_EQ(static_cast<const uint8_t*>(p.out)[1031], 1);
    }
  }
  uint32_t id = 7;
  p = MivoProbePayload{4, 0, &id, nullptr};
  const uint32_t level = MivoLog::common_debug_level.exchange(kMivoLogVerbose);
  LogCapture log;
  ASSERT_EQ(Get(kProbeGetHistogramData, &p), 0);
  MivoLog::common_debug_level = level;
  EXPECT_TRUE(log.Contains("GetHistogram, display 0"));
  // A blob that is not there is an error line of the probe's log, never a line on the
  // standard output of the host the library lives in.
  id = 42;
  log.Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Get(kProbeGetHistogramData, &p), -EINVAL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  bool reported = false;
  for (const auto& line : log.Lines())
    reported |= line.prio == ANDROID_LOG_ERROR &&
                line.text.rfind("MivoDrmDriverProbeVDX::GetHistogramData():", 0) == 0 &&
                line.text.find("cannot find blob for blob id 42") != std::string::npos;
  EXPECT_TRUE(reported);
  MivoProbePayload wrong{8, 0, &id, nullptr};
  EXPECT_EQ(Get(kProbeGetHistogramData, &wrong), -EINVAL);
  probe_.reset();
  EXPECT_EQ(simdrm::LiveObjects(), 0u);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

}  // namespace

namespace {

// The walk helper the event polls share: an event must fit its header and the bytes read.
TEST(DrmEventWalkTest, LengthOfTheNextEvent) {
  struct Case {
    uint32_t length;
    size_t avail;
    long expected;
  } cases[] = {{44, 44, 44},     {44, 100, 44},     {8, 8, 8},       {7, 44, -EINVAL},
               {0, 44, -EINVAL}, {45, 44, -EINVAL}, {44, 7, -EINVAL}};
  for (const auto& c : cases) {
    uint8_t bytes[128] = {};
    uint32_t header[2] = {kDrmEventHistogram, c.length};
    memcpy(bytes, header, sizeof(header));
    EXPECT_EQ(MivoDrmEventLength(bytes, c.avail), c.expected) << c.length << " " << c.avail;
  }
  EXPECT_EQ(MivoDrmEventLength(nullptr, 64), -EINVAL);
}

}  // namespace
