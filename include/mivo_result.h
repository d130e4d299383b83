#pragma once

// Results shared across the service beside 0 and the negative errno values.

// The operation has nothing to act on: no feature fills the slot, the feature or its
// input is not set up or not on, or no entry exists for the display. Callers take it
// as "nothing done" rather than as an error. The value stays -1 because host probes
// answer it through the probe interface; compare against the name, never the number.
constexpr int kMivoNotConfigured = -1;
