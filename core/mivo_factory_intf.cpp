/*
 * Holds one shared factory under a lock and hands out copies of its pointer. InstallMaker has to
 * supply a maker first; the create calls then meet in CreateOnce, which builds the object once and
 * returns it from then on, until DestroyFactory drops it.
 */
#include "mivo_factory_intf.h"

#include "mivo_factory_maker.h"

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::intf_;
MivoMutex MivoFactoryIntf::lock_;
MivoFactoryMaker* MivoFactoryIntf::maker_ = nullptr;

template <typename Make>
std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::CreateOnce(Make make) {
  MivoLockGuard guard(lock_);
  // An existing factory wins, so the arguments of a later call are ignored. Without a maker the
  // caller gets an empty pointer.
  if (!intf_ && maker_ != nullptr) intf_ = make(*maker_);
  return intf_;
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory() {
  return CreateOnce([](MivoFactoryMaker& maker) { return maker.MakePlain(); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(const std::string&) {
  return MivoCreateFactory();
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(DisplayInfo& info) {
  return CreateOnce([&](MivoFactoryMaker& maker) { return maker.MakeHostBacked(info); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(vdx::MivoPropIntf* intf,
                                                                    const std::string& panel) {
  return CreateOnce([&](MivoFactoryMaker& maker) { return maker.MakeHostBacked(intf, panel); });
}

void MivoFactoryIntf::DestroyFactory() {
  // The factory is destroyed outside the lock: its objects may take the lock of
  // their own when they go.
  std::shared_ptr<MivoFactoryIntf> last;
  {
    MivoLockGuard guard(lock_);
    // A count of 1 means intf_ is the sole owner; while a copy is out, nothing changes.
    if (!intf_ || intf_.use_count() != 1) return;
    last = std::move(intf_);
  }
}

void MivoFactoryIntf::InstallMaker(MivoFactoryMaker* maker) {
  MivoLockGuard guard(lock_);
  maker_ = maker;
}
