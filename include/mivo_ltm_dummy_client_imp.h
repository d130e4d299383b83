#pragma once

#include <cerrno>

#include "ltm_command_payload.h"
#include "mivo_interface.h"

// Stands in a display's LTM client slot where the display has no LTM client, so the
// server never holds an empty slot for a registered display.
class MivoLtmDummyClientImp : public MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>> {
 public:
  int Post(const LTM::LtmCommandPayload<LTM::LtmCommand>&) override { return -EOPNOTSUPP; }
};
