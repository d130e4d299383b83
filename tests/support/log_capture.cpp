/*
 * Gathers log lines through the platform's log sink: the constructor installs a static callback
 * with this object as context, and callback and readers share one mutex, so lines may arrive from
 * other threads.
 */
#include "log_capture.h"

#include "mivo_platform/log_sink.h"

LogCapture::LogCapture() { MivoSetLogSink(&LogCapture::Sink, this); }

// Leaves no sink rather than an earlier capture's, so captures must not overlap.
LogCapture::~LogCapture() { MivoSetLogSink(nullptr, nullptr); }

void LogCapture::Sink(int prio, const char* tag, const char* line, void* ctx) {
  auto* self = static_cast<LogCapture*>(ctx);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back({prio, tag, line});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

size_t LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& l : lines_)
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}
