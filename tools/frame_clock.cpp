/*
 * Plays timed frames on every display of the host and prints how the service's writes respond.
 * RunCommand parses the words and calls Start, which builds one Lane per display and hands Tick
 * and Finish to the ticker. Each Tick sends a frame per lane and, after every second of frames,
 * has Summarise print the difference from the lane's previous line. control_ serialises Start,
 * Stop and DisplayCounts; the ticker's callbacks must not take it, because Stop holds it while
 * joining their thread.
 */
#include "frame_clock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>

#include "host_sim_drm.h"
#include "reference_host.h"

namespace {

constexpr uint64_t kMaxSeconds = 24 * 3600;
constexpr const char* kUsage =
    "mivo_host: clock wants RATE COUNT|Nms|Ns [flat:N|ramp|window|cut:N|FILE ...], or stop";

// By HostWriteTally::Kind.
constexpr const char* kKindNames[] = {"vlut",     "cfg", "pcc",      "bl-scale",
                                      "returned", "lut", "bl_scale", "ek"};
static_assert(std::size(kKindNames) == HostWriteTally::kKinds, "a name for every kind");

bool ParseU64(const std::string& text, uint64_t* value) {
  // At most 12 digits keep the value below 10^12, so neither strtoull nor the products in
  // ParseLength can overflow 64 bits.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = strtoull(text.c_str(), nullptr, 10);
  return true;
}

// COUNT frames, or a time in ms or s at this rate; false for anything else or 0.
bool ParseLength(const std::string& text, uint32_t rate, uint64_t* frames) {
  uint64_t n = 0;
  const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
  const bool s = !ms && text.size() > 1 && text.back() == 's';
  if (!ParseU64(text.substr(0, text.size() - (ms ? 2 : s ? 1 : 0)), &n)) return false;
  // One day of frames: at 60 Hz, 60 * 86400 = 5184000.
  const uint64_t most = rate * kMaxSeconds;
  // At 60 Hz, 500ms gives 500 * 60 / 1000 = 30 frames, while 10ms rounds down to 0 and is refused
  // below. A time past the limit becomes most + 1, which the last check rejects.
  if (ms) n = n >= most * 1000 ? most + 1 : n * rate / 1000;
  if (s) n = n > kMaxSeconds ? most + 1 : n * rate;
  *frames = n;
  return n >= 1 && n <= most;
}

// What 100 % is for each backlight scale: the LTM scale (also Ek's) is the driver's
// 16-bit scale, the Kiv scale is Q10. DRE may ask for more than 100 %.
constexpr uint64_t kLtmFullScale = 65535;
constexpr uint64_t kKivFullScale = 1024;

// The newest scale as a share of its full scale, "-" before any was written.
std::string Share(const HostWriteTally::Totals& t, HostWriteTally::Kind kind, uint64_t full) {
  if (!t.written[kind]) return "-";
  char text[32];
  // With the Kiv full scale of 1024, 512 prints as 50.0% and 1280 as 125.0%.
  snprintf(text, sizeof(text), "%.1f%%", static_cast<double>(t.last[kind]) * 100.0 / full);
  return text;
}

}  // namespace

FrameClock::FrameClock(HostSimDrm& sim, FILE* out) : sim_(sim), out_(out) {}

FrameClock::~FrameClock() { Stop(); }

std::string FrameClock::RunCommand(ReferenceHost& host, std::istringstream& in) {
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // Only a lone "stop" counts; with further words it fails the rate check below and gets the usage
  // text.
  if (words.size() == 1 && words[0] == "stop") {
    const bool was = Running();
    Stop();
    return was ? "mivo_host: clock stopped" : "mivo_host: clock was not running";
  }
  uint64_t rate = 0, frames = 0;
  if (words.size() < 2 || !ParseU64(words[0], &rate) || rate < 1 || rate > kMaxRate ||
      !ParseLength(words[1], static_cast<uint32_t>(rate), &frames))
    return kUsage;
  const std::vector<std::string> content(words.begin() + 2, words.end());
  std::string error;
  int ret = Start(host, static_cast<uint32_t>(rate), frames, content, error);
  if (ret == -EBUSY) return "mivo_host: clock is running; clock stop first";
  if (ret != 0) return "mivo_host: clock: " + error;
  // Start has released control_ by now, so it is taken again to read lanes_.
  MivoLockGuard lock(control_);
  std::string text =
      "mivo_host: clock " + std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames:";
  for (const auto& lane : lanes_) text += " " + lane->name + " " + lane->content.spec();
  return text;
}

int FrameClock::Start(ReferenceHost& host, uint32_t rate, uint64_t frames,
                      const std::vector<std::string>& content, std::string& error) {
  MivoLockGuard lock(control_);
  if (ticker_.Running()) return -EBUSY;
  ticker_.Stop();  // joins a run that ended by itself
  // Built aside, so that bad content returns with the previous run's lanes and counts still in
  // place.
  std::vector<std::unique_ptr<Lane>> lanes;
  for (size_t i = 0; i < host.DisplayCount(); i++) {
    auto lane = std::make_unique<Lane>();
    lane->display = host.Display(i);
    lane->name = lane->display->config().primary ? "primary" : "secondary";
    const std::string spec =
        content.empty() ? "ramp" : content[i < content.size() ? i : content.size() - 1];
    const HostDisplayConfig& c = lane->display->config();
    if (!FrameContent::Make(spec, c.width, c.height, &lane->content, &error)) return -EINVAL;
    // Writes made before the run form the baseline, so the first summary line counts only what
    // came after.
    lane->line_writes = sim_.Tally(*lane->display).Take();
    lanes.push_back(std::move(lane));
  }
  lanes_ = std::move(lanes);
  socket_ = host.socket_path();
  rate_ = rate;
  frames_ = frames;
  // Comes last, since the callbacks read lanes_, socket_ and rate_ without the lock. host is
  // captured by reference and must outlive the run.
  return ticker_.Start(
      std::chrono::seconds(1), rate, frames, [this, &host](uint64_t k) { return Tick(host, k); },
      [this] { Finish(); });
}

void FrameClock::Finish() {
  for (auto& lane : lanes_) {
    // Frames past the last full second still get a line: 90 frames at 60 Hz print one after 60 and
    // one here for the other 30.
    if (lane->frames != lane->line_frames) Summarise(*lane);
    lane->status.Close();  // no client of ours lingers at the service
  }
  // Every Tick counts one frame on each lane, so the first lane speaks for all.
  const uint64_t sent = lanes_.empty() ? 0 : lanes_[0]->frames.load();
  Print("mivo_host: clock ended after " + std::to_string(sent) + " of " + std::to_string(frames_) +
        " frames");
}

void FrameClock::Stop() {
  MivoLockGuard lock(control_);
  ticker_.Stop();
}

std::vector<FrameClock::Counts> FrameClock::DisplayCounts() const {
  // The lock keeps the lanes in place but does not freeze the counters: they are atomics, read one
  // by one while a run may be adding to them.
  MivoLockGuard lock(control_);
  std::vector<Counts> counts;
  for (const auto& l : lanes_)
    counts.push_back({l->frames, l->ltm, l->dropped, l->kiv, l->commits, l->vblanks});
  return counts;
}

bool FrameClock::Tick(ReferenceHost& host, uint64_t k) {
  for (auto& lane : lanes_) {
    SendFrame(host, *lane, k);
    // At 60 Hz this holds for k = 59, 119 and so on. rate_ must not be 0 here; RunCommand refuses
    // a rate below 1.
    if ((k + 1) % rate_ == 0) Summarise(*lane);
  }
  return true;
}

void FrameClock::SendFrame(ReferenceHost& host, Lane& lane, uint64_t k) {
  const HostDisplay& display = *lane.display;
  std::string text;
  // The parts are independent: a failed one does not hold back the next, it only leaves its
  // counter as it was or, for LTM, adds to dropped.
  if (sim_.SendLtmFrame(display, lane.content.Ltm(k), text) >= 0)
    lane.ltm++;
  else
    lane.dropped++;
  if (sim_.SendHistogram(display, lane.content.KivHistogram(k), text) == 0) lane.kiv++;
  if (host.NotifyCommit(static_cast<uint32_t>(display.config().display_type)) == 0) lane.commits++;
  if (sim_.SendEkEvent(display, "vblank", 0, text) == 0) lane.vblanks++;
  lane.frames++;
}

// Frames and dropped ones, the writes of the second by kind, whether the outputs held
// still over it, and the newest backlight scales as shares of full scale.
void FrameClock::Summarise(Lane& lane) {
  using T = HostWriteTally;
  const T::Totals now = sim_.Tally(*lane.display).Take();
  const T::Totals& was = lane.line_writes;
  // The gain since the last line: 180 writes now against 120 then prints 60.
  auto writes = [&](T::Kind k) {
    return std::string(" ") + kKindNames[k] + " " + std::to_string(now.writes[k] - was.writes[k]);
  };
  bool any_output = false, changed = false;
  for (int k = 0; k < T::kKinds; k++) {
    if (!T::IsOutput(static_cast<T::Kind>(k))) continue;
    any_output = any_output || now.written[k];
    changed = changed || now.changes[k] != was.changes[k];
  }
  const uint64_t frames = lane.frames - lane.line_frames;
  // "-" means there is nothing to judge: no new frames, or no output written yet. Writes that
  // leave the change counts alone still give "yes".
  const char* converged = frames == 0 || !any_output ? "-" : changed ? "no" : "yes";
  Print("mivo_host: clock " + lane.name + ": " + std::to_string(frames) + " frames, " +
        std::to_string(lane.dropped - lane.line_dropped) + " dropped | writes: ltm" +
        writes(T::kLtmVlut) + writes(T::kLtmCfg) + writes(T::kLtmPcc) + writes(T::kLtmBlScale) +
        writes(T::kLtmReturned) + ", kiv" + writes(T::kKivLut) + writes(T::kKivBlScale) + "," +
        writes(T::kEk) + " | converged " + converged + " | backlight ltm " +
        Share(now, T::kLtmBlScale, kLtmFullScale) + " kiv " +
        Share(now, T::kKivBlScale, kKivFullScale) + " | ltm-state " + LtmState(lane));
  // The marks move only after the line is built, as the differences above need the old ones.
  lane.line_frames = lane.frames;
  lane.line_dropped = lane.dropped;
  lane.line_writes = now;
}

const std::string& FrameClock::LtmState(Lane& lane) {
  if (lane.asked) {
    std::string reply;
    const int ret = lane.status.Receive(reply, 0);
    if (ret == 0) lane.state = reply;
    // A timeout leaves the question open for the next line. An answer or another error ends it,
    // and an error also closes the connection, so that a new one is made below.
    if (ret != -ETIMEDOUT) lane.asked = false;
    if (ret != 0 && ret != -ETIMEDOUT) lane.status.Close();
  }
  if (lane.asked) return lane.state;
  // Timeout 0 means a single attempt without sleeping, so an absent service does not hold up the
  // frames. The line then repeats the last known state, "?" at first.
  if (lane.status.fd() < 0 && lane.status.Connect(socket_, 0) != 0) return lane.state;
  const std::string display = lane.display->config().primary ? "Primary" : "Secondary";
  lane.asked = lane.status.Send("Ltm:Status:" + display) == 0;
  return lane.state;
}

void FrameClock::Print(const std::string& line) {
  if (out_ == nullptr) return;
  fprintf(out_, "%s\n", line.c_str());
  (void)fflush(out_);  // a line that cannot be written is no reason to stop the clock
}
