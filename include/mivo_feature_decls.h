#pragma once

// Names of the Kiv, Ek and LTM feature-control vocabularies that the factory's
// interface mentions. Those subsystems define the enumerators (with this same
// underlying type) in their own headers; the LTM ones are included whole.

#include <cstdint>

#include "ltm/feature/ltm_driver_types.h"
#include "ltm/feature/ltm_event_request.h"

enum MivoKivCoreParamType : uint32_t;
enum MivoKivDriverParamType : uint32_t;
enum MivoKivEventRequest : uint32_t;

enum MivoEkParamType : uint32_t;
enum MivoEkDriverParamType : uint32_t;
enum MivoEkEventRequest : uint32_t;
