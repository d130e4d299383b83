#pragma once

// A display's LTM client as the factory hands it out: a running client for a
// registered display, else the placeholder. Its lines name the factory operation.

#include <memory>

#include "ltm_command_payload.h"
#include "mivo_factory_op.h"
#include "mivo_interface.h"
#include "mivo_types.h"

class MivoLtmClientMaker {
 public:
  using Client = MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>>;

  // info: the display's registration, null when the display has none.
  static std::unique_ptr<Client> Make(const MivoFactoryOp& op, const MivoLogLevel* level,
                                      const DisplayInfo* info, MivoDisplayType display);
};
