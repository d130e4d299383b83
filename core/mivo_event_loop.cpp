/*
 * Each wait rebuilds a poll list from a fixed table of sources, the wake eventfd first, and turns
 * what poll reports into a compact event array that a later wait overwrites. The table and the
 * array have no lock, so they belong to the waiting thread; other threads reach it through the
 * atomic stop flag and the eventfd. Init has to succeed first, since without the eventfd neither
 * Wake nor Stop can interrupt a poll in progress.
 */
#include "core/mivo_event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int MivoEventLoop::Init() {
  if (wake_.Valid()) return 0;
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -errno;
  wake_.Reset(fd);
  return 0;
}

int MivoEventLoop::Add(int id, int fd, short events) {
  if (id < 0 || id >= kMaxSources || fd < 0) return -EINVAL;
  // Replacing the whole entry also clears a dropped mark and turns the id back on after Enable or
  // WaitOnFirst left it out.
  sources_[id] = {fd, events, true, false};
  return 0;
}

void MivoEventLoop::Remove(int id) {
  if (id >= 0 && id < kMaxSources) sources_[id] = {};
}

void MivoEventLoop::Forget(int fd) {
  for (Source& source : sources_)
    if (source.fd == fd) source = {};
}

void MivoEventLoop::Enable(int id, bool enabled) {
  if (id >= 0 && id < kMaxSources) sources_[id].enabled = enabled;
}

void MivoEventLoop::SetEvents(int id, short events) {
  if (id >= 0 && id < kMaxSources) sources_[id].events = events;
}

int MivoEventLoop::Fd(int id) const { return id >= 0 && id < kMaxSources ? sources_[id].fd : -1; }

// Nothing to read and nothing more to come: the descriptor would wake every later
// wait at once.
bool MivoEventLoop::Ends(short revents) {
  if (revents & POLLNVAL) return true;
  // POLLIN | POLLHUP is not yet the end, so bytes sent before a hang-up can still be read; a later
  // wait that finds POLLHUP alone drops the source.
  return (revents & (POLLHUP | POLLERR)) != 0 && (revents & (POLLIN | POLLPRI)) == 0;
}

// Only the sources in use are polled: poll refuses more entries than the descriptor
// limit allows, however many of them are empty.
int MivoEventLoop::Wait(int timeout_ms) {
  pollfd fds[kMaxSources + 1];
  int ids[kMaxSources + 1];
  for (;;) {
    if (Stopped()) return -ESHUTDOWN;
    int count = 0;
    if (wake_.Valid()) {
      fds[count] = {wake_.Get(), POLLIN, 0};
      ids[count++] = -1;
    }
    for (int id = 0; id < kMaxSources; ++id) {
      const Source& source = sources_[id];
      if (source.fd < 0 || !source.enabled || source.dropped || source.events == 0) continue;
      fds[count] = {source.fd, source.events, 0};
      ids[count++] = id;
    }
    int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0) {
      int err = errno;
      if (err == EINTR) continue;
      return -err;
    }
    // Checked again because Stop may have ended this poll; it outranks sources that are ready.
    if (Stopped()) return -ESHUTDOWN;
    if (ready == 0) return 0;
    return Collect(fds, ids, count);
  }
}

int MivoEventLoop::WaitOnFirst(uint32_t count, int timeout_ms) {
  // The flags outlast this call: with count 2, ids 0 and 1 are on and the rest off for a later
  // Wait too, whatever Enable had set.
  for (int id = 0; id < kMaxSources; ++id) sources_[id].enabled = static_cast<uint32_t>(id) < count;
  return Wait(timeout_ms);
}

int MivoEventLoop::Collect(const pollfd* fds, const int* ids, int count) {
  int found = 0;
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (ids[i] < 0) {
      DrainWake();
      continue;
    }
    Source& source = sources_[ids[i]];
    const bool ends = Ends(fds[i].revents);
    if (ends) source.dropped = true;
    events_[found++] = {ids[i], fds[i].fd, fds[i].revents, ends};
  }
  return found;
}

void MivoEventLoop::DrainWake() {
  uint64_t count = 0;
  // The first read takes the whole counter, merging several wakes into one; the next fails on the
  // empty non-blocking eventfd and ends the loop.
  while (read(wake_.Get(), &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count))) {
  }
}

void MivoEventLoop::Wake() {
  if (!wake_.Valid()) return;
  const uint64_t one = 1;
  // A full counter already holds a wake.
  ssize_t unused = write(wake_.Get(), &one, sizeof(one));
  static_cast<void>(unused);
}

void MivoEventLoop::Stop() {
  // Set before the ring: in the other order the waiter could drain the wake, miss the flag and
  // sleep again.
  stopped_.store(true, std::memory_order_release);
  Wake();
}
