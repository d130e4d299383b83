// Parameter handlers of the LTM generator: configuration, filter modes, log mask,
// frame rates, runtime texts and queries.

#include <algorithm>
#include <cerrno>
#include <string>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"

namespace ltm {
namespace {

// The record of a payload when it holds exactly one T.
template <typename T>
T* Record(const LtmPayload& p, int* ret, uint32_t* count) {
  // ret and count go back to the caller for its log line: with ret 0 and a count other than 1 the
  // call itself worked, but the payload does not hold exactly one record.
  T* value = nullptr;
  *ret = p.GetPayload(value, *count);
  return (*ret == 0 && *count == 1) ? value : nullptr;
}

// A case-sensitive substring test, so a key or value word counts wherever it stands in a runtime
// text.
bool Contains(const std::string& text, const char* key) {
  return text.find(key) != std::string::npos;
}

// Reads the config without touching the generator, so SetSwConfig can refuse a bad one before it
// has changed a member.
int CheckSwConfig(const LtmSwConfig& config) {
  if (config.temporal_filter_step_size_one == 0) {
    LTMGEN_LOGE("invalid sw_config temporal_filter_step_size_one %d",
                config.temporal_filter_step_size_one);
    return -EINVAL;
  }
  const LtmTable* table = config.temporal_filter_speed_table;
  if (table == nullptr || table->empty()) {
    LTMGEN_LOGE("invalid sw_config temporal_filter_speed_table %p",
                static_cast<const void*>(table));
    return -EINVAL;
  }
  return 0;
}

}  // namespace

int LtmLutGen::SetSwConfig(const LtmPayload& in) {
  int ret = 0;
  uint32_t count = 0;
  const LtmSwConfig* config = Record<LtmSwConfig>(in, &ret, &count);
  if (config == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, sw_config %p", ret, count, in.data);
    return -EINVAL;
  }
  ret = CheckSwConfig(*config);
  if (ret != 0) {
    LTMGEN_LOGE("Failed to check sw config, ret %d", ret);
    return ret;
  }
  const LtmTable* table = config->temporal_filter_speed_table;
  // From here on members change. The flag is dropped even when the new config equals the old one.
  converged_ = false;
  temporal_filter_speed_table_.clear();
  temporal_filter_step_size_one_ = config->temporal_filter_step_size_one;
  // Rows must come in order of scene score; the sorted prefix is kept.
  ret = 0;
  uint32_t prev = 0;
  for (const auto& row : *table) {
    // Equal scores pass, just a falling one stops the copy. Scores 10, 20, 15, 30 keep the rows 10
    // and 20: row 15 ends the loop with -EINVAL and row 30 is not looked at. With prev starting at
    // 0 the first row passes whatever its score.
    if (row.first < prev) {
      LTMGEN_LOGE("Invalid temporal_filter_speed_table, prev_val %u, curr_val %u", prev, row.first);
      ret = -EINVAL;
      break;
    }
    temporal_filter_speed_table_.push_back(row);
    prev = row.first;
  }
  // Reached after a refused row too: the coefficients and the strength are stored either way, and
  // -EINVAL then tells the caller that the table was cut short.
  different_scene_update_coeff_ = config->different_scene_update_coeff;
  similar_scene_update_coeff_ = config->similar_scene_update_coeff;
  // Just a new strength forces a rebuild. Setting frame_count_ to 0 makes SetPhase find m = 0 on
  // the next frame, which selects phase 0, so the rebuild starts with a fresh copy of the
  // histograms.
  if (config->brightness_strength != brightness_strength_) {
    brightness_strength_ = config->brightness_strength;
    scene_.update_state = lutgen::kUpdateRebuild;
    frame_count_ = 0;
  }
  return ret;
}

int LtmLutGen::GetSwConfig(LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  LtmSwConfig* config = Record<LtmSwConfig>(*out, &ret, &count);
  if (config == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, sw_config %p", ret, count,
                out->data);
    return -EINVAL;
  }
  // The record must arrive with its table pointer set: the rows are copied into the caller's own
  // table, replacing what it held. The test comes before the first write, so a refused record is
  // left as it was.
  if (config->temporal_filter_speed_table == nullptr) return -EINVAL;
  config->temporal_filter_step_size_one = static_cast<uint16_t>(temporal_filter_step_size_one_);
  *config->temporal_filter_speed_table = temporal_filter_speed_table_;
  config->different_scene_update_coeff = different_scene_update_coeff_;
  config->similar_scene_update_coeff = similar_scene_update_coeff_;
  config->brightness_strength = brightness_strength_;
  return 0;
}

int LtmLutGen::SetHistFilter(const LtmPayload& in) {
  const HistFilterModes* mode = in.As<HistFilterModes>();
  if (mode == nullptr || *mode > kHistFilterBoth) return -EINVAL;
  // Setting the current mode again must not restart a running generator.
  if (*mode == hist_filter_mode_) return 0;
  Restart();
  // The number doubles as a bit mask: MainProcess tests it against kHistFilterGlobal and
  // kHistFilterLocal separately.
  hist_filter_mode_ = static_cast<uint8_t>(*mode);
  // The gain follows the mode and has to change with it: 1.2 without filtering, 0.995 for the
  // other modes.
  glb_strength_gain_ = *mode == kHistFilterOff ? 1.2f : 0.995f;
  return 0;
}

int LtmLutGen::GetHistFilter(LtmPayload* out) {
  HistFilterModes* mode = out == nullptr ? nullptr : out->As<HistFilterModes>();
  if (mode == nullptr) return -EINVAL;
  *mode = static_cast<HistFilterModes>(hist_filter_mode_);
  return 0;
}

// Shared setter of the one-byte switches. The value is compared with the member first, so that
// repeating a setting does not call Restart().
int LtmLutGen::SetByteParameter(const LtmPayload& in, uint8_t* member) {
  const uint8_t* value = in.As<uint8_t>();
  if (value == nullptr) return -EINVAL;
  if (*value == *member) return 0;
  Restart();
  *member = *value;
  return 0;
}

int LtmLutGen::GetByteParameter(LtmPayload* out, uint8_t value) {
  uint8_t* dest = out == nullptr ? nullptr : out->As<uint8_t>();
  if (dest == nullptr) return -EINVAL;
  *dest = value;
  return 0;
}

int LtmLutGen::SetLutBinAdaptivenessEnable(const LtmPayload& in) {
  return SetByteParameter(in, &lut_bin_adaptiveness_enable_);
}

int LtmLutGen::GetLutBinAdaptivenessEnable(LtmPayload* out) {
  return GetByteParameter(out, lut_bin_adaptiveness_enable_);
}

int LtmLutGen::SetUiProtectMode(const LtmPayload& in) {
  return SetByteParameter(in, &ui_protect_mode_);
}

int LtmLutGen::GetUiProtectMode(LtmPayload* out) { return GetByteParameter(out, ui_protect_mode_); }

// The state machine acts on these ids; the generator has nothing to do.
int LtmLutGen::SetLtmOn(const LtmPayload&) { return 0; }
int LtmLutGen::SetLtmOff(const LtmPayload&) { return 0; }
int LtmLutGen::SetLtmSuspend(const LtmPayload&) { return 0; }
int LtmLutGen::SetLtmResume(const LtmPayload&) { return 0; }

int LtmLutGen::SetLtmLutLogLevel(const LtmPayload& in) {
  uint64_t* mask = nullptr;
  uint32_t count = 0;
  int ret = in.GetPayload(mask, count);
  if (ret != 0) {
    LTMGEN_LOGE("failed to get the payload ret %d", ret);
    return -EINVAL;
  }
  if (count != 1 || mask == nullptr) return -EINVAL;
  lut_log_mask_.reset();
  // Bits 0 to 6 of the 64-bit mask are taken over and higher ones ignored; a mask of 5 selects
  // bits 0 and 2. The reset before it means a new mask replaces the old selection instead of
  // adding to it.
  for (int bit = 0; bit <= 6; ++bit) lut_log_mask_[bit] = (*mask >> bit) & 1u;
  return 0;
}

int LtmLutGen::SetFrameRate(const LtmPayload& in) {
  int ret = 0;
  uint32_t count = 0;
  const uint32_t* rate = Record<uint32_t>(in, &ret, &count);
  if (rate == nullptr) {
    LTMGEN_LOGE("failed to GetPayload array_size %u ret %d tmp_frame_rate %p", count, ret, in.data);
    return -EINVAL;
  }
  // The lower bound also keeps n_phase_ at 1 or more in the division below; SetPhase refuses 0
  // phases, which would fail the frame.
  if (*rate < 1 || *rate > 240) {
    LTMGEN_LOGE("invalid frame rate value %u", *rate);
    return -EINVAL;
  }
  // Frames per cycle, rounded up. With a user rate of 24, a rate of 60 gives 83 / 24 = 3 and a
  // rate of 24 gives 47 / 24 = 1, where all four phases run on one frame.
  n_phase_ = (*rate + user_frame_rate_ - 1) / user_frame_rate_;
  frame_rate_ = *rate;
  return 0;
}

int LtmLutGen::SetUserFrameRate(const LtmPayload& in) {
  uint32_t* rate = nullptr;
  uint32_t count = 0;
  int ret = in.GetPayload(rate, count);
  if (ret != 0) {
    LTMGEN_LOGE("failed to GetPayload ret %d", ret);
    return -EINVAL;
  }
  if (count != 1 || rate == nullptr) return -EINVAL;
  if (std::find(supported_user_frame_rates_.begin(), supported_user_frame_rates_.end(), *rate) ==
      supported_user_frame_rates_.end()) {
    LTMGEN_LOGE("Unsupported val %u", *rate);
    return -EINVAL;
  }
  if (*rate == user_frame_rate_) return 0;
  // The same rounded-up quotient as in SetFrameRate, with the stored frame rate. Neither setter
  // resets frame_count_, so the next frame enters the new cycle at frame_count_ % n_phase_, which
  // need not be phase 0.
  n_phase_ = (frame_rate_ + *rate - 1) / *rate;
  user_frame_rate_ = *rate;
  return 0;
}

int LtmLutGen::SetLtmRuntimeParameter(const LtmPayload& in) {
  const std::string* text = in.As<std::string>();
  if (text == nullptr) return -EINVAL;
  return ApplyRuntimeValue(*text);
}

// The first key found decides; its value words are tried in their listed order.
int LtmLutGen::ApplyRuntimeValue(const std::string& text) {
  // A word to look for in the text and the number it stands for.
  struct Word {
    const char* text;
    uint8_t value;
  };
  // These words contain their own key, so one word such as ui_protect_mode_1 gives both key and
  // value; the other keys need a separate value word somewhere in the text.
  static const Word kUiWords[] = {
      {"ui_protect_mode_0", 0}, {"ui_protect_mode_1", 1}, {"ui_protect_mode_2", 2}};
  // The numbers are cast to HistFilterModes below, so they must stay in step with that enum.
  static const Word kFilterWords[] = {{"off", 0}, {"global", 1}, {"local", 2}, {"both", 3}};
  static const Word kBinWords[] = {{"on", 1}, {"off", 0}};
  enum class Key { kUiProtect, kHistFilter, kBinAdaptive };
  static const struct {
    const char* key;
    Key id;
    const Word* words;
    size_t n;
  } kKeys[] = {{"ui_protect_mode", Key::kUiProtect, kUiWords, 3},
               {"hist_filter", Key::kHistFilter, kFilterWords, 4},
               {"lut_bin_adaptiveness", Key::kBinAdaptive, kBinWords, 2}};

  // The order of kKeys decides, not the order in the text: "hist_filter off ui_protect_mode_2"
  // sets the UI mode to 2 and leaves the filter alone.
  const auto* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [&text](const auto& k) { return Contains(text, k.key); });
  // An unknown key gives -ENOENT, a known key without a valid value word -EINVAL, so a caller can
  // tell the two apart.
  if (key == std::end(kKeys)) return -ENOENT;
  const Word* w = std::find_if(key->words, key->words + key->n,
                               [&text](const Word& word) { return Contains(text, word.text); });
  if (w == key->words + key->n) {
    LTMGEN_LOGE("Invalid str %s", text.c_str());
    return -EINVAL;
  }
  // The value is wrapped in a payload and handed to the ordinary setter, so a text gets the same
  // checks and the same restart on change as a direct call.
  LtmPayload payload;
  switch (key->id) {
    case Key::kUiProtect: {
      uint8_t* value = nullptr;
      if (payload.CreatePayload(value) != 0) return -EINVAL;
      *value = w->value;
      return SetUiProtectMode(payload);
    }
    case Key::kHistFilter: {
      HistFilterModes* value = nullptr;
      if (payload.CreatePayload(value) != 0) return -EINVAL;
      *value = static_cast<HistFilterModes>(w->value);
      return SetHistFilter(payload);
    }
    case Key::kBinAdaptive: {
      // Created as a bool but read by SetByteParameter through As<uint8_t>(), so this path depends
      // on that accessor accepting a bool payload.
      bool* value = nullptr;
      if (payload.CreatePayload(value) != 0) return -EINVAL;
      *value = w->value != 0;
      return SetLutBinAdaptivenessEnable(payload);
    }
  }
  // Each case returns; this serves just an id outside Key.
  return -ENOENT;
}

int LtmLutGen::GetRuntimeResult(LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  // The string is both question and answer: its key is looked up first, then the whole text is
  // replaced by the number. On an error it keeps the question.
  std::string* text = Record<std::string>(*out, &ret, &count);
  if (text == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, val %p", ret, count, out->data);
    return -EINVAL;
  }
  // GenerateLUT refreshes this checksum on frames where the kLogChecksum bit of the log mask is
  // set; otherwise the answer is the value stored before.
  if (Contains(*text, "lut_sum")) {
    *text = std::to_string(scene_.lut_checksum);
  } else if (Contains(*text, "ui_protect_mode")) {
    *text = std::to_string(ui_protect_mode_);
  } else if (Contains(*text, "hist_filter")) {
    LtmPayload mode_payload;
    HistFilterModes* mode = nullptr;
    ret = mode_payload.CreatePayload(mode);
    // The answer is the mode's number, not its word: after "hist_filter local" it reads 2.
    if (ret == 0) ret = GetParameter(kLtmHistFilter, &mode_payload);
    if (ret != 0) return ret;
    *text = std::to_string(*mode);
  } else if (Contains(*text, "lut_bin_adaptiveness")) {
    LtmPayload enable_payload;
    // GetByteParameter fills the payload as a uint8_t, so the byte is read back through that type
    // below instead of as a bool.
    bool* enable = nullptr;
    ret = enable_payload.CreatePayload(enable);
    if (ret != 0) {
      LTMGEN_LOGE("failed to create payload");
      return ret;
    }
    ret = GetParameter(kLtmLutBinAdaptivenessEnable, &enable_payload);
    if (ret != 0) return ret;
    *text = std::to_string(*reinterpret_cast<uint8_t*>(enable));
  } else if (Contains(*text, "n_phase")) {
    *text = std::to_string(n_phase_);
  } else {
    return -ENOENT;
  }
  return 0;
}

int LtmLutGen::GetSwInfo(LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  LtmSwInfo* info = Record<LtmSwInfo>(*out, &ret, &count);
  if (info == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, sw_info %p", ret, count, out->data);
    return -EINVAL;
  }
  info->sw_control = 0;
  info->reserved = 0;
  info->name = "LTM Lutgen Algorithm";
  // Lengths count elements, not bytes. They come from the constants the pipeline loops over, so a
  // caller that sizes its buffers by them matches what the pipeline reads and writes.
  info->hist_glb_len = kGlbBins;
  info->hist_loc_len = kTiles * kLocBins;
  info->tile_sum_len = kTiles;
  info->tile_cnt_len = kTiles;
  info->tile_cnt_diff_len = kTiles;
  info->vlut_len = kTiles * kLutLen;
  return 0;
}

// Reports the same flag that GenerateLUT copies into each output record; SetSwConfig clears it.
int LtmLutGen::GetConverged(LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  bool* converged = Record<bool>(*out, &ret, &count);
  if (converged == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, converged %p", ret, count,
                out->data);
    return -EINVAL;
  }
  *converged = converged_;
  return 0;
}

// Compares the current state object with the off state, so any other state, suspended included,
// counts as on.
int LtmLutGen::GetAlgorithmIsOn(LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  bool* is_on = Record<bool>(*out, &ret, &count);
  if (is_on == nullptr) {
    LTMGEN_LOGE("Failed to get payload, ret %d, sz %u, is_on %p", ret, count, out->data);
    return -EINVAL;
  }
  *is_on = current_state_ != states_[kLtmStateOff].get();
  return 0;
}

}  // namespace ltm
