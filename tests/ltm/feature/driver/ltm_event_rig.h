#pragma once

// The LTM event poll over the real stack below it (ltm_event_stack.h) with a notify
// target that records what it is told.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ltm/feature/driver/ltm_event_imp.h"
#include "tests/ltm/feature/driver/ltm_event_stack.h"

class RecordingNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  struct Seen {
    MivoEventRespType type;
    void* data;
    uint32_t value;                   // the u32 behind data for power and backlight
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

inline std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The stack with a poll on it.
class LtmEventRig : public LtmEventStack {
 public:
  LtmEventRig() {
    EXPECT_TRUE(ok());
    poll_ = std::make_unique<LtmEventImp>(&notify_, driver_);
  }
  ~LtmEventRig() { poll_.reset(); }

  int Init(const std::vector<MivoLtmEventRequest>& requests) {
    return poll_->Init(queue_[0], requests);
  }

  RecordingNotify notify_;
  std::unique_ptr<LtmEventImp> poll_;
};
