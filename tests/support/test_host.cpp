/*
 * Plays the host for code that calls it through one operation function, and keeps a record of what
 * it was asked. Each call is logged under the mutex with a copy of its payload and, for features
 * with a known block size, of the block the payload points to. The answer comes from a hook, a
 * built-in reply or a preset result. Tests set sizes, results and hooks before the calls they
 * concern and read the log afterwards.
 */
#include "test_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ltm_buffer_set.h"

// A hook comes first and replaces everything else. Display info is then answered from the public
// fields, whatever result was preset for it; feature info is answered only if enabled and its
// preset result is 0.
int TestHost::MivoProcessOps(uint32_t op, void* payload, uint32_t size) {
  // Copied under the lock but run after it is released, so a hook can call back into this host
  // without deadlocking.
  std::function<int(void*, uint32_t)> hook;
  int result = 0;
  bool answer_info = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call{op, size, {}, {}, {}};
    // The display info payload is filled in by the host, so there is no input to copy; its logged
    // bytes stay empty.
    if (payload != nullptr && op != vdx::kOpGetDisplayInfo) {
      const auto* p = static_cast<const uint8_t*>(payload);
      call.bytes.assign(p, p + size);
    }
    if (op == vdx::kOpSetFeature && payload != nullptr && size == sizeof(vdx::MivoFeaturePayload))
      CopyBlock(call, payload);
    if (op == vdx::kOpCommit) ReadLateBlocks();
    calls_.push_back(std::move(call));
    answer_info = answer_info_;
    auto h = hooks_.find(op);
    if (h != hooks_.end()) hook = h->second;
    auto r = results_.find(op);
    if (r != results_.end()) result = r->second;
  }
  if (hook) return hook(payload, size);
  if (op == vdx::kOpGetDisplayInfo) {
    if (payload == nullptr || size != sizeof(vdx::MivoDisplayInfoPayload)) return -EINVAL;
    auto* info = static_cast<vdx::MivoDisplayInfoPayload*>(payload);
    info->width = width;
    info->height = height;
    info->is_primary = is_primary ? 1 : 0;
    info->host_value0 = host_value0;
    info->backlight_dir = backlight_dir;
    info->display_type = display_type;
    info->host_value1 = host_value1;
  }
  // AnswerInfo takes the mutex itself, so it can only be called out here.
  if (op == vdx::kOpGetFeatureInfo && answer_info && result == 0) return AnswerInfo(payload, size);
  return result;
}

// Addresses given out for LTM buffers are dead from here on, so their users must be done first.
TestHost::~TestHost() {
  for (const auto& m : mappings_) munmap(m.address, m.size);
}

// Without a size here a feature's value is never treated as an address.
void TestHost::SetBlockSize(uint32_t feature_id, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  block_sizes_[feature_id] = size;
}

void TestHost::AnswerFeatureInfo(uint32_t ek_version, uint32_t ltm_version, uint32_t first_fb_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_info_ = true;
  ek_version_ = ek_version;
  ltm_version_ = ltm_version;
  next_fb_id_ = first_fb_id;
}

// Called with mutex_ held, before the call is appended.
void TestHost::CopyBlock(Call& call, const void* payload) {
  vdx::MivoFeaturePayload record;
  memcpy(&record, payload, sizeof(record));
  auto it = block_sizes_.find(record.feature_id);
  // A value of 0 means no block, so there is nothing to read.
  if (it == block_sizes_.end() || record.value == 0) return;
  const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.value));
  call.block.assign(block, block + it->second);
  // The call is not in the log yet, so the current size is the index it is about to get.
  late_blocks_.push_back({calls_.size(), record.value, it->second});
}

// Called with mutex_ held.
void TestHost::ReadLateBlocks() {
  // Reads the same memory a second time at the commit, so the block must still be readable then.
  // If the caller changed it after setting the feature, block and late_block differ.
  for (const auto& b : late_blocks_) {
    const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(b.address));
    calls_[b.call].late_block.assign(block, block + b.size);
  }
  late_blocks_.clear();
}

int TestHost::AnswerInfo(void* payload, uint32_t size) {
  if (payload == nullptr || size != sizeof(vdx::MivoFeatureInfoPayload)) return -EINVAL;
  auto* request = static_cast<vdx::MivoFeatureInfoPayload*>(payload);
  std::lock_guard<std::mutex> lock(mutex_);
  if (request->info_id == vdx::kInfoEkVersion) request->value = ek_version_;
  if (request->info_id == vdx::kInfoLtmVersion) request->value = ltm_version_;
  // The version requests end here, and so does an unknown id, which returns 0 with its value
  // untouched.
  if (request->info_id != vdx::kInfoLtmBuffers) return 0;
  if (request->data == 0 || request->data_size != sizeof(LtmBufferSet)) return -EINVAL;
  auto* set = reinterpret_cast<LtmBufferSet*>(static_cast<uintptr_t>(request->data));
  if (set->count > 5) return -EINVAL;
  for (uint32_t i = 0; i < set->count; i++) {
    void* address = mmap(nullptr, set->size, PROT_READ | PROT_WRITE, MAP_SHARED, set->fd[i], 0);
    if (address == MAP_FAILED) return -errno;
    // Noted straight after each mapping, so if a later buffer fails the destructor still unmaps
    // the earlier ones.
    mappings_.push_back({address, set->size});
    set->uva[i] = reinterpret_cast<uintptr_t>(address);
    set->drm_fb_id[i] = next_fb_id_++;
  }
  // Set only once all buffers are mapped; an error return leaves status as it came.
  set->status = 0;
  return 0;
}

void TestHost::SetResult(uint32_t op, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[op] = result;
}

void TestHost::SetHook(uint32_t op, std::function<int(void*, uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hooks_[op] = std::move(hook);
}

std::vector<TestHost::Call> TestHost::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<TestHost::Call> TestHost::CallsOf(uint32_t op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.op == op) out.push_back(c);
  return out;
}

size_t TestHost::CountOf(uint32_t op) const { return CallsOf(op).size(); }

// Takes no lock of its own, because CallsOf does and the mutex is not recursive.
std::vector<vdx::MivoFeaturePayload> TestHost::FeatureSets() const {
  std::vector<vdx::MivoFeaturePayload> out;
  for (const auto& c : CallsOf(vdx::kOpSetFeature)) {
    vdx::MivoFeaturePayload f{};
    // A payload shorter than the record leaves the remaining fields 0, and a call logged without
    // one gives an all-zero entry.
    memcpy(&f, c.bytes.data(), std::min(sizeof(f), c.bytes.size()));
    out.push_back(f);
  }
  return out;
}

void TestHost::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}
