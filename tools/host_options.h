#pragma once

#include <string>

#include "reference_host.h"

// The command line of mivo_host. 0 with options filled (sim_drm: --sim-drm was
// given), else -EINVAL with the reason in error (an empty error asks for the usage).
int ParseHostOptions(int argc, char** argv, ReferenceHostOptions& options, bool& sim_drm,
                     std::string& error);
const char* HostUsage();
