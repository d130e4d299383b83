#pragma once

// The service under the reference host carrying the simulated display driver, with a
// root directory holding the panel's sysfs backlight and the host's printed output.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_sim_drm.h"
#include "ltm_buffer_info.h"
#include "service/mivo_factory_vdx.h"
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

using SimDrmTest = SimDrmFixture;

// The running service's factory, as the features ask for it.
inline std::shared_ptr<MivoFactoryImpVDX> RunningFactory() {
  return std::dynamic_pointer_cast<MivoFactoryImpVDX>(MivoFactoryIntf::MivoCreateFactory());
}

// The LTM buffer records an LTM event poll hands its target.
class RecordedEvents : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& p) override {
    if (p.type == kEventRespHistogram && p.data != nullptr)
      records.push_back(*static_cast<const LTMDRIVER::LtmBufferInfo*>(p.data));
    return 0;
  }
  std::vector<LTMDRIVER::LtmBufferInfo> records;
};
