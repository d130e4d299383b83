/*
 * Formats Android log calls into a stack buffer as "P/tag: message" and hands the line to an
 * installed sink or, without one, to a file or stderr. The sink gets the message without prefix or
 * newline, while the descriptor gets the whole line. The chosen descriptor is also published in an
 * atomic, so that CurrentLogFd can read it without a lock or a first-use initialisation.
 */
#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_internal.h"
#include "mivo_platform/log_sink.h"
#include "mivo_thread_annotations.h"

namespace {

constexpr size_t kMaxLine = 1024;

std::atomic<int> g_log_fd{STDERR_FILENO};
MivoMutex g_sink_mutex;
MivoLogSink g_sink MIVO_GUARDED_BY(g_sink_mutex) = nullptr;
void* g_sink_ctx MIVO_GUARDED_BY(g_sink_mutex) = nullptr;

char PriorityLetter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE:
      return 'V';
    case ANDROID_LOG_DEBUG:
      return 'D';
    case ANDROID_LOG_INFO:
      return 'I';
    case ANDROID_LOG_WARN:
      return 'W';
    case ANDROID_LOG_ERROR:
      return 'E';
    case ANDROID_LOG_FATAL:
      return 'F';
    default:
      return 'I';
  }
}

// The log file is opened once per process; -1 means stderr. Opening happens at the
// first line, never inside a signal handler's path.
int LogDescriptor() {
  static int fd = [] {
    const char* path = getenv("MIVO_LOG_FILE");
    if (path == nullptr || *path == '\0') return -1;
    // O_APPEND puts each write at the end of the file even when other processes write to it. A
    // failed open gives -1 and so falls back to stderr.
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  int out = fd >= 0 ? fd : STDERR_FILENO;
  g_log_fd.store(out, std::memory_order_relaxed);
  return out;
}

void WriteAll(int fd, const char* buf, size_t len) {
  // One write per line keeps lines of concurrent threads whole.
  while (len > 0) {
    ssize_t n = write(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf += n;
    len -= static_cast<size_t>(n);
  }
}

// "P/tag: " prefix; returns its length.
size_t Prefix(char* buf, size_t size, int prio, const char* tag) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) buf[n++] = c;
  };
  put(PriorityLetter(prio));
  put('/');
  for (const char* t = tag ? tag : ""; *t; ++t) put(*t);
  put(':');
  put(' ');
  buf[n] = '\0';
  return n;
}

void Emit(int prio, const char* tag, char* line, size_t len, size_t prefix_len) {
  {
    // Held during the sink call, so MivoSetLogSink on another thread waits for it and the old ctx
    // is no longer in use once that returns.
    MivoLockGuard lock(g_sink_mutex);
    if (g_sink != nullptr) {
      g_sink(prio, tag ? tag : "", line + prefix_len, g_sink_ctx);
      return;
    }
  }
  line[len] = '\n';
  WriteAll(LogDescriptor(), line, len + 1);
}

}  // namespace

namespace mivo_platform_internal {
int CurrentLogFd() { return g_log_fd.load(std::memory_order_relaxed); }
}  // namespace mivo_platform_internal

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char line[kMaxLine + 2];
  size_t prefix_len = Prefix(line, kMaxLine, prio, tag);
  if (fmt == nullptr) fmt = "(null)";
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line + prefix_len, kMaxLine - prefix_len, fmt, ap);
  va_end(ap);
  if (n < 0) return -EINVAL;
  size_t len = prefix_len + static_cast<size_t>(n);
  // vsnprintf returns the untruncated length. With a prefix of 10 and a message of 2000, len is
  // 2010 and is cut to 1023, where the terminator already stands; Emit then puts the newline
  // there.
  if (len >= kMaxLine) len = kMaxLine - 1;
  line[len] = '\0';
  Emit(prio, tag, line, len, prefix_len);
  return static_cast<int>(len);
}

extern "C" void MivoSetLogSink(MivoLogSink sink, void* ctx) {
  MivoLockGuard lock(g_sink_mutex);
  g_sink = sink;
  g_sink_ctx = ctx;
}
