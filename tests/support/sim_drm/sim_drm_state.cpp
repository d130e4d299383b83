/*
 * Keeps the simulated driver's bookkeeping: which descriptors are its nodes, which calls are to
 * fail, what was recorded and which libdrm objects are still out. A call goes through Enter, which
 * counts it, checks its descriptor with FindNode and then lets TakeFailure decide whether it
 * fails. Nothing here locks, so the caller holds the mutex throughout. Pointers returned by the
 * lookups lead into the state's containers and are good only until those change.
 */
#include "sim_drm_state.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace simdrm {

namespace {

template <typename T>
T* FindById(std::vector<T>& objects, uint32_t id) {
  auto it = std::find_if(objects.begin(), objects.end(), [id](const T& o) { return o.id == id; });
  return it != objects.end() ? &*it : nullptr;
}

}  // namespace

SimState& SimState::Get() {
  static SimState* state = new SimState();
  return *state;
}

// Only calls that match the descriptor filter use up skip and times. With skip 2 and times 1, two
// matching calls pass, the third fails and the fourth passes again.
bool SimState::TakeFailure(Call call, int fd, int* error) {
  Failure& f = failures[static_cast<int>(call)];
  if (f.times <= 0) return false;
  if (!f.fds.empty()) {
    const Node* node = FindNode(fd);
    // A control node counts as its primary partner, so a filter naming the primary covers both.
    // One without a partner gives -1 and never matches.
    const int primary = node == nullptr ? -1 : (node->control ? node->partner : node->fd);
    if (primary < 0 || std::find(f.fds.begin(), f.fds.end(), primary) == f.fds.end()) return false;
  }
  if (f.skip > 0) {
    f.skip--;
    return false;
  }
  f.times--;
  *error = f.error;
  return true;
}

void SimState::Misuse(const std::string& what) { misuses.Add(what); }

// Nodes, injected failures, LTM buffers and the per-call counts stay.
void SimState::ClearRecords() {
  sets.Clear();
  ioctls.Clear();
  misuses.Clear();
  ltm_writes.Clear();
  for (auto& n : ltm_write_counts) n = 0;
  ltm_returns.Clear();
}

bool SimState::Enter(Call call, const char* name, int fd, NodeKind want, int* error) {
  // Counted before any check, so refused calls are in the count too.
  counts[static_cast<int>(call)]++;
  if (want != NodeKind::kAny) {
    Node* node = FindNode(fd, !quiet);
    if (node == nullptr) {
      Misuse(std::string(name) + " on unknown descriptor " + std::to_string(fd));
      *error = EBADF;
      return false;
    }
    if (node->control != (want == NodeKind::kControl)) {
      Misuse(std::string(name) + " on the " + (node->control ? "control" : "primary") +
             " node, descriptor " + std::to_string(fd));
      *error = EBADF;
      return false;
    }
  }
  // Reached only with an acceptable descriptor, so a misused one does not use up an injected
  // failure.
  return !TakeFailure(call, fd, error);
}

int SimState::OpenNode(bool control) {
  int sv[2];
  // The caller gets sv[0] and the driver keeps sv[1] as the peer to send events through;
  // SOCK_SEQPACKET keeps each event a separate message.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -errno;
  struct stat st;
  if (fstat(sv[0], &st) != 0) {
    // Saved first, as close may change errno.
    int err = errno;
    close(sv[0]);
    close(sv[1]);
    return -err;
  }
  DropNode(sv[0]);  // a number of ours closed with close(): that node is gone
  int partner = -1;
  if (control)
    for (const Node& n : nodes)
      if (!n.control) partner = n.fd;
  nodes.push_back(
      {sv[0], std::make_shared<MivoUniqueFd>(sv[1]), st.st_dev, st.st_ino, control, partner});
  return sv[0];
}

// With verify it may erase the node, which invalidates other pointers into nodes.
Node* SimState::FindNode(int fd, bool verify) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [fd](const Node& n) { return n.fd == fd; });
  if (it == nodes.end()) return nullptr;
  if (!verify) return &*it;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != it->dev || st.st_ino != it->ino) {
    DropNode(fd);  // closed with close(): the number is no longer ours
    return nullptr;
  }
  return &*it;
}

void SimState::DropNode(int fd) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [fd](const Node& n) { return n.fd == fd; });
  if (it == nodes.end()) return;
  nodes.erase(it);
  // Registrations go with the node, or a later node given the same number would inherit them.
  for (auto r = registrations.begin(); r != registrations.end();)
    r = std::get<0>(*r) == fd ? registrations.erase(r) : std::next(r);
}

void SimState::PruneClosed() {
  // The numbers are copied first because FindNode erases from nodes, which must not happen while
  // looping over it.
  std::vector<int> fds;
  for (const Node& n : nodes) fds.push_back(n.fd);
  for (int fd : fds) FindNode(fd);
}

Connector* SimState::FindConnector(uint32_t id) { return FindById(panel.connectors, id); }
Encoder* SimState::FindEncoder(uint32_t id) { return FindById(panel.encoders, id); }
Crtc* SimState::FindCrtc(uint32_t id) { return FindById(panel.crtcs, id); }
Property* SimState::FindProperty(uint32_t id) { return FindById(panel.properties, id); }

// The type has to match as well: a connector's id asked for as a CRTC gives null.
std::vector<PropValue>* SimState::PropsOf(uint32_t object_id, uint32_t object_type) {
  if (object_type == DRM_MODE_OBJECT_CRTC) {
    Crtc* c = FindCrtc(object_id);
    return c != nullptr ? &c->props : nullptr;
  }
  if (object_type == DRM_MODE_OBJECT_CONNECTOR) {
    Connector* c = FindConnector(object_id);
    return c != nullptr ? &c->props : nullptr;
  }
  return nullptr;
}

const std::vector<uint8_t>* SimState::FindBlob(uint32_t id) {
  for (const auto& b : panel.blobs)
    if (b.first == id) return &b.second;
  return nullptr;
}

// The key is only looked up, never dereferenced, so a bad pointer ends as a misuse. So does a
// second free, as the first removed the entry. A free of the wrong kind leaves the object held.
void SimState::Free(const void* key, Call kind, const char* name) {
  if (key == nullptr) return;
  auto it = objects.find(key);
  if (it == objects.end() || it->second->kind != kind) {
    Misuse(std::string(name) + " of an object it did not hand out");
    return;
  }
  objects.erase(it);
}

}  // namespace simdrm
