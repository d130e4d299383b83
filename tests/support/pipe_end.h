#pragma once

// A descriptor that is dead in a chosen way, for the tests of the event polls.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Closes the write end of the pipe whose read end is read_fd, as a stray close in the
// host would, but leaves the number taken (by /dev/null, read only: writes to it fail)
// so that nothing else opened later can get it. True once done.
inline bool CloseWriteEndOf(int read_fd) {
  struct stat ring{};
  if (fstat(read_fd, &ring) != 0) return false;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st{};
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
