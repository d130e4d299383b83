#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mivo_prop_intf.h"

// A host display manager for tests: records every operation with a copy of its
// payload, answers op 5 from a configured display record, and returns a configured
// result per operation (0 by default). Thread-safe: features call it from their own
// threads.
class TestHost : public vdx::MivoPropIntf {
 public:
  struct Call {
    uint32_t op;
    uint32_t size;
    std::vector<uint8_t> bytes;  // copy of the payload at call time
  };

  int MivoProcessOps(uint32_t op, void* payload, uint32_t size) override;

  // The answer of an operation; a hook may fill the payload and decide the result.
  void SetResult(uint32_t op, int result);
  void SetHook(uint32_t op, std::function<int(void* payload, uint32_t size)> hook);

  // Display record for op 5.
  uint32_t width = 1080;
  uint32_t height = 2400;
  bool is_primary = true;
  int32_t display_type = 0;
  uint32_t host_value0 = 0;
  uint32_t host_value1 = 0;
  std::string backlight_dir = "/sys/class/backlight/panel0-backlight/";

  std::vector<Call> Calls() const;
  std::vector<Call> CallsOf(uint32_t op) const;
  size_t CountOf(uint32_t op) const;
  void ClearCalls();

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<uint32_t, int> results_;
  std::map<uint32_t, std::function<int(void*, uint32_t)>> hooks_;
};
