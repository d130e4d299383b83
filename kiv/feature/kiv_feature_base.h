#pragma once

// One feature of the Kiv algorithm library (Rilo, Tez or Nuro) inside one display's
// library session: loads its parameter block into its holder, initialises the
// feature in the library and switches it by the state the library reports. The
// state is never cached: every operation asks the library first.

#include <memory>
#include <string>

#include "disp_kiv.h"
#include "kiv/feature/kiv_feature_types.h"
#include "kiv/feature/kiv_oem_base.h"
#include "mivo_interface.h"
#include "mivo_log.h"

class KivFeatureBase : public MivoFeatureInterface<MivoKivFeatureParamType> {
 public:
  // holder: null only for the placeholder of an empty slot.
  KivFeatureBase(std::unique_ptr<KivOemBase> holder, uint32_t feature_id);
  ~KivFeatureBase() override;

  int Init(void* session, KivHardwareInfoType& hw, KivPanelType panel, std::string& path);
  // The same, after handing the holder the panel's maximum brightness.
  int Init(void* session, KivHardwareInfoType& hw, KivPanelType panel, std::string& path,
           int max_brightness);
  int On() override;
  int Off() override;

  KivOemBase* holder() const { return holder_.get(); }
  bool uses_als() const { return uses_als_; }
  uint32_t feature_id() const { return feature_id_; }

 protected:
  // The library's state of this feature; -EINVAL when the query fails.
  int QueryState(KivStateType& state);
  // Null data, the state query and the parameters every feature answers (status,
  // state, ambient light). handled false: the parameter is the feature's own.
  int GetCommonParams(MivoKivFeatureParamType param, void* data, bool& handled);

  std::unique_ptr<KivOemBase> holder_;
  bool uses_als_ = false;
  const uint32_t feature_id_;
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
  void* session_ = nullptr;
};
