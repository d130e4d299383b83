// Commands that answer with a text of their own, and the commands that inject a
// driver event by hand.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ltm/client/mivo_ltm_client_imp.h"

#define MIVO_LOG_CLASS "MivoLtmClientImp"

namespace {

// Nits as "Ltm:NitsToBl" carries them: a plain decimal number, finite, not negative.
bool ParseNits(const std::string& text, double* nits) {
  // The character filter comes first because strtod also takes leading blanks, hexadecimal, "inf"
  // and "nan". An exponent stays allowed: "1e3" gives 1000.
  if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  double value = strtod(text.c_str(), &end);
  // The end test catches text that passes the filter but is not one number: for "1.5.2" strtod
  // stops after "1.5". A value such as "1e999" is refused as out of range, and 4294967295 is the
  // largest accepted.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value) ||
      value < 0.0 || value > static_cast<double>(UINT32_MAX))
    return false;
  *nits = value;
  return true;
}

}  // namespace

// One string serves both ways: it carries the key in and the feature's answer out. On failure the
// caller's text is left untouched.
int MivoLtmClientImp::QueryText(LtmSwParams id, std::string* text, const std::string& key) {
  LtmPayload payload;
  std::string* slot = nullptr;
  // Every caller logs its own failure line with this result.
  int ret = payload.CreatePayload(slot);
  if (ret != 0) return ret;
  *slot = key;
  ret = feature_->GetParameter(id, &payload);
  if (ret == 0) *text = *slot;
  return ret;
}

// The common query: the feature's text is the reply.
int MivoLtmClientImp::ReplyQuery(const Command& cmd, LtmSwParams id, const char* failure_fmt) {
  std::string text;
  int ret = QueryText(id, &text, cmd.is_string && cmd.str ? *cmd.str : std::string());
  // With no descriptor to answer on, even a successful query falls through to the log line below
  // and returns 0.
  if (ret == 0 && cmd.resp_fd != -1) return Reply(text.c_str(), cmd.resp_fd);
  __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG, failure_fmt, "MivoLtmClientImp", __func__,
                      __LINE__, cmd.resp_fd, ret);
  return ret;
}

// The text is pasted into a format string, so it must be a literal without a percent sign of its
// own. The arguments follow the order in ReplyQuery: class, function, line, descriptor, result.
// Function and line are those of ReplyQuery, so only the text tells which query failed.
#define LTM_QUERY_FAILURE(text) "%s::%s():%d " text ", resp_fd %d, ret %d"

int MivoLtmClientImp::ProcessStatusCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmStatus, LTM_QUERY_FAILURE("Failed to get status"));
}

int MivoLtmClientImp::ProcessVersionCommand(const Command& cmd) {
  std::string text;
  // No key is passed, even if the command carries a string.
  int ret = QueryText(kLtmVersion, &text);
  if (ret == 0 && cmd.resp_fd != -1) return Reply(text.c_str(), cmd.resp_fd);
  MIVO_LOGE("failed to get LTM version, ret %d, p %s", ret, text.c_str());
  return ret;
}

int MivoLtmClientImp::ProcessGetLuxStartPointCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmGetLuxStartPoint, LTM_QUERY_FAILURE("Failed to get lux start point"));
}

int MivoLtmClientImp::ProcessGetConstantAlsCommand(const Command& cmd) {
  // The value is the client's own, so the feature is not asked. A missing descriptor is logged but
  // still counts as success.
  if (cmd.resp_fd == -1) {
    MIVO_LOGE("Faild to write, resp_fd %d, ret %d", -1, 0);
    return 0;
  }
  char text[24] = {};  // u64 in decimal, and its terminator
  // to_chars writes no terminator. The largest value, 18446744073709551615, takes 20 characters,
  // and the zeroed array with its last byte held back ends the text.
  std::to_chars(text, text + sizeof(text) - 1, constant_als_);
  return Reply(text, cmd.resp_fd);
}

int MivoLtmClientImp::ProcessGetUserModeCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmUserMode, LTM_QUERY_FAILURE("Failed to get user mode"));
}

int MivoLtmClientImp::ProcessGetRuntimeResultCommand(const Command& cmd) {
  // Here the string is required, since it is the key of the query; the other queries fall back to
  // an empty one.
  if (!cmd.is_string || !cmd.str) {
    MIVO_LOGE("Invalid cmd.is_string is %d", cmd.is_string);
    return -EINVAL;
  }
  return ReplyQuery(cmd, kLtmRuntimeResult, LTM_QUERY_FAILURE("Failed to get runtime result"));
}

int MivoLtmClientImp::ProcessGetSupportedFeaturesCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmSupportedFeatures,
                    LTM_QUERY_FAILURE("Failed to get supported features"));
}

int MivoLtmClientImp::ProcessGetFrameRateCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmFrameRate, LTM_QUERY_FAILURE("Failed to get frame rate"));
}

int MivoLtmClientImp::ProcessGetUserFrameRateCommand(const Command& cmd) {
  return ReplyQuery(cmd, kLtmUserFrameRate, LTM_QUERY_FAILURE("Failed to get user frame rate"));
}

int MivoLtmClientImp::ProcessBlToNitsCommand(const Command& cmd) {
  if (!cmd.is_val) {
    MIVO_LOGE("Invalid cmd is_val %d", cmd.is_val);
    return -EINVAL;
  }
  LtmPayload in;
  LtmPayload out;
  uint32_t* bl = nullptr;
  double* nits = nullptr;
  int ret = in.CreatePayload(bl);
  // Both payloads must exist before the input is written, because bl and nits are null until
  // CreatePayload has set them.
  if (ret == 0) ret = out.CreatePayload(nits);
  if (ret != 0) {
    MIVO_LOGE("Failed to create payload for val, ret %d", ret);
    return ret;
  }
  *bl = static_cast<uint32_t>(cmd.val);
  ret = feature_->ProcessOps(kLtmProcessBlToNits, in, &out);
  if (ret == 0 && cmd.resp_fd != -1) {
    char text[64];
    // The reply has six decimals: 412.5 is sent as "412.500000".
    snprintf(text, sizeof(text), "%f", *nits);
    return Reply(text, cmd.resp_fd);
  }
  MIVO_LOGE("Failed to ProcessBlToNits, resp_fd %d, ret %d", cmd.resp_fd, ret);
  return ret;
}

int MivoLtmClientImp::ProcessNitsToBlCommand(const Command& cmd) {
  if (!cmd.is_string || !cmd.str) {
    MIVO_LOGE("Invalied cmd.is_string is %d", cmd.is_string);
    return -EINVAL;
  }
  double value = 0.0;
  // The text is checked before a payload is made, so a malformed number does not reach the
  // feature.
  if (!ParseNits(*cmd.str, &value)) {
    MIVO_LOGE("invalid nits %s", cmd.str->c_str());
    return -EINVAL;
  }
  LtmPayload in;
  LtmPayload out;
  double* nits = nullptr;
  uint32_t* bl = nullptr;
  int ret = in.CreatePayload(nits);
  if (ret == 0) ret = out.CreatePayload(bl);
  if (ret != 0) {
    MIVO_LOGE("Failed to create payload for val, ret %d", ret);
    return ret;
  }
  *nits = value;
  ret = feature_->ProcessOps(kLtmProcessNitsToBl, in, &out);
  // The level goes out as a plain whole number, without the decimals of the opposite conversion.
  if (ret == 0 && cmd.resp_fd != -1) return Reply(std::to_string(*bl).c_str(), cmd.resp_fd);
  MIVO_LOGE("Failed to ProcessNitsToBl, resp_fd %d, ret %d", cmd.resp_fd, ret);
  return ret;
}

int MivoLtmClientImp::ProcessSuspendCommand(const Command&) {
  PushLine("Ltm:ProcessSuspendCommand:");
  // Carries the event type that HandlePowerOff accepts; null data will do, as that handler does
  // not read it. The result of Notify becomes the command's.
  return Notify({kEventRespSuspend, nullptr});
}

int MivoLtmClientImp::ProcessResumeCommand(const Command&) {
  PushLine("Ltm:ProcessResumeCommand:");
  return Notify({kEventRespResume, nullptr});
}

// Runs the last delivered frame again. Its buffer went back to the driver with the
// original event, so the replay hands nothing back.
int MivoLtmClientImp::ProcessHistogramCommand(const Command& cmd) {
  PushLine("Ltm:ProcessHistogramCommand:");
  // The value is about to be used as an address, so it must equal the word HandleHistogram stored.
  // Before the first frame that word is 0, and a command with value 0 would match it without the
  // middle test.
  if (!cmd.is_val || last_hist_word_ == 0 || cmd.val != last_hist_word_) {
    MIVO_LOGE("histogram %#llx is not the last delivered one",
              static_cast<unsigned long long>(cmd.val));
    return -EINVAL;
  }
  // The word is the address of the client's own record of that frame, checked above.
  const auto* info =
      reinterpret_cast<const LTMDRIVER::LtmBufferInfo*>(  // NOLINT(performance-no-int-to-ptr)
          last_hist_word_);
  // QueueBuffer also pushes the line with the frame's results, so a replay leaves only the
  // command's line in the event log.
  return ProcessFrame(*info, false);
}

int MivoLtmClientImp::ProcessHistogramOffCommand(const Command&) {
  PushLine("Ltm:ProcessHistogramOffCommand:");
  // HandleHistOff checks the type alone, so this event needs no data either.
  return Notify({kEventRespHistOff, nullptr});
}
