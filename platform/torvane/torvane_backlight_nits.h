#pragma once

// The stand-in plug-in's calibration object for one panel (see torvane_model.h for
// its model). It answers the two queries and the two conversions, and refuses what a
// calibration object refuses: calls before Init, records of the wrong type, a
// screen share outside 1..100 %, HDR (it holds no HDR calibration), nits that are
// not finite. Faults can be asked for, so that callers' fallbacks can be exercised.

#include <string>

#include "backlight_nits_intf.h"
#include "torvane_model.h"

namespace torvane {

struct TorvaneFaults {
  bool init = false;     // Init fails
  bool query = false;    // both queries fail
  bool convert = false;  // both conversions fail
  bool nan = false;      // backlight-to-nits answers a nits value that is not a number
};

class TorvaneBackLightNits : public BackLightNitsIntf {
 public:
  TorvaneBackLightNits(std::string panel_name, const TorvaneModel& model,
                       const TorvaneFaults& faults);

  int Init() override;
  int DeInit() override;
  int SetParameter(int id, const vdx::GenericPayload& in) override;
  int GetParameter(int id, vdx::GenericPayload* out) override;
  int GetParameter(int id, const vdx::GenericPayload& in, vdx::GenericPayload* out) override;

  // The colour-correction threshold the stand-in reports: a fixed value of its own.
  static constexpr double kPccThreshold = 0.9;

 private:
  int BackLightToNits(const vdx::GenericPayload& in, vdx::GenericPayload* out) const;
  int NitsToBackLight(const vdx::GenericPayload& in, vdx::GenericPayload* out) const;

  std::string panel_name_;
  TorvaneModel model_;
  TorvaneFaults faults_;
  bool ready_ = false;
};

}  // namespace torvane
