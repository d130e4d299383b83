/*
 * Checks the payload of the event-type query and writes descriptor -1 for four known events; other
 * parameters succeed with their payload unread.
 */
#include "ltm/feature/driver/ltm_driver_imp.h"

#include <cerrno>

#include "mivo_driver_probe.h"

int LtmDriverImp::GetParams(LTMDRIVER::LtmDriverParamType param, void* payload) {
  if (param != LTMDRIVER::kLtmDrvEventType) return 0;
  auto* request = static_cast<MivoProbePayload*>(payload);
  if (request == nullptr || request->size != sizeof(MivoDriverEventInfo) ||
      request->data == nullptr)
    return -EINVAL;
  auto* info = static_cast<MivoDriverEventInfo*>(request->data);
  switch (info->event) {
    case kDrvEventPower:
    case kDrvEventBacklight:
    case kDrvEventLtmHist:
    case kDrvEventLtmWbPb:
      info->fd = -1;
      info->event_type = kDrvEventTypeDrmFd;
      break;
    // An event not listed leaves info as the caller filled it, and the query still returns 0.
    default:
      break;
  }
  return 0;
}
