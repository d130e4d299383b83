// Frames allocate nothing: the generator works in the buffers its Init sized.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions, backed by malloc. GCC
// cannot tell that these pairs match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dre {
namespace {

uint8_t Textured(int t, int p) { return static_cast<uint8_t>((t * 7 + p % 97) % 256); }
uint8_t Other(int t, int p) { return static_cast<uint8_t>(255 - (t * 5 + p % 61) % 200); }

TEST(DreLutGenAlloc, FramesAllocateNothing) {
  DreLutGen gen;
  test::StartGenerator(gen);
  ASSERT_EQ(test::SetValue(gen, kLtmUserFrameRate, uint32_t{30}), 0);  // phase-split frames too
  test::Frame a(Textured, 300), b(Other, 200), roi(Textured, 300);
  roi.SetRoi(40, 20, 150, 80);
  LtmPayload in, out;
  LtmSwInput* input = nullptr;
  LtmOutput* output = nullptr;
  in.CreatePayload(input);
  out.CreatePayload(output);
  std::vector<uint8_t> vlut(4128);
  const test::Frame* frames[] = {&a, &a, &b, &b, &roi, &roi, &a, &a, &a, &a};
  const long before = g_allocations.load();
  for (const test::Frame* f : frames) {
    *input = f->input;
    *output = LtmOutput{};
    output->vlut = vlut.data();
    ASSERT_EQ(gen.ProcessOps(kLtmProcessHist, in, &out), 0);
  }
  EXPECT_EQ(g_allocations.load(), before);
  // The count does see a generator's own allocations.
  DreLutGen other;
  other.Init();
  EXPECT_GT(g_allocations.load(), before);
}

}  // namespace
}  // namespace dre
