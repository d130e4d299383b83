#include "mivo_factory_intf.h"

#include "core/mivo_factory.h"
#include "core/mivo_factory_vdx.h"

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::intf_;
MivoMutex MivoFactoryIntf::lock_;

template <typename Make>
std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::CreateOnce(Make make) {
  MivoLockGuard guard(lock_);
  if (!intf_) intf_ = make();
  return intf_;
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory() {
  return CreateOnce([] { return std::make_shared<MivoFactoryImp>(); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(const std::string&) {
  return MivoCreateFactory();
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(DisplayInfo& info) {
  return CreateOnce([&] { return std::make_shared<MivoFactoryImpVDX>(info); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(vdx::MivoPropIntf* intf,
                                                                    const std::string& panel) {
  return CreateOnce([&] { return std::make_shared<MivoFactoryImpVDX>(intf, panel); });
}

void MivoFactoryIntf::DestroyFactory() {
  // The factory is destroyed outside the lock: its objects may take the lock of
  // their own when they go.
  std::shared_ptr<MivoFactoryIntf> last;
  {
    MivoLockGuard guard(lock_);
    if (!intf_ || intf_.use_count() != 1) return;
    last = std::move(intf_);
  }
}
