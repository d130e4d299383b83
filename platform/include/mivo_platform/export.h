#pragma once

// Symbols that a stand-in library offers to its callers. Everything else stays hidden.
#define MIVO_PLATFORM_EXPORT __attribute__((visibility("default")))
