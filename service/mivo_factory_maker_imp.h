#pragma once

#include <memory>
#include <string>

#include "mivo_factory_maker.h"

// The maker the composition root installs: the plain factory and the host-backed one.
// Every program that links the factory has it installed when it starts, so whoever
// asks for the singleton first finds the same variants.
class MivoFactoryMakerImp : public MivoFactoryMaker {
 public:
  std::shared_ptr<MivoFactoryIntf> MakePlain() override;
  std::shared_ptr<MivoFactoryIntf> MakeHostBacked(const DisplayInfo& first) override;
  std::shared_ptr<MivoFactoryIntf> MakeHostBacked(vdx::MivoPropIntf* intf,
                                                  const std::string& panel) override;

  // Installs the one maker; calling it again changes nothing.
  static void Install();
};

// Named by the factory component's link options, so that a program whose code never
// names the composition root still takes the unit that installs the maker.
extern "C" const int mivo_factory_maker_anchor;
