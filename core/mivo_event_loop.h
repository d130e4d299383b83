#pragma once

// The one wait of every service thread: the server's loop and the Kiv, LTM and Ek
// event polls. It holds the descriptors a thread waits on, each under the caller's id
// with what it wants, and a wake descriptor of its own that any thread may ring.
//
// Signals: the wait lets none in. The thread that waits was started with every
// signal blocked (MivoStartThread) and keeps that mask; the loop never changes it, so
// a signal sent to the process while a thread waits stays pending for the host.
//
// A descriptor that hung up or failed with nothing left to read, or that is not open
// (POLLNVAL), is reported once, in the wait that found it, with `dropped` set; from
// then on it is left out of the wait until its id is given a descriptor again. The
// loop never closes a descriptor of a source: its owner does, once.
//
//   MivoEventLoop loop;
//   loop.Init();
//   loop.Add(kQueue, queue_fd, POLLIN);
//   int n = loop.Wait(-1);          // events()[0..n) in id order
//   ... another thread: loop.Stop();   // the wait returns -ESHUTDOWN

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mivo_unique_fd.h"

class MivoEventLoop {
 public:
  // Ids run from 0 to kMaxSources - 1; the wake descriptor takes one more entry.
  static constexpr int kMaxSources = 24;

  struct Event {
    int id;
    int fd;
    short revents;
    // The descriptor hung up, failed or is invalid: it is out of later waits.
    bool dropped;
    bool Readable() const { return (revents & (POLLIN | POLLPRI)) != 0; }
  };

  MivoEventLoop() = default;
  MivoEventLoop(const MivoEventLoop&) = delete;
  MivoEventLoop& operator=(const MivoEventLoop&) = delete;

  // Opens the wake descriptor. 0 or a negative errno.
  int Init();
  // Waits on fd for events under id, replacing what id had; 0, -EINVAL for a negative
  // descriptor or an id out of range.
  int Add(int id, int fd, short events);
  // id is no longer waited on; its descriptor is left to its owner.
  void Remove(int id);
  // Takes fd out of every source that waits on it.
  void Forget(int fd);
  // Leaves id out of the waits (false) or takes it back in, keeping its descriptor;
  // a dropped source stays out until it is added again.
  void Enable(int id, bool enabled);
  // What id wants from now on; 0 leaves it out of the waits without forgetting it.
  void SetEvents(int id, short events);
  int Fd(int id) const;

  // One wait: timeout_ms -1 waits for ever. The number of events (0 after a time-out
  // or a wake with no source ready), -ESHUTDOWN once Stop was called, or a negative
  // errno of a failed wait. A wait cut short by EINTR is waited again.
  int Wait(int timeout_ms);
  // A wait over ids 0 to count - 1 only (the leading slots of a feature poll).
  int WaitOnFirst(uint32_t count, int timeout_ms);
  const Event* events() const { return events_; }

  // Any thread: ends the wait in progress, or the next one, with 0 events.
  void Wake();
  // Any thread: this wait and every later one return -ESHUTDOWN.
  void Stop();
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  struct Source {
    int fd = -1;
    short events = 0;
    bool enabled = true;
    bool dropped = false;
  };

  static bool Ends(short revents);
  int Collect(const pollfd* fds, const int* ids, int count);
  void DrainWake();

  Source sources_[kMaxSources];
  Event events_[kMaxSources] = {};
  MivoUniqueFd wake_;
  std::atomic<bool> stopped_{false};
};
