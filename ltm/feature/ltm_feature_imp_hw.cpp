// Hardware and user control of the LTM feature: the hardware switch and tone curves
// (written by its LtmHwWriter), histogram control, buffer return, subject
// registration, unsharp gains, the user's control record and region of interest.

#include <algorithm>
#include <cerrno>
#include <string>

#include "ltm/feature/ltm_feature_imp.h"
#include "mivo_prop_intf.h"

// Checks callers' payloads, keeps the accepted values in the feature's own records and sends them
// to the driver through hw_writer_. The switches record their state after the other side has
// accepted it, and ReleaseHeld relies on those flags to undo what is still held. A user control
// request has to pass UserControlCheck before UpdateUserControlInfo, which repeats none of the
// range checks. Unsharp gains and the region are stored even while the feature they belong to is
// not running.
#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

// Both directions are handed the LTM record, so an unsharp gain stored for DRE reaches the driver
// through ConfigureUnsharpGain, not through this call.
int LtmFeatureImp::HwInit(bool enable) {
  return hw_writer_.HwInit(enable, ltm_init_cfg_, unity_alpha_);
}

// A refusal does not stop the release: the remaining steps are still tried and the first error is
// returned. A flag stays set when its step fails, so a second call retries what is left. With
// nothing held the result is 0.
int LtmFeatureImp::ReleaseHeld() {
  int first = 0;
  auto keep = [&first](int ret) {
    if (first == 0) first = ret;
  };
  if (als_registered_) keep(AlsControl(false));
  if (pu_disabled_) keep(PuControl(false));
  if (histogram_on_) keep(HistogramControl(false));
  if (hw_writer_.hw_on()) keep(HwInit(false));
  return first;
}

int LtmFeatureImp::HistogramControl(bool enable) {
  uint32_t mode = enable ? 1 : 0;
  int ret = hw_writer_.DriverSet(LTMDRIVER::kLtmDrvHistCtrl, sizeof(mode), &mode);
  // The flag follows the driver, not the request: after a refusal it keeps the last accepted
  // state, which HistogramOn and ReleaseHeld read.
  if (ret != 0)
    MIVO_LOGE("failed to enable histogram ret %d", ret);
  else
    histogram_on_ = enable;
  return ret;
}

int LtmFeatureImp::VlutControl(bool enable, unsigned char* lut) {
  return hw_writer_.VlutControl(enable, lut);
}

int LtmFeatureImp::ReturnBufferUva(unsigned long* uva) {
  int ret = hw_writer_.DriverSet(LTMDRIVER::kLtmDrvQueueBuffer, sizeof(*uva), uva);
  if (ret != 0) MIVO_LOGE("failed to return uva to driver ret %d", ret);
  return ret;
}

// The subject is given this object as observer, so the registration has to be undone before the
// object goes away; ReleaseHeld does that while als_registered_ is set.
int LtmFeatureImp::AlsControl(bool enable) {
  int ret = enable ? als_subject_->Register(observer_name_, this)
                   : als_subject_->DeRegister(observer_name_);
  if (ret != 0)
    MIVO_LOGE("als control enable %d failed ret %d", enable ? 1 : 0, ret);
  else
    als_registered_ = enable;
  return ret;
}

// The sense is inverted: registering under observer_name_ with a null observer is what disables,
// and deregistering enables again. PuControl(false) is therefore the release step.
int LtmFeatureImp::PuControl(bool disable) {
  int ret = disable ? pu_subject_->Register(observer_name_, nullptr)
                    : pu_subject_->DeRegister(observer_name_);
  if (ret != 0)
    MIVO_LOGE("pu control disable %d failed ret %d", disable ? 1 : 0, ret);
  else
    pu_disabled_ = disable;
  return ret;
}

// The record is changed before the algorithm state is asked for, so the new gain is kept even when
// that query fails or the other feature is on.
int LtmFeatureImp::SetUnsharpGain(const LtmPayload& value, LtmFeatureType type) {
  auto* gain = value.As<LTM::LtmDataPayload<unsigned int>>();
  if (gain == nullptr) {
    MIVO_LOGE("Failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  LTMDRIVER::LtmInitRecord& record = type == FeatureVisibility ? ltm_init_cfg_ : dre_init_cfg_;
  record.words[2] = gain->enable != 0 ? 1 : 0;
  // A gain above 3 is capped and a disabled one is stored as 3: enable 1 with value 7 gives words
  // 1 and 3, enable 0 with value 1 gives 0 and 3.
  record.words[3] = gain->enable != 0 ? std::min(gain->value, 3u) : 3;
  std::array<bool, 2> on{};
  int ret = GetAlgorithmIsOn(&on);
  if (ret != 0) {
    MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
    return ret;
  }
  // Both features write the same driver setting, so while the other one is on this record must not
  // replace its gain; the call ends with 0 and no write. With neither feature on, the write goes
  // ahead.
  if (on[type == FeatureVisibility ? FeatureDre : FeatureVisibility]) {
    MIVO_LOGV(log_level_, "Current, running feature are mismatch");
    return 0;
  }
  ret = ConfigureUnsharpGain(type);
  if (ret != 0) MIVO_LOGE("failed to configure UnsharpGain ret %d", ret);
  return ret;
}

int LtmFeatureImp::SetUnsharpGainLtm(const LtmPayload& value) {
  int ret = SetUnsharpGain(value, FeatureVisibility);
  if (ret != 0) MIVO_LOGE("Failed to set unsharp gain for LTM ret=%d", ret);
  return ret;
}

int LtmFeatureImp::SetUnsharpGainDre(const LtmPayload& value) {
  int ret = SetUnsharpGain(value, FeatureDre);
  if (ret != 0) MIVO_LOGE("Failed to set unsharp gain for DRE ret=%d", ret);
  return ret;
}

int LtmFeatureImp::ConfigureUnsharpGain(LtmFeatureType type) {
  return hw_writer_.ConfigureUnsharpGain(type,
                                         type == FeatureVisibility ? ltm_init_cfg_ : dre_init_cfg_);
}

// Gives the gain of the feature that is on, or "-1" when none is on or its words[2] is 0.
// GetAlgorithmIsOn fails if both are on, so the order of the two tests decides nothing. On an
// error text is left as it was.
int LtmFeatureImp::GetUnsharpGainValue(std::string* text) {
  std::array<bool, 2> on{};
  int ret = GetAlgorithmIsOn(&on);
  if (ret != 0) {
    MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
    return ret;
  }
  *text = "-1";
  if (on[FeatureVisibility] && ltm_init_cfg_.words[2] != 0)
    *text = std::to_string(ltm_init_cfg_.words[3]);
  else if (on[FeatureDre] && dre_init_cfg_.words[2] != 0)
    *text = std::to_string(dre_init_cfg_.words[3]);
  return 0;
}

// The host fills its own display record, whose first two words are the frame size.
int LtmFeatureImp::GetDisplaySize(uint32_t* width, uint32_t* height) {
  vdx::MivoDisplayInfoPayload info{};
  int ret = hw_writer_.DriverGet(LTMDRIVER::kLtmDrvDisplayInfo, sizeof(info), &info);
  // After a refusal the outputs are untouched, so callers have to test the result before using
  // them.
  if (ret != 0) return ret;
  *width = info.width;
  *height = info.height;
  return 0;
}

namespace {

enum class RegionFit { kInside, kBadOffset, kBadRange };

// Offsets and sums are compared in 64 bits, so a width near 2^32 cannot wrap into
// range; an offset at or past the display's edge is refused.
RegionFit FitRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t width, uint32_t height,
                    uint64_t* right, uint64_t* bottom) {
  *right = uint64_t{x} + w;
  *bottom = uint64_t{y} + h;
  // The edge itself is out: on a display 1080 wide, x = 1079 passes and x = 1080 does not. A
  // display of size 0 therefore refuses any region here.
  if (x >= width || y >= height) return RegionFit::kBadOffset;
  // The sums lie one past the last pixel, so equality fits: with a width of 1080, x = 1000 and w =
  // 80 give 1080 and pass, while w = 81 does not. A region of width or height 0 counts as inside.
  if (*right > width || *bottom > height) return RegionFit::kBadRange;
  return RegionFit::kInside;
}

}  // namespace

// Changes no state. A result of 0 means the request may be applied, and -EALREADY that a control
// request equals the stored one, which callers can tell apart from a bad request.
int LtmFeatureImp::UserControlCheck(const LtmPayload& info, LtmModes expected) {
  auto* user = info.As<LtmUserCtrlInfo>();
  if (user == nullptr) {
    MIVO_LOGE("failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  if (user->mode != expected) {
    MIVO_LOGE("Invalid user control mode %d expected %d", user->mode, expected);
    return -EINVAL;
  }
  // In control mode this bound also protects UpdateUserControlInfo, where unity_alpha_ - in is
  // unsigned and would wrap for a larger value.
  const uint32_t limit = expected == kLtmUserAlphaMode ? max_alpha_ : unity_alpha_;
  if (user->in > limit || user->out > limit) {
    MIVO_LOGE("Invalid alpha in = %d out = %d", user->in, user->out);
    return -EINVAL;
  }
  // The region fields of an alpha request are ignored, so the driver is not asked for the display
  // size.
  if (expected == kLtmUserAlphaMode) return 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int ret = GetDisplaySize(&width, &height);
  if (ret != 0) {
    MIVO_LOGE("failed to get display info ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "display info: width = %d, height = %d", width, height);
  uint64_t right = 0;
  uint64_t bottom = 0;
  const RegionFit fit = FitRegion(user->pos_x, user->pos_y, user->width, user->height, width,
                                  height, &right, &bottom);
  if (fit == RegionFit::kBadOffset) {
    MIVO_LOGE("Invalid ROI offsets x = %d y = %d, display width = %d, height = %d", user->pos_x,
              user->pos_y, width, height);
    return -EINVAL;
  }
  if (fit == RegionFit::kBadRange) {
    MIVO_LOGE("Invalid ROI range: x + w = %llu y + h = %llu, display width = %d, height = %d",
              static_cast<unsigned long long>(right), static_cast<unsigned long long>(bottom),
              width, height);
    return -EINVAL;
  }
  // The comparison comes last, so a request that no longer fits the display is refused even when
  // it equals the stored one.
  const LtmUserCtrlInfo& now = user_ctrl_info_;
  if (user->mode == now.mode && user->in == now.in && user->out == now.out &&
      user->pos_x == now.pos_x && user->pos_y == now.pos_y && user->width == now.width &&
      user->height == now.height)
    return -EALREADY;
  return 0;
}

int LtmFeatureImp::UpdateUserControlInfo(const LtmPayload& info) {
  auto* user = info.As<LtmUserCtrlInfo>();
  if (user == nullptr) {
    MIVO_LOGE("failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  user_ctrl_info_ = *user;
  // The driver's alphas run opposite to the user's values: with a unity of 1024, in = 1024 becomes
  // 0 and in = 0 becomes 1024.
  LTMDRIVER::LtmCfgRecord cfg{user->pos_x,
                              user->pos_y,
                              user->width,
                              user->height,
                              unity_alpha_ - user->in,
                              unity_alpha_ - user->out};
  MIVO_LOGI(log_level_, "ROI %d %d %d %d in_alpha %d out_alpha %d", cfg.x, cfg.y, cfg.width,
            cfg.height, cfg.in_alpha, cfg.out_alpha);
  int ret = hw_writer_.DriverSet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
  if (ret != 0) {
    MIVO_LOGE("LTMDRIVER::kCfg failed ret %d", ret);
    return ret;
  }
  // A failed refresh does not fail the call: by now the driver has accepted the record.
  TriggerUpdate();
  return 0;
}

// Puts back the full region that HwOn also writes, but in the stored copy alone; the driver is not
// told.
void LtmFeatureImp::ResetUserControlInfo() {
  user_ctrl_info_ = LtmUserCtrlInfo{1, 0, 0, 0, 0, kFullRegion, kFullRegion};
}

int LtmFeatureImp::SetRoiConfig(const LtmPayload& roi) {
  auto* region = roi.As<LTM::LtmRoiInfo>();
  if (region == nullptr) {
    MIVO_LOGE("get roi payload failed ret %d", -EINVAL);
    return -EINVAL;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  int ret = GetDisplaySize(&width, &height);
  if (ret != 0) {
    MIVO_LOGE("get display info failed ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "display info width %u height %u", width, height);
  uint64_t right = 0;
  uint64_t bottom = 0;
  const RegionFit fit = FitRegion(region->x, region->y, region->width, region->height, width,
                                  height, &right, &bottom);
  if (fit == RegionFit::kBadOffset) {
    MIVO_LOGE("invalid roi info x %u y %u, display width %u height %u", region->x, region->y, width,
              height);
    return -EINVAL;
  }
  if (fit == RegionFit::kBadRange) {
    MIVO_LOGE("invalid roi info x+w = %llu y+h = %llu, display width %u height %u",
              static_cast<unsigned long long>(right), static_cast<unsigned long long>(bottom),
              width, height);
    return -EINVAL;
  }
  LtmUserCtrlInfo& now = user_ctrl_info_;
  // Just the region is compared, because this call leaves the stored mode, in and out as they are.
  // A repeated region is a success here, not -EALREADY.
  if (region->x == now.pos_x && region->y == now.pos_y && region->width == now.width &&
      region->height == now.height) {
    MIVO_LOGV(log_level_, "roi already configured: %u %u %u %u", region->x, region->y,
              region->width, region->height);
    return 0;
  }
  std::array<bool, 2> on{};
  ret = GetAlgorithmIsOn(&on);
  if (ret != 0) {
    MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
    return ret;
  }
  // With visibility off the driver is left alone and the region is just stored; WriteFrame
  // likewise applies a user region only while visibility is on.
  if (on[FeatureVisibility]) {
    LTMDRIVER::LtmCfgRecord cfg{};
    // kCfg is written as a whole record, so the current one is read first; without the read, the
    // zeroed cfg would send 0 for both alphas.
    ret = hw_writer_.DriverGet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
    if (ret != 0) {
      MIVO_LOGE("get LTMDRIVER::kCfg failed ret %d", ret);
      return ret;
    }
    cfg.x = region->x;
    cfg.y = region->y;
    cfg.width = region->width;
    cfg.height = region->height;
    ret = hw_writer_.DriverSet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
    if (ret != 0) {
      MIVO_LOGE("set LTMDRIVER::kCfg failed ret %d", ret);
      return ret;
    }
    MIVO_LOGV(log_level_, "roi updated to %u %u %u %u", region->x, region->y, region->width,
              region->height);
  }
  // Stored after the driver write, so a refused region is not taken for already configured when
  // the caller tries again.
  now.pos_x = region->x;
  now.pos_y = region->y;
  now.width = region->width;
  now.height = region->height;
  return 0;
}

}  // namespace ltmfeature
