#pragma once

#include <cerrno>

#include "mivo_interface.h"
#include "mivo_types.h"

// Stands in a display's client slot where the display has no such feature, so the
// server never holds an empty slot for a registered display.
class MivoDummyClientImp : public MivoClientInterface<MivoQueuePayload> {
 public:
  int Post(const MivoQueuePayload&) override { return -EOPNOTSUPP; }
};
