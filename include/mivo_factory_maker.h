#pragma once

// How the factory singleton comes to exist without its users linking the code that
// builds every feature: the composition root installs one maker, and
// MivoFactoryIntf::MivoCreateFactory asks it for the variant it needs.

#include <memory>
#include <string>

#include "mivo_types.h"

namespace vdx {
class MivoPropIntf;
}

class MivoFactoryIntf;

class MivoFactoryMaker {
 public:
  virtual ~MivoFactoryMaker() = default;

  // The plain factory: direct-DRM access, no registered displays.
  virtual std::shared_ptr<MivoFactoryIntf> MakePlain() = 0;
  // The host-backed factory with its first display registered.
  virtual std::shared_ptr<MivoFactoryIntf> MakeHostBacked(const DisplayInfo& first) = 0;
  // The host-backed factory with no display yet, given the host interface and panel.
  virtual std::shared_ptr<MivoFactoryIntf> MakeHostBacked(vdx::MivoPropIntf* intf,
                                                          const std::string& panel) = 0;
};
