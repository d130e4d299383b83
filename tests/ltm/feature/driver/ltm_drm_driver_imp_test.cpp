// The LTM driver over a recording probe: what reaches the probe for each parameter,
// the tone-curve layout and the rotation of its four records, the histogram buffers
// from registration to the per-frame record and back.

#include "ltm/feature/driver/ltm_drm_driver_imp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "log_capture.h"
#include "ltm/feature/recording_probe.h"

using namespace LTMDRIVER;

namespace {

// Five pages of 4096 bytes; four would give 16384, too few for 18111.
constexpr uint32_t kBufferBytes = 20480;  // 18111 rounded up to pages

// Three mapped buffers as the host registers them.
struct PlantedBuffers {
  explicit PlantedBuffers(uint32_t count = 3)
      : memory(count, std::vector<uint32_t>(kBufferBytes / 4)) {
    set = MivoEmptyLtmBufferSet();
    set.count = count;
    set.size = kBufferBytes;
    set.status = 0;
    // The set has five slots, so a larger count is stored as given but fills no more than five.
    for (uint32_t i = 0; i < count && i < 5; i++) {
      // Framebuffer ids start at 100, which keeps them distinct from buffer indices: buffer 1 is
      // id 101.
      set.drm_fb_id[i] = 100 + i;
      set.uva[i] = reinterpret_cast<uintptr_t>(memory[i].data());
    }
  }
  // Frame word j of buffer i at offset (in words) reads 1000 i + 10 j + 1.
  void Plant(uint32_t i, uint32_t offset) {
    // Every planted word names its origin: frame word 2 of buffer 1 reads 1021, so a value taken
    // from the wrong buffer or place is noticed.
    for (uint32_t j = 0; j < kFrameWordCount; j++)
      memory[i][offset + kLtmFrameWordIndex[j]] = 1000 * i + 10 * j + 1;
  }
  std::vector<std::vector<uint32_t>> memory;
  LtmBufferSet set;
};

// Puts a driver on top of a recording probe and wraps the payload handling. The probe is shared
// with the driver so tests can inspect its calls, and it is declared first because the driver's
// initializer needs it.
class LtmDrmDriverTest : public ::testing::Test {
 protected:
  int Set(LtmDriverParamType id, uint32_t size, void* in) {
    MivoProbePayload p{size, 0, in, nullptr};
    return driver_->SetParams(id, &p);
  }
  int Get(LtmDriverParamType id, uint32_t size, void* in) {
    MivoProbePayload p{size, 0, in, nullptr};
    return driver_->GetParams(id, &p);
  }
  // A histogram event's three words; the record on success.
  const LtmBufferInfo* Event(uint32_t fb, uint32_t offset, uint32_t flag, int* ret) {
    uint32_t words[3] = {fb, offset, flag};
    MivoProbePayload p{sizeof(words), 0, words, nullptr};
    *ret = driver_->GetParams(kLtmDrvBufferUva, &p);
    // An equality of two conditions: the output size must be that of the record on success and
    // must not be on failure.
    EXPECT_EQ(*ret == 0, p.out_size == sizeof(LtmBufferInfo));
    // The record belongs to the driver, not to the local payload, so the pointer can still be read
    // after this returns and compared between events.
    return static_cast<const LtmBufferInfo*>(p.out);
  }
  // The probe receives a copy of the set, but its addresses still refer to the caller's memory.
  void UseBuffers(const PlantedBuffers& planted) { probe_->buffers = planted.set; }

  LogCapture log_;
  std::shared_ptr<RecordingProbe> probe_ = std::make_shared<RecordingProbe>();
  std::unique_ptr<LtmDrmDriverImp> driver_ = std::make_unique<LtmDrmDriverImp>(probe_);
};

// Fills all curves with a byte pattern that wraps at 256: with seed 3, entry 36 is 255 and entry
// 37 is 6. Neighbouring entries differ by 7 modulo 256, so a shifted or swapped entry does not
// match.
std::vector<uint8_t> Curves(uint8_t seed) {
  std::vector<uint8_t> curves(kLtmVlutCurves * kLtmVlutEntries);
  for (size_t i = 0; i < curves.size(); i++) curves[i] = static_cast<uint8_t>(i * 7 + seed);
  return curves;
}

TEST_F(LtmDrmDriverTest, VlutRowsPackFourEntriesPerWordAndTheLastAlone) {
  std::vector<uint8_t> curves = Curves(3);
  ASSERT_EQ(Set(kLtmDrvVlut, 1, curves.data()), 0);
  auto calls = probe_->CallsOf(kProbeSetLtmVlut);
  ASSERT_EQ(calls.size(), 1u);
  // 32 rows of 33 words, 4 bytes each.
  ASSERT_EQ(calls[0].size, 4224u);
  std::vector<uint32_t> words(4224 / 4);
  memcpy(words.data(), calls[0].bytes.data(), 4224);
  for (uint32_t r = 0; r < 32; r++) {
    const uint8_t* src = curves.data() + 129 * r;
    for (uint32_t k = 0; k < 32; k++) {
      // The lowest entry goes into the lowest byte. Row 0 with seed 3 starts 3, 10, 17, 24 and
      // gives 0x18110A03. The last byte is widened to unsigned before the shift, as a value of 128
      // or more would otherwise reach the sign bit of an int.
      uint32_t expect = src[4 * k] | src[4 * k + 1] << 8 | src[4 * k + 2] << 16 |
                        static_cast<uint32_t>(src[4 * k + 3]) << 24;
      ASSERT_EQ(words[33 * r + k], expect) << "row " << r << " word " << k;
    }
    // Entry 128 has the 33rd word to itself; equality with the bare byte also requires the upper
    // three bytes to be zero.
    ASSERT_EQ(words[33 * r + 32], src[128]) << "row " << r;
  }
}

TEST_F(LtmDrmDriverTest, VlutRecordsRotateOverFourAndOffOrBadSizeKeepsTheTurn) {
  std::vector<uint8_t> curves = Curves(0);
  std::vector<void*> records;
  // Three curves, one switch-off, one refused size and two more curves: the probe sees six calls,
  // of which number 3, counted from 0, is the switch-off.
  for (int i = 0; i < 3; i++) ASSERT_EQ(Set(kLtmDrvVlut, 1, curves.data()), 0);
  // VLUT off: a null payload to the probe, no record taken.
  ASSERT_EQ(Set(kLtmDrvVlut, 0, nullptr), 0);
  EXPECT_EQ(Set(kLtmDrvVlut, 2, curves.data()), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid params sz 2 exp sz 1 param"));
  for (int i = 0; i < 2; i++) ASSERT_EQ(Set(kLtmDrvVlut, 1, curves.data()), 0);
  auto calls = probe_->CallsOf(kProbeSetLtmVlut);
  ASSERT_EQ(calls.size(), 6u);  // the bad size sent nothing
  EXPECT_EQ(calls[3].payload, nullptr);
  // Call 3 is left out because it carried no record. The other four must have four different
  // addresses; had the switch-off or the bad size taken a turn, call 4 would already be back at
  // the first record.
  std::vector<void*> used = {calls[0].data, calls[1].data, calls[2].data, calls[4].data};
  for (size_t i = 0; i < used.size(); i++)
    for (size_t j = i + 1; j < used.size(); j++) EXPECT_NE(used[i], used[j]);
  EXPECT_EQ(calls[5].data, calls[0].data);  // the fifth LUT reuses the first record
}

TEST_F(LtmDrmDriverTest, FirstEventRegistersThreeBuffersAndFillsTheRecord) {
  PlantedBuffers planted;
  planted.Plant(1, 0);
  UseBuffers(planted);
  int ret = 0;
  // Id 101 is the buffer at index 1, the one that was planted. No registration call precedes this,
  // so the event itself has to trigger the query.
  const LtmBufferInfo* record = Event(101, 0, 7, &ret);
  ASSERT_EQ(ret, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->uva, planted.set.uva[1]);
  EXPECT_EQ(record->offset, 0u);
  EXPECT_EQ(record->hist_flag, 7u);
  for (uint32_t j = 0; j < kFrameWordCount; j++)
    EXPECT_EQ(record->frame_words[j], 1000 + 10 * j + 1);
  EXPECT_EQ(record->checksum_enable, 0u);
  EXPECT_EQ(record->checksum, 0u);

  // A second event for the buffer: the same record with the new words, no new query.
  planted.memory[1][kLtmFrameWordIndex[kFrameWidth]] = 1080;
  // Comparing pointers shows that the record is reused, while the two checks below show that its
  // content is read afresh from the buffer.
  EXPECT_EQ(Event(101, 0, 0, &ret), record);
  EXPECT_EQ(record->frame_words[kFrameWidth], 1080u);
  EXPECT_EQ(record->hist_flag, 0u);
  EXPECT_EQ(probe_->CallsOf(kProbeGetLtmBufferInfo).size(), 1u);

  // Each buffer goes back with its framebuffer id and its own buffer property.
  for (uint32_t i = 0; i < 3; i++) {
    // The host returns a buffer by address alone; the driver has to find the matching framebuffer
    // id.
    uint64_t uva = planted.set.uva[i];
    ASSERT_EQ(Set(kLtmDrvQueueBuffer, sizeof(uva), &uva), 0);
  }
  auto queued = probe_->CallsOf(kProbeLtmQueueBuffer);
  ASSERT_EQ(queued.size(), 3u);
  for (uint32_t i = 0; i < 3; i++) {
    uint32_t words[2];
    ASSERT_EQ(queued[i].size, 8u);
    memcpy(words, queued[i].bytes.data(), sizeof(words));
    EXPECT_EQ(words[0], 100 + i);
    // The property follows the buffer's index: id 100 pairs with 25, 101 with 26 and 102 with 27.
    EXPECT_EQ(words[1], 25 + i);
  }
}

// The offset counts 32-bit words, as the LTM client reads it.
TEST_F(LtmDrmDriverTest, TheEventOffsetCountsWords) {
  PlantedBuffers planted;
  // 16 words are 64 bytes. Planting at this place only means that an offset taken as bytes would
  // read zeros from the untouched memory.
  planted.Plant(0, 16);
  UseBuffers(planted);
  int ret = 0;
  const LtmBufferInfo* record = Event(100, 16, 0, &ret);
  ASSERT_EQ(ret, 0);
  EXPECT_EQ(record->offset, 16u);
  for (uint32_t j = 0; j < kFrameWordCount; j++) EXPECT_EQ(record->frame_words[j], 10 * j + 1);
  // The shared helper must arrive at the same address as the driver's reading, that is 16 elements
  // into the uint32_t array.
  EXPECT_EQ(MivoLtmHistogramBase(record->uva, record->offset), planted.memory[0].data() + 16);
}

TEST_F(LtmDrmDriverTest, AnOffsetPastTheBufferIsRefusedAndTheBufferGoesBack) {
  PlantedBuffers planted;
  UseBuffers(planted);
  // The highest word offset at which a whole histogram still fits. The division rounds down, so
  // one more word is certain to run past the end.
  const uint32_t last_fit = (kBufferBytes - kLtmHistDataBytes) / 4;
  int ret = 0;
  EXPECT_NE(Event(102, last_fit, 0, &ret), nullptr);
  // The large offsets probe for overflow: 0x40000000 words are 2^32 bytes, which in 32-bit
  // arithmetic would become 0 and look like a valid offset.
  for (uint32_t offset : {last_fit + 1, 0x40000000u, 0xFFFFFFFFu}) {
    // Clears the calls of the earlier rounds, so that exactly one queue call is counted for each
    // refused offset.
    probe_->calls.clear();
    EXPECT_EQ(Event(102, offset, 0, &ret), nullptr);
    EXPECT_EQ(ret, -EINVAL);
    auto queued = probe_->CallsOf(kProbeLtmQueueBuffer);
    ASSERT_EQ(queued.size(), 1u) << offset;
    uint32_t words[2];
    memcpy(words, queued[0].bytes.data(), sizeof(words));
    // The refused event still gives its buffer back, under the id and property it was registered
    // with; otherwise the buffer would be missing from the cycle.
    EXPECT_EQ(words[0], 102u);
    EXPECT_EQ(words[1], 27u);
  }
  EXPECT_TRUE(log_.Contains("runs past the 20480-byte buffer"));
}

TEST_F(LtmDrmDriverTest, UnknownBuffersAreRefusedWithNothingSent) {
  PlantedBuffers planted;
  UseBuffers(planted);
  int ret = 0;
  // Registration succeeds here, but its ids are 100 to 102, so 99 has no match.
  EXPECT_EQ(Event(99, 0, 0, &ret), nullptr);
  EXPECT_EQ(ret, -EINVAL);
  EXPECT_TRUE(log_.Contains("LtmDrmDriver::GetBufferUva():"));
  EXPECT_TRUE(log_.Contains("cannot find uva for drm_fd 99"));
  // This address lies inside buffer 0 but is not its start: the lookup needs an exact match, not a
  // range.
  uint64_t stranger = planted.set.uva[0] + 4;
  EXPECT_EQ(Set(kLtmDrvQueueBuffer, sizeof(stranger), &stranger), -EINVAL);
  EXPECT_TRUE(log_.Contains("cannot find matching fd for uva"));
  // An address takes 8 bytes, so a size of 4 is refused before any lookup matters.
  EXPECT_EQ(Set(kLtmDrvQueueBuffer, 4, &stranger), -EINVAL);
  // Unlike an offset that is too large, an unknown buffer cannot be handed back, as there is no
  // registered id to send.
  EXPECT_TRUE(probe_->CallsOf(kProbeLtmQueueBuffer).empty());
  uint32_t words[3] = {100, 0, 0};
  // The id is a known one, but 8 bytes hold two of the event's three words.
  EXPECT_EQ(Get(kLtmDrvBufferUva, 8, words), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid inparams"));
}

TEST_F(LtmDrmDriverTest, BufferSetQueriesThatFailOrHoldTooFewOrTooMany) {
  int ret = 0;
  // A failed query registers nothing; the next event asks again.
  probe_->results[kProbeGetLtmBufferInfo] = -EIO;
  EXPECT_EQ(Event(100, 0, 0, &ret), nullptr);
  EXPECT_EQ(ret, -EINVAL);
  EXPECT_TRUE(log_.Contains("failed to get LTM buffer UVAs, ret -5"));
  probe_->results.clear();

  // An empty set is said once and not asked for again.
  PlantedBuffers none(0);
  UseBuffers(none);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Event(100, 0, 0, &ret), nullptr);
  EXPECT_EQ(log_.Count("LTM buffer set holds no buffer"), 1u);
  // One query for the failed attempt and one for the empty set. The three events after it add just
  // one, so an empty answer counts as an answer and a failure does not.
  EXPECT_EQ(probe_->CallsOf(kProbeGetLtmBufferInfo).size(), 2u);
}

TEST_F(LtmDrmDriverTest, ABufferWithoutAnAddressEndsTheRegistration) {
  PlantedBuffers planted;
  // Index 1 lies between two good buffers, so the test can tell stopping at the gap from skipping
  // over it.
  planted.set.uva[1] = 0;
  UseBuffers(planted);
  int ret = 0;
  // This event fails although its own buffer was registered, because the registration it triggered
  // ended in an error. The same event succeeds below.
  EXPECT_EQ(Event(100, 0, 0, &ret), nullptr);
  EXPECT_EQ(ret, -EINVAL);
  EXPECT_TRUE(log_.Contains("LTM buffer 1, drm_fb_id 101, is not mapped"));
  EXPECT_NE(Event(100, 0, 0, &ret), nullptr);  // the buffer before it is registered
  EXPECT_EQ(Event(101, 0, 0, &ret), nullptr);
  // Buffer 2 has a valid address, yet it comes after the gap and was not reached.
  EXPECT_EQ(Event(102, 0, 0, &ret), nullptr);
}

TEST_F(LtmDrmDriverTest, ACountAboveThePropertiesRegistersTheFirstThree) {
  // Two limits apply in turn: the count of 9 is cut to the 5 slots, then registration stops at
  // index 3 because there are three buffer properties. Ids 100 to 102 remain usable and 103 is not
  // known.
  PlantedBuffers planted(5);
  planted.set.count = 9;  // clamped to the five slots of the record
  UseBuffers(planted);
  int ret = 0;
  EXPECT_EQ(Event(100, 0, 0, &ret), nullptr);
  EXPECT_EQ(ret, -EINVAL);
  EXPECT_TRUE(log_.Contains("LTM buffer count 9 clamped to 5"));
  EXPECT_TRUE(log_.Contains("number of LTM buffer exceeds the available property num, i = 3"));
  EXPECT_NE(Event(102, 0, 0, &ret), nullptr);
  EXPECT_EQ(Event(103, 0, 0, &ret), nullptr);
  EXPECT_EQ(probe_->CallsOf(kProbeGetLtmBufferInfo).size(), 1u);
}

TEST_F(LtmDrmDriverTest, PccGoesOutWholeWithItsEnable) {
  MivoPccCoeff coeff{};
  // 0.5 and -2.0 have exact binary forms, so the equality checks below need no tolerance.
  coeff.g.r = 0.5;
  coeff.b.rgb = -2.0;
  ASSERT_EQ(Set(kLtmDrePcc, sizeof(coeff), &coeff), 0);
  // A null pointer with the right size means switch off. The size is still checked, as the refused
  // call with 0 shows.
  ASSERT_EQ(Set(kLtmDrePcc, sizeof(coeff), nullptr), 0);
  EXPECT_EQ(Set(kLtmDrePcc, 0, nullptr), -EINVAL);
  auto calls = probe_->CallsOf(kProbeSetLtmPcc);
  ASSERT_EQ(calls.size(), 2u);
  LtmPccRecord on, off;
  ASSERT_EQ(calls[0].size, 280u);
  memcpy(&on, calls[0].bytes.data(), sizeof(on));
  memcpy(&off, calls[1].bytes.data(), sizeof(off));
  EXPECT_EQ(on.size, 280u);
  EXPECT_EQ(on.enable, 1);
  EXPECT_EQ(on.coeff.g.r, 0.5);
  EXPECT_EQ(on.coeff.b.rgb, -2.0);
  EXPECT_EQ(off.enable, 0);
  EXPECT_EQ(off.coeff.g.r, 0.5);  // the coefficients stay as last sent
}

TEST_F(LtmDrmDriverTest, InitAndCfgKeepTheirLastRecord) {
  // Filled with ones beforehand, so the zeros found below must have been written by the driver.
  LtmCfgRecord got{1, 1, 1, 1, 1, 1};
  ASSERT_EQ(Get(kCfg, sizeof(got), &got), 0);
  const LtmCfgRecord zero{};
  EXPECT_EQ(memcmp(&got, &zero, sizeof(got)), 0);
  LtmCfgRecord cfg{0, 0, 65535, 65535, 256, 256};
  ASSERT_EQ(Set(kCfg, sizeof(cfg), &cfg), 0);
  // Clearing accepts a size of 0 here, while the PCC parameter insists on its full size.
  ASSERT_EQ(Set(kCfg, 0, nullptr), 0);  // cleared at the engine, kept here
  ASSERT_EQ(Get(kCfg, sizeof(got), &got), 0);
  EXPECT_EQ(memcmp(&got, &cfg, sizeof(got)), 0);
  EXPECT_EQ(Set(kCfg, 16, &cfg), -EINVAL);

  LtmInitRecord init{{1, 2, 1, 3}};
  ASSERT_EQ(Set(kInit, sizeof(init), &init), 0);
  ASSERT_EQ(Set(kInit, 16, nullptr), 0);
  EXPECT_EQ(Set(kInit, 24, &init), -EINVAL);
  auto cfgs = probe_->CallsOf(kProbeSetLtmCfg);
  // The refused 16-byte record was not sent, which leaves the set and the clear.
  ASSERT_EQ(cfgs.size(), 2u);
  EXPECT_EQ(cfgs[0].bytes, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&cfg),
                                                reinterpret_cast<uint8_t*>(&cfg) + 24));
  EXPECT_EQ(cfgs[1].payload, nullptr);
  auto inits = probe_->CallsOf(kProbeSetLtmInit);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].size, 16u);
  EXPECT_NE(inits[0].data, &init);  // the driver's own copy goes out
  EXPECT_EQ(inits[1].payload, nullptr);
}

// Pass-on parameters hand the caller's own payload to the probe, after their size test.
TEST_F(LtmDrmDriverTest, PassOnParametersCheckTheSizeAndHandThePayloadOn) {
  struct Case {
    LtmDriverParamType id;
    bool set;
    MivoDriverProbeParamsType probe;
    uint32_t size;  // 0: any size passes
  };
  const Case cases[] = {
      {kNoiseThresh, true, kProbeSetLtmNoiseThresh, 4},
      {kLtmDrvHistCtrl, true, kProbeSetLtmHistCtrl, 4},
      {kLtmDrvHistEvent, true, kProbeSetLtmHistEvent, 1},
      {kLtmDrvWbPbEvent, true, kProbeSetLtmWbPbEvent, 1},
      {kBacklightScale, true, kProbeSetSvBlScale, 8},
      {kLtmDrvBackLightEvent, true, kProbeSetDisplayBackLightEvent, 1},
      {kLtmDrvPowerEvent, true, kProbeSetDisplayPowerEvents, 1},
      {kLtmDrvHistOffEvent, true, kProbeSetLtmHistOffEvent, 1},
      {kLtmDrvEventType, false, kProbeGetDisplayEventType, sizeof(MivoDriverEventInfo)},
      {kLtmDrvBackLight, false, kProbeGetBackLight, 4},
      {kLtmDrvMaxBackLight, false, kProbeGetMaxBrightness, 4},
      {kLtmDrvDrmEventInfo, false, kProbeGetDisplayDrmEventInfo, 0},
      {kLtmDrvDisplayInfo, false, kProbeGetDisplayInfo, 0},
  };
  // All zero, which is also a mode the histogram control accepts; mode 2 is tried separately
  // below. The alignment suits parameters that are read as 8-byte values.
  alignas(8) uint8_t in[sizeof(MivoDriverEventInfo)] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    probe_->calls.clear();
    // Rows without a size test get an arbitrary 48 bytes.
    const uint32_t size = c.size != 0 ? c.size : 48;
    MivoDriverEventInfo info;
    void* data = c.id == kLtmDrvEventType ? static_cast<void*>(&info) : in;
    MivoProbePayload good{size, 0, data, nullptr};
    MivoProbePayload bad{size + 1, 0, data, nullptr};
    MivoProbePayload null_in{size, 0, nullptr, nullptr};
    auto call = [&](MivoProbePayload* p) {
      return c.set ? driver_->SetParams(c.id, p) : driver_->GetParams(c.id, p);
    };
    ASSERT_EQ(call(&good), 0);
    ASSERT_EQ(probe_->calls.size(), 1u);
    EXPECT_EQ(probe_->calls[0].param, c.probe);
    // Same address, not just same content: the probe must be able to write its answer into the
    // caller's payload.
    EXPECT_EQ(probe_->calls[0].payload, &good);
    // The wrong-size and null checks do not apply to parameters that take any size.
    if (c.size == 0) continue;
    EXPECT_EQ(call(&bad), -EINVAL);
    EXPECT_EQ(call(&null_in), -EINVAL);
    // Still the one call from the good payload, so both refusals happened before the probe was
    // reached.
    EXPECT_EQ(probe_->calls.size(), 1u);
  }
  // The size line: unsigned for most, signed for the two backlight readings.
  uint32_t word = 0;
  log_.Clear();
  // With all bits set, the size shows how it is printed: 4294967295 when treated as unsigned, -1
  // for the two readings in the loop below.
  EXPECT_EQ(Set(kNoiseThresh, 0xFFFFFFFFu, &word), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid params sz 4294967295 exp sz 4 param"));
  for (LtmDriverParamType id : {kLtmDrvBackLight, kLtmDrvMaxBackLight}) {
    log_.Clear();
    EXPECT_EQ(Get(id, 0xFFFFFFFFu, &word), -EINVAL);
    EXPECT_TRUE(log_.Contains("invalid params sz -1 exp sz 4 param")) << id;
  }
  probe_->calls.clear();
  uint32_t mode = 2;
  // The size is right, so it is the value 2 that is refused, and nothing is sent.
  EXPECT_EQ(Set(kLtmDrvHistCtrl, 4, &mode), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid mode for LTM hist ctrl 2"));
  EXPECT_TRUE(probe_->calls.empty());

  MivoLtmVersion version = 0;
  // The version is written straight through the pointer, with no payload structure around it, and
  // without asking the probe.
  ASSERT_EQ(driver_->GetParams(kLtmDrvVersion, &version), 0);
  EXPECT_EQ(version, 1u);
}

TEST_F(LtmDrmDriverTest, SlotsOutsideTheTablesAreRefused) {
  uint32_t word = 0;
  MivoProbePayload p{4, 0, &word, nullptr};
  // This parameter can only be read, and kInit further down can only be set, so each has an empty
  // slot in one of the two tables.
  EXPECT_EQ(driver_->SetParams(kLtmDrvBufferUva, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("LtmDrmDriver::SetParams():"));
  EXPECT_TRUE(log_.Contains("set_params_func_ not implemented for 6"));
  EXPECT_EQ(driver_->GetParams(kInit, &p), -EINVAL);
  EXPECT_TRUE(log_.Contains("get_params_func_ not implemented for 0"));
  // The end marker is not a parameter; the index has to be refused before a table is read with it.
  EXPECT_EQ(driver_->SetParams(kLtmDrvParamMax, &p), -EINVAL);
  EXPECT_EQ(driver_->GetParams(kCfg, nullptr), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid payload or param type 1"));
  EXPECT_TRUE(probe_->calls.empty());
}

TEST_F(LtmDrmDriverTest, AfterCloseEveryCallFails) {
  EXPECT_EQ(driver_->Open(kMivoDisplayPrimary), 0);
  // The probe's error is passed on to the caller, yet the driver counts as closed afterwards, so a
  // failed close cannot be repeated.
  probe_->close_result = -EIO;
  EXPECT_EQ(driver_->Close(), -EIO);
  EXPECT_TRUE(log_.Contains("Driver close failed ret -5"));
  uint32_t word = 0;
  MivoProbePayload p{4, 0, &word, nullptr};
  EXPECT_EQ(driver_->SetParams(kNoiseThresh, &p), -EINVAL);
  EXPECT_EQ(driver_->GetParams(kLtmDrvBackLight, &p), -EINVAL);
  EXPECT_EQ(driver_->Open(kMivoDisplayPrimary), -EINVAL);
  EXPECT_EQ(driver_->Close(), -EINVAL);
  // One line for each of the four calls after the close: set, get, open and the second close.
  EXPECT_EQ(log_.Count("Invalid driver interface"), 4u);
  // The second close did not reach the probe, and neither did the second open.
  EXPECT_EQ(probe_->closes, 1);
  EXPECT_EQ(probe_->opens, 1);
  EXPECT_TRUE(probe_->calls.empty());
}

}  // namespace
