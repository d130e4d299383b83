// Arbitrary reads of the DRM descriptor through the LTM event poll: the walk over the
// events, the decoding of each and the histogram record (framebuffer ids 100 to 102
// name the three buffers), over the stack the service runs it on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ltm/feature/driver/ltm_event_imp.h"
#include "tests/ltm/feature/driver/ltm_event_stack.h"

namespace {

class Sink : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload& p) override {
    // Touch what the poll hands on, as the client would.
    if (p.type == kEventRespHistogram) checksum_ += static_cast<const uint32_t*>(p.data)[4];
    if (p.type == kEventRespBackLight || p.type == kEventRespResume)
      checksum_ += *static_cast<const uint32_t*>(p.data);
    return 0;
  }
  uint32_t checksum_ = 0;
};

struct Rig {
  Rig() {
    if (!stack.ok()) abort();
    poll = std::make_unique<LtmEventImp>(&sink, stack.driver_);
    const std::vector<MivoLtmEventRequest> all = {kLtmPowerEvent,     kLtmBackLightEvent,
                                                  kLtmHistogramEvent, kLtmWbPbEvent,
                                                  kLtmQueueEvent,     kLtmHistOffEvent};
    if (poll->Init(stack.queue_[0], all) != 0 || poll->EnableNotificationsExtn(all) != 0) abort();
  }
  LtmEventStack stack;
  Sink sink;
  std::unique_ptr<LtmEventImp> poll;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();
  if (simdrm::WriteEvent(rig->stack.drm_fd_, data, size) != 0) return 0;
  rig->poll->ProcessNextEvent();
  rig->stack.host_.ClearCalls();  // the host records every buffer handed back
  return 0;
}
