#pragma once

// The backlight-to-nits calibration plug-in as the service sees it: the records it
// exchanges in vdx::GenericPayload holders, its calibration object and the factory
// that the library's entry GetBackLightNitsFactoryIntf hands out. The plug-in is
// optional; the service opens it at run time and falls back to its own tables.
//
// The virtual operations keep the plug-in's slot order: both sides are built from
// this header, and the entry symbol is looked up by its plain name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vdx_generic_payload.h"

namespace vdx {

// Input of the backlight-to-nits conversion.
struct BlBackLight {
  uint32_t size;
  uint32_t screen_percent;
  uint32_t bl_value;
  uint8_t hdr;
};
static_assert(sizeof(BlBackLight) == 16, "BlBackLight layout");

// Output of both conversions, input of the nits-to-backlight conversion.
struct BlNitsValue {
  uint32_t size;
  uint32_t screen_percent;
  uint32_t bl_value;
  double nits_value;
  uint8_t hdr;
};
static_assert(sizeof(BlNitsValue) == 32, "BlNitsValue layout");
static_assert(offsetof(BlNitsValue, nits_value) == 16, "BlNitsValue layout");
static_assert(offsetof(BlNitsValue, hdr) == 24, "BlNitsValue layout");

struct BLGamma {
  uint32_t size;
  double bl_gamma = 0.0;
};
static_assert(sizeof(BLGamma) == 16, "BLGamma layout");

struct PccThresh {
  uint32_t size;
  double pcc_thresh = 1.0;
};
static_assert(sizeof(PccThresh) == 16, "PccThresh layout");

}  // namespace vdx

// Queries of BackLightNitsIntf::GetParameter(id, out).
enum BackLightNitsQuery : int {
  kBLGamma = 0,    // out vdx::BLGamma
  kPccThresh = 7,  // out vdx::PccThresh
};

// Conversions of BackLightNitsIntf::GetParameter(id, in, out).
enum BackLightNitsConversion : int {
  kBLBackLightToNitsValue = 0,  // in vdx::BlBackLight, out vdx::BlNitsValue
  kBLNitsToBackLightValue = 1,  // in vdx::BlNitsValue, out vdx::BlNitsValue
};

// One panel's calibration. Every operation answers 0 on success.
class BackLightNitsIntf {
 public:
  virtual ~BackLightNitsIntf() = default;
  virtual int Init() = 0;
  virtual int DeInit() = 0;
  virtual int SetParameter(int id, const vdx::GenericPayload& in) = 0;
  virtual int GetParameter(int id, vdx::GenericPayload* out) = 0;
  virtual int GetParameter(int id, const vdx::GenericPayload& in, vdx::GenericPayload* out) = 0;
};

class BackLightNitsFactoryIntf {
 public:
  virtual ~BackLightNitsFactoryIntf() = default;
  // Null when the panel has no calibration.
  virtual std::shared_ptr<BackLightNitsIntf> Create(std::string panel_name) = 0;
};

// The plug-in's entry. The factory belongs to the plug-in and is never freed.
using GetBackLightNitsFactoryIntfFn = BackLightNitsFactoryIntf* (*)();
extern "C" BackLightNitsFactoryIntf* GetBackLightNitsFactoryIntf();
