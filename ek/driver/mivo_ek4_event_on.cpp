/*
 * Switches the poll's events off through SwitchState(false), whose result is the answer; parameter
 * calls get -EINVAL.
 */
#include "ek/driver/mivo_ek4_event_on.h"

#include <cerrno>

#include "ek/driver/mivo_ek4_drm_poll.h"

int MivoEk4EventOn::SetParams(bool, void*) { return -EINVAL; }

int MivoEk4EventOn::GetParams(bool, void*) { return -EINVAL; }

int MivoEk4EventOn::Off() { return poll_->SwitchState(false); }
