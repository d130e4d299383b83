#pragma once

// The Kiv, Ek and LTM feature-control vocabularies that the factory's interface
// mentions, each defined in its subsystem's own header.

#include <cstdint>

#include "ek/driver/mivo_ek_driver_param_type.h"
#include "ek/driver/mivo_ek_event_request.h"
#include "kiv/driver/kiv_driver_types.h"
#include "kiv/driver/kiv_event_types.h"
#include "kiv/core/mivo_kiv_core_param_type.h"
#include "ltm/feature/driver/ltm_driver_types.h"
#include "ltm/feature/driver/ltm_event_request.h"
#include "mivo_ek_feature_types.h"
