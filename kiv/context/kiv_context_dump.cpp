// Histogram and LUT dumps: information priority whatever the log level, without the
// class prefix, 16 values to a line.

#include <android/log.h>

#include <cstdio>

#include "kiv/context/kiv_context.h"

namespace {

// Must stay a power of two: i | (kGroup - 1) gives the last index of a line, for example 32 | 15 =
// 47.
constexpr uint32_t kGroup = 16;

// Appends within what is left of the line; a full line is cut, never overrun.
void Append(char* line, size_t size, size_t& used, const char* fmt, uint32_t value) {
  // One byte is kept for the terminator. With 4 bytes left, a 5-character value is cut to 3 and
  // used stops at size - 1, which this test catches on the next call.
  if (used + 1 >= size) return;
  int n = snprintf(line + used, size - used, fmt, value);
  if (n > 0)
    used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
}

}  // namespace

void KivContext::PrintHistogram() {
  if (hist_read_.histogram == nullptr) {
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "HIST ptr NULL");
    return;
  }
  // Summed in double, because many 32-bit counts could overflow a 32-bit total.
  double total = 0;
  for (uint32_t i = 0; i < hist_read_.bins; ++i) total += hist_read_.histogram[i];
  for (uint32_t i = 0; i < hist_read_.bins; i += kGroup) {
    size_t used = 0;
    dump_line_[0] = '\0';
    double group = 0;
    for (uint32_t j = i; j < i + kGroup && j < hist_read_.bins; ++j) {
      Append(dump_line_, sizeof(dump_line_), used, "%6u ", hist_read_.histogram[j]);
      group += hist_read_.histogram[j];
    }
    // A group of 250 out of 1000 gives 25.00; an empty histogram gives 0 instead of a division by
    // zero.
    const double share = total > 0 ? group * 100.0 / total : 0.0;
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "HIST: (%4u - %4u) (%3.2f%%) %s", i,
                        i | (kGroup - 1), share, dump_line_);
  }
}

void KivContext::PrintLut() {
  if (lut_data_.lut == nullptr) {
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "LUT ptr NULL");
    return;
  }
  // Grouped like the histogram; a last line with fewer values still names the full range of 16.
  for (uint32_t i = 0; i < lut_data_.length; i += kGroup) {
    size_t used = 0;
    dump_line_[0] = '\0';
    for (uint32_t j = i; j < i + kGroup && j < lut_data_.length; ++j)
      Append(dump_line_, sizeof(dump_line_), used, "%4u ", lut_data_.lut[j]);
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "LUT: (%4u - %4u) %s", i, i | (kGroup - 1),
                        dump_line_);
  }
}
