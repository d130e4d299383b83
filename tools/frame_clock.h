#pragma once

// The reference host's frame clock: at a steady rate, for a number of frames or a
// time, it plays each display's driver and host delivering a frame. Per display and
// frame, in this order: the frame's LTM statistics into a free registered LTM buffer
// with the LTM histogram event (no free buffer or no registration: the LTM part is
// skipped and counted as dropped), the Kiv histogram event (when registered), the
// host's commit notification and a vblank event (when the power event is
// registered). Each second of frames ends with one summary line per display; its LTM
// state is the service's answer to "Ltm:Status:<Display>", asked on a connection of
// the clock's own at each line and read at the next (the clock never waits for it).
//
//   clock 120 600 ramp window     (600 frames at 120 Hz: ramp on the primary display,
//                                  the moving window on the secondary)
//   clock 60 5s cut:30            (five seconds, a scene cut every 30 frames)
//   clock stop

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control_client.h"
#include "frame_content.h"
#include "host_ticker.h"
#include "host_write_tally.h"
#include "mivo_thread_annotations.h"

class HostDisplay;
class HostSimDrm;
class ReferenceHost;

class FrameClock {
 public:
  static constexpr uint32_t kMaxRate = 1000;

  // What the clock did on one display since it was started.
  struct Counts {
    uint64_t frames = 0;   // frame ticks the display took part in
    uint64_t ltm = 0;      // LTM statistics sent
    uint64_t dropped = 0;  // frames whose LTM statistics were skipped
    uint64_t kiv = 0;      // Kiv histogram events sent
    uint64_t commits = 0;  // host commit notifications
    uint64_t vblanks = 0;  // vblank events sent
  };

  // Summary lines go to out (null: none are printed).
  FrameClock(HostSimDrm& sim, FILE* out);
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // The words after "clock" (in is past it): "RATE COUNT|Nms|Ns [CONTENT...]" (one content per
  // display in the host's order, the last one for the rest; default ramp) or "stop". The text to
  // print.
  std::string RunCommand(ReferenceHost& host, std::istringstream& in);
  // 0, or -EBUSY while a run goes on, -EINVAL for bad content (reason in error).
  int Start(ReferenceHost& host, uint32_t rate, uint64_t frames,
            const std::vector<std::string>& content, std::string& error);
  // Ends a run within the current frame and joins the clock's thread.
  void Stop();
  // The ticker's running flag is atomic: no need to wait for a Start or Stop.
  bool Running() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return ticker_.Running(); }
  // By display, in the host's order, of the newest run.
  std::vector<Counts> DisplayCounts() const;

 private:
  struct Lane {
    const HostDisplay* display = nullptr;
    std::string name;  // "primary" or "secondary"
    FrameContent content;
    std::atomic<uint64_t> frames{0}, ltm{0}, dropped{0}, kiv{0}, commits{0}, vblanks{0};
    // The clock thread's own: where the last summary line left off.
    uint64_t line_frames = 0, line_dropped = 0;
    HostWriteTally::Totals line_writes;
    ControlClient status;  // asks for the LTM state
    bool asked = false;    // a question is waiting for its answer
    std::string state = "?";
  };

  // The clock thread's steps read lanes_ and the run's settings without control_: a
  // run is going on, so Start leaves them alone, and Stop holds control_ while it
  // joins the thread.
  bool Tick(ReferenceHost& host, uint64_t k) MIVO_NO_THREAD_SAFETY_ANALYSIS;
  void Finish() MIVO_NO_THREAD_SAFETY_ANALYSIS;
  void SendFrame(ReferenceHost& host, Lane& lane, uint64_t k);
  void Summarise(Lane& lane);
  // The newest answer about the lane's LTM state; asks again once it came.
  const std::string& LtmState(Lane& lane) MIVO_NO_THREAD_SAFETY_ANALYSIS;
  void Print(const std::string& line);

  HostSimDrm& sim_;
  FILE* const out_;
  mutable MivoMutex control_;  // Start, Stop and lanes_ from outside the run
  // Changed only while no run goes on.
  std::vector<std::unique_ptr<Lane>> lanes_ MIVO_GUARDED_BY(control_);
  std::string socket_ MIVO_GUARDED_BY(control_);  // the service's control socket
  uint32_t rate_ MIVO_GUARDED_BY(control_) = 0;
  uint64_t frames_ MIVO_GUARDED_BY(control_) = 0;
  HostTicker ticker_ MIVO_GUARDED_BY(control_){"host_clock"};
};
