#pragma once

#include <mutex>
#include <string>
#include <vector>

// Captures every log line of the process while it lives.
class LogCapture {
 public:
  struct Line {
    int prio;
    std::string tag;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  // True when a captured line contains text.
  bool Contains(const std::string& text) const;
  size_t Count(const std::string& text) const;
  void Clear();

 private:
  static void Sink(int prio, const char* tag, const char* line, void* ctx);
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};
