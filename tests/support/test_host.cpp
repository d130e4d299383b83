#include "test_host.h"

#include <cerrno>
#include <cstring>

int TestHost::MivoProcessOps(uint32_t op, void* payload, uint32_t size) {
  std::function<int(void*, uint32_t)> hook;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call{op, size, {}};
    if (payload != nullptr && op != vdx::kOpGetDisplayInfo) {
      const auto* p = static_cast<const uint8_t*>(payload);
      call.bytes.assign(p, p + size);
    }
    calls_.push_back(std::move(call));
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
  return result;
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

void TestHost::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}
