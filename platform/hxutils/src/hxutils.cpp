/*
 * Answers the three host display calls without touching a display: each call raises its counter
 * and returns the result last set for it. A set result stays in force for later calls until it is
 * set again or HxUtilsReset runs. The state is process-wide and kept in separate atomics, so no
 * lock is needed.
 */
#include "hxutils/hxutils.h"

#include <atomic>

#include "hxutils/hxutils_test.h"

namespace {

std::atomic<int> g_partial_update_result{0};
std::atomic<int> g_refresh_result{0};
std::atomic<int> g_composer_wait_result{0};
std::atomic<int> g_partial_update_calls{0};
std::atomic<int> g_last_display{-1};
std::atomic<int> g_last_enable{-1};
std::atomic<int> g_refresh_calls{0};
std::atomic<int> g_composer_wait_calls{0};

}  // namespace

extern "C" {

int controlPartialUpdate(int display, int enable) {
  // The arguments are stored before the counter rises, so a thread that sees the new count reads
  // these arguments or those of a later call.
  g_last_display = display;
  g_last_enable = enable;
  g_partial_update_calls++;
  return g_partial_update_result;
}

int refreshScreen(void) {
  g_refresh_calls++;
  return g_refresh_result;
}

// The compositor of the test host is always up, so there is nothing to wait for.
int waitForComposerInit(void) {
  g_composer_wait_calls++;
  return g_composer_wait_result;
}

void HxUtilsSetPartialUpdateResult(int result) { g_partial_update_result = result; }
void HxUtilsSetRefreshResult(int result) { g_refresh_result = result; }
void HxUtilsSetComposerWaitResult(int result) { g_composer_wait_result = result; }
int HxUtilsPartialUpdateCalls(void) { return g_partial_update_calls; }
int HxUtilsLastPartialUpdateDisplay(void) { return g_last_display; }
int HxUtilsLastPartialUpdateEnable(void) { return g_last_enable; }
int HxUtilsRefreshCalls(void) { return g_refresh_calls; }
int HxUtilsComposerWaitCalls(void) { return g_composer_wait_calls; }

void HxUtilsReset(void) {
  g_partial_update_result = 0;
  g_refresh_result = 0;
  g_composer_wait_result = 0;
  g_partial_update_calls = 0;
  g_last_display = -1;
  g_last_enable = -1;
  g_refresh_calls = 0;
  g_composer_wait_calls = 0;
}
}
