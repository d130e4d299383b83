#pragma once

// SIGINT and SIGTERM held off a feature thread outside its wait: blocked from
// construction until destruction, and let in during the wait by passing previous()
// (the mask the thread had before) to ppoll. The previous mask is back on every
// return, whichever way the wait ends.

#include <pthread.h>
#include <signal.h>

class MivoWaitSignalMask {
 public:
  MivoWaitSignalMask() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  ~MivoWaitSignalMask() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  MivoWaitSignalMask(const MivoWaitSignalMask&) = delete;
  MivoWaitSignalMask& operator=(const MivoWaitSignalMask&) = delete;

  const sigset_t* previous() const { return &previous_; }

 private:
  sigset_t previous_;
};
