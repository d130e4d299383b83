/*
 * Brings up the service on a simulated two-display driver, switches its features on over the
 * control socket and feeds it frames at a fixed rate. Start must succeed before SwitchOn or Frame,
 * because both need what it sets up. A FramePump calls Frame from its own thread and only borrows
 * the service, so it has to be stopped before the service is stopped or destroyed. Failures travel
 * back as negative errno values or as text, and AskOn folds both kinds of outcome into one string.
 */
#include "whole_service.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "mivo_driver_probe_drm.h"
#include "mivo_intf.h"
#include "sensorservice/sensor_service_test.h"
#include "tests/ek/calib/ek_calib_file.h"
#include "tests/ek/feature/ek4_feature_rig.h"
#include "tests/support/wait_until.h"

namespace {

HostDisplayConfig Display(const char* panel, bool primary) {
  HostDisplayConfig d;
  d.panel = panel;
  d.primary = primary;
  return d;
}

// Steps through 30, 80, 130 and 180, holding each for 30 frames: frames 0 to 29 give 30, frame 30
// gives 80, and frame 120 is back at 30.
uint32_t KivFill(uint64_t n) { return 30 + static_cast<uint32_t>((n / 30) % 4) * 50; }

}  // namespace

// root_ and socket_ are built from the member dir_, because the parameter has been moved from by
// then. This relies on dir_ being declared first.
WholeService::WholeService(std::string dir)
    : dir_(std::move(dir)), root_(dir_ + "/root"), socket_(dir_ + "/ivo") {}

WholeService::~WholeService() { Stop(); }

void WholeService::WriteRoot(const std::string& root) {
  const std::string backlight = root + kBacklightBasePath;
  std::filesystem::create_directories(backlight);
  std::ofstream(backlight + kBacklightBrightness) << "512\n";
  std::ofstream(backlight + kBacklightMaxBrightness) << "1023\n";
  const std::string etc = root + "/vendor/etc/";
  std::filesystem::create_directories(etc);
  Ek4Params set;
  FillRigSet(set, 1);
  WriteEkCalibFile(etc + "SDR_calib_" + kPanels[0] + ".cfg", set);
  FillRigSet(set, 2);
  WriteEkCalibFile(etc + "HDR_calib_" + kPanels[0] + ".cfg", set);
}

std::vector<std::pair<std::string, std::string>> WholeService::Properties() {
  return {{"ro.vendor.display.rilo", "2"},
          {"ro.vendor.display.ek", "1"},
          {"ro.vendor.display.sensortype", "2"},
          {"ro.vendor.display.panelbased.config", "1"}};
}

int WholeService::Start() {
  WriteRoot(root_);
  sensorservice::testing::Reset();
  // The host gets a raw pointer to this driver, so the driver must outlive it. Stop resets only
  // host_, and sim_ is declared before host_, so it is also destroyed after it.
  sim_ = std::make_unique<HostSimDrm>(nullptr);
  ReferenceHostOptions options;
  options.entry = &GetMivoInterface;
  options.socket_path = socket_;
  // One display after the other, so that every run starts the same way.
  options.displays = {Display(kPanels[0], true)};
  options.root = root_;
  options.driver = sim_.get();
  options.props = Properties();
  host_ = std::make_unique<ReferenceHost>(options);
  int ret = host_->Start();
  if (ret != 0) return ret;
  ControlClient client;
  if ((ret = client.Connect(socket_, 5000)) != 0) return ret;
  if ((ret = WaitForDisplays(client, 1)) != 0) return ret;
  if ((ret = host_->AddDisplay(Display(kPanels[1], false))) != 0) return ret;
  return WaitForDisplays(client, 2);
}

int WholeService::WaitForDisplays(ControlClient& client, size_t count) {
  // "ActivedDisplay: " and a type and a blank for each display.
  const auto registered = [&] {
    // Each poll overwrites active_, so after success it holds the answer that listed all the
    // displays.
    active_ = AskOn(client, "mivo:query;active_display");
    // The prefix is 16 characters long and ends in a blank of its own. The size check keeps
    // begin() + 16 within the string, and skipping the prefix leaves one blank per display to
    // count.
    return active_.size() >= 16 &&
           static_cast<size_t>(std::count(active_.begin() + 16, active_.end(), ' ')) == count;
  };
  if (!mivo_test::WaitUntil(registered, std::chrono::seconds(10), std::chrono::milliseconds(20)))
    return -ETIMEDOUT;
  return 0;
}

void WholeService::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop. A Start that
  // failed after creating the host still gets its cleanup here.
  if (host_ == nullptr) return;
  host_->Stop();
  host_.reset();
  unlink(socket_.c_str());
  std::filesystem::remove_all(root_);
}

std::string WholeService::SwitchOn(ControlClient& client) {
  const std::pair<const char*, const char*> steps[] = {
      {"rilo:on", "Success"},
      {"rilo:on:secondary", "Success"},
      {"Ltm:On:Primary:Auto", "Success"},
      {"Ltm:Als:Primary:5000", "Success"},
      {"Ltm:On:Secondary:Auto", "Success"},
      {"Ltm:Als:Secondary:5000", "Success"},
      {"ek:on;0;0;0", "Success"},
  };
  // Stops at the first unexpected reply, leaving the earlier features on and the light not yet
  // injected.
  for (const auto& [command, expected] : steps) {
    const std::string reply = AskOn(client, command);
    if (reply != expected) return std::string(command) + " answered '" + reply + "'";
  }
  sensorservice::testing::InjectLux(400);
  return "";
}

int WholeService::Frame(uint64_t n) {
  int sent = 0;
  std::vector<uint8_t> blob;
  std::string text;
  HostSimDrm::HistogramBlob("flat:" + std::to_string(KivFill(n)), blob, text);
  for (size_t i = 0; i < host_->DisplayCount(); ++i) {
    const HostDisplay& display = *host_->Display(i);
    // The two calls signal success differently: a positive fb id here, zero for the histogram.
    // Each comparison adds 0 or 1, so two displays give at most 4; the commit below is not
    // counted.
    sent += SendLtm(display, (n / 30) % 2) > 0;
    sent += sim_->SendHistogram(display, blob, text) == 0;
  }
  host_->NotifyCommit(0);
  return sent;
}

int WholeService::SendLtm(const HostDisplay& display, size_t content) {
  const size_t index = HostSimDrm::LtmOwner(display) == 0 ? 0 : 1;
  // A reference into the cache, so the frame made below stays for later calls. No lock guards it,
  // so Frame must not run on two threads at once.
  std::unique_ptr<simdrm::LtmFrame>& frame = ltm_frames_[index][content];
  if (frame == nullptr) {
    // Made once: the statistics of a whole frame take longer than a frame period.
    frame = std::make_unique<simdrm::LtmFrame>();
    const HostDisplayConfig& c = display.config();
    simdrm::LtmSyntheticFrame(content == 0 ? "ramp" : "window", c.width, c.height, frame.get());
  }
  std::string text;
  return sim_->SendLtmFrame(display, *frame, text);
}

FramePump::FramePump(WholeService& service, unsigned rate_hz) : service_(service) {
  // Started in the constructor body, when the flag and counters that Run uses are already
  // initialized.
  thread_ = std::thread(&FramePump::Run, this, rate_hz);
}

void FramePump::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FramePump::Run(unsigned rate_hz) {
  // rate_hz must not be 0. The division truncates: 120 Hz gives 8333333 ns.
  const auto period = std::chrono::nanoseconds(1000000000 / rate_hz);
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    events_ += static_cast<uint64_t>(service_.Frame(frames_));
    ++frames_;
    // Advances from the previous deadline rather than from now, so the time spent in Frame does
    // not add to the period.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // late: no burst to catch up
    std::this_thread::sleep_until(next);
  }
}

std::string AskOn(ControlClient& client, const std::string& command, int ms) {
  std::string reply;
  const int ret = client.Request(command, reply, ms);
  if (ret == -ETIMEDOUT) return "<no reply>";
  if (ret == -ECONNRESET) return "<closed>";
  return ret == 0 ? reply : "<error " + std::to_string(ret) + ">";
}
