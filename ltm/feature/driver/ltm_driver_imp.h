#pragma once

#include "ltm_driver_types.h"
#include "mivo_interface.h"

// The LTM driver of the plain factory, which reaches no display engine: it accepts
// everything and answers only the event-type query, with "no descriptor" for the
// events an LTM event poll watches, so such a poll finds nothing to wait on.
class LtmDriverImp : public MivoDriverInterface<LTMDRIVER::LtmDriverParamType> {
 public:
  int Open(MivoDisplayType) override { return 0; }
  int SetParams(LTMDRIVER::LtmDriverParamType, void*) override { return 0; }
  int GetParams(LTMDRIVER::LtmDriverParamType param, void* payload) override;
  int Close() override { return 0; }
};
