/*
 * Runs the service under a host with a simulated display driver. SetUp prepares a root directory,
 * an output file and the driver, but starts no host. A test calls StartWithSim for that and reads
 * the printed text back with HostOutput.
 */
#include "sim_drm_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mivo_driver_probe_drm.h"

void SimDrmFixture::SetUp() {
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

void SimDrmFixture::TearDown() {
  // The client and the host go before out_ is closed, since a running host could still print to
  // that stream.
  client_.reset();
  host_.reset();
  if (out_ != nullptr) fclose(out_);
  std::filesystem::remove(out_path_);
  std::filesystem::remove_all(root_);
  ServiceFixture::TearDown();
}

void SimDrmFixture::StartWithSim(const std::vector<HostDisplayConfig>& displays,
                                 const std::vector<std::pair<std::string, std::string>>& props) {
  ReferenceHostOptions options = Options(displays);
  options.root = root_;
  options.out = out_;
  options.driver = sim_.get();
  options.props = props;
  ASSERT_EQ(StartHostWith(options), 0);
  WaitForDisplays(displays.size());
}

// Reads the file afresh through its own stream, so text still buffered in out_ is absent.
std::string SimDrmFixture::HostOutput() const {
  std::ifstream in(out_path_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
