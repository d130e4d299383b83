#pragma once

// The factory singleton: decides, per display, which features, drivers, event polls,
// subjects, refreshers, generators and parsers exist, builds them, and shares those
// that more than one user needs. Reached only through the static operations below.
//
// Own-copy getters cache their object (per display, or one per factory) and hand out
// shared pointers; the others build a new object each call. A failed creation is
// never cached, so the next call tries again. Client getters always return a usable
// client (a placeholder answering -EOPNOTSUPP where the feature does not exist).

#include <memory>
#include <string>

#include "ltm_command_payload.h"
#include "ltm_sw_interface.h"
#include "mivo_factory_maker.h"
#include "mivo_feature_decls.h"
#include "mivo_interface.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_subject_interface.h"
#include "mivo_thread_annotations.h"
#include "mivo_types.h"

namespace vdx {
class MivoPropIntf;
}
// The LTM configuration store: only the factory that fills it and the LTM feature that
// reads it need its definition.
namespace ltmdpi {
class LtmDynamicParamImpl;
}

using MivoLtmCommandRecord = LTM::LtmCommandPayload<LTM::LtmCommand>;
// The ambient-light and partial-update subjects: named observers of an int value.
using MivoNamedSubjectIntf = MivoSubjectInterface<std::string, int>;

class MivoFactoryIntf {
 public:
  virtual ~MivoFactoryIntf() = default;

  virtual std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> GetEkEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) = 0;
  virtual std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> GetEkFeatureInterface(
      MivoDisplayType display) = 0;
  virtual std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetEkClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) = 0;
  virtual std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface() = 0;
  virtual std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface(MivoDisplayType display) = 0;
  virtual std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t display) = 0;
  virtual std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t display) = 0;
  virtual std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> GetKivEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) = 0;
  virtual std::shared_ptr<MivoDriverInterface<MivoKivDriverParamType>> GetKivDriverInterface(
      MivoDisplayType display) = 0;
  virtual std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> GetKivFeatureInterface(
      MivoDisplayType display) = 0;
  virtual std::unique_ptr<MivoClientInterface<MivoQueuePayload>> GetKivClientInterface(
      MivoDisplayType display, MivoNotifyInterface<MivoQueuePayload>* notify) = 0;
  virtual std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> GetLtmClientInterface(
      MivoDisplayType display) = 0;
  virtual std::unique_ptr<LtmSwIntf> GetLtmSwControlInterface() = 0;
  virtual std::unique_ptr<LtmSwIntf> GetDreSwControlInterface() = 0;
  virtual std::unique_ptr<LtmSwIntf> GetDreSwControlInterface(MivoDisplayType display) = 0;
  virtual std::unique_ptr<LtmSwIntf> GetLtmFeatureInterface(
      MivoClientInterface<MivoLtmCommandRecord>* client) = 0;
  virtual std::unique_ptr<LtmSwIntf> GetLtmFeatureInterface(
      MivoClientInterface<MivoLtmCommandRecord>* client, MivoDisplayType display) = 0;
  virtual std::shared_ptr<MivoDriverInterface<LTMDRIVER::LtmDriverParamType>> GetLtmDriverInterface(
      MivoDisplayType display) = 0;
  virtual std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> GetLtmEventInterface(
      MivoNotifyInterface<MivoEventRespPayload>* notify, MivoDisplayType display) = 0;
  virtual std::unique_ptr<ltmdpi::LtmDynamicParamImpl> GetLtmXmlParser(MivoDisplayType display) = 0;
  virtual std::unique_ptr<LtmSwIntf> GetLtmLutGenInterface() = 0;
  virtual std::unique_ptr<LtmSwIntf> GetDreLutGenInterface() = 0;
  virtual std::shared_ptr<LTM::MivoSocketMsgInterface<MivoLtmCommandRecord>>
  GetLtmSocketParser() = 0;
  virtual void RegisterDisplay(DisplayInfo& info) = 0;

  // Each returns a new reference to the singleton, creating it through the installed
  // maker when none exists (null when no maker is installed).
  static std::shared_ptr<MivoFactoryIntf> MivoCreateFactory();
  static std::shared_ptr<MivoFactoryIntf> MivoCreateFactory(const std::string& unused);
  static std::shared_ptr<MivoFactoryIntf> MivoCreateFactory(DisplayInfo& info);
  static std::shared_ptr<MivoFactoryIntf> MivoCreateFactory(vdx::MivoPropIntf* intf,
                                                            const std::string& panel);
  // Drops the singleton when no holder but the singleton itself is left.
  static void DestroyFactory();
  // The composition root's maker of the factory variants; it outlives every call.
  static void InstallMaker(MivoFactoryMaker* maker);

 protected:
  // The factory's owners are the shared_ptr copies: this one, and one per server and
  // feature context that asked for it. A holder that lets its copy go calls
  // DestroyFactory after, and the last one of them drops this copy too, so the factory
  // goes with its last user rather than at unload.
  static std::shared_ptr<MivoFactoryIntf> intf_ MIVO_GUARDED_BY(lock_);
  static MivoMutex lock_;
  static MivoFactoryMaker* maker_ MIVO_GUARDED_BY(lock_);

 private:
  // The singleton, made by make when there is none.
  template <typename Make>
  static std::shared_ptr<MivoFactoryIntf> CreateOnce(Make make) MIVO_EXCLUDES(lock_);
};
