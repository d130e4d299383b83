#pragma once

#include <string>

#include "service/mivo_factory.h"

// The factory the running service uses: it keeps the registered displays and reaches
// each display only through that display's host property interface.
class MivoFactoryImpVDX : public MivoFactoryImp {
 public:
  static constexpr const char* kLogClass = "MivoFactoryImpVDX";
  // Histogram buffers asked of the LTM probe for each LTM driver.
  static constexpr uint32_t kLtmDriverBufferCount = 3;

  explicit MivoFactoryImpVDX(const DisplayInfo& first);
  MivoFactoryImpVDX(vdx::MivoPropIntf* intf, const std::string& panel);
  ~MivoFactoryImpVDX() override;

  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetEkClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) override;
  std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> GetEkFeatureInterface(
      MivoDisplayType display) override;
  std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> GetEkEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t display) override;
  std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t display) override;
  std::shared_ptr<LtmDriverIntf> GetLtmDriverInterface(MivoDisplayType display) override;
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> GetLtmXmlParser(MivoDisplayType display) override;
  std::shared_ptr<KivDriverIntf> GetKivDriverInterface(MivoDisplayType display) override;
  std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> GetKivEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> GetKivFeatureInterface(
      MivoDisplayType display) override;
  void RegisterDisplay(DisplayInfo& info) override;

  std::shared_ptr<ProbeIntf> GetDriverProbe(MivoDisplayType display, MivoFeature feature);
  std::shared_ptr<EkDriverIntf> GetEkDriverInterface(MivoDisplayType display);

 private:
  // The host interface of the first registered display of this type, or null (logged
  // under op).
  vdx::MivoPropIntf* HostOf(const MivoFactoryOp& op, MivoDisplayType display) const;
  // What GetLtmDriverInterface and GetEkDriverInterface build when nothing is cached.
  std::shared_ptr<LtmDriverIntf> MakeLtmDriver(const MivoFactoryOp& op, MivoDisplayType display);
  std::shared_ptr<EkDriverIntf> BuildEkDriver(const MivoFactoryOp& op, MivoDisplayType display);

  const MivoLogLevel* vdx_log_level_ = &MivoLog::common_debug_level;
  Cache<ProbeIntf> vdx_ek_probes_;
  Cache<ProbeIntf> vdx_kiv_probes_;
  Cache<ProbeIntf> vdx_ltm_probes_;
  Cache<EkDriverIntf> vdx_ek_drivers_;
  Cache<LtmDriverIntf> vdx_ltm_drivers_;
  Cache<KivDriverIntf> vdx_kiv_drivers_;
  Cache<MivoNamedSubjectIntf> vdx_pu_subjects_;
  Cache<MivoScreenRefreshInft> vdx_refreshers_;
  // Kept as given to the (interface, name) constructor; no getter reads them.
  [[maybe_unused]] vdx::MivoPropIntf* intf_arg_ = nullptr;
  std::string panel_arg_;
};
