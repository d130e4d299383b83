// The memory footprint of one LTM generator frame: run under valgrind's lackey
// (ltm_lutgen_footprint.sh), it brackets one frame with stores to two markers and
// names the address ranges of the data it knows, so that the trace between the
// markers gives the distinct 64-byte lines the frame touches and where they lie.
// On a cold cache each such line is a trip to memory.
//
//   ltm_lutgen_footprint static    a static frame after convergence
//   ltm_lutgen_footprint rebuild   a different scene (no region, adaptive bins)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ltm_lutgen/ltm_bench_scene.h"

namespace {

volatile uint64_t g_frame_begin = 0;
volatile uint64_t g_frame_end = 0;

void Range(const char* name, uintptr_t begin, uintptr_t end) {
  std::printf("range %s %lx %lx\n", name, static_cast<unsigned long>(begin),
              static_cast<unsigned long>(end));
}

void Range(const char* name, const void* begin, size_t bytes) {
  const auto b = reinterpret_cast<uintptr_t>(begin);
  Range(name, b, b + bytes);
}

template <typename T>
void VectorRange(const char* name, const std::vector<T>& v) {
  Range(name, v.data(), v.size() * sizeof(T));
}

}  // namespace

int main(int argc, char** argv) {
  const bool rebuild = argc > 1 && std::strcmp(argv[1], "rebuild") == 0;
  auto gen = ltm_bench::Generator(rebuild, 60);
  auto dark = ltm_bench::Scene(false, false), bright = ltm_bench::Scene(true, false);
  ltm::test::Output out;
  // Static: the same frame until the curves have converged. Rebuild: the scenes
  // alternate, so that the measured frame is a different scene again.
  const int warm_up = rebuild ? 9 : 8;
  for (int i = 0; i < warm_up; ++i) {
    const auto& frame = rebuild && i % 2 == 1 ? *bright : *dark;
    ltm::test::RunFrame(*gen, frame, &out);
  }
  const auto& frame = rebuild ? *bright : *dark;
  ltm::LtmLutGenTestPeer peer(*gen);

  int stack_mark = 0;
  const auto stack = reinterpret_cast<uintptr_t>(&stack_mark);
  Range("stack", stack - (uintptr_t{1} << 20), stack + 4096);
  Range("input global histogram", frame.glb.data(), frame.glb.size() * sizeof(uint32_t));
  VectorRange("input tile histograms", frame.loc);
  VectorRange("input tile sums", frame.sum);
  VectorRange("input tile counts", frame.cnt);
  VectorRange("input tile differences", frame.diff);
  Range("input record", frame.in, sizeof(*frame.in));
  VectorRange("output curves (caller's)", out.vlut);
  Range("output record", out.out, sizeof(*out.out));
  Range("target_lut_", peer.target_lut().data(), sizeof(peer.target_lut()));
  Range("output_lut_", peer.output_lut().data(), sizeof(peer.output_lut()));
  VectorRange("glb_hist_buf_ (current half)", peer.glb_hist());
  for (int t = 0; t < 32; ++t) VectorRange("blended_tile_hist_", peer.blended(t));
  Range("other members of the generator", gen.get(), sizeof(*gen));
  std::printf("marker begin %lx\nmarker end %lx\n",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&g_frame_begin)),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&g_frame_end)));
  std::fflush(stdout);

  g_frame_begin = 1;
  const int ret = ltm::test::RunFrame(*gen, frame, &out);
  g_frame_end = 1;
  std::printf("frame %d converged %d\n", ret, peer.converged() ? 1 : 0);
  return ret == 0 ? 0 : 1;
}
