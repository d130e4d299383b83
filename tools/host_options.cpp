/*
 * Turns the argument vector into a ReferenceHostOptions in one pass from left to right. Defaults
 * are written first so that options can replace them; a repeated single-value option keeps its
 * last value, while properties, secondary displays and start commands pile up in order. The rule
 * that joins two options waits until the pass is over, and the display list is built last, from
 * the names collected on the way. A failure returns at once and leaves in place what was already
 * filled.
 */
#include "host_options.h"

#include <cerrno>
#include <cstring>

#ifndef MIVO_DEFAULT_LIBRARY
#define MIVO_DEFAULT_LIBRARY "libmivo.so"
#endif

namespace {

constexpr const char* kDefaultSocket = "/tmp/mivo-ivo";
constexpr const char* kDefaultPanel = "reference panel";

// Splits at the first '=', so "a=b=c" gives the key "a" with the value "b=c". "a=" is accepted
// with an empty value, while "=x" and "x" are refused. A repeated key is appended again, not
// merged.
int AddProp(const std::string& text, ReferenceHostOptions& options, std::string& error) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--prop wants KEY=VALUE, got '" + text + "'";
    return -EINVAL;
  }
  options.props.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  return 0;
}

// Width and height are not set here and stay as HostDisplayConfig starts them. Primary and
// secondary displays both get type 0, so the flag is what tells them apart.
HostDisplayConfig MakeDisplay(const std::string& panel, bool primary) {
  HostDisplayConfig d;
  d.panel = panel;
  d.primary = primary;
  d.display_type = 0;
  return d;
}

}  // namespace

const char* HostUsage() {
  return "usage: mivo_host [options]\n"
         "  --socket PATH       bind the control socket \"ivo\" there (default /tmp/mivo-ivo)\n"
         "  --panel NAME        panel of the primary display (default \"reference panel\")\n"
         "  --secondary NAME    add a secondary display (host type 0, not primary)\n"
         "  --prop KEY=VALUE    set a system property (repeatable)\n"
         "  --prop-file FILE    read system properties from FILE (key=value lines)\n"
         "  --root DIR          look up /vendor/etc/... and /sys/... under DIR\n"
         "  --lib PATH          the service library (default: the one built with this tool)\n"
         "  --quiet             do not print the service's host operations\n"
         "  --clock \"SPEC\"      (--sim-drm) start the frame clock: clock SPEC (below)\n"
         "  --ambient \"SPEC\"    script ambient light: ambient SPEC (below)\n"
         "  --sim-drm           run the service on the simulated display driver (default\n"
         "                      panel); without it the driver \"kvr_drm\" is absent. The\n"
         "                      probes also open DIR/sys/class/backlight/panel0-backlight/\n"
         "                      brightness, so give --root DIR holding that file\n"
         "Reads notification commands on stdin: commit TYPE | colorspace GAMUT GAMMA\n"
         "[primary|secondary] | fps RATE [..] | hdr 0|1 [..] | lux LUX (the light sensor\n"
         "reads LUX). With --sim-drm also:\n"
         "drm (what the driver was asked) | hist primary|secondary ramp|flat:N|FILE (a\n"
         "histogram event with that blob to the display's registered descriptor) |\n"
         "ek primary|secondary power|backlight|att-bl N | ek primary|secondary vblank (an\n"
         "Ek event to the descriptor the display registered it for).\n"
         "ltm primary|secondary flat:N|ramp|window|FILE [COUNT] (COUNT frames of LTM\n"
         "statistics, each in a free LTM buffer, with its LTM histogram event).\n"
         "clock RATE COUNT|Nms|Ns [CONTENT ...] (frames at RATE Hz to every display: LTM\n"
         "statistics and event, Kiv histogram, commit, vblank; CONTENT per display\n"
         "flat:N|ramp|window (moving)|cut:N (scene cut every N frames)|FILE; a summary\n"
         "line per second per display) | clock stop.\n"
         "fail primary|secondary CALL [COUNT] (the display's next COUNT calls, default 1,\n"
         "of the libdrm function CALL, e.g. drmModeGetPropertyBlob, fail with EIO).\n"
         "Always: ambient step LUX MS LUX | ambient ramp LUX LUX MS STEPS | ambient stop\n"
         "(light readings through the sensor service).\n"
         "Stops on SIGINT or SIGTERM.\n";
}

int ParseHostOptions(int argc, char** argv, ReferenceHostOptions& options, bool& sim_drm,
                     std::string& error) {
  options.library = MIVO_DEFAULT_LIBRARY;
  sim_drm = false;
  options.socket_path = kDefaultSocket;
  options.out = stdout;
  std::string primary = kDefaultPanel;
  std::vector<std::string> secondaries;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option's value is consumed together with the option, so in "--panel --help" the second
    // word is a panel name and does not get here.
    if (arg == "--help" || arg == "-h") {
      error.clear();
      return -EINVAL;
    }
    if (arg == "--quiet") {
      options.out = nullptr;
      continue;
    }
    if (arg == "--sim-drm") {
      sim_drm = true;
      continue;
    }
    // The options without a value are dealt with above, so from here on a missing next argument is
    // an error. rfind at position 0 is a prefix test that picks the message.
    if (i + 1 >= argc) {
      error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg;
      return -EINVAL;
    }
    const std::string value = argv[++i];
    if (arg == "--socket") {
      options.socket_path = value;
    } else if (arg == "--panel") {
      primary = value;
    } else if (arg == "--secondary") {
      secondaries.push_back(value);
    } else if (arg == "--prop") {
      if (AddProp(value, options, error) != 0) return -EINVAL;
    } else if (arg == "--prop-file") {
      options.prop_file = value;
    } else if (arg == "--root") {
      options.root = value;
    } else if (arg == "--lib") {
      options.library = value;
    } else if (arg == "--clock" || arg == "--ambient") {
      // Dropping the two dashes gives the line a person would type: --clock "60 10s" is stored as
      // "clock 60 10s".
      options.start_commands.push_back(arg.substr(2) + " " + value);
    } else {
      error = "unknown option " + arg;
      return -EINVAL;
    }
  }
  // Checked after the loop so that --clock may stand before --sim-drm on the command line.
  for (const auto& c : options.start_commands) {
    if (c.rfind("clock", 0) == 0 && !sim_drm) {
      error = "--clock needs --sim-drm";
      return -EINVAL;
    }
  }
  // The primary goes first and the secondaries keep their order, which matters to a lookup that
  // takes the first match.
  options.displays.push_back(MakeDisplay(primary, true));
  for (const auto& s : secondaries) options.displays.push_back(MakeDisplay(s, false));
  return 0;
}
