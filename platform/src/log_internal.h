#pragma once

namespace mivo_platform_internal {

// The descriptor ordinary log lines go to, once the first of them has been written
// (stderr before that). Safe to call from a signal handler.
int CurrentLogFd();

}  // namespace mivo_platform_internal
