#pragma once

// What the LTM client asks its event poll to watch: the kinds of input, which are
// also the poll's slot indexes, the three lists of the feature's event levels, and
// the poll's interface with its list form of switching.

#include <cstdint>
#include <vector>

#include "mivo_interface.h"

enum MivoLtmEventRequest : uint32_t {
  kLtmQueueEvent = 0,      // the client's command-queue pipe
  kLtmPowerEvent = 1,      // display power
  kLtmBackLightEvent = 2,  // backlight level
  kLtmHistogramEvent = 3,  // a filled LTM histogram buffer
  kLtmWbPbEvent = 4,       // LTM write-back
  kLtmHistOffEvent = 5,    // LTM histogram collection off
  kLtmEventMax = 6,
};

// The request lists of the event levels auto, off and manual, in that field order.
struct LtmEventsLevel {
  std::vector<MivoLtmEventRequest> auto_list;
  std::vector<MivoLtmEventRequest> off_list;
  std::vector<MivoLtmEventRequest> manual_list;
};

class MivoLtmEventIntf : public MivoEventInterface<MivoLtmEventRequest> {
 public:
  // Switches on exactly the listed requests (and the queue), off all others.
  virtual int EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) = 0;
};
