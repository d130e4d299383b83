#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ltm/feature/config/ltm_dynamic_param_impl.h"
#include "mivo_driver_probe.h"
#include "mivo_factory_intf.h"
#include "mivo_factory_op.h"
#include "mivo_log.h"

// The plain factory: direct-DRM probes, host-utilities subjects and refreshers, no
// registered displays (so no Kiv or LTM clients). The host-backed factory derives
// from it and fills the display list.
class MivoFactoryImp : public MivoFactoryIntf {
 public:
  using ProbeIntf = MivoDriverInterface<MivoDriverProbeParamsType>;
  using EkDriverIntf = MivoDriverInterface<MivoEkDriverParamType>;
  using KivDriverIntf = MivoDriverInterface<MivoKivDriverParamType>;
  using LtmDriverIntf = MivoDriverInterface<LTMDRIVER::LtmDriverParamType>;
  using LtmParserIntf = LTM::MivoSocketMsgInterface<MivoLtmCommandRecord>;

  static constexpr const char* kLogClass = "MivoFactoryImp";

  MivoFactoryImp();
  ~MivoFactoryImp() override;
  MivoFactoryImp(const MivoFactoryImp&) = delete;
  MivoFactoryImp& operator=(const MivoFactoryImp&) = delete;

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

  std::shared_ptr<ProbeIntf> GetDriverProbe(MivoDisplayType display, MivoFeature feature);
  std::shared_ptr<EkDriverIntf> GetEkDriverInterface(MivoDisplayType display);

 protected:
  template <typename T>
  using Cache = std::vector<std::pair<MivoDisplayType, std::shared_ptr<T>>>;

  template <typename T>
  static std::shared_ptr<T> FindCached(const Cache<T>& cache, MivoDisplayType display) {
    for (const auto& entry : cache)
      if (entry.first == display) return entry.second;
    return nullptr;
  }

  // The verbose line of a getter that hands out its cached object (none when what is
  // null); with_count adds the object's use count.
  struct CacheHit {
    const char* what;
    bool with_count;
  };
  // The cache-hit lines that both variants' getters of an object write.
  static constexpr const char* kPuSubjectHit = "Pu subject interface already registered";
  static constexpr const char* kRefresherHit = "Screen update intf interface already registered";
  static constexpr const char* kEkDriverHit = "EK interface has been registered";
  static void LogCacheHit(const MivoFactoryOp& op, const MivoLogLevel* level, const CacheHit& hit,
                          long use_count);

  // The display's cached object, else the one make builds, cached unless it is null:
  // the get-or-make of every shared object, whichever variant builds it and how.
  template <typename T, typename Make>
  static std::shared_ptr<T> CachedOrMade(const MivoFactoryOp& op, const MivoLogLevel* level,
                                         const CacheHit& hit, Cache<T>& cache,
                                         MivoDisplayType display, Make make) {
    if (auto cached = FindCached(cache, display)) {
      LogCacheHit(op, level, hit, cached.use_count());
      return cached;
    }
    std::shared_ptr<T> made = make();
    if (made) cache.emplace_back(display, made);
    return made;
  }

  // The first registered display of this type, or null.
  const DisplayInfo* FindDisplay(MivoDisplayType display) const;
  bool HasDisplay(MivoDisplayType display) const { return FindDisplay(display) != nullptr; }
  std::string PanelNameOf(MivoDisplayType display) const;
  std::shared_ptr<MivoNamedSubjectIntf> BuildAlsSubject();
  // Asks the probe for its driver type; with the display driver and an Ek4 block, builds
  // the display's Ek4 driver over the probe.
  static std::shared_ptr<EkDriverIntf> MakeEkDriver(const MivoFactoryOp& op,
                                                    std::shared_ptr<ProbeIntf> probe, bool ek4);
  // The probe just made, opened on the display; null (logged) when it does not open.
  static std::shared_ptr<ProbeIntf> OpenedProbe(const MivoFactoryOp& op,
                                                std::shared_ptr<ProbeIntf> probe,
                                                MivoDisplayType display);
  // The Kiv core of a display, initialised with the features its panel and the
  // properties allow; host_backed: the host-backed factory's choice of parameter files.
  std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> BuildKivCore(MivoDisplayType display,
                                                                           bool host_backed)
      MIVO_REQUIRES(lock_);
  // The Ek context of display 0 with this panel name, or the placeholder.
  std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MakeEkClient(
      MivoNotifyInterface<MivoQueuePayload>* notify, const std::string& panel);
  // The display's software control of DRE, with its panel name.
  std::unique_ptr<LtmSwIntf> BuildDreSwControl(const std::string& panel);
  // The Kiv driver and event poll of a display over the probe that probe_of gives
  // (each variant has its own probes and Kiv driver cache).
  using ProbeGetter = std::function<std::shared_ptr<ProbeIntf>()>;
  // The probe probe_of gives (null, logged, when none) and its driver-type answer.
  std::shared_ptr<ProbeIntf> ProbeWithType(const MivoFactoryOp& op, const ProbeGetter& probe_of,
                                           uint32_t* type, int* ret);
  std::shared_ptr<KivDriverIntf> KivDriverOf(const MivoFactoryOp& op, Cache<KivDriverIntf>& cache,
                                             MivoDisplayType display, const ProbeGetter& probe_of);
  std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> KivEventOf(
      const MivoFactoryOp& op, MivoNotifyInterface<MivoEventRespPayload>* notify,
      MivoDisplayType display, const ProbeGetter& probe_of) MIVO_EXCLUDES(lock_);

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  Cache<ProbeIntf> ek_probes_;
  Cache<ProbeIntf> kiv_probes_;
  Cache<EkDriverIntf> ek_drivers_;
  Cache<KivDriverIntf> kiv_drivers_;
  std::shared_ptr<MivoNamedSubjectIntf> als_subject_;
  Cache<MivoNamedSubjectIntf> als_subjects_;
  Cache<MivoNamedSubjectIntf> pu_subjects_;
  Cache<MivoScreenRefreshInft> refreshers_;
  std::shared_ptr<LtmParserIntf> ltm_parser_;
  std::vector<DisplayInfo> displays_;
};
