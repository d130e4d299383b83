#pragma once

// Names of the Kiv, Ek and LTM feature-control vocabularies that the factory's
// interface mentions. Those subsystems define the enumerators (with this same
// underlying type) in their own headers.

#include <cstdint>

#include "ek/mivo_ek_driver_param_type.h"
#include "ek/mivo_ek_event_request.h"
#include "ltm/feature/ltm_driver_types.h"
#include "mivo_ek_feature_types.h"

enum MivoKivCoreParamType : uint32_t;
enum MivoKivDriverParamType : uint32_t;
enum MivoKivEventRequest : uint32_t;

enum MivoLtmEventRequest : uint32_t;
