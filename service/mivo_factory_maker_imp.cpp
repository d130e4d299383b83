#include "service/mivo_factory_maker_imp.h"

#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"

std::shared_ptr<MivoFactoryIntf> MivoFactoryMakerImp::MakePlain() {
  return std::make_shared<MivoFactoryImp>();
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryMakerImp::MakeHostBacked(const DisplayInfo& first) {
  return std::make_shared<MivoFactoryImpVDX>(first);
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryMakerImp::MakeHostBacked(vdx::MivoPropIntf* intf,
                                                                     const std::string& panel) {
  return std::make_shared<MivoFactoryImpVDX>(intf, panel);
}

void MivoFactoryMakerImp::Install() {
  // Never destructed: a user that still runs while the program exits finds it whole.
  static auto* const maker = new MivoFactoryMakerImp();
  MivoFactoryIntf::InstallMaker(maker);
}

namespace {

// Installs the maker while the program or library is loaded, before any user runs.
const bool kMakerInstalled = (MivoFactoryMakerImp::Install(), true);

}  // namespace

extern "C" const int mivo_factory_maker_anchor = kMakerInstalled ? 1 : 0;
