#pragma once

// The simulated display driver as the reference host carries it: installs the default
// panel when the host starts, reports what the driver was asked, and plays the driver
// sending a histogram event to the descriptor a display registered with the host.
// Only a program linked with the simulated driver may use this class.
//
//   HostSimDrm sim(stdout);
//   options.driver = &sim;        // ReferenceHost then runs "drm" and "hist ..." lines

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "reference_host.h"
#include "sim_drm.h"

class HostSimDrm : public HostDriver {
 public:
  // Blob ids handed out for histograms, apart from the panel's own ids: taken in
  // turn, so that a long session holds no more than kBlobIds histograms.
  static constexpr uint32_t kFirstBlobId = 0x1000;
  static constexpr uint32_t kBlobIds = 16;

  // out: where the installed panel is printed, or null.
  explicit HostSimDrm(FILE* out);

  // A driver without the display engine, as on a machine that has none: opening
  // "kvr_drm" fails.
  static void InstallNoDriver();

  int Start(ReferenceHost& host) override;
  // "drm": the report. "hist primary|secondary SOURCE": a histogram event.
  // "ek primary|secondary KIND [VALUE]": an Ek event (SendEkEvent).
  bool RunCommand(ReferenceHost& host, const std::string& line, std::string& reply) override;
  const char* Commands() const override;

  // What the driver was asked since the host started, in "mivo_host: drm: " lines.
  std::string Report() const;
  // Puts the blob in the panel under the next id and writes a histogram event carrying
  // that id into the descriptor of the display's newest histogram registration.
  // 0 or a negative errno; text says what was sent or why not.
  int SendHistogram(const HostDisplay& display, std::vector<uint8_t> blob, std::string& text);
  // Plays the driver sending one Ek event to the descriptor of the display's newest
  // registration of it: "power", "backlight" or "att-bl" with its u32 value, or
  // "vblank" (to the descriptor the power event is registered for). 0 or a negative
  // errno; text says what was sent or why not.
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

  FILE* const out_;
  simdrm::DefaultIds ids_{};
  uint32_t histograms_sent_ = 0;
};
