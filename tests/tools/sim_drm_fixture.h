#pragma once

// The service under the reference host carrying the simulated display driver, with a
// root directory holding the panel's sysfs backlight and the host's printed output.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_sim_drm.h"
#include "service_fixture.h"

class SimDrmFixture : public ServiceFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void StartWithSim(const std::vector<HostDisplayConfig>& displays,
                    const std::vector<std::pair<std::string, std::string>>& props = {});
  std::string HostOutput() const;

  std::string root_;
  std::string out_path_;
  FILE* out_ = nullptr;
  std::unique_ptr<HostSimDrm> sim_;
};
