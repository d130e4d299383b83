/*
 * Keeps the state of one in-process sensor service, which can be killed, restarted, told what
 * results to report and fed events. Queues and death links are held weakly and tied to a
 * generation number, so a request from before a death is recognised and refused. State changes
 * under mutex_, while client callbacks are posted to two dispatchers after it is released, so no
 * callback runs with it held. Call WaitIdle before reading the delivery counters, which the posted
 * tasks raise.
 */
#include "sensor_service.h"

#include <algorithm>

#include "sensor_event_queue_impl.h"

namespace sensorservice {

namespace {
constexpr int32_t kLightHandle = 7;
}

SensorService& SensorService::Get() {
  static SensorService service;
  return service;
}

// Zero cannot be mistaken for a live generation, since generation_ starts at 1 and only grows.
uint64_t SensorService::AliveGeneration() {
  MivoLockGuard lock(mutex_);
  return alive_ ? generation_ : 0;
}

bool SensorService::IsCurrent(uint64_t generation) {
  MivoLockGuard lock(mutex_);
  return alive_ && generation == generation_;
}

SensorInfo SensorService::LightSensor() const {
  SensorInfo info;
  info.sensorHandle = kLightHandle;
  info.name = "Light sensor stand-in";
  info.vendor = "mivo";
  info.version = 1;
  info.type = SensorType::LIGHT;
  info.maxRange = 65535.0f;
  info.resolution = 1.0f;
  info.minDelay = 0;
  info.maxDelay = 1000000;
  info.flags = 0x2;  // on-change reporting
  return info;
}

Result SensorService::ResultOf(testing::Call call) {
  MivoLockGuard lock(mutex_);
  auto it = results_.find(call);
  return it == results_.end() ? Result::OK : it->second;
}

bool SensorService::LinkRefused() {
  MivoLockGuard lock(mutex_);
  return link_refused_;
}

// The link holds the recipient weakly, so linking does not keep it alive. Linking the same
// recipient twice stores two entries and so gives two death notices.
bool SensorService::Link(uint64_t generation, const std::shared_ptr<DeathRecipient>& recipient,
                         uint64_t cookie) {
  MivoLockGuard lock(mutex_);
  if (!alive_ || generation != generation_) return false;
  links_.push_back({recipient, cookie});
  return true;
}

bool SensorService::Unlink(uint64_t generation, const std::shared_ptr<DeathRecipient>& recipient) {
  MivoLockGuard lock(mutex_);
  if (!alive_ || generation != generation_) return false;
  auto before = links_.size();
  // Removes all entries of this recipient, whatever their cookies. An entry whose recipient is
  // gone locks to null and so matches no live one.
  links_.erase(std::remove_if(links_.begin(), links_.end(),
                              [&](const DeathLink& l) { return l.recipient.lock() == recipient; }),
               links_.end());
  return links_.size() != before;
}

void SensorService::AddQueue(uint64_t generation,
                             const std::shared_ptr<SensorEventQueueImpl>& queue) {
  MivoLockGuard lock(mutex_);
  if (alive_ && generation == generation_) queues_.push_back(queue);
}

// Drops expired entries, then takes strong references for the caller. The test of lock() is still
// needed, because a queue can lose its last owner between the two passes.
std::vector<std::shared_ptr<SensorEventQueueImpl>> SensorService::QueuesLocked() {
  std::vector<std::shared_ptr<SensorEventQueueImpl>> live;
  queues_.erase(
      std::remove_if(queues_.begin(), queues_.end(),
                     [](const std::weak_ptr<SensorEventQueueImpl>& q) { return q.expired(); }),
      queues_.end());
  for (auto& weak : queues_)
    if (auto q = weak.lock()) live.push_back(std::move(q));
  return live;
}

// Each delivery re-checks, on the event thread, that the service and the queue are
// still there and the sensor still on: what was queued before a death or a disable
// is dropped, as a real service would drop it.
void SensorService::Deliver(const std::vector<std::shared_ptr<SensorEventQueueImpl>>& queues,
                            const Event& event, bool only_enabled) {
  for (const auto& queue : queues) {
    std::weak_ptr<SensorEventQueueImpl> weak = queue;
    events_.Post([this, weak, event, only_enabled] {
      auto q = weak.lock();
      if (q == nullptr || !IsCurrent(q->generation())) return;
      if (only_enabled && !q->LightEnabled()) return;
      auto callback = q->Callback();
      if (callback == nullptr) return;
      // Lets go of the queue before client code runs, so this task does not prolong the queue's
      // life during the callback.
      q.reset();
      callback->onEvent(event);
      delivered_events++;
    });
  }
}

void SensorService::InjectLux(float lux) {
  Event event;
  event.sensorHandle = kLightHandle;
  event.sensorType = SensorType::LIGHT;
  event.scalar = lux;
  std::vector<std::shared_ptr<SensorEventQueueImpl>> enabled;
  {
    MivoLockGuard lock(mutex_);
    if (!alive_) return;
    for (auto& q : QueuesLocked())
      if (q->LightEnabled()) enabled.push_back(q);
  }
  Deliver(enabled, event, true);
}

void SensorService::InjectToAll(const Event& event) {
  std::vector<std::shared_ptr<SensorEventQueueImpl>> all;
  {
    MivoLockGuard lock(mutex_);
    if (!alive_) return;
    all = QueuesLocked();
  }
  Deliver(all, event, false);
}

void SensorService::Kill() {
  std::vector<DeathLink> links;
  {
    MivoLockGuard lock(mutex_);
    if (!alive_) return;
    // Both change in one locked step. From generation 1, a kill gives 2: AliveGeneration then
    // answers 0 until Restart, and 2 afterwards, while objects of generation 1 stay refused.
    alive_ = false;
    ++generation_;
    // Taking the links out means that each is notified at most once, even if Kill runs again after
    // a restart.
    links.swap(links_);
    queues_.clear();
  }
  for (const auto& link : links) {
    deaths_.Post([this, link] {
      auto recipient = link.recipient.lock();
      if (recipient == nullptr) return;
      recipient->serviceDied(link.cookie, std::weak_ptr<ISensorManager>());
      delivered_deaths++;
    });
  }
}

void SensorService::Restart() {
  MivoLockGuard lock(mutex_);
  if (alive_) return;
  alive_ = true;
}

void SensorService::SetResult(testing::Call call, Result result) {
  MivoLockGuard lock(mutex_);
  results_[call] = result;
}

void SensorService::SetLinkRefused(bool refused) {
  MivoLockGuard lock(mutex_);
  link_refused_ = refused;
}

void SensorService::WaitIdle() {
  events_.WaitIdle();
  deaths_.WaitIdle();
}

size_t SensorService::LiveQueues() {
  MivoLockGuard lock(mutex_);
  return QueuesLocked().size();
}

bool SensorService::LightSensorEnabled() {
  MivoLockGuard lock(mutex_);
  for (auto& q : QueuesLocked())
    if (q->LightEnabled()) return true;
  return false;
}

void SensorService::Reset() {
  // Waits before taking mutex_, because queued event tasks need it in IsCurrent and could not
  // finish otherwise. It also keeps late deliveries from raising the counters after they are
  // zeroed.
  WaitIdle();
  {
    MivoLockGuard lock(mutex_);
    alive_ = true;
    results_.clear();
    link_refused_ = false;
  }
  enable_calls = 0;
  disable_calls = 0;
  delivered_events = 0;
  delivered_deaths = 0;
}

}  // namespace sensorservice
