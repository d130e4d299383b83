/*
 * Takes the service through its life: environment, driver, socket and entry point are prepared,
 * displays are started, notifications are forwarded, and Deinit ends it. Start runs these steps in
 * order and returns at the first failure. Calls into the service first ask Interface() for the
 * current object, so a missing or stopped service gives -ENODEV. RunCommand turns text lines into
 * the same typed Notify calls that other code can make directly. The flags started_, stopped_ and
 * bound_ tell the destructor what is left to undo.
 */
#include "reference_host.h"

#include <cutils/properties.h>
#include <cutils/sockets.h>
#include <dlfcn.h>
#include <sensorservice/sensor_service_test.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

// ambient_ reads options_, not the moved-from parameter; this works because options_ is declared
// first and so is initialized first.
ReferenceHost::ReferenceHost(ReferenceHostOptions options)
    : options_(std::move(options)),
      ambient_(options_.script_out != nullptr ? options_.script_out : options_.out) {}

// The library stays loaded: code of its static objects may still be needed at exit.
ReferenceHost::~ReferenceHost() {
  Quiesce();  // also a clock started after Stop: its thread uses this host
  // Skipped when Stop has already reached Deinit, or when Start failed before the service was
  // entered.
  if (started_ && !stopped_) Stop();
  if (bound_) unlink(options_.socket_path.c_str());
}

// The environment is written before the service is started, as init writes it before
// the process starts: none of the service's threads reads it yet (hence the NOLINTs).
int ReferenceHost::PrepareEnvironment() {
  if (!options_.root.empty()) {
    setenv("MIVO_ROOT", options_.root.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  // Before the first property access, which reads the file.
  if (!options_.prop_file.empty()) {
    setenv("MIVO_PROP_FILE", options_.prop_file.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  for (const auto& p : options_.props) {
    if (property_set(p.first.c_str(), p.second.c_str()) != 0) {
      fprintf(stderr, "mivo_host: cannot set property %s\n", p.first.c_str());
      return -EINVAL;
    }
  }
  return 0;
}

// As init does: a bound stream socket whose descriptor the service finds in
// ANDROID_SOCKET_ivo. The service listens on it and closes it when it stops.
int ReferenceHost::BindSocket() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& path = options_.socket_path;
  // The path and its terminating zero must both fit in sun_path: with the 108 bytes Linux has
  // there, 107 characters is the longest path accepted.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -ENAMETOOLONG;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -errno;
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // Saved first, because close and fprintf may overwrite errno.
    int err = errno;
    close(fd);
    fprintf(stderr, "mivo_host: cannot bind %s: %s\n", path.c_str(),
            std::generic_category().message(err).c_str());
    return -err;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): before the service starts, as above
  setenv(ANDROID_SOCKET_ENV_PREFIX "ivo", std::to_string(fd).c_str(), 1);
  bound_ = true;
  return 0;
}

int ReferenceHost::LoadLibrary() {
  // With a linked-in entry nothing is loaded and library_ stays null.
  if (options_.entry != nullptr) {
    get_interface_ = options_.entry;
    return 0;
  }
  library_ = dlopen(options_.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    fprintf(stderr, "mivo_host: cannot load %s: %s\n", options_.library.c_str(), dlerror());
    return -ENOENT;
  }
  get_interface_ = reinterpret_cast<GetMivoInterfaceFn>(dlsym(library_, "GetMivoInterface"));
  if (get_interface_ == nullptr) {
    fprintf(stderr, "mivo_host: no GetMivoInterface in %s\n", options_.library.c_str());
    return -ENOENT;
  }
  return 0;
}

int ReferenceHost::Start() {
  int ret = PrepareEnvironment();
  if (ret == 0 && options_.driver != nullptr) ret = options_.driver->Start(*this);
  if (ret == 0) ret = BindSocket();
  if (ret == 0) ret = LoadLibrary();
  if (ret != 0) return ret;
  // Set before the displays are added, so that if one of them fails, the destructor still calls
  // Deinit for those already started.
  started_ = true;
  for (const auto& config : options_.displays) {
    ret = AddDisplay(config);
    if (ret != 0) return ret;
  }
  return 0;
}

int ReferenceHost::AddDisplay(const HostDisplayConfig& config) {
  vdx::MivoIntf* intf = Interface();
  if (intf == nullptr) return -ENODEV;
  // The service is given a raw pointer to the display, so the object must outlive its use there.
  // Holding it by unique_ptr keeps its address fixed when the vector grows. A display whose Init
  // fails stays in the list and is counted by DisplayCount.
  displays_.push_back(std::make_unique<HostDisplay>(config, options_.out, options_.driver));
  displays_.back()->SetQuiet(options_.quiet);
  return intf->Init(displays_.back().get(), config.panel);
}

void ReferenceHost::Quiesce() {
  if (options_.driver != nullptr) options_.driver->Quiesce();
  ambient_.Stop();
}

int ReferenceHost::Stop() {
  // The driver and the ambient script end first, so that their threads are not still at work while
  // the service shuts down.
  Quiesce();
  vdx::MivoIntf* intf = Interface();
  if (intf == nullptr) return -ENODEV;
  // Set only once there is an interface to stop, and whatever Deinit then returns, so the
  // destructor does not call Deinit a second time.
  stopped_ = true;
  return intf->Deinit();
}

vdx::MivoIntf* ReferenceHost::Interface() const {
  // Asked anew on each call instead of cached, since the answer changes when the service stops.
  return get_interface_ != nullptr ? get_interface_() : nullptr;
}

HostDisplay* ReferenceHost::Display(size_t index) const {
  return index < displays_.size() ? displays_[index].get() : nullptr;
}

int ReferenceHost::Notify(vdx::MivoNotifyOps op, void* payload, size_t size) {
  vdx::MivoIntf* intf = Interface();
  return intf != nullptr ? intf->MivoNotifyOps(op, payload, size) : -ENODEV;
}

int ReferenceHost::NotifyCommit(uint32_t host_display_type) {
  return Notify(vdx::kNotifyCommitEvent, &host_display_type, sizeof(host_display_type));
}

int ReferenceHost::NotifyColorSpace(uint32_t gamut, uint32_t gamma_transfer, bool primary) {
  vdx::MivoBlendSpaceInfo info{gamut, gamma_transfer, static_cast<uint8_t>(primary ? 1 : 0)};
  return Notify(vdx::kNotifyColorSpaceEvent, &info, sizeof(info));
}

int ReferenceHost::NotifyFrameRate(uint32_t fps, bool primary) {
  // The record holds the address of fps, a parameter that lives only until this function returns.
  vdx::MivoNotifyValueInfo record{static_cast<uint8_t>(primary ? 1 : 0), &fps, sizeof(fps)};
  return Notify(vdx::kNotifyUpdateFpsEvent, &record, sizeof(record));
}

int ReferenceHost::NotifyHdrPresent(bool present, bool primary) {
  // The flag is sent as one byte, and the record's size field says so.
  uint8_t flag = present ? 1 : 0;
  vdx::MivoNotifyValueInfo record{static_cast<uint8_t>(primary ? 1 : 0), &flag, sizeof(flag)};
  return Notify(vdx::kNotifyHdrPresentEvent, &record, sizeof(record));
}

std::string ReferenceHost::RunCommand(const std::string& line) {
  std::istringstream in(line);
  std::string word, display = "primary";
  in >> word;
  if (word.empty()) return "";
  std::string reply;
  // The driver sees the whole line first, so a command it takes hides a built-in one of the same
  // name. The ambient script instead gets the stream, already past the first word.
  if (options_.driver != nullptr && options_.driver->RunCommand(*this, line, reply)) return reply;
  if (word == "ambient") return ambient_.RunCommand(in);
  long a = 0, b = 0;
  int ret = -EINVAL;
  // A known word without its number matches no branch and ends in the command list below. The
  // display word is optional: for "fps 90" the second read fails and leaves "primary" in place,
  // and any word other than "secondary" also means primary.
  if (word == "commit" && (in >> a)) {
    ret = NotifyCommit(static_cast<uint32_t>(a));
  } else if (word == "colorspace" && (in >> a >> b)) {
    in >> display;
    ret = NotifyColorSpace(static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                           display != "secondary");
  } else if (word == "fps" && (in >> a)) {
    in >> display;
    ret = NotifyFrameRate(static_cast<uint32_t>(a), display != "secondary");
  } else if (word == "hdr" && (in >> a)) {
    in >> display;
    ret = NotifyHdrPresent(a != 0, display != "secondary");
  } else if (word == "lux" && (in >> a)) {
    // The light sensor of the sensor-service stand-in reads this value.
    sensorservice::testing::InjectLux(static_cast<float>(a));
    ret = 0;
  } else {
    std::string commands =
        "mivo_host: commands: commit TYPE | colorspace GAMUT GAMMA [primary|secondary] | "
        "fps RATE [primary|secondary] | hdr 0|1 [primary|secondary] | lux LUX | "
        "ambient step LUX MS LUX | ambient ramp LUX LUX MS STEPS | ambient stop";
    if (options_.driver != nullptr) commands += std::string(" | ") + options_.driver->Commands();
    return commands;
  }
  // The result code is part of the text: "fps 90 secondary" gives "mivo_host: fps -> 0" when the
  // service returns 0.
  return "mivo_host: " + word + " -> " + std::to_string(ret);
}
