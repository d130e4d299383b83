#pragma once

// What the LTM client needs of the LTM event poll and of the LTM driver's histogram
// record: the poll's list-form switch, the per-level event lists the feature answers,
// and where the histogram block lies in a buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mivo_feature_decls.h"
#include "mivo_interface.h"

// The LTM event poll as its client drives it: besides the common event-poll slots,
// it switches the driver events to exactly the given list before each wait.
class MivoLtmEventIntf : public MivoEventInterface<MivoLtmEventRequest> {
 public:
  virtual int EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) = 0;
};

// Answer of kLtmEventType: the events to watch at event level auto, off and manual.
struct LtmEventsLevel {
  std::vector<MivoLtmEventRequest> auto_events;
  std::vector<MivoLtmEventRequest> off_events;
  std::vector<MivoLtmEventRequest> manual_events;
};

namespace LTMDRIVER {

// One filled histogram buffer, as the LTM driver describes it to the client.
struct LtmBufferInfo {
  uint64_t uva;
  uint32_t offset;
  uint32_t hist_flag;
  uint32_t width;
  uint32_t height;
  uint32_t phase_init_x;
  uint32_t phase_init_y;
  uint32_t phase_inc_x;
  uint32_t phase_inc_y;
  uint32_t roi_x;
  uint32_t roi_y;
  uint32_t roi_w;
  uint32_t roi_h;
  uint32_t checksum_enable;
  uint32_t checksum;
};
static_assert(sizeof(LtmBufferInfo) == 64, "LtmBufferInfo is sixteen words");

// Size of one histogram buffer as the display driver fills it.
constexpr size_t kLtmHistBufferBytes = 18111;

// Byte position of a histogram event's offset word in its buffer: the word counts
// 32-bit words. False when the block of `bytes` bytes at that position does not lie
// inside a buffer of `buffer_bytes`.
inline bool LtmHistBlockAt(uint32_t offset_word, size_t bytes, size_t buffer_bytes,
                           size_t* at) {
  const size_t start = static_cast<size_t>(offset_word) * sizeof(uint32_t);
  if (start > buffer_bytes || bytes > buffer_bytes - start) return false;
  *at = start;
  return true;
}

}  // namespace LTMDRIVER
