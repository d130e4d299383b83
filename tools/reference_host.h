#pragma once

// A host display manager for trying the service: loads libmivo.so, hands it the
// control socket as Android init would (bound, in ANDROID_SOCKET_ivo), starts it for
// each configured display, forwards notifications and stops it. The mivo_host tool
// and the end-to-end tests drive the service through this one class.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ambient_script.h"
#include "host_display.h"
#include "host_driver.h"
#include "mivo_intf.h"

struct ReferenceHostOptions {
  std::string library;  // path of libmivo.so
  // The service's entry when it is linked into this program; library is then unused.
  GetMivoInterfaceFn entry = nullptr;
  std::string socket_path;  // where the control socket "ivo" is bound
  std::vector<HostDisplayConfig> displays;
  std::vector<std::pair<std::string, std::string>> props;  // system properties to set
  std::string prop_file;                                   // MIVO_PROP_FILE
  std::string root;                                        // MIVO_ROOT
  FILE* out = nullptr;                                     // where host operations are printed
  FILE* script_out = nullptr;    // where the ambient script's end line goes (null: out)
  HostDriver* driver = nullptr;  // not owned; null: the host carries no driver
  // The displays count the operations they do not print but keep none of them.
  bool quiet = false;
  // Command lines mivo_host runs once the host has started (--clock, --ambient).
  std::vector<std::string> start_commands;
};

class ReferenceHost {
 public:
  explicit ReferenceHost(ReferenceHostOptions options);
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  // Prepares the environment and the socket, loads the library and starts every
  // configured display. 0 or a negative errno.
  int Start();
  // Starts one more display; the result of the service's Init.
  int AddDisplay(const HostDisplayConfig& config);
  // Ends the frame clock and the ambient script, then the service's Deinit; 0 when it ran. The
  // socket path stays bound until the host is destroyed, so clients see the service refuse them.
  int Stop();

  int Notify(vdx::MivoNotifyOps op, void* payload, size_t size);
  int NotifyCommit(uint32_t host_display_type);
  int NotifyColorSpace(uint32_t gamut, uint32_t gamma_transfer, bool primary);
  int NotifyFrameRate(uint32_t fps, bool primary);
  int NotifyHdrPresent(bool present, bool primary);
  // A line of the tool's command input ("commit 0", "colorspace 1 4 primary",
  // "fps 90 secondary", "hdr 1 primary", "ambient ...", or one of the driver's); the
  // text to print.
  std::string RunCommand(const std::string& line);

  // What GetMivoInterface answers now (null once the service is stopped).
  vdx::MivoIntf* Interface() const;
  HostDisplay* Display(size_t index) const;
  size_t DisplayCount() const { return displays_.size(); }
  const std::string& socket_path() const { return options_.socket_path; }
  AmbientScript& ambient() { return ambient_; }

 private:
  int PrepareEnvironment();
  int BindSocket();
  int LoadLibrary();
  // Ends what runs beside the service on threads of the host.
  void Quiesce();

  ReferenceHostOptions options_;
  std::vector<std::unique_ptr<HostDisplay>> displays_;
  AmbientScript ambient_;
  void* library_ = nullptr;
  GetMivoInterfaceFn get_interface_ = nullptr;
  bool started_ = false;
  bool stopped_ = false;
  bool bound_ = false;
};
