#pragma once

// The LTM feature over a recording LTM driver, fake subjects, a counting refresher
// and a fake client, built through a test factory installed as the factory
// singleton. The software controls are the real ones unless a test scripts them.
// Driver calls and refresh requests go to one ordered log.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "ltm/feature/driver/ltm_drm_driver_imp.h"
#include "ltm/feature/ltm_feature_imp.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"
#include "mivo_driver_probe.h"
#include "mivo_prop_intf.h"
#include "mivo_test_factory.h"
#include "recording_probe.h"
#include "tests/ltm/feature/config/dpi_test_util.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_frame.h"

namespace ltm_feature_test {

using ltmfeature::LtmFeatureImp;

// One ordered log of what reached the display: driver calls by name ("cfg",
// "cfg(null)", "get:bl", ...) and "refresh".
struct CallLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  bool enabled = true;
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    if (enabled) calls.push_back(std::move(call));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
  size_t Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

// Short names of the probe requests the LTM driver makes for the feature.
inline std::string ProbeName(MivoDriverProbeParamsType param) {
  switch (param) {
    case kProbeSetLtmInit:
      return "init";
    case kProbeSetLtmCfg:
      return "cfg";
    case kProbeSetLtmNoiseThresh:
      return "noise";
    case kProbeLtmQueueBuffer:
      return "queue";
    case kProbeSetLtmHistCtrl:
      return "hist";
    case kProbeSetLtmVlut:
      return "vlut";
    case kProbeSetSvBlScale:
      return "blscale";
    case kProbeSetLtmPcc:
      return "pcc";
    case kProbeGetBackLight:
      return "get:bl";
    case kProbeGetMaxBrightness:
      return "get:maxbl";
    case kProbeGetDisplayInfo:
      return "get:dispinfo";
    case kProbeGetLtmVersion:
      return "get:version";
    case kProbeGetLtmBufferInfo:
      return "get:buffers";
    default:
      return "probe:" + std::to_string(param);
  }
}

// The display's LTM probe under the real LTM driver: records every request (in the
// shared log by name, "(null)" for a clear), answers the panel's backlight, maximum
// backlight and size, and holds one histogram buffer. fail[param] forces a result;
// fail_null[param] only for clears; fail_once[name] the next call of that log name
// only ("init", "init(null)", "get:bl", ...), after pass_first[name] taken ones. A
// refused call is marked so. With `recording` off it records nothing.
class FeatureProbe : public RecordingProbe {
 public:
  explicit FeatureProbe(CallLog* log) : log_(log) {
    buffers.count = 1;
    buffers.size = sizeof(histogram);
    buffers.drm_fb_id[0] = kFbId;
    buffers.uva[0] = reinterpret_cast<uint64_t>(histogram.data());
    buffers.status = 0;
  }

  int SetParams(MivoDriverProbeParamsType param, void* payload) override {
    auto* p = static_cast<MivoProbePayload*>(payload);
    bool cleared = p == nullptr;
    if (param == kProbeSetLtmPcc && p != nullptr)
      cleared = static_cast<const uint8_t*>(p->data)[4] == 0;
    const std::string name = ProbeName(param) + (cleared ? "(null)" : "");
    if (recording) {
      log_->Add(name);
      RecordingProbe::SetParams(param, payload);
    }
    int ret = FailOnce(name);
    if (ret == 0 && cleared && fail_null.count(param)) ret = fail_null[param];
    if (ret == 0 && fail.count(param)) ret = fail[param];
    if (ret != 0 && recording) calls.back().refused = true;
    return ret;
  }

  int GetParams(MivoDriverProbeParamsType param, void* payload) override {
    if (recording) log_->Add(ProbeName(param));
    if (int ret = FailOnce(ProbeName(param))) return ret;
    if (fail.count(param)) return fail[param];
    if (recording) RecordingProbe::GetParams(param, payload);
    auto* p = static_cast<MivoProbePayload*>(payload);
    switch (param) {
      case kProbeGetBackLight:
        *static_cast<uint32_t*>(p->data) = backlight;
        break;
      case kProbeGetMaxBrightness:
        *static_cast<uint32_t*>(p->data) = max_backlight;
        break;
      case kProbeGetDisplayInfo: {
        // As the host-backed probe: the host's own record, nothing smaller.
        if (p->size != sizeof(vdx::MivoDisplayInfoPayload)) return -EINVAL;
        auto* info = static_cast<vdx::MivoDisplayInfoPayload*>(p->data);
        info->width = width;
        info->height = height;
        break;
      }
      case kProbeGetLtmVersion:
        *static_cast<uint32_t*>(payload) = 1;
        break;
      case kProbeGetLtmBufferInfo:
        std::memcpy(p->data, &buffers, sizeof(buffers));
        break;
      default:
        break;
    }
    return 0;
  }

  // The words of the last request of `param` that carried data and was taken.
  std::vector<uint32_t> Words(MivoDriverProbeParamsType param) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->param != param || it->bytes.empty() || it->refused) continue;
      std::vector<uint32_t> words(it->bytes.size() / 4);
      std::memcpy(words.data(), it->bytes.data(), words.size() * 4);
      return words;
    }
    return {};
  }
  // Whether the last request of `param` the driver took was a clear (no data).
  bool LastTakenIsClear(MivoDriverProbeParamsType param) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->param == param && !it->refused) return it->data == nullptr;
    return true;
  }
  uint64_t U64(MivoDriverProbeParamsType param) const {
    auto words = Words(param);
    return words.size() < 2 ? 0 : words[0] | uint64_t{words[1]} << 32;
  }

  int FailOnce(const std::string& name) {
    auto it = fail_once.find(name);
    if (it == fail_once.end()) return 0;
    auto pass = pass_first.find(name);
    if (pass != pass_first.end() && pass->second-- > 0) return 0;
    const int ret = it->second;
    fail_once.erase(it);
    return ret;
  }

  static constexpr uint32_t kFbId = 100;
  std::map<std::string, int> fail_once;
  std::map<std::string, int> pass_first;  // calls of a fail_once name taken before it
  std::map<MivoDriverProbeParamsType, int> fail;
  std::map<MivoDriverProbeParamsType, int> fail_null;
  std::array<uint32_t, 4608> histogram{};
  uint32_t backlight = 128;
  uint32_t max_backlight = 255;
  uint32_t width = 1080;
  uint32_t height = 2400;
  bool recording = true;

 private:
  CallLog* log_;
};

class CountingRefresher : public MivoScreenRefreshInft {
 public:
  explicit CountingRefresher(CallLog* log) : log_(log) {}
  int TriggerUpdate() override {
    log_->Add("refresh");
    ++count;
    return 0;
  }
  int ScreenRefreshControl(bool) override { return 0; }
  int count = 0;

 private:
  CallLog* log_;
};

// Named observers; SetVal hands the value to each under the subject's mutex, as
// the display's ambient-light subject does. A call refused once (register_once,
// deregister_once) changes nothing.
class FakeSubject : public MivoSubjectInterface<std::string, int> {
 public:
  int Register(const std::string& name, MivoNotifyInterface<int>* observer) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (register_result != 0) return register_result;
    if (register_once != 0) return std::exchange(register_once, 0);
    observers[name] = observer;
    ++registers;
    return 0;
  }
  int DeRegister(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (deregister_once != 0) return std::exchange(deregister_once, 0);
    if (on_deregister) on_deregister();
    observers.erase(name);
    ++deregisters;
    return deregister_result;
  }
  int SetVal(const int& value) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : observers)
      if (entry.second != nullptr) entry.second->Notify(value);
    return 0;
  }
  int GetVal(int&) override { return -EINVAL; }
  bool Registered(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return observers.count(name) != 0;
  }

  std::mutex mutex;
  std::map<std::string, MivoNotifyInterface<int>*> observers;
  std::function<void()> on_deregister;
  int register_result = 0;
  int deregister_result = 0;
  int register_once = 0;
  int deregister_once = 0;
  int registers = 0;
  int deregisters = 0;
};

class FakeClient : public MivoClientInterface<LTM::LtmCommandPayload<LTM::LtmCommand>> {
 public:
  int Post(const LTM::LtmCommandPayload<LTM::LtmCommand>& record) override {
    std::lock_guard<std::mutex> lock(mutex);
    posts.push_back(record);
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return posts.size();
  }
  std::mutex mutex;
  std::vector<LTM::LtmCommandPayload<LTM::LtmCommand>> posts;
};

// A software control whose answers a test sets: results per parameter id, the
// algorithm and converged flags, and what a frame reports. Once off it refuses
// frames and the converged query, as a real control does. fail_once[id] refuses the
// next set (or get, with get_fail_once) of that id, changing nothing; frame_fail_once
// the next frame.
class ScriptedControl : public LtmSwIntf {
 public:
  int Init() override { return init_result; }
  int DeInit() override { return 0; }
  int SetParameter(LtmSwParams id, const LtmPayload& in) override {
    if (int ret = Once(&fail_once, id)) return ret;
    if (recording) received.push_back(id);
    if (id == kLtmSwConfig) {
      auto* record = in.As<LtmSwConfig>();
      if (record != nullptr) {
        config = *record;
        if (record->backlight_reduction_table != nullptr)
          bl_reduction = *record->backlight_reduction_table;
      }
    }
    if (id == kLtmOn || id == kLtmManualOn) on = true;
    if (id == kLtmOff && fades && on)
      fading = true;
    else if (id == kLtmOff || id == kLtmSuspend)
      on = off_keeps_on;
    auto it = set_results.find(id);
    return it == set_results.end() ? 0 : it->second;
  }
  int GetParameter(LtmSwParams id, LtmPayload* out) override {
    if (int ret = Once(&get_fail_once, id)) return ret;
    if (recording) gets.push_back(id);
    if (id == kLtmConverged && !on) return -EOPNOTSUPP;
    if (id == kLtmAlgorithmIsOn || id == kLtmConverged || id == kLtmAlsRatioValid) {
      auto* flag = out->As<bool>();
      if (flag == nullptr) return -EINVAL;
      *flag = id == kLtmAlgorithmIsOn ? on : id == kLtmConverged ? converged : ratio_valid;
    }
    return 0;
  }
  int ProcessOps(LtmSwOps, const LtmPayload&, LtmPayload* out) override {
    if (!on) return -EOPNOTSUPP;
    if (frame_fail_once != 0) return std::exchange(frame_fail_once, 0);
    ++frames;
    auto* output = out->As<LtmOutput>();
    if (output == nullptr) return -EINVAL;
    uint8_t* vlut = output->vlut;
    *output = frame;
    output->vlut = vlut;
    if (fading && frame.converged) on = fading = false;
    return frame_result;
  }
  size_t Received(LtmSwParams id) const {
    size_t n = 0;
    for (auto r : received) n += r == id;
    return n;
  }

  static int Once(std::map<uint32_t, int>* once, uint32_t id) {
    auto it = once->find(id);
    if (it == once->end()) return 0;
    const int ret = it->second;
    once->erase(it);
    return ret;
  }

  std::map<uint32_t, int> set_results;
  std::map<uint32_t, int> fail_once;
  std::map<uint32_t, int> get_fail_once;
  int frame_fail_once = 0;
  std::vector<LtmSwParams> received;
  std::vector<LtmSwParams> gets;
  LtmSwConfig config{};
  LtmTable bl_reduction;
  LtmOutput frame{};
  int frame_result = 0;
  int init_result = 0;
  int frames = 0;
  bool on = false;
  bool off_keeps_on = false;
  bool fades = false;  // kLtmOff starts a fade-out that a converged frame ends
  bool fading = false;
  bool converged = false;
  bool ratio_valid = true;
  bool recording = true;
};

// The factory the feature finds as the singleton.
class TestFactory : public MivoTestFactory {
 public:
  std::shared_ptr<MivoNamedSubjectIntf> GetAlsSubjectInterface(MivoDisplayType) override {
    return als;
  }
  std::shared_ptr<MivoNamedSubjectIntf> GetPuSubjectInterface(uint32_t) override { return pu; }
  std::shared_ptr<MivoScreenRefreshInft> GetScreenRefreshInterface(uint32_t) override {
    return refresher;
  }
  std::shared_ptr<LtmDriverIntf> GetLtmDriverInterface(MivoDisplayType) override { return driver; }

  // The driver registers the probe's buffer as the first histogram event does.
  void RegisterBuffer() {
    uint32_t event[3] = {FeatureProbe::kFbId, 0, 0};
    MivoProbePayload request{sizeof(event), 0, event, nullptr};
    driver->GetParams(LTMDRIVER::kLtmDrvBufferUva, &request);
  }
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> GetLtmXmlParser(MivoDisplayType) override {
    return std::move(store);
  }
  // The real controls over their generators, as the plain factory builds them for a
  // display it has no panel name of.
  std::unique_ptr<LtmSwIntf> GetLtmSwControlInterface() override {
    if (visibility) return std::move(visibility);
    return std::make_unique<LtmSwInterfaceImp>(std::make_unique<ltm::LtmLutGen>());
  }
  std::unique_ptr<LtmSwIntf> GetDreSwControlInterface(MivoDisplayType) override {
    if (dre) return std::move(dre);
    return std::make_unique<DreSwInterfaceImp>(std::make_unique<dre::DreLutGen>(), std::string());
  }

  static void Remove() { Install(nullptr); }

  CallLog log;
  std::shared_ptr<FakeSubject> als = std::make_shared<FakeSubject>();
  std::shared_ptr<FakeSubject> pu = std::make_shared<FakeSubject>();
  std::shared_ptr<CountingRefresher> refresher = std::make_shared<CountingRefresher>(&log);
  std::shared_ptr<FeatureProbe> probe = std::make_shared<FeatureProbe>(&log);
  std::shared_ptr<LtmDrmDriverImp> driver = std::make_shared<LtmDrmDriverImp>(probe);
  std::unique_ptr<ltmdpi::LtmDynamicParamImpl> store;
  std::unique_ptr<LtmSwIntf> visibility;
  std::unique_ptr<LtmSwIntf> dre;
};

using lutgen_test::Held;

// The store read from a fixture of tests/data/ltm.
inline std::unique_ptr<ltmdpi::LtmDynamicParamImpl> StoreFrom(const std::string& name) {
  auto store = std::make_unique<ltmdpi::DpiXmlImplV1>();
  EXPECT_EQ(ParseFile(*store, LtmFixture(name)), 0);
  return store;
}

// The feature with the client's side of a frame: the histogram input, the client's
// curve storage, and the buffer handed back after each frame.
class FeatureRig {
 public:
  FeatureRig() {
    TestFactory::Install(factory_);
    factory_->RegisterBuffer();
    factory_->log.Take();
  }
  ~FeatureRig() {
    feature.reset();
    TestFactory::Remove();
  }

  TestFactory& factory() { return *factory_; }
  FeatureProbe& probe() { return *factory_->probe; }
  CallLog& log() { return factory_->log; }

  // Scripted controls in place of the real ones; null keeps a real one.
  ScriptedControl* ScriptVisibility() {
    auto control = std::make_unique<ScriptedControl>();
    ScriptedControl* raw = control.get();
    factory_->visibility = std::move(control);
    return raw;
  }
  ScriptedControl* ScriptDre() {
    auto control = std::make_unique<ScriptedControl>();
    ScriptedControl* raw = control.get();
    factory_->dre = std::move(control);
    return raw;
  }

  int Init(MivoDisplayType display = kMivoDisplayPrimary) {
    feature = std::make_unique<LtmFeatureImp>(display, &client);
    return feature->Init();
  }

  int SetEmpty(LtmSwParams id) {
    LtmPayload empty;
    return feature->SetParameter(id, empty);
  }
  template <typename T>
  int Set(LtmSwParams id, const T& value) {
    Held<T> held(value);
    return feature->SetParameter(id, held.payload);
  }
  int SetText(LtmSwParams id, const std::string& text) { return Set(id, text); }
  std::string GetText(LtmSwParams id, const std::string& key = "", int* ret = nullptr) {
    Held<std::string> held(key);
    int r = feature->GetParameter(id, &held.payload);
    if (ret != nullptr) *ret = r;
    return *held.value;
  }
  std::string State() { return GetText(kLtmStatus); }
  uint32_t EventLevel() {
    Held<uint32_t> held(99);
    feature->GetParameter(kLtmEventLevel, &held.payload);
    return *held.value;
  }
  int Lux(uint64_t lux) { return Set<uint64_t>(kLtmAlsControl, lux); }

  // One histogram frame as the client runs it, over payloads made once: *result
  // takes ProcessOps' result, the return value the buffer hand-back's.
  int Frame(int* result = nullptr) {
    frame_.Fill(in_.value);
    *out_.value = LtmOutput{};
    out_.value->vlut = vlut_.data();
    int ret = feature->ProcessOps(kLtmProcessHist, in_.payload, &out_.payload);
    if (result != nullptr) *result = ret;
    last_output = *out_.value;
    *uva_.value = buffer_uva();
    return feature->SetParameter(kLtmQueueUva, uva_.payload);
  }
  // Frames until `done` holds, at most `limit`; the count run, -1 when it never did.
  template <typename Done>
  int FramesUntil(Done done, int limit = 400) {
    for (int n = 1; n <= limit; ++n) {
      Frame();
      if (done()) return n;
    }
    return -1;
  }
  // Frames until one reports converged, at most `limit`; the count run.
  int FramesUntilConverged(int limit = 400) {
    for (int n = 1; n <= limit; ++n) {
      Frame();
      if (last_output.converged) return n;
    }
    return -1;
  }

  uint64_t buffer_uva() { return factory_->probe->buffers.uva[0]; }
  FakeClient client;
  std::unique_ptr<LtmFeatureImp> feature;
  LtmOutput last_output{};

 private:
  std::shared_ptr<TestFactory> factory_ = std::make_shared<TestFactory>();
  LtmTestFrame frame_;
  Held<LtmSwInput> in_;
  Held<LtmOutput> out_;
  Held<uint64_t> uva_;
  std::array<uint8_t, 32 * 129> vlut_{};
};

}  // namespace ltm_feature_test

namespace ltmfeature {

// The feature's inner state, for the checks that no slot answers. The tests read it
// between calls, on one thread, so its reads go unchecked.
struct LtmFeatureTestPeer {
  explicit LtmFeatureTestPeer(LtmFeatureImp* f) : feature(f) {}
  uint64_t dre_end() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return feature->dre_als_end_point_; }
  uint64_t start() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return feature->als_low_limit_; }
  uint64_t last_lux() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return feature->last_lux_; }
  LtmFeatureType running() const MIVO_NO_THREAD_SAFETY_ANALYSIS {
    return feature->running_feature_;
  }
  const std::string& user_mode() const MIVO_NO_THREAD_SAFETY_ANALYSIS {
    return feature->user_mode_;
  }
  float sat_gain() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return feature->sat_gain_override_; }
  std::vector<uint32_t> ltm_init() const MIVO_NO_THREAD_SAFETY_ANALYSIS {
    const auto& w = feature->ltm_init_cfg_.words;
    return {w[0], w[1], w[2], w[3]};
  }
  LtmUserCtrlInfo user() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return feature->user_ctrl_info_; }
  int GetSwConfig(LtmPayload* config) MIVO_NO_THREAD_SAFETY_ANALYSIS {
    return feature->GetSwConfig(kLtmSwConfig, config);
  }
  LtmSwIntf* control(uint32_t type) MIVO_NO_THREAD_SAFETY_ANALYSIS {
    return feature->sw_control_[type].get();
  }
  LtmFeatureImp* feature;
};

}  // namespace ltmfeature

namespace ltm_feature_test {

using ltmfeature::LtmFeatureTestPeer;

inline LtmUserCtrlInfo UserCtrl(uint32_t mode, uint32_t in, uint32_t out, uint32_t x = 0,
                                uint32_t y = 0, uint32_t w = 65535, uint32_t h = 65535) {
  return LtmUserCtrlInfo{mode, in, out, x, y, w, h};
}

}  // namespace ltm_feature_test
