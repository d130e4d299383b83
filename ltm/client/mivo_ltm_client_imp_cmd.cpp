// Commands that set something in the feature: on and off, ambient light, backlight,
// user control and region, levels, frame rates, gains, gamma transfer, HDR.

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ltm/client/mivo_ltm_client_imp.h"
#include "ltm/lutgen/common/lutgen_trace_section.h"

// Each handler checks the kind of payload its command carries, turns it into one typed value and
// passes that to the feature through SetValue; in most of them PushLine then adds a line to the
// event log. The handlers run on "LTM_THREAD", so the members they share, such as the two light
// values, the frame rate and the logger state, are used without a lock. The light handlers depend
// on each other through constant_als_ and last_als_, and the frame rate kept by one command is
// sent again by the on command. A return of 0 makes the thread answer "Success"; no handler here
// replies itself.
#define MIVO_LOG_CLASS "MivoLtmClientImp"

namespace {

// Ceiling for both the measured and the constant light: a request of 250000 reaches the feature as
// 100000.
constexpr uint64_t kMaxLux = 100000;

}  // namespace

int MivoLtmClientImp::SetEmpty(LtmSwParams id) {
  // The payload stays without a value, for parameters whose id alone says what to do.
  LtmPayload payload;
  return feature_->SetParameter(id, payload);
}

void MivoLtmClientImp::PushLine(const char* fmt, ...) {
  // Only state 1 records, so in the other states a call costs no formatting.
  if (!Recording()) return;
  // vsnprintf cuts a longer line to 255 characters and its terminator, so text of unknown length,
  // such as a start point read back from the feature, cannot run past the buffer.
  char line[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  Push(line);
}

int MivoLtmClientImp::ProcessOnCommand(const Command&) {
  lutgen::TraceSection trace("MivoLtmClientImp", __func__);
  int ret = SetValue<uint32_t>(kLtmOn, 1);
  if (ret != 0) {
    MIVO_LOGE("Failed to set kLtmOn ret %d", ret);
    return ret;
  }
  // The rate comes from Init or from the last accepted set frame rate command, and is handed over
  // again at each on. 0 means none is known and nothing is sent. If this step fails, the command
  // fails although kLtmOn has already been set.
  if (frame_rate_ != 0) {
    ret = SetValue<uint32_t>(kLtmFrameRate, frame_rate_);
    if (ret != 0) {
      MIVO_LOGE("Set kLtmFrameRate %u failed ret %d", frame_rate_, ret);
      return ret;
    }
  }
  PushLine("Ltm:ProcessOnCommand:");
  return 0;
}

int MivoLtmClientImp::ProcessManualOnCommand(const Command&) {
  int ret = SetValue<uint32_t>(kLtmManualOn, 1);
  if (ret != 0) MIVO_LOGE("Failed to set kLtmManualOn ret %d", ret);
  // The line is pushed whatever ret holds, so it shows that the command arrived, not that it
  // succeeded.
  PushLine("Ltm:ProcessManualOnCommand:");
  return ret;
}

int MivoLtmClientImp::ProcessOffCommand(const Command&) {
  lutgen::TraceSection trace("MivoLtmClientImp", __func__);
  int ret = SetValue<uint32_t>(kLtmOff, 0);
  // The light values are forgotten only once the feature has accepted the off. After that an old
  // constant no longer applies: with a constant of 500 before the off, a later reading of 200 goes
  // out as 200.
  if (ret == 0) {
    constant_als_ = 0;
    last_als_ = 0;
  } else {
    MIVO_LOGE("Failed to set kLtmOff ret %d", ret);
  }
  PushLine("Ltm:ProcessOffCommand:");
  return ret;
}

int MivoLtmClientImp::SetAls(uint64_t lux) {
  int ret = SetValue<uint64_t>(kLtmAlsControl, lux);
  if (ret != 0) MIVO_LOGE("failed to set als ret %d", ret);
  return ret;
}

// The feature gets the larger of the measured light and the constant one.
int MivoLtmClientImp::ProcessAlsCommand(const Command& cmd) {
  lutgen::TraceSection trace("MivoLtmClientImp", __func__);
  if (!cmd.is_val) {
    MIVO_LOGE("invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  const uint64_t lux = cmd.val < kMaxLux ? cmd.val : kMaxLux;
  uint64_t send = lux;
  // With a constant of 300, a reading of 120 is sent as 300 and a reading of 450 as 450. A
  // constant of 0 means none is set.
  if (constant_als_ != 0 && lux <= constant_als_) {
    MIVO_LOGV(log_level_, "Overwrite als %" PRIu64 " with constant als %" PRIu64, lux,
              constant_als_);
    send = constant_als_;
  }
  int ret = SetAls(send);
  if (ret != 0) return ret;
  // Keeps the reading, not the value sent, so that removing the constant can go back to it. A
  // failed send returns earlier and leaves the previous reading in place.
  last_als_ = lux;
  PushLine("%s%" PRIu64, "Ltm:Als:", cmd.val);
  return 0;
}

// 0 removes the constant and restores the last measured light.
int MivoLtmClientImp::ProcessConstantAlsCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("constant als cmd type is_val %d", cmd.is_val);
    return -EINVAL;
  }
  const uint64_t lux = cmd.val < kMaxLux ? cmd.val : kMaxLux;
  // With a last reading of 120 and a constant of 300 in force, a command of 0 sends 120. If no
  // reading has come since the last off, it sends 0.
  const uint64_t send = lux != 0 ? lux : last_als_;
  MIVO_LOGV(log_level_, "set als %" PRIu64, send);
  int ret = SetAls(send);
  if (ret != 0) return ret;
  MIVO_LOGV(log_level_, "Update constant als to %" PRIu64 " from %" PRIu64, lux, constant_als_);
  // Stored only after the feature took the value, so a failed command leaves the former constant
  // in force for later readings.
  constant_als_ = lux;
  PushLine("%s%" PRIu64, "Ltm:ProcessConstantAlsCommand:", cmd.val);
  return 0;
}

int MivoLtmClientImp::ProcessBlCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  int ret = SetValue<uint64_t>(kLtmBackLight, cmd.val);
  if (ret != 0) MIVO_LOGE("failed to set kLtmBackLight, ret %d", ret);
  // The log shows the low 32 bits as a signed number, while the feature receives all 64 bits.
  PushLine("%s%d", "Ltm:ProcessBlCommand:", static_cast<int32_t>(cmd.val & 0xffffffffu));
  return ret;
}

int MivoLtmClientImp::ProcessUserAlphaCommand(const Command& cmd) {
  if (!cmd.is_array) {
    MIVO_LOGE("cmd.is_array = %d\n", cmd.is_array);
    return -EINVAL;
  }
  LtmUserCtrlInfo info{};
  // A record that cannot be read ends the command before anything reaches the feature.
  if (cmd.GetRecord(&info) != 0) {
    MIVO_LOGE("invalid record, data %p size %u", static_cast<void*>(cmd.data.get()), cmd.data_size);
    return -EINVAL;
  }
  int ret = SetValue(kLtmUserControl, info);
  if (ret != 0) MIVO_LOGE("failed to set kLtmUserControl, ret %d\n", ret);
  PushLine("%s:%d:%u:%u:%u:%u:%u:%u", "Ltm:ProcessUserAlphaCommand:", info.mode, info.in, info.out,
           info.pos_x, info.pos_y, info.width, info.height);
  return ret;
}

int MivoLtmClientImp::ProcessRoiCommand(const Command& cmd) {
  if (!cmd.is_array) {
    MIVO_LOGE("invalid cmd.is_array is %d", cmd.is_array);
    return -EINVAL;
  }
  LTM::LtmRoiInfo roi{};
  if (cmd.GetRecord(&roi) != 0) {
    MIVO_LOGE("invalid record, data %p size %u", static_cast<void*>(cmd.data.get()), cmd.data_size);
    return -EINVAL;
  }
  int ret = SetValue(kLtmRoi, roi);
  if (ret != 0) MIVO_LOGE("set kLtmRoi failed ret %d", ret);
  PushLine("%s%u%u%u%u", "Ltm:ProcessRoiCommand:", roi.x, roi.y, roi.width, roi.height);
  return ret;
}

int MivoLtmClientImp::ProcessLutLogCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("cmd.is_val %d\n", cmd.is_val);
    return -EINVAL;
  }
  int ret = SetValue<uint64_t>(kLtmLutLogLevel, cmd.val);
  if (ret != 0) MIVO_LOGE("failed to set kLtmLutLogLevel, ret %d\n", ret);
  PushLine("%s%" PRIu64, "Ltm:ProcessLutLogCommand:", cmd.val);
  return ret;
}

int MivoLtmClientImp::ProcessLuxStartPointCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("Lux start point cmd type is_val %d", cmd.is_val);
    return -EINVAL;
  }
  int ret = SetValue<uint64_t>(kLtmLuxStartPoint, cmd.val);
  if (ret != 0) MIVO_LOGE("Set lux start point %" PRIu64 " failed, ret %d", cmd.val, ret);
  PushLine("%s%" PRIu64, "Ltm:ProcessLuxStartPointCommand:", cmd.val);
  return ret;
}

// The new mode brings its own lux start point, which the running feature takes at once.
int MivoLtmClientImp::ProcessUserModeCommand(const Command& cmd) {
  // The flag gives only the kind; the pointer is tested too because it is dereferenced below.
  if (!cmd.is_string || !cmd.str) {
    MIVO_LOGE("Invalied cmd.is_string is %d", cmd.is_string);
    return -EINVAL;
  }
  int ret = SetValue<std::string>(kLtmUserMode, *cmd.str);
  if (ret != 0) {
    MIVO_LOGE("failed to set kLtmUserMode, ret %d", ret);
    return ret;
  }
  std::string start;
  // Must follow the mode change, since the start point asked for is that of the new mode.
  ret = QueryText(kLtmGetLuxStartPoint, &start);
  if (ret != 0) {
    MIVO_LOGE("Get LuxStartPoint failed ret %d", ret);
    // Leaves the event line with no value after its prefix. The new mode stays set, yet the error
    // is returned.
    start.clear();
  } else {
    uint64_t lux = strtoull(start.c_str(), nullptr, 10);
    // strtoull would also accept leading blanks or a sign, and "-5" would wrap to a huge number.
    // Text that does not begin with a digit therefore counts as 0, while "250" gives 250. Empty
    // text already gives 0.
    if (!start.empty() && (start[0] < '0' || start[0] > '9')) lux = 0;
    ret = SetValue<uint64_t>(kLtmLuxStartPoint, lux);
    if (ret != 0) MIVO_LOGE("Set LuxStartPoint %" PRIu64 " failed ret %d", lux, ret);
  }
  PushLine("%s%s", "Ltm:ProcessUserModeCommand:", start.c_str());
  return ret;
}

int MivoLtmClientImp::ProcessEvtLoggerCommand(const Command& cmd) {
  if (!cmd.is_val) return -EINVAL;
  // 0 stops recording and discards the lines, 1 records and keeps the lines already there, 2 stops
  // recording before it prints. Another value is refused and leaves the state as it was.
  switch (cmd.val) {
    case 0:
      evt_logger_state_ = 0;
      evt_log_.clear();
      return 0;
    case 1:
      evt_logger_state_ = 1;
      return 0;
    case 2:
      evt_logger_state_ = 2;
      Print();
      return 0;
    default:
      MIVO_LOGE("invalid event logger commang %" PRId64, static_cast<int64_t>(cmd.val));
      return -EINVAL;
  }
}

int MivoLtmClientImp::ProcessRuntimeParameterCommand(const Command& cmd) {
  if (!cmd.is_string || !cmd.str) {
    MIVO_LOGE("Invalied cmd.is_string is %d", cmd.is_string);
    return -EINVAL;
  }
  // The text goes to the feature whole; nothing here parses it.
  int ret = SetValue<std::string>(kLtmRuntimeParameter, *cmd.str);
  if (ret != 0) MIVO_LOGE("failed to set kLtmRuntimeParameter, ret %d", ret);
  return ret;
}

int MivoLtmClientImp::ProcessSkipSaturationCommand(const Command& cmd) {
  if (!cmd.is_string || !cmd.str) {
    MIVO_LOGE("Invalid cmd.is_string is %d", cmd.is_string);
    return -EINVAL;
  }
  int ret = SetValue<std::string>(kLtmSkipSaturation, *cmd.str);
  if (ret != 0) MIVO_LOGE("Failed to set skip saturation ret %d", ret);
  return ret;
}

int MivoLtmClientImp::ProcessSetFrameRateCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("Invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  // The feature takes a 32-bit rate, so only the low 32 bits of the value count.
  const uint32_t rate = static_cast<uint32_t>(cmd.val);
  int ret = SetValue<uint32_t>(kLtmFrameRate, rate);
  if (ret != 0) {
    MIVO_LOGE("Failed to set frame rate %u, ret %d", rate, ret);
    return ret;
  }
  // Kept only after the feature accepted it, because ProcessOnCommand sends this value again.
  frame_rate_ = rate;
  PushLine("%s%" PRIu64, "Ltm:ProcessSetFrameRateCommand:", cmd.val);
  return 0;
}

int MivoLtmClientImp::ProcessUserFrameRateCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("Invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  // Unlike the rate above, this one is not kept in the client, so a later on command does not send
  // it again.
  int ret = SetValue<uint32_t>(kLtmUserFrameRate, static_cast<uint32_t>(cmd.val));
  if (ret != 0) {
    MIVO_LOGE("Failed to set user frame rate, ret %d", ret);
    return ret;
  }
  PushLine("%s%" PRIu64, "Ltm:ProcessUserFrameRateCommand:", cmd.val);
  return 0;
}

namespace {

// The record of an ON/OFF override command, checked for kind, size and presence.
template <typename T>
int OverrideOf(const LTM::LtmCommandPayload<LTM::LtmCommand>& cmd, LTM::LtmDataPayload<T>* out) {
  // The size expected of the record follows from T, so each caller must name the element type its
  // command carries. Callers turn any failure into -EINVAL.
  if (!cmd.is_array) return -EINVAL;
  return cmd.GetRecord(out);
}

}  // namespace

int MivoLtmClientImp::ProcessUnsharpGainLtmCommand(const Command& cmd) {
  LTM::LtmDataPayload<unsigned int> gain{};
  if (OverrideOf(cmd, &gain) != 0) {
    MIVO_LOGE("Invalid cmd.is_array is %d", cmd.is_array);
    return -EINVAL;
  }
  // The whole record is the value, not just the gain in it, so the feature also sees whether the
  // override is on or off.
  int ret = SetValue(kLtmUnsharpGainLtm, gain);
  if (ret != 0) MIVO_LOGE("Failed to set Unsharp Gain LTM ret %d", ret);
  return ret;
}

int MivoLtmClientImp::ProcessUnsharpGainDreCommand(const Command& cmd) {
  LTM::LtmDataPayload<unsigned int> gain{};
  if (OverrideOf(cmd, &gain) != 0) {
    MIVO_LOGE("Invalid cmd.is_array is %d", cmd.is_array);
    return -EINVAL;
  }
  int ret = SetValue(kLtmUnsharpGainDre, gain);
  if (ret != 0) MIVO_LOGE("Failed to set Unsharp Gain Dre ret %d", ret);
  return ret;
}

int MivoLtmClientImp::ProcessSatGainCommand(const Command& cmd) {
  // This gain is a float, where the two unsharp gains are unsigned integers.
  LTM::LtmDataPayload<float> gain{};
  if (OverrideOf(cmd, &gain) != 0) {
    MIVO_LOGE("Invalid cmd.is_array is %d", cmd.is_array);
    return -EINVAL;
  }
  int ret = SetValue(kLtmSatGain, gain);
  if (ret != 0) MIVO_LOGE("Failed to set Dre Sat Gain ret %d", ret);
  return ret;
}

int MivoLtmClientImp::ProcessGammaTransferCommand(const Command& cmd) {
  // The range is checked before the cast to the enum: 0 and 1 pass, 2 is refused. The value is
  // unsigned, so a -1 from the sender arrives as a huge number and is refused as well.
  if (!cmd.is_val || cmd.val >= 2) {
    MIVO_LOGE("invalid cmd is_val %d, cmd.val %" PRId64, cmd.is_val, static_cast<int64_t>(cmd.val));
    return -EINVAL;
  }
  const auto gamma = static_cast<LtmGammaTransfer>(cmd.val);
  int ret = SetValue(kGammaTransfer, gamma);
  if (ret != 0)
    MIVO_LOGE("set kGammaTransfer failed ret %d", ret);
  else
    MIVO_LOGV(log_level_, "set kGammaTransfer to %d", static_cast<int>(gamma));
  PushLine("%s gamma primaries %u", "Ltm:ProcessGammaSpaceCommand:", static_cast<unsigned>(gamma));
  return ret;
}

int MivoLtmClientImp::ProcessHdrPresentCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  // Any value but 0 counts as present. The conversion also fixes the payload's type: SetValue
  // deduces bool here, and would build a 64-bit payload from cmd.val itself.
  const bool present = cmd.val != 0;
  int ret = SetValue(kLtmSetHdrPresent, present);
  if (ret != 0)
    MIVO_LOGE("set kLtmSetHdrPresent failed ret %d", ret);
  else
    MIVO_LOGV(log_level_, "set kLtmSetHdrPresent to %d successfully", present);
  PushLine("%s hdr_present %d", "Ltm:ProcessHdrPresentCommand:", present);
  return ret;
}
