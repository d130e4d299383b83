#pragma once

// Results shared across the service beside 0 and the negative errno values.

// The operation has nothing to act on: no feature fills the slot, the feature or its
// input is not set up or not on, or no entry exists for the display. Callers take it
// as "nothing done" rather than as an error. The value is -1 because host probes and
// the Kiv and LTM interfaces have always answered it so; compare against the name,
// never against the number.
constexpr int kMivoNotConfigured = -1;
