#pragma once

// A factory singleton for tests that build one feature: every getter answers as the
// factory does where it builds nothing (null, or a placeholder client), so a fixture
// overrides the getters its feature asks for and links only that feature.

#include <memory>
#include <string>
#include <vector>

#include "mivo_factory_intf.h"

class MivoTestFactory : public MivoFactoryIntf {
 public:
  using KivDriverIntf = MivoDriverInterface<MivoKivDriverParamType>;
  using LtmDriverIntf = MivoDriverInterface<LTMDRIVER::LtmDriverParamType>;
  using LtmParserIntf = LTM::MivoSocketMsgInterface<MivoLtmCommandRecord>;

  std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> GetEkEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> GetEkFeatureInterface(
      MivoDisplayType display) override;
  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetEkClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) override;
  std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface() override;
  std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface(MivoDisplayType display) override;
  std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t display) override;
  std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t display) override;
  std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> GetKivEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  std::shared_ptr<KivDriverIntf> GetKivDriverInterface(MivoDisplayType display) override;
  std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> GetKivFeatureInterface(
      MivoDisplayType display) override;
  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetKivClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) override;
  std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> GetLtmClientInterface(
      MivoDisplayType display) override;
  std::unique_ptr<LtmSwIntf> GetLtmSwControlInterface() override;
  std::unique_ptr<LtmSwIntf> GetDreSwControlInterface() override;
  std::unique_ptr<LtmSwIntf> GetDreSwControlInterface(MivoDisplayType display) override;
  std::unique_ptr<LtmSwIntf> GetLtmFeatureInterface(
      MivoClientInterface<MivoLtmCommandRecord>* client) override;
  std::unique_ptr<LtmSwIntf> GetLtmFeatureInterface(
      MivoClientInterface<MivoLtmCommandRecord>* client, MivoDisplayType display) override;
  std::shared_ptr<LtmDriverIntf> GetLtmDriverInterface(MivoDisplayType display) override;
  std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> GetLtmEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) override;
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> GetLtmXmlParser(MivoDisplayType display) override;
  std::unique_ptr<LtmSwIntf> GetLtmLutGenInterface() override;
  std::unique_ptr<LtmSwIntf> GetDreLutGenInterface() override;
  std::shared_ptr<LtmParserIntf> GetLtmSocketParser() override;
  void RegisterDisplay(DisplayInfo& info) override;

  // Makes factory the process's singleton (null: none); the one it replaces goes
  // outside the factory lock.
  static void Install(std::shared_ptr<MivoFactoryIntf> factory);

 protected:
  // The first registered display of this type, or null.
  const DisplayInfo* FindDisplay(MivoDisplayType display) const;

  std::vector<DisplayInfo> displays_;
};
