#pragma once

// The Ek event poll over the real Ek4 driver and host-backed probe, the test host and
// the simulated display driver: events are written into the probe's DRM descriptor,
// registrations are read back from the host's feature records.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "access/probe_test_support.h"
#include "ek/driver/mivo_ek4_drm_driver_imp.h"
#include "ek/driver/mivo_ek4_drm_poll.h"
#include "log_capture.h"
#include "mivo_prop_intf.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"

// What the context was told: each event with the u32 its data held during Notify.
class RecordingNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  struct Event {
    MivoEventRespType type;
    bool has_data;
    uint32_t value;
  };
  int Notify(const MivoEventRespPayload& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t value = 0;
    if (e.data != nullptr) memcpy(&value, e.data, sizeof(value));
    events_.push_back({e.type, e.data != nullptr, value});
    if (e.type == kEventRespQueue && drain_fd >= 0) {
      char byte;
      while (read(drain_fd, &byte, 1) == 1) {
      }
    }
    return e.type == kEventRespQueue ? queue_result : 0;
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int queue_result = 0;
  int drain_fd = -1;  // the ring's read end, emptied as a context drains its ring

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// One display-driver event registration as the host received it.
struct Registration {
  uint32_t feature;
  uint32_t enable;
};

class EkPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Reset();
    for (uint32_t f :
         {vdx::kFeaturePowerEvent, vdx::kFeatureBacklightEvent, vdx::kFeatureEkAttBlEvent})
      host_.SetBlockSize(f, sizeof(vdx::MivoEventPayload));
    ASSERT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
    ASSERT_EQ(pipe2(ring_, O_CLOEXEC | O_NONBLOCK), 0);
    notify_.drain_fd = ring_[0];
    host_.ClearCalls();
  }
  void TearDown() override {
    poll_.reset();
    close(ring_[0]);
    close(ring_[1]);
  }

  int InitPoll() {
    return poll_->Init(
        ring_[0], {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent, kEkVSyncEvent});
  }
  int Enable(uint32_t count) {
    auto request = static_cast<MivoEkEventRequest>(count);
    return poll_->EnableNotifications(request);
  }
  int DrmFd() const {
    auto fds = simdrm::PrimaryDescriptors();
    return fds.empty() ? -1 : fds.back();
  }
  void WakeRing() { ASSERT_EQ(write(ring_[1], "x", 1), 1); }
  // One event as the display driver sends it: header, request copy, data.
  static std::vector<uint8_t> Event(uint32_t type, const void* data, size_t size) {
    std::vector<uint8_t> bytes(kDrmEventDataOffset + size);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    memcpy(bytes.data(), &type, 4);
    memcpy(bytes.data() + 4, &length, 4);
    if (size != 0) memcpy(bytes.data() + kDrmEventDataOffset, data, size);
    return bytes;
  }
  static std::vector<uint8_t> U32Event(uint32_t type, uint32_t value) {
    return Event(type, &value, sizeof(value));
  }
  // A vertical blank's bytes, for reads that hold more than one event.
  static std::vector<uint8_t> Vblank() {
    std::vector<uint8_t> bytes(kDrmEventVblankSize, 0);
    uint32_t header[2] = {kDrmEventVblank, kDrmEventVblankSize};
    memcpy(bytes.data(), header, sizeof(header));
    return bytes;
  }
  void SendVblank() { ASSERT_EQ(simdrm::WriteVblankEvent(DrmFd()), 0); }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(simdrm::WriteEvent(DrmFd(), bytes.data(), bytes.size()), 0);
  }
  std::vector<Registration> Registrations() const {
    std::vector<Registration> out;
    for (const auto& c : host_.CallsOf(vdx::kOpSetFeature)) {
      vdx::MivoFeaturePayload f{};
      memcpy(&f, c.bytes.data(), sizeof(f));
      vdx::MivoEventPayload r{};
      if (c.block.size() == sizeof(r)) memcpy(&r, c.block.data(), sizeof(r));
      out.push_back({f.feature_id, r.enable});
    }
    return out;
  }

  ScopedBacklight backlight_;
  TestHost host_;
  std::shared_ptr<MivoDrmDriverProbeVDX> probe_ = std::make_shared<MivoDrmDriverProbeVDX>(&host_);
  std::shared_ptr<MivoEk4DrmDriverImp> driver_ = std::make_shared<MivoEk4DrmDriverImp>(probe_);
  RecordingNotify notify_;
  std::unique_ptr<MivoEk4DrmPoll> poll_ = std::make_unique<MivoEk4DrmPoll>(&notify_, driver_);
  int ring_[2] = {-1, -1};
  LogCapture log_;
};

inline bool operator==(const Registration& a, const Registration& b) {
  return a.feature == b.feature && a.enable == b.enable;
}
inline std::ostream& operator<<(std::ostream& os, const Registration& r) {
  return os << "{feature " << r.feature << " enable " << r.enable << "}";
}
