#pragma once

// The simulated driver's process-wide state, shared by its libdrm functions and its
// control API. Every member is used with mutex held.

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mivo_unique_fd.h"
#include "sim_drm.h"

namespace simdrm {

// A libdrm object handed out, kept under the address of its libdrm record.
struct Held {
  explicit Held(Call k) : kind(k) {}
  virtual ~Held() = default;
  Call kind;
};

// A descriptor handed out: our end of a socketpair, told apart from a later file
// that reuses its number by device and inode.
struct Node {
  int fd;
  // Shared so that an event can be sent outside the mutex: closed once the node is
  // dropped and no send holds it any longer.
  std::shared_ptr<MivoUniqueFd> peer;
  dev_t dev;
  ino_t ino;
  bool control;
  // A control node: the primary node opened last before it. A probe opens the two
  // together, so they serve the same display.
  int partner = -1;
};

enum class NodeKind { kAny, kPrimary, kControl };

// One registered LTM histogram buffer, mapped by the driver.
struct LtmBuffer {
  int owner;
  uint32_t index;  // in its set
  uint32_t fb_id;
  // Unmapped once the last holder lets go: a frame written outside the mutex keeps
  // its buffer mapped while the set is replaced.
  std::shared_ptr<uint8_t> map;
  uint32_t size;
  bool with_service;
  // The driver's own duplicate of the descriptor the host registered: the probe
  // closes its copy when it closes, the buffer stays the driver's until replaced.
  std::shared_ptr<MivoUniqueFd> fd;
};

struct Failure {
  int error = 0;
  int skip = 0;
  int times = 0;
  // Non-empty: only calls on these primary nodes or their control partners fail.
  std::vector<int> fds;
};

// One kind of record: the newest kRecordsKept entries and how many there were in all,
// so a long run keeps a flat memory and a test still sees what happened last.
template <typename T>
class Records {
 public:
  void Add(T record) {
    if (kept_.size() == kRecordsKept) kept_.pop_front();
    kept_.push_back(std::move(record));
    total_++;
  }
  // Counted, not kept: what a quiet driver does.
  void Count() { total_++; }
  void Clear() {
    kept_.clear();
    total_ = 0;
  }
  std::vector<T> Newest() const { return std::vector<T>(kept_.begin(), kept_.end()); }
  size_t size() const { return kept_.size(); }
  size_t total() const { return total_; }
  template <typename Pred>
  size_t CountIf(Pred pred) const {
    size_t n = 0;
    for (const T& r : kept_) n += pred(r) ? 1 : 0;
    return n;
  }

 private:
  std::deque<T> kept_;
  size_t total_ = 0;
};

class SimState {
 public:
  // Never destroyed: static destructors elsewhere may still call libdrm at exit.
  static SimState& Get();

  // Counts the call, checks its descriptor and takes an injected failure. False with
  // *error set when the call must fail.
  bool Enter(Call call, const char* name, int fd, NodeKind want, int* error);
  bool TakeFailure(Call call, int fd, int* error);
  void Misuse(const std::string& what);
  void ClearRecords();

  int OpenNode(bool control);  // descriptor or -errno
  // Null when unknown or closed meanwhile. verify false: by number alone, trusting the
  // identity checked when it was opened (no system call).
  Node* FindNode(int fd, bool verify = true);
  void DropNode(int fd);  // forgets it; closes our end
  void PruneClosed();

  Connector* FindConnector(uint32_t id);
  Encoder* FindEncoder(uint32_t id);
  Crtc* FindCrtc(uint32_t id);
  Property* FindProperty(uint32_t id);
  std::vector<PropValue>* PropsOf(uint32_t object_id, uint32_t object_type);
  const std::vector<uint8_t>* FindBlob(uint32_t id);

  template <typename H>
  H* Hold(std::unique_ptr<H> held, const void* key) {
    H* raw = held.get();
    objects[key] = std::move(held);
    return raw;
  }
  void Free(const void* key, Call kind, const char* name);

  std::mutex mutex;
  Panel panel = DefaultPanel();
  std::vector<Node> nodes;
  std::set<std::tuple<int, uint32_t, uint32_t>> registrations;  // fd, object, event
  Failure failures[static_cast<int>(Call::kCount)];
  size_t counts[static_cast<int>(Call::kCount)] = {};
  // Quiet: sets, ioctls and LTM writes and returns are counted, not kept; a call's
  // descriptor is checked by number and kind, its identity once per open. Misuses are
  // kept whatever the mode, they are faults.
  bool quiet = false;
  Records<PropertySet> sets;
  Records<IoctlCall> ioctls;
  Records<std::string> misuses;
  std::map<const void*, std::unique_ptr<Held>> objects;
  // LTM (sim_drm_ltm.cpp). Buffers stay mapped for the process's life: the service
  // may hold their addresses after the set is replaced.
  std::vector<LtmBuffer> ltm_buffers;
  uint32_t next_ltm_fb_id = 0x2000;
  Records<LtmWriteRecord> ltm_writes;
  size_t ltm_write_counts[kLtmWriteKinds] = {};
  Records<LtmReturn> ltm_returns;

 private:
  SimState() = default;
};

// A copy of one of the state's records, taken under its mutex.
template <typename T>
T Snapshot(T SimState::*member) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.*member;
}

// The newest entries of one of the state's records, taken under its mutex.
template <typename T>
std::vector<T> Newest(Records<T> SimState::*member) {
  SimState& s = SimState::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  return (s.*member).Newest();
}

}  // namespace simdrm
