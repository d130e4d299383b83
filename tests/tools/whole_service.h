#pragma once

// The whole service as on a device, in this process: the reference host on the
// simulated display driver with two displays, Kiv (Rilo) and LTM on both, Ek on the
// primary with its calibration files and the light sensor, and a frame source that
// plays the display driver at a given rate. The soak test and the service benchmarks
// share it.
//
//   WholeService service(dir);                 // dir: an empty directory of the caller's
//   service.Start();                            // 0 once both displays are registered
//   service.SwitchOn(client);                   // every feature on, through the socket
//   FramePump pump(service, 120);              // frames until pump.Stop()

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control_client.h"
#include "host_sim_drm.h"
#include "reference_host.h"
#include "sim_drm_ltm.h"

class WholeService {
 public:
  static constexpr const char* kPanels[2] = {"soakone", "soaktwo"};

  explicit WholeService(std::string dir);
  ~WholeService();
  WholeService(const WholeService&) = delete;
  WholeService& operator=(const WholeService&) = delete;

  // Writes the root's files, starts the host and waits (bounded) for both displays,
  // the primary first. 0 or a negative errno.
  int Start();
  // Deinit, then the host is gone (its socket unbound).
  void Stop();
  // Every feature on over this connection; an empty text, or what went wrong.
  std::string SwitchOn(ControlClient& client);
  // One frame on each display: LTM statistics with their event, a Kiv histogram, and
  // a host commit for Ek. The content changes every 30 frames (a scene cut), so the
  // generators keep working. Returns how many of the display events went out.
  int Frame(uint64_t n);

  ReferenceHost& host() { return *host_; }
  HostSimDrm& sim() { return *sim_; }
  const std::string& socket() const { return socket_; }
  // The service's answer to "mivo:query;active_display" once both displays were in.
  const std::string& active_displays() const { return active_; }
  // The files the service reads under its root directory: the panel's backlight,
  // and the Ek calibration sets for the primary panel (LTM runs on its defaults).
  static void WriteRoot(const std::string& root);
  // The system properties that switch every feature on.
  static std::vector<std::pair<std::string, std::string>> Properties();

 private:
  // Until the service lists count displays (bounded); 0 or -ETIMEDOUT.
  int WaitForDisplays(ControlClient& client, size_t count);
  // One frame of LTM statistics, content 0 a ramp, 1 a dark frame with a bright
  // window, to the display's newest LTM histogram registration: the fb id or -errno.
  int SendLtm(const HostDisplay& display, size_t content);

  std::string dir_;
  std::string root_;
  std::string socket_;
  std::string active_;
  std::unique_ptr<HostSimDrm> sim_;
  std::unique_ptr<ReferenceHost> host_;
  std::unique_ptr<simdrm::LtmFrame> ltm_frames_[2][2];  // [display][content]
};

// Plays the display driver at a rate on a thread of its own: WholeService::Frame
// every 1/rate s, on a steady schedule that does not catch up after a late frame.
class FramePump {
 public:
  FramePump(WholeService& service, unsigned rate_hz);
  ~FramePump() { Stop(); }
  void Stop();
  uint64_t frames() const { return frames_.load(); }
  // Display events that went out.
  uint64_t events() const { return events_.load(); }

 private:
  void Run(unsigned rate_hz);

  WholeService& service_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> events_{0};
  std::thread thread_;
};

// One command over a connection: the reply, "<no reply>" after ms, "<closed>" or
// "<error N>".
std::string AskOn(ControlClient& client, const std::string& command, int ms = 2000);
