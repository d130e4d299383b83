#pragma once

// Small pieces that both state-machine templates (the generators' and the software
// controls') use on their owners.

#include <cerrno>

#include "ltm_sw_interface.h"

namespace ltm_state_util {

// The owner's handler of key, or null when its map has none.
template <typename Map, typename Key>
typename Map::mapped_type Lookup(const Map& map, Key key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// Asks the owner's kLtmConverged getter through a temporary bool payload.
template <typename T, typename Map>
int AskConverged(T* owner, const Map& get_map, bool& converged) {
  auto getter = Lookup(get_map, kLtmConverged);
  if (getter == nullptr) return -EINVAL;
  LtmPayload payload;
  bool* value = nullptr;
  int ret = payload.CreatePayload(value);
  if (ret != 0) return ret;
  ret = (owner->*getter)(&payload);
  if (ret == 0) converged = *value;
  return ret;
}

inline bool IsOutput(const LtmPayload* out) { return out->size == sizeof(LtmOutput); }

// A state whose rules run after its base accepted a parameter or ran a frame:
// a refused parameter or a failed frame changes nothing, and a frame whose output
// record is not an LtmOutput counts as failed after it ran.
template <typename Base>
class LtmRuleState : public Base {
 public:
  using Base::Base;

  int SetParameter(LtmSwParams id, const LtmPayload& payload) override {
    int ret = Base::SetParameter(id, payload);
    if (ret != 0) return ret;
    this->received_.set(id);
    return OnAccepted(id);
  }

  int ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) override {
    int ret = Base::ProcessOps(op, in, out);
    if (ret != 0) return ret;
    if (!IsOutput(out)) return -EINVAL;
    OnFrame();
    return 0;
  }

 protected:
  virtual int OnAccepted(LtmSwParams id) = 0;
  virtual void OnFrame() {}
};

// Converging and Converged, which both machines share: the owner's state enum
// gives the indices. Converging leaves at a suspend or a turn-off and moves on at
// a converged frame. Converged leaves likewise, goes back to Converging at an
// unconverged frame, and before the next frame when a parameter that kReopens
// names leaves the owner unconverged.
template <typename Base, auto kSuspend, auto kOffPending, auto kConverged>
class LtmConvergingRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmSuspend) this->MoveTo(kSuspend);
    if (id == kLtmOff) this->MoveTo(kOffPending);
    return 0;
  }
  void OnFrame() override {
    if (this->OwnerConverged()) this->MoveTo(kConverged);
  }
};

template <typename Base, auto kSuspend, auto kOffPending, auto kConverging,
          bool (*kReopens)(LtmSwParams)>
class LtmConvergedRule : public LtmRuleState<Base> {
 public:
  using LtmRuleState<Base>::LtmRuleState;

 protected:
  int OnAccepted(LtmSwParams id) override {
    if (id == kLtmOff) this->MoveTo(kOffPending);
    if (id == kLtmSuspend) this->MoveTo(kSuspend);
    if (kReopens(id)) {
      bool converged = true;
      int ret = this->AskConverged(converged);
      if (ret != 0) return ret;
      if (!converged) this->MoveTo(kConverging);
    }
    return 0;
  }
  void OnFrame() override {
    if (!this->OwnerConverged()) this->MoveTo(kConverging);
  }
};

}  // namespace ltm_state_util
