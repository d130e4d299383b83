#pragma once

// A descriptor that is dead in a chosen way, for the tests of the event polls.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>

#include "log_capture.h"

// Puts at fd one end of a pipe whose other end is gone: the read end (end 0) only
// hangs up, the write end (1) only fails.
inline void ReplaceWithPipeEnd(int fd, int end) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(dup2(p[end], fd), fd);
  close(p[0]);
  close(p[1]);
}

// Closes the write end of the pipe whose read end is read_fd, as a stray close in the
// host would, but leaves the number taken (by /dev/null, read only: writes to it fail)
// so that nothing else opened later can get it. True once done.
inline bool CloseWriteEndOf(int read_fd) {
  struct stat ring {};
  if (fstat(read_fd, &ring) != 0) return false;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st {};
    if (fd == read_fd || fstat(fd, &st) != 0) continue;
    if (st.st_dev != ring.st_dev || st.st_ino != ring.st_ino) continue;
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) continue;
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return false;
    const bool done = dup2(null_fd, fd) == fd;
    close(null_fd);
    return done;
  }
  return false;
}

// A context's ring (ring[0] read end, ring[1] write end) that dies under the wait of an
// event poll: its write end closed, with or without a wake byte left in it, or its read
// end failing. runs_before_end waits still hand something over; line is logged once.
struct DeadRingCase {
  const char* name;
  void (*kill)(int ring[2]);
  int runs_before_end;
  const char* line;
};

inline const DeadRingCase kDeadRingCases[] = {
    {"WriteEndClosed", [](int ring[2]) { close(std::exchange(ring[1], -1)); }, 0,
     "Unhandled event events 10"},
    {"WriteEndClosedBehindAWake",
     [](int ring[2]) {
       ASSERT_EQ(write(ring[1], "x", 1), 1);
       close(std::exchange(ring[1], -1));
     },
     1, "Unhandled event events 10"},
    {"ReadEndFails", [](int ring[2]) { ReplaceWithPipeEnd(ring[0], 1); }, 0,
     "Unhandled event events 8"},
};

inline void PrintTo(const DeadRingCase& c, std::ostream* os) { *os << c.name; }

inline std::string DeadRingName(const ::testing::TestParamInfo<DeadRingCase>& param) {
  return param.param.name;
}

// Kills the ring under an initialised poll: the waits that still find a wake byte hand
// it over, the next one ends the thread, and the line is logged once.
template <typename Poll>
void ExpectTheRingsEnd(const DeadRingCase& c, int ring[2], Poll& poll, const LogCapture& log) {
  c.kill(ring);
  for (int i = 0; i < c.runs_before_end; ++i) EXPECT_EQ(poll.ProcessNextEvent(), 0);
  EXPECT_EQ(poll.ProcessNextEvent(), -ESHUTDOWN);
  EXPECT_EQ(log.Count(c.line), 1u);
  EXPECT_EQ(log.Count("no longer polled"), 0u);
}
