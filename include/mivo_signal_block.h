#pragma once

// Signals belong to the host that loaded the library. While a MivoSignalBlock lives,
// every signal is held off the calling thread; a thread started meanwhile inherits
// that full mask and keeps it for its life, so the kernel never picks one of the
// service's threads for a signal sent to the process: the host's own sigwait (or its
// handler in its own threads) sees every one. Service threads are stopped through
// their wake descriptors, never through a signal.

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

class MivoSignalBlock {
 public:
  MivoSignalBlock() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~MivoSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  MivoSignalBlock(const MivoSignalBlock&) = delete;
  MivoSignalBlock& operator=(const MivoSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// std::thread's constructor, with the new thread starting with every signal blocked.
// Throws what std::thread throws.
template <typename... Args>
std::thread MivoStartThread(Args&&... args) {
  MivoSignalBlock block;
  return std::thread(std::forward<Args>(args)...);
}
