/*
 * Stands in for a display towards the service: MivoProcessOps takes each operation, answers what
 * the configuration knows, and logs the rest. Describe and its helpers turn a payload into text,
 * Keep counts and stores it, and KeepEvent copies event registrations for LatestEvent to find. The
 * driver, if there is one, gets the operation last and its result is returned. mutex_ guards the
 * counters and both lists, and is not held during printing or the driver call.
 */
#include "host_display.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <utility>

#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* fmt, ...) {
  // Output past 255 characters is cut off, so longer text is pieced together from several calls.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// Copies instead of casting, so the payload needs no particular alignment. A payload longer than T
// is accepted, a shorter one is not.
template <typename T>
bool Read(const void* payload, uint32_t size, T& out) {
  if (payload == nullptr || size < sizeof(T)) return false;
  memcpy(&out, payload, sizeof(T));
  return true;
}

// By feature id, from kFeaturePowerEvent on (IsEventFeature).
constexpr const char* kEventFeatureNames[] = {
    "power-event",    "histogram-event", "backlight-event",    "ek-att-backlight-event",
    "ltm-hist-event", "ltm-wb-event",    "ltm-hist-off-event",
};
static_assert(std::size(kEventFeatureNames) ==
                  vdx::kFeatureLtmHistOffEvent - vdx::kFeaturePowerEvent + 1,
              "a name for every event feature");

// The index is not checked, so feature must satisfy IsEventFeature: 13 gives entry 0, 19 gives
// entry 6.
const char* EventFeatureName(uint32_t feature) {
  return kEventFeatureNames[feature - vdx::kFeaturePowerEvent];
}

// The value is the address of the service's record, which lives in this process.
bool ReadEventRecord(const vdx::MivoFeaturePayload& f, vdx::MivoEventPayload& record) {
  // The address is followed only for an event feature with a nonzero value; for other features the
  // value means something else, such as a plain number.
  if (!HostDisplay::IsEventFeature(f.feature_id) || f.value == 0) return false;
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  memcpy(&record, reinterpret_cast<const void*>(static_cast<uintptr_t>(f.value)), sizeof(record));
  return true;
}

// A block feature's value is the address of the service's block, which lives in this
// process; 0 switches the feature off. Shown: a few of its u32 words.
struct BlockView {
  uint32_t feature;
  const char* name;
  size_t offset;  // bytes before the first word
  // Counts the u32 words after offset; DescribeBlock uses it as the bound for the words it reads.
  size_t words;
};

// Word indices, not bytes: the start, the middle and the last entry of a 256-entry table. Smaller
// blocks skip those they do not have.
constexpr size_t kShownWords[] = {0, 1, 2, 3, 128, 255};

constexpr BlockView kBlockViews[] = {
    // 8 header bytes, 256 entries
    {vdx::kFeaturePictureLut, "picture-lut", 8, kProbeLutSize / 4 - 2},
    {vdx::kFeatureEk4Init, "ek-init", 0, kProbeEk4InitSize / 4},
    {vdx::kFeatureEk4Config, "ek-cfg", 0, kProbeEk4CfgSize / 4},
};

const BlockView* FindBlockView(uint32_t feature) {
  for (const auto& v : kBlockViews)
    if (v.feature == feature) return &v;
  return nullptr;
}

// value must be 0 or the address of a live block as large as the view says, since the words are
// read straight from it.
std::string DescribeBlock(const BlockView& view, uint64_t value) {
  if (value == 0) return Format(" %s off", view.name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address of a record in this process
  const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(value));
  std::string text = Format(" %s", view.name);
  for (size_t i : kShownWords) {
    if (i >= view.words) continue;
    uint32_t word;
    // For picture-lut, word 128 is read at byte 8 + 4 * 128 = 520.
    memcpy(&word, block + view.offset + 4 * i, sizeof(word));
    text += Format(" [%zu]=%u", i, word);
  }
  return text;
}

std::string DescribeSetFeature(const void* payload, uint32_t size) {
  vdx::MivoFeaturePayload f{};
  if (!Read(payload, size, f)) return Format("set-feature (bad payload, size %u)", size);
  std::string text =
      Format("set-feature %s feature %u", HostDisplay::ObjectName(f.object_type), f.feature_id);
  // Blocks and the backlight scale are told apart first; what remains is an event registration or
  // a plain value, shown in hex.
  if (const BlockView* view = FindBlockView(f.feature_id))
    return text + DescribeBlock(*view, f.value);
  if (f.feature_id == vdx::kFeatureBlScale) return text + Format(" bl-scale %" PRIu64, f.value);
  if (!HostDisplay::IsEventFeature(f.feature_id))
    return text + Format(" value 0x%" PRIx64, f.value);
  vdx::MivoEventPayload r{};
  // The feature is known to be an event one here, so this fails only for a value of 0.
  if (!ReadEventRecord(f, r))
    return text + Format(" %s: no record", EventFeatureName(f.feature_id));
  return text + Format(" %s: %s event 0x%x (%s) fd %d enable %u", EventFeatureName(f.feature_id),
                       HostDisplay::ObjectName(r.object_type), r.event,
                       HostDisplay::EventName(r.event), r.drm_fd, r.enable);
}

std::string DescribeFeatureInfo(const void* payload, uint32_t size) {
  vdx::MivoFeatureInfoPayload f{};
  if (!Read(payload, size, f)) return Format("get-feature-info (bad payload, size %u)", size);
  return Format("get-feature-info info %u data_size %u", f.info_id, f.data_size);
}

std::string DescribeByte(const char* name, const void* payload, uint32_t size) {
  uint8_t flag = 0;
  if (!Read(payload, size, flag)) return Format("%s (bad payload, size %u)", name, size);
  return Format("%s %u", name, flag);
}

}  // namespace

HostDisplay::HostDisplay(HostDisplayConfig config, FILE* out, HostDriver* driver)
    : config_(std::move(config)), out_(out), driver_(driver) {}

const char* HostDisplay::ObjectName(uint32_t object_type) {
  if (object_type == vdx::kObjectTypeCrtc) return "crtc";
  if (object_type == vdx::kObjectTypeConnector) return "connector";
  return "unknown-object";
}

bool HostDisplay::IsEventFeature(uint32_t feature) {
  return feature >= vdx::kFeaturePowerEvent && feature <= vdx::kFeatureLtmHistOffEvent;
}

const char* HostDisplay::EventName(uint32_t event) {
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {kDrmEventHistogram, "histogram"}, {kDrmEventEkBacklight, "ek-backlight"},
      {kDrmEventPower, "power"},         {kDrmEventBacklight, "backlight"},
      {kDrmEventLtmHist, "ltm-hist"},    {kDrmEventLtmWbPb, "ltm-wb-pb"},
      {kDrmEventLtmOff, "ltm-off"},
  };
  for (const auto& n : kNames)
    if (n.first == event) return n.second;
  return "unknown";
}

std::string HostDisplay::Describe(uint32_t op, const void* payload, uint32_t size) {
  switch (op) {
    case vdx::kOpSetFeature:
      return DescribeSetFeature(payload, size);
    case vdx::kOpGetFeatureInfo:
      return DescribeFeatureInfo(payload, size);
    case vdx::kOpScreenRefresh:
      return "screen-refresh";
    case vdx::kOpPartialUpdate:
      return DescribeByte("partial-update", payload, size);
    case vdx::kOpCommit:
      return DescribeByte("commit", payload, size);
    case vdx::kOpGetDisplayInfo:
      return "get-display-info";
    case vdx::kOpSetLtmPcc:
      return Format("set-ltm-pcc size %u", size);
    default:
      return Format("unknown op %u size %u", op, size);
  }
}

int HostDisplay::AnswerDisplayInfo(void* payload, uint32_t size) {
  // The size must match exactly, because the fields are written through the pointer. On -EINVAL
  // the payload is untouched.
  if (payload == nullptr || size != sizeof(vdx::MivoDisplayInfoPayload)) return -EINVAL;
  auto* info = static_cast<vdx::MivoDisplayInfoPayload*>(payload);
  info->width = config_.width;
  info->height = config_.height;
  info->is_primary = config_.primary ? 1 : 0;
  info->backlight_dir = config_.backlight_dir;
  info->display_type = config_.display_type;
  return 0;
}

void HostDisplay::AnswerFeatureInfo(void* payload, uint32_t size) const {
  if (payload == nullptr || size != sizeof(vdx::MivoFeatureInfoPayload)) return;
  auto* info = static_cast<vdx::MivoFeatureInfoPayload*>(payload);
  // Other info ids keep the value they came with; they still go on to the driver.
  if (info->info_id == vdx::kInfoEkVersion) info->value = config_.ek_hardware;
}

int HostDisplay::MivoProcessOps(uint32_t op, void* payload, uint32_t size) {
  // Settled here in full: this request is not printed, counted, kept or passed to the driver.
  if (op == vdx::kOpGetDisplayInfo) return AnswerDisplayInfo(payload, size);
  // Filled in before the description and the driver call, so the driver receives the payload with
  // the value in place.
  if (op == vdx::kOpGetFeatureInfo) AnswerFeatureInfo(payload, size);
  const bool quiet = quiet_.load(std::memory_order_relaxed);
  std::string text;
  // The text is skipped only when nobody would use it: no output stream and a quiet display.
  if (out_ != nullptr || !quiet) text = Describe(op, payload, size);
  if (out_ != nullptr) {
    fprintf(out_, "mivo_host: %s: %s\n", config_.panel.c_str(), text.c_str());
    (void)fflush(out_);  // the tally is for the reader: the write goes on regardless
  }
  // Must come before AnswerOp, so that a driver asking LatestEvent finds this registration. mutex_
  // is free again by then, so that call can take it.
  if (op == vdx::kOpSetFeature) KeepEvent(payload, size);
  Keep(op, size, std::move(text));
  return driver_ != nullptr ? driver_->AnswerOp(*this, op, payload, size) : 0;
}

void HostDisplay::Keep(uint32_t op, uint32_t size, std::string text) {
  MivoLockGuard lock(mutex_);
  // Operations 0 to 6 have a slot each; 7 and above share slot 7. Counting comes before the quiet
  // check, so quiet operations are included.
  op_counts_[std::min<size_t>(op, op_counts_.size() - 1)]++;
  if (quiet_.load(std::memory_order_relaxed)) return;
  // Dropping the oldest entry at 4096 bounds the memory of a long run.
  if (ops_.size() == kOpsKept) ops_.pop_front();
  ops_.push_back(Op{op, size, std::move(text)});
}

void HostDisplay::KeepEvent(const void* payload, uint32_t size) {
  vdx::MivoFeaturePayload f{};
  vdx::MivoEventPayload record{};
  if (!Read(payload, size, f) || !ReadEventRecord(f, record)) return;
  MivoLockGuard lock(mutex_);
  // The copy stays as it was even if the service later changes its own record. enable is not
  // looked at, so a registration with enable 0 is kept too and LatestEvent may return it.
  events_.push_back({f.feature_id, record});
}

std::vector<HostDisplay::EventRegistration> HostDisplay::Events() const {
  MivoLockGuard lock(mutex_);
  return events_;
}

bool HostDisplay::LatestEvent(uint32_t feature, vdx::MivoEventPayload& record) const {
  MivoLockGuard lock(mutex_);
  // Searches from the newest back, so a later registration hides earlier ones for the same
  // feature. record is left untouched when none matches.
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->feature != feature) continue;
    record = it->record;
    return true;
  }
  return false;
}

std::vector<HostDisplay::Op> HostDisplay::Ops() const {
  MivoLockGuard lock(mutex_);
  // A copy, so the caller can go through it without the lock while new operations arrive.
  return std::vector<Op>(ops_.begin(), ops_.end());
}

size_t HostDisplay::OpCount() const {
  MivoLockGuard lock(mutex_);
  size_t n = 0;
  // Summed from the counters because ops_ holds only the newest 4096 and leaves out quiet
  // operations.
  for (size_t c : op_counts_) n += c;
  return n;
}

size_t HostDisplay::CountOf(uint32_t op) const {
  MivoLockGuard lock(mutex_);
  // Numbers 0 to 6 are exact over the display's whole life. Higher ones are searched for in ops_,
  // so entries already dropped, or made while quiet, are not in the result.
  if (op < op_counts_.size() - 1) return op_counts_[op];
  size_t n = 0;  // numbers past the counted ones share a slot: count those kept
  for (const auto& o : ops_)
    if (o.op == op) ++n;
  return n;
}
