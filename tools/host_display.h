#pragma once

// One display of the reference host: the property interface the service calls. It
// answers the display-information request from its configuration, records every
// other operation and prints it in readable form, and keeps a copy of every event
// registration record (set-feature 13 to 19) the service hands it.

#include <cstdint>
#include <cstdio>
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

  const HostDisplayConfig& config() const { return config_; }
  std::vector<Op> Ops() const;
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
  mutable MivoMutex mutex_;
  std::vector<Op> ops_ MIVO_GUARDED_BY(mutex_);
  std::vector<EventRegistration> events_ MIVO_GUARDED_BY(mutex_);
};
