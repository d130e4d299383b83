#include "mivo_factory_intf.h"

#include "core/mivo_factory.h"
#include "core/mivo_factory_vdx.h"

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::intf_;
std::mutex MivoFactoryIntf::lock_;

namespace {

template <typename Make>
std::shared_ptr<MivoFactoryIntf> CreateOnce(std::shared_ptr<MivoFactoryIntf>& intf,
                                            std::mutex& lock, Make make) {
  std::lock_guard<std::mutex> guard(lock);
  if (!intf) intf = make();
  return intf;
}

}  // namespace

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory() {
  return CreateOnce(intf_, lock_, [] { return std::make_shared<MivoFactoryImp>(); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(const std::string&) {
  return MivoCreateFactory();
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(DisplayInfo& info) {
  return CreateOnce(intf_, lock_, [&] { return std::make_shared<MivoFactoryImpVDX>(info); });
}

std::shared_ptr<MivoFactoryIntf> MivoFactoryIntf::MivoCreateFactory(vdx::MivoPropIntf* intf,
                                                                    const std::string& panel) {
  return CreateOnce(intf_, lock_,
                    [&] { return std::make_shared<MivoFactoryImpVDX>(intf, panel); });
}

void MivoFactoryIntf::DestroyFactory() {
  // The factory is destroyed outside the lock: its objects may take the lock of
  // their own when they go.
  std::shared_ptr<MivoFactoryIntf> last;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!intf_ || intf_.use_count() != 1) return;
    last = std::move(intf_);
  }
}
