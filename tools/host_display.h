#pragma once

// One display of the reference host: the property interface the service calls. It
// answers the display-information request from its configuration, counts every other
// operation, keeps the newest kOpsKept of them in readable form and prints each, and
// keeps a copy of every event registration record (set-feature 13 to 19) the service
// hands it. A quiet display (benchmarks, long runs) counts but neither describes nor
// keeps the operations it does not print.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host_driver.h"
#include "mivo_prop_intf.h"
#include "mivo_thread_annotations.h"

struct HostDisplayConfig {
  std::string panel;
  bool primary = true;  // host display type 0 with the primary flag
  int32_t display_type = 0;
  uint32_t width = 1080;
  uint32_t height = 2400;
  std::string backlight_dir = "/sys/class/backlight/panel0-backlight/";
  // The display engine's Ek hardware generation the host reports (4: the Ek4 block).
  uint32_t ek_hardware = 4;
};

class HostDisplay : public vdx::MivoPropIntf {
 public:
  struct Op {
    uint32_t op;
    uint32_t size;
    std::string text;  // as printed
  };

  // An event registration: the feature it came with and the record as it was then.
  struct EventRegistration {
    uint32_t feature;
    vdx::MivoEventPayload record;
  };

  // out: where each operation is printed, or null; driver: the display driver
  // behind the host (not owned), or null.
  HostDisplay(HostDisplayConfig config, FILE* out, HostDriver* driver = nullptr);

  int MivoProcessOps(uint32_t op, void* payload, uint32_t size) override;

  static constexpr size_t kOpsKept = 4096;

  const HostDisplayConfig& config() const { return config_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // The newest operations kept, oldest first.
  std::vector<Op> Ops() const;
  // Operations (display information aside) over the display's whole life.
  size_t OpCount() const;
  size_t CountOf(uint32_t op) const;
  std::vector<EventRegistration> Events() const;
  // The newest registration that came with this feature; false when none came.
  bool LatestEvent(uint32_t feature, vdx::MivoEventPayload& record) const;

  // The readable form of one operation.
  static std::string Describe(uint32_t op, const void* payload, uint32_t size);
  // "crtc", "connector" or "unknown-object".
  static const char* ObjectName(uint32_t object_type);
  // Features 13 to 19 carry the address of an event registration record.
  static bool IsEventFeature(uint32_t feature);
  // The name of a private DRM event code ("histogram", ...).
  static const char* EventName(uint32_t event);

 private:
  int AnswerDisplayInfo(void* payload, uint32_t size);
  void AnswerFeatureInfo(void* payload, uint32_t size) const;
  void KeepEvent(const void* payload, uint32_t size);

  const HostDisplayConfig config_;
  FILE* const out_;
  HostDriver* const driver_;
  void Keep(uint32_t op, uint32_t size, std::string text);

  std::atomic<bool> quiet_{false};
  mutable MivoMutex mutex_;
  std::deque<Op> ops_ MIVO_GUARDED_BY(mutex_);
  // By operation number; the last slot takes every number past the others.
  std::array<size_t, 8> op_counts_ MIVO_GUARDED_BY(mutex_) = {};
  std::vector<EventRegistration> events_ MIVO_GUARDED_BY(mutex_);
};
