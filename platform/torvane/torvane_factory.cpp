// Entry of the stand-in calibration plug-in libtorvane.so: a factory that makes one
// calibration object per panel on the power-law model of torvane_model.h. It is ours,
// written from the plug-in's interface; it holds no real panel calibration.
//
// TORVANE_FAIL (read when an object is created) asks for a fault: "create" (no
// object), "init" (the object's Init fails), "query" or "convert" (those calls fail),
// "nan" (backlight-to-nits answers NaN nits).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backlight_nits_intf.h"
#include "mivo_platform/export.h"
#include "torvane_backlight_nits.h"
#include "torvane_model.h"

namespace torvane {

namespace {

bool FaultAsked(const char* which) {
  const char* text = std::getenv("TORVANE_FAIL");
  return text != nullptr && std::strcmp(text, which) == 0;
}

class TorvaneFactory : public BackLightNitsFactoryIntf {
 public:
  std::shared_ptr<BackLightNitsIntf> Create(std::string panel_name) override {
    if (FaultAsked("create")) return nullptr;
    TorvaneFaults faults;
    faults.init = FaultAsked("init");
    faults.query = FaultAsked("query");
    faults.convert = FaultAsked("convert");
    faults.nan = FaultAsked("nan");
    return std::make_shared<TorvaneBackLightNits>(std::move(panel_name), ModelFromEnvironment(),
                                                  faults);
  }
};

}  // namespace

}  // namespace torvane

extern "C" MIVO_PLATFORM_EXPORT BackLightNitsFactoryIntf* GetBackLightNitsFactoryIntf() {
  // Lives as long as the library; callers never free it.
  static torvane::TorvaneFactory factory;
  return &factory;
}
