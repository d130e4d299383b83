/*
 * Switches the poll's events on through SwitchState(true) and refuses parameter calls with
 * -EINVAL.
 */
#include "ek/driver/mivo_ek4_event_off.h"

#include <cerrno>

#include "ek/driver/mivo_ek4_drm_poll.h"

int MivoEk4EventOff::SetParams(bool, void*) { return -EINVAL; }

int MivoEk4EventOff::GetParams(bool, void*) { return -EINVAL; }

int MivoEk4EventOff::On() { return poll_->SwitchState(true); }
