#pragma once

// The simulated display driver as the reference host carries it: installs the default
// panel when the host starts, reports what the driver was asked, and plays the driver
// sending a histogram event to the descriptor a display registered with the host.
// Only a program linked with the simulated driver may use this class.
//
//   HostSimDrm sim(stdout);
//   options.driver = &sim;        // ReferenceHost then runs "drm" and "hist ..." lines

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frame_clock.h"
#include "host_write_tally.h"
#include "reference_host.h"
#include "sim_drm.h"

class HostSimDrm : public HostDriver {
 public:
  // Blob ids handed out for histograms, apart from the panel's own ids: taken in
  // turn, so that a long session holds no more than kBlobIds histograms.
  static constexpr uint32_t kFirstBlobId = 0x1000;
  static constexpr uint32_t kBlobIds = 16;

  // out: where the installed panel is printed, or null; summary: where the frame
  // clock's lines go (null: to out).
  explicit HostSimDrm(FILE* out, FILE* summary = nullptr);

  // A driver without the display engine, as on a machine that has none: opening
  // "kvr_drm" fails.
  static void InstallNoDriver();

  int Start(ReferenceHost& host) override;
  // "drm": the report. "hist primary|secondary SOURCE": a histogram event.
  // "ek primary|secondary KIND [VALUE]": an Ek event (SendEkEvent).
  // "ltm primary|secondary FRAME [COUNT]": COUNT (default 1) LTM histogram frames.
  // "clock ...": the frame clock (FrameClock::RunCommand).
  // "fail primary|secondary CALL [COUNT]": the display's next COUNT (default 1) calls
  // of a libdrm function fail (RunFail).
  bool RunCommand(ReferenceHost& host, const std::string& line, std::string& reply) override;
  const char* Commands() const override;
  // Stops the frame clock.
  void Quiesce() override;
  // The LTM side of the display driver behind the host (host_sim_drm_ltm.cpp): LTM
  // version 1, the registration of the display's histogram buffers, the LTM settings
  // and returned buffers, which the driver records (and refuses when wrong).
  int AnswerOp(HostDisplay& display, uint32_t op, void* payload, uint32_t size) override;

  // Sends count frames of statistics ("flat:N", "ramp", "window" at the display's
  // size, or a raw-statistics file) to the descriptor of the display's newest LTM
  // histogram registration. The number of frames sent, or a negative errno (after
  // the frames before it); text says what was sent or why not.
  int SendLtmFrames(const HostDisplay& display, const std::string& frame, uint32_t count,
                    std::string& text);
  // One frame of statistics to the display, as SendLtmFrames: the fb id, -ENOENT
  // without a registration or buffers, -EBUSY when every buffer is with the service.
  int SendLtmFrame(const HostDisplay& display, const simdrm::LtmFrame& frame, std::string& text);
  // The key under which the driver keeps a display's LTM buffers.
  static int LtmOwner(const HostDisplay& display);
  // What the service wrote to the display's driver through the host.
  HostWriteTally& Tally(const HostDisplay& display) { return tallies_[LtmOwner(display)]; }
  FrameClock& clock() { return clock_; }

  // What the driver was asked since the host started, in "mivo_host: drm: " lines.
  std::string Report() const;
  // Puts the blob in the panel under the next id and writes a histogram event carrying
  // that id into the descriptor of the display's newest histogram registration.
  // 0 or a negative errno; text says what was sent or why not.
  int SendHistogram(const HostDisplay& display, std::vector<uint8_t> blob, std::string& text);
  // Plays the driver sending one Ek event to the descriptor of the display's newest
  // registration of it: "power", "backlight" or "att-bl" with its u32 value, or
  // "vblank" (to the descriptor the Ek attenuated-backlight event is registered for). 0 or a
  // negative errno; text says what was sent or why not.
  int SendEkEvent(const HostDisplay& display, const std::string& kind, uint32_t value,
                  std::string& text);
  // The blob a SOURCE names: "ramp" (bin i holds i), "flat:N" (every bin N), or a
  // file's bytes. False with the reason in error.
  static bool HistogramBlob(const std::string& source, std::vector<uint8_t>& blob,
                            std::string& error);

  const simdrm::DefaultIds& ids() const { return ids_; }

 private:
  std::string RunHistogram(ReferenceHost& host, const std::string& display,
                           const std::string& source);
  std::string RunEk(ReferenceHost& host, std::istringstream& in);
  std::string RunLtm(ReferenceHost& host, std::istringstream& in);
  std::string RunFail(ReferenceHost& host, std::istringstream& in);
  int AnswerFeatureInfo(HostDisplay& display, void* payload, uint32_t size);
  void SendLtmHistOff(const HostDisplay& display);
  static std::string DescribeLtm();
  // The first display of the host that is (or is not) primary, by "primary".
  static const HostDisplay* FindDisplay(const ReferenceHost& host, const std::string& which);
  // A u32 in decimal or 0x-hexadecimal; false for anything else.
  static bool ParseNumber(const std::string& text, uint32_t& value);

  FILE* const out_;
  simdrm::DefaultIds ids_{};
  std::atomic<uint32_t> histograms_sent_{0};  // also from the frame clock's thread
  std::array<HostWriteTally, 2> tallies_;     // by LtmOwner
  FrameClock clock_;
};
