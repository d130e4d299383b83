#pragma once

// One filled LTM histogram buffer: the record the LTM driver fills at each histogram
// event and the LTM client reads, and the display driver's layout of the buffer it
// names. The LTM driver, the LTM client and the simulated display driver all place
// and find the data through the helpers below, so the event's offset word has one
// unit everywhere: 32-bit words from the start of the buffer (a word offset also keeps
// every u32 of the data aligned).

#include <cstddef>
#include <cstdint>

namespace LTMDRIVER {

// The ten frame words of a buffer, in record order.
enum LtmFrameWord : uint32_t {
  kFrameWidth = 0,
  kFrameHeight,
  kPhaseInitX,
  kPhaseInitY,
  kPhaseIncX,
  kPhaseIncY,
  kRoiX,
  kRoiY,
  kRoiWidth,
  kRoiHeight,
  kFrameWordCount,
};

struct LtmBufferInfo {
  uint64_t uva;                           // the mapped buffer; the key that hands it back
  uint32_t offset;                        // event data word 1, in 32-bit words
  uint32_t hist_flag;                     // event data word 2
  uint32_t frame_words[kFrameWordCount];  // by LtmFrameWord, read from the buffer
  uint32_t checksum_enable;               // always 0 from the driver
  uint32_t checksum;                      // always 0 from the driver
};
static_assert(sizeof(LtmBufferInfo) == 64, "LtmBufferInfo is sixteen u32 words");
static_assert(offsetof(LtmBufferInfo, frame_words) == 16, "frame words from word 4");

}  // namespace LTMDRIVER

// Word indexes of the frame words, counted from the histogram data's base.
constexpr uint32_t kLtmFrameWordIndex[LTMDRIVER::kFrameWordCount] = {4449, 4450, 4451, 4455, 4456,
                                                                     4457, 4460, 4461, 4462, 4463};

// Byte offsets of the histograms from the base, and their lengths in u32.
constexpr size_t kLtmHistLocOffset = 0;
constexpr uint32_t kLtmHistLocLen = 4096;
constexpr size_t kLtmHistGlbOffset = 16384;
constexpr uint32_t kLtmHistGlbLen = 256;
constexpr size_t kLtmTileSumOffset = 17408;
constexpr size_t kLtmTileCntOffset = 17536;
constexpr size_t kLtmTileCntDiffOffset = 17664;
constexpr uint32_t kLtmTileLen = 32;

// Bytes from the base that the service reads: histograms and frame words.
constexpr size_t kLtmHistDataBytes =
    (kLtmFrameWordIndex[LTMDRIVER::kFrameWordCount - 1] + 1) * sizeof(uint32_t);
static_assert(kLtmTileCntDiffOffset + kLtmTileLen * sizeof(uint32_t) <= kLtmHistDataBytes,
              "the frame words follow the histograms");

// Whether a buffer of buffer_size bytes holds the whole histogram data at this offset.
inline bool MivoLtmHistogramFits(uint32_t buffer_size, uint32_t offset_words) {
  const uint64_t start = static_cast<uint64_t>(offset_words) * sizeof(uint32_t);
  return start <= buffer_size && buffer_size - start >= kLtmHistDataBytes;
}

// The histogram data's base in a mapped buffer; check MivoLtmHistogramFits first.
inline uint32_t* MivoLtmHistogramBase(uint64_t uva, uint32_t offset_words) {
  return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(uva)) + offset_words;
}
