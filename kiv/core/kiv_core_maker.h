#pragma once

// Which of Rilo, Tez and Nuro a display's Kiv core runs and from which parameter
// files, decided from the panel type and the properties, and the core initialised
// with them. The factory asks for it; its lines name the factory operation.

#include <memory>
#include <string>

#include "kiv_driver_types.h"
#include "mivo_factory_op.h"
#include "mivo_interface.h"
#include "mivo_kiv_core_param_type.h"

class KivCoreMaker {
 public:
  using KivDriverIntf = MivoDriverInterface<MivoKivDriverParamType>;

  // The core over the display's driver (null, logged, when the driver is null or the
  // choice leaves nothing to run); host_backed: the host-backed factory's choice of
  // parameter files, with panel the display's panel name.
  static std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> Make(
      const MivoFactoryOp& op, const MivoLogLevel* level,
      const std::shared_ptr<KivDriverIntf>& driver, bool host_backed, const std::string& panel);
};
