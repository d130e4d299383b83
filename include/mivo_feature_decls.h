#pragma once

// The Kiv, Ek and LTM feature-control vocabularies that the factory's interface
// mentions. They cross the boundary between the features and the composition root,
// so each header lives here beside the other shared records.

#include <cstdint>

#include "kiv_driver_types.h"
#include "kiv_event_types.h"
#include "ltm_driver_types.h"
#include "ltm_event_request.h"
#include "mivo_ek_driver_param_type.h"
#include "mivo_ek_event_request.h"
#include "mivo_ek_feature_types.h"
#include "mivo_kiv_core_param_type.h"
