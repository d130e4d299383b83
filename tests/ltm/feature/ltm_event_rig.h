#pragma once

// The LTM event poll over the real stack below it: the LTM driver over a host-backed
// probe on the test host (which maps the three histogram buffers) and the simulated
// display driver (whose descriptor carries the events), with the client's queue
// pipe and a notify target that records what it is told.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "access/mivo_driver_drm_imp_vdx.h"
#include "access/probe_test_support.h"
#include "ltm/feature/ltm_drm_driver_imp.h"
#include "ltm/feature/ltm_event_imp.h"
#include "ltm_buffer_info.h"
#include "mivo_driver_probe_drm.h"
#include "sim_drm.h"
#include "test_host.h"

class RecordingNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  struct Seen {
    MivoEventRespType type;
    void* data;
    uint32_t value;  // the u32 behind data for power and backlight
    LTMDRIVER::LtmBufferInfo record;  // the record behind data for a histogram
  };
  int Notify(const MivoEventRespPayload& p) override {
    Seen seen{p.type, p.data, 0, {}};
    if (p.data != nullptr && p.type == kEventRespHistogram)
      memcpy(&seen.record, p.data, sizeof(seen.record));
    else if (p.data != nullptr)
      memcpy(&seen.value, p.data, sizeof(seen.value));
    seen_.push_back(seen);
    return result;
  }
  std::vector<Seen> seen_;
  int result = 0;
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

inline std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class LtmEventRig {
 public:
  static constexpr uint32_t kFirstFb = 100;

  LtmEventRig() {
    simdrm::Reset();
    host_.AnswerFeatureInfo(4, 1, kFirstFb);
    probe_ = std::make_shared<MivoDrmDriverProbeVDX>(&host_);
    EXPECT_EQ(probe_->Open(kMivoDisplayPrimary), 0);
    uint32_t count = 3;
    MivoProbePayload request{sizeof(count), 0, &count, nullptr};
    EXPECT_EQ(probe_->GetParams(kProbeGetLtmBuffers, &request), 0);
    LtmBufferSet set{};
    MivoProbePayload info{sizeof(set), 0, &set, nullptr};
    EXPECT_EQ(probe_->GetParams(kProbeGetLtmBufferInfo, &info), 0);
    for (uint32_t i = 0; i < 3; i++) uva_[i] = set.uva[i];
    driver_ = std::make_shared<LtmDrmDriverImp>(probe_);
    poll_ = std::make_unique<LtmEventImp>(&notify_, driver_);
    EXPECT_EQ(pipe(queue_), 0);
    std::vector<int> fds = simdrm::PrimaryDescriptors();
    drm_fd_ = fds.empty() ? -1 : fds[0];
  }
  ~LtmEventRig() {
    poll_.reset();
    close(queue_[0]);
    close(queue_[1]);
  }

  int Init(const std::vector<MivoLtmEventRequest>& requests) {
    return poll_->Init(queue_[0], requests);
  }
  int Send(const std::vector<uint8_t>& bytes) {
    return simdrm::WriteEvent(drm_fd_, bytes.data(), bytes.size());
  }
  // Frame word j of buffer i reads 1000 i + j + 1 at the given word offset.
  void Plant(uint32_t i, uint32_t offset = 0) {
    uint32_t* base = MivoLtmHistogramBase(uva_[i], offset);
    for (uint32_t j = 0; j < LTMDRIVER::kFrameWordCount; j++)
      base[kLtmFrameWordIndex[j]] = 1000 * i + j + 1;
  }

  ScopedBacklight backlight_;
  TestHost host_;
  std::shared_ptr<MivoDrmDriverProbeVDX> probe_;
  std::shared_ptr<LtmDrmDriverImp> driver_;
  RecordingNotify notify_;
  std::unique_ptr<LtmEventImp> poll_;
  int queue_[2] = {-1, -1};
  int drm_fd_ = -1;
  uint64_t uva_[3] = {};
};
