/*
 * Supplies default answers for a substitute factory: dummy objects from the client getters, null
 * from the others. A derived fixture overrides what it needs, fills displays_ itself if
 * FindDisplay is to find anything, since RegisterDisplay here stores nothing, and takes the place
 * of the process's singleton through Install. The getters keep no state, so each client call
 * yields a new object owned by the caller.
 */
#include "mivo_test_factory.h"

#include <utility>

// The store's definition, for the null reader handed out; nothing of it is called.
#include "ltm/feature/config/ltm_dynamic_param_impl.h"
#include "mivo_dummy_client_imp.h"
#include "mivo_ltm_dummy_client_imp.h"

std::unique_ptr<MivoEventInterface<MivoEkEventRequest>> MivoTestFactory::GetEkEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>*, MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<MivoFeatureInterface<MivoEkParamType>> MivoTestFactory::GetEkFeatureInterface(
    MivoDisplayType) {
  return nullptr;
}

// A client getter gives an object even here, so code that posts without a null check can still
// run.
std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoTestFactory::GetEkClientInterface(
    MivoDisplayType, MivoNotifyInterface<MivoQueuePayload>*) {
  return std::make_unique<MivoDummyClientImp>();
}

std::shared_ptr<MivoNamedSubjectIntf> MivoTestFactory::GetAlsSubjectInterface() { return nullptr; }

std::shared_ptr<MivoNamedSubjectIntf> MivoTestFactory::GetAlsSubjectInterface(MivoDisplayType) {
  return nullptr;
}

std::shared_ptr<MivoNamedSubjectIntf> MivoTestFactory::GetPuSubjectInterface(uint32_t) {
  return nullptr;
}

std::shared_ptr<MivoScreenRefreshInft> MivoTestFactory::GetScreenRefreshInterface(uint32_t) {
  return nullptr;
}

std::unique_ptr<MivoEventInterface<MivoKivEventRequest>> MivoTestFactory::GetKivEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>*, MivoDisplayType) {
  return nullptr;
}

std::shared_ptr<MivoTestFactory::KivDriverIntf> MivoTestFactory::GetKivDriverInterface(
    MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<MivoFeatureInterface<MivoKivCoreParamType>> MivoTestFactory::GetKivFeatureInterface(
    MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<MivoClientInterface<MivoQueuePayload>> MivoTestFactory::GetKivClientInterface(
    MivoDisplayType, MivoNotifyInterface<MivoQueuePayload>*) {
  return std::make_unique<MivoDummyClientImp>();
}

std::unique_ptr<MivoClientInterface<MivoLtmCommandRecord>> MivoTestFactory::GetLtmClientInterface(
    MivoDisplayType) {
  return std::make_unique<MivoLtmDummyClientImp>();
}

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetLtmSwControlInterface() { return nullptr; }

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetDreSwControlInterface() { return nullptr; }

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetDreSwControlInterface(MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetLtmFeatureInterface(
    MivoClientInterface<MivoLtmCommandRecord>*) {
  return nullptr;
}

// The overloads are separate virtual methods: overriding only one leaves the other answering null.
std::unique_ptr<LtmSwIntf> MivoTestFactory::GetLtmFeatureInterface(
    MivoClientInterface<MivoLtmCommandRecord>*, MivoDisplayType) {
  return nullptr;
}

std::shared_ptr<MivoTestFactory::LtmDriverIntf> MivoTestFactory::GetLtmDriverInterface(
    MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<MivoEventInterface<MivoLtmEventRequest>> MivoTestFactory::GetLtmEventInterface(
    MivoNotifyInterface<MivoEventRespPayload>*, MivoDisplayType) {
  return nullptr;
}

// Returning even a null unique_ptr needs the complete type for its deleter, so the definition must
// be included although nothing is built.
std::unique_ptr<ltmdpi::LtmDynamicParamImpl> MivoTestFactory::GetLtmXmlParser(MivoDisplayType) {
  return nullptr;
}

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetLtmLutGenInterface() { return nullptr; }

std::unique_ptr<LtmSwIntf> MivoTestFactory::GetDreLutGenInterface() { return nullptr; }

std::shared_ptr<MivoTestFactory::LtmParserIntf> MivoTestFactory::GetLtmSocketParser() {
  return nullptr;
}

void MivoTestFactory::RegisterDisplay(DisplayInfo&) {}

// The swap leaves the old factory in the by-value parameter, which outlives guard. If that was the
// last reference, its destructor runs after lock_ is released, so it can take the lock itself and
// does not hold up other callers.
void MivoTestFactory::Install(std::shared_ptr<MivoFactoryIntf> factory) {
  MivoLockGuard guard(lock_);
  std::swap(intf_, factory);
}

// With duplicates the earliest entry wins. The pointer leads into displays_, so adding an entry
// may invalidate it; do not keep it across a registration.
const DisplayInfo* MivoTestFactory::FindDisplay(MivoDisplayType display) const {
  for (const auto& info : displays_)
    if (info.display_type == display) return &info;
  return nullptr;
}
