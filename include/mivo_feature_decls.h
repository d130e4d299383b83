#pragma once

// Names of the Kiv, Ek and LTM feature-control vocabularies that the factory's
// interface mentions. Those subsystems define the enumerators (with this same
// underlying type) in their own headers.

#include <cstdint>

#include "kiv/kiv_driver_types.h"
#include "kiv/kiv_event_types.h"
#include "kiv/mivo_kiv_core_param_type.h"
#include "ltm/feature/ltm_driver_types.h"

enum MivoEkParamType : uint32_t;
enum MivoEkDriverParamType : uint32_t;
enum MivoEkEventRequest : uint32_t;

enum MivoLtmEventRequest : uint32_t;
