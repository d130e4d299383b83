/*
 * Builds the library session and the feature objects of one display and routes parameter calls to
 * them. Init fills the hardware record first, then sizes the LUT buffer, creates the session and
 * initialises the listed features with all of these, so that order matters. SetParams and
 * GetParams refuse work until Init has succeeded; afterwards they unpack the untyped data pointer
 * and pass it to a feature slot or to the operation for that parameter. The session, LUT buffer
 * and backlight scale are shared by those operations, and EndSession releases the first two on
 * failure and on destruction.
 */
#include "kiv/core/kiv_core_feature.h"

#include <cerrno>
#include <iterator>

#include "kiv/feature/kiv_helper.h"
#include "kiv/feature/kiv_null.h"
#include "kiv/feature/kiv_nuro.h"
#include "kiv/feature/kiv_rilo.h"
#include "kiv/feature/kiv_tez.h"

#define MIVO_LOG_CLASS "KivCoreFeature"

namespace {

// Indexed by distance from kKivFeatureOn, so the order must match the enum: a value inserted there
// needs its name at the same position here.
constexpr const char* kParamNames[] = {
    "kKivFeatureOn",          "kKivFeatureOff",        "kKivFeatureProperty", "kKivSuspend",
    "kKivBackLightLevel",     "kKivAmbientLightLevel", "kKivCoreHistogram",   "kKivCoreLut",
    "kKivCoreBackLightScale", "kKivNeedsHistogram",    "kKivNeedsLux",        "kKivIsConverged",
    "kKivOffCheck",
};

// floor(log2(v)), 0 for 0.
uint32_t Log2(uint32_t v) {
  // Counts the shifts needed to reach 1: 256 takes eight and gives 8, while 1000 gives 9 because
  // the remainder is dropped.
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

KivCoreFeature::KivCoreFeature() { hardware_.max_brightness = 0xFFFFFFFF; }

KivCoreFeature::~KivCoreFeature() {
  // The session ends before the blocks it points to go.
  EndSession();
  for (auto& f : features_) f.reset();
}

const char* KivCoreFeature::ConvertKivCoreParamType(MivoKivCoreParamType param) {
  // Both ends are checked because the value indexes the table directly; kKivOffCheck is the last
  // name it holds.
  if (param < kKivFeatureOn || param > kKivOffCheck) return "Invalid Type";
  return kParamNames[param - kKivFeatureOn];
}

void KivCoreFeature::SetupKivHwInfo(const MivoKivHwInfo& hw) {
  // The shift is done in 64 bits and the depth capped at 32, so the result always fits the 32-bit
  // field: depth 10 gives 1023, and 32 or more gives 0xFFFFFFFF.
  const uint64_t lut_max = (uint64_t{1} << (hw.lut_bit_depth < 32 ? hw.lut_bit_depth : 32)) - 1;
  hardware_ = {};
  hardware_.hist_bins = hw.hist_bins;
  hardware_.components = hw.components;
  hardware_.log2_hist_bins = Log2(hw.hist_bins);
  hardware_.lut_size = hw.lut_size;
  hardware_.log2_lut_size = Log2(hw.lut_size);
  hardware_.lut_max_value = static_cast<uint32_t>(lut_max);
  hardware_.lut_bit_depth = hw.lut_bit_depth;
  // Any panel type other than OLED is described to the features as LCD.
  hardware_.panel = hw.panel_type == kKivPanelTypeOled ? kKivPanelOled : kKivPanelLcd;
  hardware_.max_brightness = hw.max_brightness;
}

void KivCoreFeature::EndSession() {
  // The null check and the reset below make a repeated call harmless, which matters because a
  // failed Init ends the session and the destructor calls this again.
  if (session_ != nullptr) KivDeinit(session_);
  session_ = nullptr;
  lut_buffer_.clear();
  lut_buffer_.shrink_to_fit();
}

int KivCoreFeature::Init(const MivoKivHwInfo& hw, const FeatureList& features) {
  SetupKivHwInfo(hw);
  // The byte count is turned into 32-bit words: at 16 bytes per entry, a LUT of 1024 entries needs
  // 4096 words. The zero fill means a LUT read before the first library run returns zeros.
  lut_buffer_.assign(size_t{hardware_.lut_size} * kKivLutBufferBytesPerEntry / sizeof(uint32_t), 0);
  KivStatusType status = KivCreateSession(&session_);
  // A success status with a null session counts as failure too, since each later library call
  // needs the handle.
  if (status != kKivStatusSuccess || session_ == nullptr) {
    MIVO_LOGE("failed to create kiv session, status %s", KivHelper::ConvertKivStatus(status));
    EndSession();
    // Without a session no feature can run: the display gets no Kiv context.
    return -EINVAL;
  }
  // Returned unchanged when the feature list is empty; otherwise the last failing feature replaces
  // it.
  int last_failure = -EINVAL;
  size_t started = 0;
  for (const auto& entry : features) {
    // One failing feature does not stop the others; Init fails only if none of them starts.
    int ret = InitKivFeature(entry.first, entry.second);
    if (ret == 0) {
      ++started;
      continue;
    }
    MIVO_LOGE("failed to initalize KIV feature %d, ret %d", entry.first, ret);
    last_failure = ret;
  }
  if (started == 0) {
    MIVO_LOGI(log_level_, "No KIV feature enabled");
    EndSession();
    return last_failure;
  }
  // Slots that were not listed or failed to start get a KivNull, so the other methods can call
  // through any slot without a null check.
  for (auto& f : features_)
    if (!f) f = std::make_unique<KivNull>();
  initialised_ = true;
  return 0;
}

int KivCoreFeature::InitKivFeature(KivFeatures f, std::string path) {
  const auto panel = static_cast<KivPanelType>(hardware_.panel);
  const int brightness = static_cast<int>(hardware_.max_brightness);
  std::unique_ptr<KivFeatureBase> object;
  int ret = -EINVAL;
  const char* name = nullptr;
  switch (f) {
    case kRilo: {
      auto rilo = std::make_unique<KivRilo>();
      ret = rilo->Init(session_, hardware_, panel, path, brightness);
      object = std::move(rilo);
      name = "RILO";
      break;
    }
    case kTez: {
      auto tez = std::make_unique<KivTez>();
      ret = tez->Init(session_, hardware_, panel, path, brightness);
      object = std::move(tez);
      name = "TEZ";
      break;
    }
    case kNuro: {
      auto nuro = std::make_unique<KivNuro>();
      ret = nuro->Init(session_, hardware_, panel, path, brightness);
      object = std::move(nuro);
      name = "nuro";
      break;
    }
    default:
      MIVO_LOGE("invalid feature enum %d", f);
      return -EINVAL;
  }
  if (ret != 0) {
    MIVO_LOGE("failed to initialize %s, ret %d", name, ret);
    return ret;
  }
  // The slot is filled only after a successful Init, so a failed object is destroyed on return and
  // its slot stays as it was. The switch has already limited f to valid indexes.
  features_[f] = std::move(object);
  return 0;
}

int KivCoreFeature::SetParams(MivoKivCoreParamType param, void* data) {
  if (!initialised_) {
    MIVO_LOGE("kiv core has not been initialized");
    return kMivoNotConfigured;
  }
  MIVO_LOGV(log_level_, "set kiv core param %s", ConvertKivCoreParamType(param));
  // Handled ahead of the null check because suspending takes no data.
  if (param == kKivSuspend) return SuspendKivCore();
  if (data == nullptr) return -EINVAL;
  // The word is read only for the parameters that carry one: a record of another
  // parameter (a bool of a query) may be shorter.
  const auto word = [data] { return *static_cast<const uint32_t*>(data); };
  switch (param) {
    case kKivFeatureOn:
      return StartKivFeature(static_cast<KivFeatures>(word()));
    case kKivFeatureOff:
      return StopKivFeature(static_cast<KivFeatures>(word()));
    case kKivFeatureProperty: {
      auto* property = static_cast<MivoKivFeatureProperty*>(data);
      // The feature number comes from the caller's record and indexes features_, so it is checked
      // first.
      if (property->feature >= kKivFeatureCount) return -EINVAL;
      return features_[property->feature]->SetParams(
          static_cast<MivoKivFeatureParamType>(property->param), property->data);
    }
    case kKivBackLightLevel:
      return UpdateBackLight(word());
    case kKivAmbientLightLevel:
      return UpdateAmbientLight(word());
    case kKivCoreHistogram:
      return RunKivProcess(*static_cast<MivoKivHistRead*>(data));
    default:
      MIVO_LOGE("invalid params type %d", param);
      return -EINVAL;
  }
}

// Answers are written through data, which must point to the type the parameter implies: a bool for
// the four yes-or-no queries, a uint32_t for the backlight scale, a record for the others.
int KivCoreFeature::GetParams(MivoKivCoreParamType param, void* data) {
  if (!initialised_) {
    MIVO_LOGE("kiv core has not been initialized");
    return kMivoNotConfigured;
  }
  MIVO_LOGV(log_level_, "get kiv core param %s", ConvertKivCoreParamType(param));
  if (data == nullptr) return -EINVAL;
  switch (param) {
    case kKivFeatureProperty: {
      auto* property = static_cast<MivoKivFeatureProperty*>(data);
      if (property->feature >= kKivFeatureCount) return -EINVAL;
      return features_[property->feature]->GetParams(
          static_cast<MivoKivFeatureParamType>(property->param), property->data);
    }
    case kKivCoreLut:
      return GetKivLut(*static_cast<MivoKivLutData*>(data));
    case kKivCoreBackLightScale:
      return GetKivBackLightScale(*static_cast<uint32_t*>(data));
    case kKivNeedsHistogram:
      return GetKivHistogramRequirement(*static_cast<bool*>(data));
    case kKivNeedsLux:
      return GetKivLuxRequirement(*static_cast<bool*>(data));
    case kKivIsConverged:
      return CheckKivIsConverged(*static_cast<bool*>(data));
    case kKivOffCheck:
      return KivOffCheck(*static_cast<bool*>(data));
    default:
      MIVO_LOGE("invalid params type %d", param);
      return -EINVAL;
  }
}
