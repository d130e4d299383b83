// The control API of the simulated display driver: install a panel, inject failures,
// read the records, write events.

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "sim_drm_state.h"

namespace simdrm {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The peer end of a primary node, or null.
std::shared_ptr<MivoUniqueFd> PeerOf(SimState& s, int fd) {
  // Control nodes are treated like unknown descriptors, because events are written to primary
  // nodes only. WriteTo, WriteEvent and HangUp turn the null into -EBADF.
  Node* node = s.FindNode(fd);
  if (node == nullptr || node->control) return nullptr;
  // The shared pointer keeps the peer usable after the mutex is released, even if another thread
  // drops the node before WriteEvent sends.
  return node->peer;
}

int SendTo(const MivoUniqueFd& peer, const void* bytes, size_t size) {
  // MSG_DONTWAIT makes a full socket buffer an error at once instead of a wait, which matters in
  // SendEvent, where the mutex is held during the send. MSG_NOSIGNAL turns a closed reader into an
  // error return rather than a SIGPIPE.
  ssize_t n = send(peer.Get(), bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return -errno;
  return static_cast<size_t>(n) == size ? 0 : -EIO;
}

// For callers that already hold the mutex, as SendEvent does; WriteEvent takes the mutex itself.
int WriteTo(SimState& s, int fd, const void* bytes, size_t size) {
  std::shared_ptr<MivoUniqueFd> peer = PeerOf(s, fd);
  return peer != nullptr ? SendTo(*peer, bytes, size) : -EBADF;
}

std::vector<uint8_t> EventBytes(uint32_t type, const DrmEventRequest& request, const void* data,
                                size_t size) {
  // The length word counts the whole event, headers included: 4 data bytes give
  // kDrmEventDataOffset + 4. The vector starts zeroed, so bytes that no copy reaches are zero.
  std::vector<uint8_t> bytes(kDrmEventDataOffset + size);
  uint32_t header[2] = {type, static_cast<uint32_t>(bytes.size())};
  memcpy(bytes.data(), header, sizeof(header));
  memcpy(bytes.data() + kDrmEventHeaderSize, &request, sizeof(request));
  // data may be null when size is 0, and memcpy must not be given a null pointer even for zero
  // bytes.
  if (size != 0) memcpy(bytes.data() + kDrmEventDataOffset, data, size);
  return bytes;
}

}  // namespace

void Install(const Panel& panel) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.panel = panel;
  // Panel, failures and counts change under one lock, so no driver call meets the new panel with a
  // failure meant for the old one.
  for (auto& f : s.failures) f = Failure{};
  for (auto& c : s.counts) c = 0;
  s.ClearRecords();
}

void Reset() { Install(DefaultPanel()); }

void SetBlob(uint32_t blob_id, std::vector<uint8_t> bytes) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.panel.SetBlob(blob_id, std::move(bytes));
}

void FailCall(Call call, int error, int skip, int times) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  // There is one slot for each kind of call, so a new request replaces a pending one, also one set
  // by FailCallOn. With skip 2 and times 1 the third call from now fails and the fourth goes
  // through.
  s.failures[static_cast<int>(call)] = {error, skip, times, {}};
}

void FailCallOn(Call call, std::vector<int> fds, int error, int skip, int times) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.failures[static_cast<int>(call)] = {error, skip, times, std::move(fds)};
}

std::vector<PropertySet> PropertySets() { return Newest(&SimState::sets); }

std::vector<IoctlCall> Ioctls() { return Newest(&SimState::ioctls); }

std::vector<std::string> Misuses() { return Newest(&SimState::misuses); }

size_t MisuseCount() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  return s.misuses.total();
}

void SetQuiet(bool quiet) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.quiet = quiet;
}

size_t CallCount(Call call) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  return s.counts[static_cast<int>(call)];
}

void ClearRecords() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.ClearRecords();
}

size_t LiveObjects() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  return s.objects.size();
}

size_t OpenDescriptors() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  // Descriptors closed with plain close() never pass through drmClose, so they are weeded out
  // before counting.
  s.PruneClosed();
  return s.nodes.size();
}

uint64_t PropertyValue(uint32_t object_id, const std::string& name) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  // A property whose value is 0 and a missing property give the same answer.
  for (uint32_t type : {kDrmObjectCrtc, kDrmObjectConnector}) {
    const std::vector<PropValue>* props = s.PropsOf(object_id, type);
    if (props == nullptr) continue;
    for (const auto& pv : *props) {
      const Property* p = s.FindProperty(pv.prop_id);
      if (p != nullptr && p->name == name) return pv.value;
    }
  }
  return 0;
}

std::vector<int> PrimaryDescriptors() {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.PruneClosed();
  std::vector<int> fds;
  for (const Node& n : s.nodes)
    if (!n.control) fds.push_back(n.fd);
  return fds;
}

int HangUp(int fd) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  std::shared_ptr<MivoUniqueFd> peer = PeerOf(s, fd);
  if (peer == nullptr) return -EBADF;
  // Shutting the socket down, rather than dropping the peer, leaves the node in place: the
  // descriptor still counts as open and drmClose still accepts it.
  return shutdown(peer->Get(), SHUT_RDWR) == 0 ? 0 : -errno;
}

bool IsRegistered(int fd, uint32_t object_id, uint32_t event) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  // Registrations are keyed by descriptor number, so closed descriptors are pruned before the
  // lookup.
  s.PruneClosed();
  return s.registrations.count(std::make_tuple(fd, object_id, event)) != 0;
}

int WriteEvent(int fd, const void* bytes, size_t size) {
  SimState& s = SimState::Get();
  std::shared_ptr<MivoUniqueFd> peer;
  {
    Lock lock(s.mutex);
    peer = PeerOf(s, fd);
  }
  // Sent outside the mutex: the send wakes the reader, which is then free to call
  // the driver at once instead of waiting for the writer to let go.
  return peer != nullptr ? SendTo(*peer, bytes, size) : -EBADF;
}

int WriteDrmEvent(int fd, uint32_t type, const DrmEventRequest& request, const void* data,
                  size_t size) {
  std::vector<uint8_t> bytes = EventBytes(type, request, data, size);
  // WriteEvent locks the mutex, so a caller must not hold it here.
  return WriteEvent(fd, bytes.data(), bytes.size());
}

int WriteVblankEvent(int fd, uint32_t sequence) {
  // struct drm_event_vblank: the header, user data, seconds, microseconds, sequence,
  // CRTC id.
  uint32_t words[8] = {kDrmEventVblank, kDrmEventVblankSize, 0, 0, 0, 0, sequence, 0};
  // The user data fills words 2 and 3, which puts the sequence in word 6, at byte 24.
  static_assert(sizeof(words) == kDrmEventVblankSize, "a vblank event is 32 bytes");
  return WriteEvent(fd, words, sizeof(words));
}

int SendEvent(uint32_t object_id, uint32_t event, const void* data, size_t size) {
  SimState& s = SimState::Get();
  Lock lock(s.mutex);
  s.PruneClosed();
  // An id that is not a CRTC of the panel is labelled a connector without a further lookup.
  bool crtc = s.FindCrtc(object_id) != nullptr;
  DrmEventRequest request{object_id, crtc ? kDrmObjectCrtc : kDrmObjectConnector, event, 0, 0, 0,
                          0};
  std::vector<uint8_t> bytes = EventBytes(event, request, data, size);
  int sent = 0;
  const auto registrations = s.registrations;  // a write may drop a closed descriptor
  for (const auto& r : registrations) {
    if (std::get<1>(r) != object_id || std::get<2>(r) != event) continue;
    // WriteEvent would lock the mutex a second time and deadlock, hence WriteTo. A failed write is
    // left out of the count and does not stop the remaining ones.
    if (WriteTo(s, std::get<0>(r), bytes.data(), bytes.size()) == 0) sent++;
  }
  return sent;
}

}  // namespace simdrm
