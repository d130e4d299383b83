#pragma once

// What an LTM event poll sits on in the running service, for tests, the fuzz target
// and the benchmarks: the LTM driver over a host-backed probe on the test host
// (which maps three histogram buffers, framebuffer ids from kFirstFb) and the
// simulated display driver, whose descriptor carries the events; the panel's sysfs
// backlight under a temporary MIVO_ROOT. No test framework: ok() says whether all
// of it came up.

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "ltm/feature/driver/ltm_drm_driver_imp.h"
#include "ltm_buffer_info.h"
#include "mivo_driver_probe_drm.h"
#include "sim_drm.h"
#include "test_host.h"

class LtmEventStack {
 public:
  static constexpr uint32_t kFirstFb = 100;

  LtmEventStack() {
    char tmpl[] = "/tmp/mivo_ltm_stack_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    root_ = tmpl;
    const std::string dir = root_ + kBacklightBasePath;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + kBacklightBrightness) << "120\n";
    std::ofstream(dir + kBacklightMaxBrightness) << "255\n";
    setenv("MIVO_ROOT", root_.c_str(), 1);
    simdrm::Reset();
    host_.AnswerFeatureInfo(4, 1, kFirstFb);
    probe_ = std::make_shared<MivoDrmDriverProbeVDX>(&host_);
    if (probe_->Open(kMivoDisplayPrimary) != 0) return;
    uint32_t count = 3;
    MivoProbePayload request{sizeof(count), 0, &count, nullptr};
    LtmBufferSet set{};
    MivoProbePayload info{sizeof(set), 0, &set, nullptr};
    if (probe_->GetParams(kProbeGetLtmBuffers, &request) != 0 ||
        probe_->GetParams(kProbeGetLtmBufferInfo, &info) != 0)
      return;
    for (uint32_t i = 0; i < 3; i++) uva_[i] = set.uva[i];
    driver_ = std::make_shared<LtmDrmDriverImp>(probe_);
    std::vector<int> fds = simdrm::PrimaryDescriptors();
    drm_fd_ = fds.empty() ? -1 : fds[0];
    ok_ = drm_fd_ >= 0 && pipe(queue_) == 0;
  }
  ~LtmEventStack() {
    if (queue_[0] >= 0) close(queue_[0]);
    if (queue_[1] >= 0) close(queue_[1]);
    unsetenv("MIVO_ROOT");
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  LtmEventStack(const LtmEventStack&) = delete;
  LtmEventStack& operator=(const LtmEventStack&) = delete;

  bool ok() const { return ok_; }
  // Bytes that arrive as one read of the DRM descriptor; 0 or -errno.
  int Send(const std::vector<uint8_t>& bytes) {
    return simdrm::WriteEvent(drm_fd_, bytes.data(), bytes.size());
  }
  // Frame word j of buffer i reads 1000 i + j + 1 at the given word offset.
  void Plant(uint32_t i, uint32_t offset = 0) {
    uint32_t* base = MivoLtmHistogramBase(uva_[i], offset);
    for (uint32_t j = 0; j < LTMDRIVER::kFrameWordCount; j++)
      base[kLtmFrameWordIndex[j]] = 1000 * i + j + 1;
  }

  TestHost host_;
  std::shared_ptr<MivoDrmDriverProbeVDX> probe_;
  std::shared_ptr<LtmDrmDriverImp> driver_;
  int queue_[2] = {-1, -1};  // the client's command-queue pipe
  int drm_fd_ = -1;
  uint64_t uva_[3] = {};

 private:
  std::string root_;
  bool ok_ = false;
};

// One private event's bytes, with its true length unless another is given.
inline std::vector<uint8_t> DrmEvent(uint32_t type, std::vector<uint32_t> data,
                                     int64_t length = -1) {
  std::vector<uint8_t> bytes(kDrmEventDataOffset + data.size() * 4, 0);
  uint32_t len = static_cast<uint32_t>(length >= 0 ? length : static_cast<int64_t>(bytes.size()));
  memcpy(bytes.data(), &type, 4);
  memcpy(bytes.data() + 4, &len, 4);
  if (!data.empty()) memcpy(bytes.data() + kDrmEventDataOffset, data.data(), data.size() * 4);
  return bytes;
}
