#pragma once

// The service under the reference host carrying the simulated display driver, in this
// process: the fixture's host has a HostSimDrm as its driver and the panel's sysfs
// backlight under its root.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/mivo_factory_vdx.h"
#include "host_sim_drm.h"
#include "ltm_buffer_info.h"
#include "mivo_driver_probe_drm.h"
#include "service_fixture.h"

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

class SimDrmTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The probes also open the panel's sysfs backlight.
    root_ = dir_ + "/root";
    const std::string backlight = root_ + kBacklightBasePath;
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight + kBacklightBrightness) << "512\n";
    out_path_ = dir_ + "/host.out";
    out_ = fopen(out_path_.c_str(), "w");
    ASSERT_NE(out_, nullptr);
    sim_ = std::make_unique<HostSimDrm>(out_);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    if (out_ != nullptr) fclose(out_);
    std::filesystem::remove(out_path_);
    std::filesystem::remove_all(root_);
    ServiceFixture::TearDown();
  }
  void StartWithSim(const std::vector<HostDisplayConfig>& displays) {
    ReferenceHostOptions options = Options(displays);
    options.root = root_;
    options.out = out_;
    options.driver = sim_.get();
    ASSERT_EQ(StartHostWith(options), 0);
    WaitForDisplays(displays.size());
  }
  std::string HostOutput() const {
    std::ifstream in(out_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  std::string out_path_;
  FILE* out_ = nullptr;
  std::unique_ptr<HostSimDrm> sim_;
};
