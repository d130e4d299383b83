/*
 * Builds the LTM client of a display and falls back to the dummy when the display has no
 * registration or Init fails, so the caller gets a usable object either way.
 */
#include "ltm/client/mivo_ltm_client_maker.h"

#include "ltm/client/mivo_ltm_client_imp.h"
#include "mivo_ltm_dummy_client_imp.h"

std::unique_ptr<MivoLtmClientMaker::Client> MivoLtmClientMaker::Make(const MivoFactoryOp& op,
                                                                     const MivoLogLevel* level,
                                                                     const DisplayInfo* info,
                                                                     MivoDisplayType display) {
  auto placeholder = std::make_unique<MivoLtmDummyClientImp>();
  if (info == nullptr) {
    MIVO_FACTORY_OP_LOG_AT(level, kMivoLogInfo, op, "Create dummy client for display %d", display);
    return placeholder;
  }
  auto client = std::make_unique<MivoLtmClientImp>();
  int ret = client->Init(*info);
  // The half-initialized client is destroyed on return; the caller sees the failure only as a
  // dummy.
  if (ret != 0) {
    MIVO_FACTORY_OP_LOG_AT(level, kMivoLogInfo, op, "failed to initialize ret = %d", ret);
    return placeholder;
  }
  return client;
}
