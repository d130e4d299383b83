#pragma once

// Test and signal-handler side of the log stand-in.

#include <cstddef>

#include "mivo_platform/export.h"

extern "C" {

// Receives every finished line (without the trailing newline). Installing a sink
// replaces the stderr / MIVO_LOG_FILE output until it is removed with nullptr.
typedef void (*MivoLogSink)(int prio, const char* tag, const char* line, void* ctx);
MIVO_PLATFORM_EXPORT void MivoSetLogSink(MivoLogSink sink, void* ctx);

// Async-signal-safe formatter: no malloc, no stdio, no locks. Understands %d %i %u
// %x %s %p %c %% (with an optional 'l' or 'z'); anything else is copied as is.
MIVO_PLATFORM_EXPORT void MivoSignalSafeLog(int prio, const char* tag, const char* fmt, ...);

// Formats into buf the way MivoSignalSafeLog does; returns the length written.
MIVO_PLATFORM_EXPORT size_t MivoSignalSafeFormat(char* buf, size_t size, const char* fmt, ...);
}
