// One LTM histogram frame through the client's histogram handler (the input pointed
// into the mapped buffer, the feature with its real software controls and
// generators, the buffer handed back), beside the feature's ProcessHist alone on the
// same buffer. The paired benchmark alternates the two and reports their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "ltm/client/ltm_client_fakes.h"
#include "ltm/client/mivo_ltm_client_imp.h"
#include "ltm_buffer_info.h"
#include "mivo_log.h"
#include "service/mivo_factory.h"
#include "tests/ltm/feature/ltm_feature_test_rig.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_frame.h"

namespace {

using ltm_feature_test::FeatureRig;
using lutgen_test::Held;

// The client's feature is the real one; only its event poll is a stand-in, which
// the benchmark bypasses by calling the handler itself.
class BenchFactory : public MivoFactoryImp {
 public:
  std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> GetLtmEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType) override {
    return std::make_unique<FakeEventPoll>(poll, notify);
  }
  std::shared_ptr<PollScript> poll = std::make_shared<PollScript>();
};

// The driver's histogram buffer as the display driver fills it, with its record.
struct Buffer {
  explicit Buffer(uint32_t* words) {
    const LtmTestFrame frame;
    uint32_t* base = MivoLtmHistogramBase(reinterpret_cast<uintptr_t>(words), 0);
    auto put = [&](size_t at, const std::vector<uint32_t>& v) {
      std::memcpy(reinterpret_cast<uint8_t*>(base) + at, v.data(), v.size() * 4);
    };
    put(kLtmHistLocOffset, frame.loc);
    put(kLtmHistGlbOffset, frame.glb);
    put(kLtmTileSumOffset, frame.sum);
    put(kLtmTileCntOffset, frame.cnt);
    put(kLtmTileCntDiffOffset, frame.diff);
    info.uva = reinterpret_cast<uintptr_t>(words);
    info.hist_flag = 1;
    info.frame_words[LTMDRIVER::kFrameWidth] = LtmTestFrame::kWidth;
    info.frame_words[LTMDRIVER::kFrameHeight] = LtmTestFrame::kHeight;
    info.frame_words[LTMDRIVER::kPhaseIncX] = (1u << 24) / 240;
    info.frame_words[LTMDRIVER::kPhaseIncY] = (1u << 24) / 270;
    info.frame_words[LTMDRIVER::kRoiWidth] = 65535;
    info.frame_words[LTMDRIVER::kRoiHeight] = 65535;
  }
  // The same frame as the handler describes it to the feature.
  void Fill(LtmSwInput* in) const {
    const auto* base = reinterpret_cast<const uint8_t*>(MivoLtmHistogramBase(info.uva, 0));
    auto at = [&](size_t offset) { return reinterpret_cast<const uint32_t*>(base + offset); };
    *in = LtmSwInput{};
    in->width = LtmTestFrame::kWidth;
    in->height = LtmTestFrame::kHeight;
    in->enable = 1;
    in->w = in->width;
    in->h = in->height;
    in->phase_inc_x = info.frame_words[LTMDRIVER::kPhaseIncX];
    in->phase_inc_y = info.frame_words[LTMDRIVER::kPhaseIncY];
    in->hist_loc = at(kLtmHistLocOffset);
    in->hist_loc_len = kLtmHistLocLen;
    in->hist_glb = at(kLtmHistGlbOffset);
    in->hist_glb_len = kLtmHistGlbLen;
    in->tile_sum = at(kLtmTileSumOffset);
    in->tile_sum_len = kLtmTileLen;
    in->tile_cnt = at(kLtmTileCntOffset);
    in->tile_cnt_len = kLtmTileLen;
    in->tile_cnt_diff = at(kLtmTileCntDiffOffset);
    in->tile_cnt_diff_len = kLtmTileLen;
    in->vlut_len = 32 * 129;
    in->tile_stats_from_hist = 1;
  }
  LTMDRIVER::LtmBufferInfo info{};
};

// Both sides, running, over one recording driver that keeps no copies.
class Rigs {
 public:
  Rigs() {
    MivoLog::ltm_debug_level = kMivoLogError;
    MivoLog::common_debug_level = kMivoLogError;
    rig_.probe().recording = false;
    rig_.log().enabled = false;
    ok_ = rig_.Init() == 0 && rig_.Set<uint32_t>(kLtmOn, 1) == 0 && rig_.Lux(5000) == 0;
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    ok_ = ok_ && client_.Init(info, std::make_shared<BenchFactory>()) == 0;
    ok_ = ok_ && Ask(LTM::LtmCommandPayload<LTM::LtmCommand>{}) &&
          Ask(LTM::MakeLtmValueCommand(LTM::kLtmCmdAls, 5000));
  }

  int ThroughClient() { return client_.Notify({kEventRespHistogram, &buffer_.info}); }
  int Alone() {
    Held<LtmSwInput> in;
    buffer_.Fill(in.value);
    Held<LtmOutput> out;
    out.value->vlut = vlut_.data();
    return rig_.feature->ProcessOps(kLtmProcessHist, in.payload, &out.payload);
  }
  bool ok() const { return ok_; }

 private:
  // Runs a command on the client's thread and waits for its answer.
  bool Ask(LTM::LtmCommandPayload<LTM::LtmCommand> record) {
    record.resp_fd = reply_.Dup();
    if (client_.Post(record) != 0) return false;
    return reply_.Read() == "Success";
  }

  FeatureRig rig_;
  MivoLtmClientImp client_;
  // The one buffer the rig's driver knows, so that it can be handed back.
  Buffer buffer_{rig_.probe().histogram.data()};
  ReplyPipe reply_;
  std::array<uint8_t, 32 * 129> vlut_{};
  bool ok_ = false;
};

Rigs& TheRigs() {
  static Rigs rigs;
  return rigs;
}

void BM_FrameThroughClient(benchmark::State& state) {
  Rigs& rigs = TheRigs();
  if (!rigs.ok()) return state.SkipWithError("rigs did not start");
  for (auto _ : state) benchmark::DoNotOptimize(rigs.ThroughClient());
}
BENCHMARK(BM_FrameThroughClient);

void BM_ProcessHistAlone(benchmark::State& state) {
  Rigs& rigs = TheRigs();
  if (!rigs.ok()) return state.SkipWithError("rigs did not start");
  for (auto _ : state) benchmark::DoNotOptimize(rigs.Alone());
}
BENCHMARK(BM_ProcessHistAlone);

// Both in turn; "ratio" is the client's frame over the feature's alone.
void BM_ClientOverAloneRatio(benchmark::State& state) {
  Rigs& rigs = TheRigs();
  if (!rigs.ok()) return state.SkipWithError("rigs did not start");
  using Clock = std::chrono::steady_clock;
  Clock::duration client{}, alone{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(rigs.ThroughClient());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(rigs.Alone());
    auto t2 = Clock::now();
    client += t1 - t0;
    alone += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double client_us = std::chrono::duration<double, std::micro>(client).count() / n;
  const double alone_us = std::chrono::duration<double, std::micro>(alone).count() / n;
  state.counters["client_us"] = client_us;
  state.counters["alone_us"] = alone_us;
  state.counters["ratio"] = alone_us > 0 ? client_us / alone_us : 0;
}
BENCHMARK(BM_ClientOverAloneRatio);

}  // namespace

BENCHMARK_MAIN();
