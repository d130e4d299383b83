#pragma once

// A descriptor that is dead in a chosen way, for the tests of the event polls.

#include <gtest/gtest.h>
#include <unistd.h>

// Puts at fd one end of a pipe whose other end is gone: the read end (end 0) only
// hangs up, the write end (1) only fails.
inline void ReplaceWithPipeEnd(int fd, int end) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(dup2(p[end], fd), fd);
  close(p[0]);
  close(p[1]);
}
