/*
 * Runs Ek as a state machine over the driver: On(), Off() and SetParams() go to the current state,
 * which calls back into the operations here and picks the next state with SetState(). Calibration
 * files fill the SDR and HDR sets, and the init and config writes take their data from the set
 * that current_set_ points to. GetParams() answers queries itself except for the config type,
 * which the state decides. The commit counter is shared between these queries and the operations
 * that restart it.
 */
#include "ek/feature/mivo_feature_ek4.h"

#include <cutils/properties.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ek/calib/ek4_parser.h"
#include "ek/feature/mivo_ek4_calibration_state.h"
#include "ek/feature/mivo_ek4_input_pending_state.h"
#include "ek/feature/mivo_ek4_off_pending_state.h"
#include "ek/feature/mivo_ek4_off_state.h"
#include "ek/feature/mivo_ek4_run_state.h"
#include "mivo_driver_probe.h"
#include "mivo_ek_event_request.h"
#include "mivo_platform/root_path.h"

#define MIVO_LOG_CLASS "MivoFeatureEk4"

namespace {

constexpr const char* kSdrCalibProperty = "ro.vendor.display.ek.sdr_calib_data";
constexpr const char* kCalibDir = "/vendor/etc/";

// A panel name becomes part of a file path.
bool PanelNameUsable(const std::string& name) {
  // Without slashes or double dots the name cannot lead the built path out of kCalibDir.
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

MivoFeatureEk4::MivoFeatureEk4(std::shared_ptr<DriverIntf> driver)
    : current_set_(&sdr_set_), driver_(std::move(driver)) {
  // The order has to match StateIndex, because SetState() and state() use the position in this
  // vector as the index.
  states_.push_back(std::make_unique<MivoEk4OffState>(this));
  states_.push_back(std::make_unique<MivoEk4CalibrationState>(this));
  states_.push_back(std::make_unique<MivoEk4InputPendingState>(this));
  states_.push_back(std::make_unique<MivoEk4RunState>(this));
  states_.push_back(std::make_unique<MivoEk4OffPendingState>(this));
  current_state_ = states_[kStateOff].get();
}

MivoFeatureEk4::~MivoFeatureEk4() {
  // Cleared before the states go, so it does not point at a destroyed one; the driver is released
  // last.
  current_state_ = nullptr;
  states_.clear();
  driver_.reset();
}

void MivoFeatureEk4::SetState(StateIndex index) {
  // An index beyond the vector is ignored and the current state stays.
  if (index < states_.size()) current_state_ = states_[index].get();
}

MivoFeatureEk4::StateIndex MivoFeatureEk4::state() const {
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i].get() == current_state_) return static_cast<StateIndex>(i);
  return kStateCount;
}

EkConfigType MivoFeatureEk4::CurrentConfigType() const {
  // The sets are told apart by address, not content: an HDR set filled with a copy of the SDR data
  // still answers kEkHdrConfig.
  if (current_set_ == &sdr_set_) return kEkSdrConfig;
  if (current_set_ == &hdr_set_) return kEkHdrConfig;
  return kEkNullConfig;
}

// ---- Slots -----------------------------------------------------------------------

int MivoFeatureEk4::On() {
  if (!driver_ || current_state_ == nullptr) {
    MIVO_LOGE("driver_intf_ %p, curr_state_ %p", static_cast<void*>(driver_.get()),
              static_cast<void*>(current_state_));
    return -EINVAL;
  }
  int ret = current_state_->On();
  MIVO_LOGV(log_level_, "EK turn on ret %d", ret);
  return ret;
}

int MivoFeatureEk4::Off() {
  if (!driver_ || current_state_ == nullptr) {
    MIVO_LOGE("driver_intf_ %p curr_state_ %p", static_cast<void*>(driver_.get()),
              static_cast<void*>(current_state_));
    return -EINVAL;
  }
  return current_state_->Off();
}

int MivoFeatureEk4::SetParams(MivoEkParamType param, void* payload) {
  if (param >= kEkParamMax || !driver_ || current_state_ == nullptr) {
    MIVO_LOGE("invalid params param_type %d driver_intf_ %p, curr_state_ %p", param,
              static_cast<void*>(driver_.get()), static_cast<void*>(current_state_));
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "param_type %d", param);
  int ret = current_state_->SetParams(param, payload);
  // The states use -ECANCELED and -EALREADY for inputs that changed nothing in the hardware, such
  // as light below the limit, so these are returned without an error line.
  if (ret != 0 && ret != -ECANCELED && ret != -EALREADY)
    MIVO_LOGE("Set param failed param_type %d payload %p", param, payload);
  return ret;
}

int MivoFeatureEk4::GetParams(MivoEkParamType param, void* payload) {
  if (param >= kEkParamMax || payload == nullptr || !driver_) {
    MIVO_LOGE("invalid params param_type %d payload %p driver_intf_ %p", param, payload,
              static_cast<void*>(driver_.get()));
    return -EINVAL;
  }
  // Filled in first, so a state that refuses the query still leaves the caller a defined value.
  if (param == kEkConfigType) {
    *static_cast<uint32_t*>(payload) = kEkNullConfig;
    return current_state_ != nullptr ? current_state_->GetParams(param, payload) : -EINVAL;
  }
  return AnswerOwn(param, payload);
}

int MivoFeatureEk4::AnswerOwn(MivoEkParamType param, void* payload) {
  auto* u32 = static_cast<uint32_t*>(payload);
  switch (param) {
    case kEkVersion:
      *u32 = kVersionEk4;
      return 0;
    case kEkEventList: {
      auto* list = static_cast<std::vector<MivoEkEventRequest>*>(payload);
      // Appended, so entries already in the caller's list are kept.
      list->insert(list->end(),
                   {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent, kEkVSyncEvent});
      return 0;
    }
    case kEkStravicness:
      *u32 = stravicness_;
      return 0;
    case kEkStrengthLimit:
      *u32 = Cfg(kEk4CfgStrengthLimit);
      return 0;
    case kEkMode:
      *u32 = mode_;
      return 0;
    case kEkEnabledEvents:
      return EkGetEnabledEvents(u32);
    case kEkAlsThreshold:
      *u32 = Cfg(kEk4CfgAlsLowLimit);
      return 0;
    case kEkFrameCount:
      *u32 = FrameCount();
      return 0;
    // Asking changes the answer: with a frame count of 3, five queries in a row after a reset give
    // 0, 1, 2, 3, 3.
    case kEkCommit:
      // Counts 0, 1, ..., frame count and stays there until a commit resets it.
      *u32 = commit_counter_;
      if (commit_counter_ < FrameCount()) ++commit_counter_;
      return 0;
    default:
      MIVO_LOGE("invalid params param_type %d payload %p driver_intf_ %p", param, payload,
                static_cast<void*>(driver_.get()));
      return -EINVAL;
  }
}

// A tick's refresh makes the host commit once more. With no commit between two ticks
// that commit would be the next tick, and its refresh the next commit, without end.
uint32_t MivoFeatureEk4::FrameCount() const {
  // A configured 0 becomes 1, so the counter gives 0 once before it reaches the frame count.
  return std::max<uint32_t>(Cfg(kEk4CfgFrameCount), 1);
}

// ---- Driver access ---------------------------------------------------------------

int MivoFeatureEk4::SetDriver(MivoEkDriverParamType param, uint32_t size, void* data) {
  MivoProbePayload payload{size, 0, data, nullptr};
  return driver_->SetParams(param, &payload);
}

int MivoFeatureEk4::GetDriver(MivoEkDriverParamType param, uint32_t size, void* data) {
  MivoProbePayload payload{size, 0, data, nullptr};
  return driver_->GetParams(param, &payload);
}

int MivoFeatureEk4::RequestCommit() {
  uint8_t flag = 1;
  int ret = driver_->SetParams(kEkRequestCommit, &flag);
  // Restarted only when the driver took the request; a failed one leaves the count where it was.
  if (ret == 0) commit_counter_ = 0;
  return ret;
}

int MivoFeatureEk4::WriteInit() {
  int ret = SetDriver(kEkDrvInit, sizeof(MivoEk4Init), &current_set_->init);
  if (ret != 0) MIVO_LOGE("EkInit failed %d", ret);
  return ret;
}

int MivoFeatureEk4::WriteConfig() {
  int ret = SetDriver(kEkDrvCfg, sizeof(MivoEk4Cfg), &current_set_->cfg);
  if (ret != 0) MIVO_LOGE("EkConfig failed %d", ret);
  return ret;
}

int MivoFeatureEk4::WriteRoi(const void* region) {
  // The region goes to the driver as a bare pointer, without the MivoProbePayload that SetDriver()
  // builds.
  int ret = driver_->SetParams(kEkRequestRoi, const_cast<void*>(region));
  if (ret != 0) MIVO_LOGE("Failed to set kEkRequestRoi ret %d", ret);
  return ret;
}

// ---- Calibration -------------------------------------------------------------------

int MivoFeatureEk4::BuildCalibPath(const char* property, char* path, size_t size) const {
  path[0] = '\0';
  char value[PROPERTY_VALUE_MAX] = {};
  property_get("ro.vendor.display.panelbased.config", value, "0");
  if (atoi(value) != 1) {
    // Here the property's value is the path. property_get is not told the buffer size, so path
    // needs room for PROPERTY_VALUE_MAX bytes.
    property_get(property, path, "");
    return 0;
  }
  // A missing name is not an error here; the empty path is refused by EkParseCalibData().
  if (panel_name_.empty()) return 0;
  if (!PanelNameUsable(panel_name_)) {
    MIVO_LOGE("Invalid panel name %s", panel_name_.c_str());
    return -EINVAL;
  }
  // Any other property selects the HDR file: a panel named abc then gives
  // /vendor/etc/HDR_calib_abc.cfg.
  const bool sdr = strcmp(property, kSdrCalibProperty) == 0;
  int n = snprintf(path, size, sdr ? "%sSDR_calib_%s.cfg" : "%sHDR_calib_%s.cfg", kCalibDir,
                   panel_name_.c_str());
  // snprintf returns the length it needed, so a value equal to size already means a cut-off path.
  // It is emptied so that the wrong file is not opened.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    MIVO_LOGE("calibration path too long for panel %s", panel_name_.c_str());
    path[0] = '\0';
    return -EINVAL;
  }
  return 0;
}

int MivoFeatureEk4::EkParseCalibData(const char* property, Ek4Params* set) {
  if (property == nullptr || set == nullptr) {
    MIVO_LOGE("Invalid input param(s): name %p params %p", static_cast<const void*>(property),
              static_cast<void*>(set));
    return -EINVAL;
  }
  char path[kEk4CalibPathSize];
  int ret = BuildCalibPath(property, path, sizeof(path));
  if (ret != 0) return ret;
  const std::string file = mivo_platform::ResolvePath(path);
  // An empty path means no file was configured. It is tested on the device path, since resolving
  // may have put a root in front of it.
  if (path[0] == '\0' || access(file.c_str(), R_OK) != 0) {
    MIVO_LOGE("No permission to access or file does not exists, %s", path);
    return -EINVAL;
  }
  auto parser = std::make_unique<Ek4Parser>();
  ret = parser->ParseFile(path);  // a device path: the reader places it under the root
  if (ret != 0) {
    MIVO_LOGE("Failed to load EK calib cfg file %s, ret %d", property, ret);
    return ret;
  }
  ret = parser->GetParams(kEkInit, &set->init);
  if (ret != 0) MIVO_LOGE("Failed to get EK init params %d", ret);
  ret = parser->GetParams(kEkConfig, &set->cfg);
  if (ret != 0) MIVO_LOGE("Failed to get EK config params %d", ret);
  return ret;
}

int MivoFeatureEk4::EkSetCalibMode(bool on) {
  if (!driver_) {
    MIVO_LOGE("driver_intf_ %p", static_cast<void*>(driver_.get()));
    return -EINVAL;
  }
  int ret = 0;
  // The file is read before any driver write, so an unreadable one leaves the block as it was.
  if (on) {
    ret = EkParseCalibData(kSdrCalibProperty, current_set_);
    if (ret != 0) {
      MIVO_LOGE("EK set calib mode failed %d ret %d", on, ret);
      return ret;
    }
  }
  uint32_t mode = on ? kEk4ModeAutoStrength : kEk4ModeOff;
  ret = SetDriver(kEkDrvCalibMode, sizeof(mode), &mode);
  if (ret != 0) {
    // Calibration without its mode, init or config would run on whatever the block
    // held: the switch fails, and the block is left off.
    MIVO_LOGE("EK set calib mode failed %d ret %d", on, ret);
    // Only a failed switch-on is undone; a failed switch-off just reports its error.
    return on ? EkOffAfterFailure(ret) : ret;
  }
  MIVO_LOGV(log_level_, "EK set calib mode %d ret %d", on, ret);
  commit_counter_ = 0;
  if (!on) return 0;
  ret = WriteInit();
  if (ret == 0) ret = WriteConfig();
  return ret != 0 ? EkOffAfterFailure(ret) : 0;
}

// ---- Enable and disable ------------------------------------------------------------

int MivoFeatureEk4::EkEnable() {
  // Mode, init and config must all be written or the enable stops. It undoes nothing itself: the
  // calling state hands the error to EkOffAfterFailure().
  uint32_t mode = manual() ? kEk4ModeManual : kEk4ModeAutoStrength;
  int ret = SetDriver(kEkDrvMode, sizeof(mode), &mode);
  if (ret != 0) {
    MIVO_LOGE("Ek set mode %s failed %d", manual() ? "manual" : "auto", ret);
    return ret;
  }
  ret = WriteInit();
  if (ret != 0) return ret;
  ret = WriteConfig();
  if (ret != 0) return ret;
  // Manual mode leaves the backlight out, as Run does in TakeBackLight().
  if (!manual()) {
    ret = EkUpdateBackLight();
    if (ret != 0) MIVO_LOGE("Failed to update backlight level, ret %d", ret);
  }
  // A region kept while the block was off is written here, once; the flag stops the next enable
  // from sending it again.
  if (region_pending_) {
    WriteRoi(region_);
    region_pending_ = false;
  }
  // EkDisable() puts the default back, so this writes just a value chosen since then.
  if (stravicness_ != kStravicnessDefault) {
    const uint32_t value = stravicness_;
    ret = EkSetStravicness(value);
    if (ret != 0) MIVO_LOGE("Failed to set stravicness %d, ret %d", value, ret);
  }
  MIVO_LOGV(log_level_, "EkEnable return %d", ret);
  return ret;
}

// The full backlight goes back before the block is switched off: whichever write
// fails, the hardware is left as the state says (still on when it failed), and the
// state's next try starts again from the same place.
int MivoFeatureEk4::EkDisable() {
  int ret = EkSetBlScale(kBacklightMax);
  if (ret != 0) {
    MIVO_LOGE("Failed to set EK max backlight scale %d", ret);
    return ret;
  }
  ret = SwitchOffBlock();
  if (ret != 0) return ret;
  MIVO_LOGI(log_level_, "EK disable successful");
  // Reset only after both writes succeeded, so a failed disable keeps the values that match
  // running hardware. The zeroed light lets the next run start without an old reading to compare
  // with.
  previous_als_ = 0;
  backlight_ = 0;
  commit_counter_ = 0;
  stravicness_ = kStravicnessDefault;
  MIVO_LOGV(log_level_, "EkDisable return %d", ret);
  return ret;
}

int MivoFeatureEk4::SwitchOffBlock() {
  uint32_t zero = 0;
  int ret = driver_->SetParams(kEkDrvOff, &zero);
  if (ret != 0) MIVO_LOGE("ek disable failed ret %d", ret);
  return ret;
}

// A switch-on that failed half-way leaves the block off again; the members are kept,
// so the next try writes the same values.
int MivoFeatureEk4::EkOffAfterFailure(int failure) {
  // The result is dropped so that the caller sees the first failure; SwitchOffBlock() logs its
  // own.
  SwitchOffBlock();
  return failure;
}

int MivoFeatureEk4::EkGetEnabledEvents(uint32_t* count) const {
  // Manual mode is tested first and answers 1 even when the config sets kEk4CfgAttBlEnable;
  // otherwise that setting makes the count 5 instead of 4.
  if (manual()) {
    *count = 1;
  } else if (Cfg(kEk4CfgAttBlEnable) != 0) {
    MIVO_LOGV(log_level_, "EkBacklightAttEnabled ret %d", 1);
    *count = 5;
  } else {
    *count = 4;
  }
  MIVO_LOGV(log_level_, "EkGetEnabledEvents events %d", *count);
  return 0;
}
