#pragma once

// The service's On and Off states. In Off the server still answers its clients but
// refuses what would switch a feature on or change its configuration; "mivo:on" and
// "mivo:off" switch between the two and tell the Kiv and Ek contexts of the primary
// display.

#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_server.h"
#include "mivo_types.h"

// What both states share: the server they belong to and the switch between them.
class MivoStateBase : public MivoFeatureInterface<MivoMsg> {
 public:
  // own: the command that names this state ("mivo:on" or "mivo:off").
  MivoStateBase(MivoServer* server, MivoMsg own, const char* name)
      : server_(server), own_(own), name_(name) {}
  // Neither changes anything; the service switches through SetParams.
  int On() override;
  int Off() override;
  // payload: the client's "mivo:on" or "mivo:off" command. The command of this state
  // changes nothing; the other one switches the server to the other state.
  // Called by the server's routing of a client's message, with its lock held.
  int SetParams(MivoMsg msg, void* payload) override MIVO_REQUIRES(MivoServer::RoutingLock());

 protected:
  // Switches the server to the state that target names, then forwards the client's
  // command to the Kiv and Ek contexts of the primary display.
  int SwitchTo(MivoMsg target, void* payload) MIVO_REQUIRES(MivoServer::RoutingLock());

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  MivoServer* server_;
  const MivoMsg own_;
  const char* const name_;
};

class MivoOffState : public MivoStateBase {
 public:
  explicit MivoOffState(MivoServer* server) : MivoStateBase(server, kMivoOffCmd, "MivoOffState") {}
  // payload: one bool, whether a client may send msg in this state.
  int GetParams(MivoMsg msg, void* payload) override;
  static bool Allows(uint32_t msg);
};

class MivoOnState : public MivoStateBase {
 public:
  explicit MivoOnState(MivoServer* server) : MivoStateBase(server, kMivoOnCmd, "MivoOnState") {}
  int GetParams(MivoMsg msg, void* payload) override;
};
