/*
 * Ties one display's tone mapping together: it takes its collaborators from the factory, owns the
 * six state objects and routes parameters and operations to them. SetParameter and GetParameter go
 * to the current state, while the Find and Call functions look up the feature's own handler for an
 * id or operation. ProcessOps looks up its handler directly, without asking the current state.
 * These entry points, Init and DeInit run under mutex_; Notify does not, and relies on init_done_
 * and intf_ being atomic. Init must come first, since the state pointers are null before it and
 * after DeInit.
 */
#include "ltm/feature/ltm_feature_imp.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include "ltm/feature/states/ltm_input_pending.h"
#include "ltm/feature/states/ltm_manual.h"
#include "ltm/feature/states/ltm_off.h"
#include "ltm/feature/states/ltm_off_pending.h"
#include "ltm/feature/states/ltm_run.h"
#include "ltm/feature/states/ltm_suspend.h"
#include "ltm_event_request.h"
#include "mivo_factory_intf.h"

#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

namespace {

// Every event an LTM client's event poll must be able to watch, and the three lists
// the event levels select (auto, off, manual).
constexpr MivoLtmEventRequest kEventList[] = {kLtmPowerEvent,     kLtmBackLightEvent,
                                              kLtmHistogramEvent, kLtmWbPbEvent,
                                              kLtmQueueEvent,     kLtmHistOffEvent};
// With everything else off, the queue remains so that commands can still wake the client's thread.
constexpr MivoLtmEventRequest kOffList[] = {kLtmQueueEvent};
// The full list without the backlight event: five entries against six.
constexpr MivoLtmEventRequest kManualList[] = {kLtmPowerEvent, kLtmHistogramEvent, kLtmWbPbEvent,
                                               kLtmQueueEvent, kLtmHistOffEvent};

// The handler found for a key, called on the feature with args; *found tells
// whether there was one.
template <typename Feature, typename Handler, typename... Args>
int CallHandler(Feature* feature, Handler handler, bool* found, Args&&... args) {
  *found = handler != nullptr;
  // A missing handler also yields 0, so callers have to look at *found before they take 0 for
  // success.
  return *found ? (feature->*handler)(std::forward<Args>(args)...) : 0;
}

}  // namespace

LtmFeatureImp::LtmFeatureImp(MivoDisplayType display, LtmClientIntf* client)
    : display_(display), intf_(client) {}

// The qualified call names this class's DeInit, as virtual dispatch in a destructor would not
// reach a subclass anyway. It does nothing if Init never got through or DeInit has already run.
LtmFeatureImp::~LtmFeatureImp() { LtmFeatureImp::DeInit(); }

const char* LtmFeatureStateOps::GetFeatureName(uint32_t type) {
  switch (type) {
    case FeatureVisibility:
      return "FeatureVisibility";
    case FeatureDre:
      return "FeatureDre";
    default:
      return "Unknown";
  }
}

int LtmFeatureImp::Init() {
  MivoLockGuard lock(mutex_);
  // DeInit clears intf_, so this test also turns down an Init that follows a DeInit.
  if (display_ > kMivoDisplaySecondary || intf_.load() == nullptr) return -EINVAL;
  if (init_done_) return -EALREADY;
  int ret = TakeCollaborators();
  if (ret != 0) return ret;
  ret = BuildStates();
  if (ret != 0) {
    // init_done_ is still false here, so DeInit would return early and release nothing; the
    // rollback has to be done by hand.
    ReleaseCollaborators();
    return ret;
  }
  // Set before the configuration step, so if that step fails Init returns its error with the
  // feature already usable: another Init gets -EALREADY, and DeInit is what releases it.
  init_done_ = true;
  ResetUserControlInfo();
  MIVO_LOGI(log_level_, "feature initialization is successful");
  return ConfigureAtInit();
}

// Init takes its collaborators from the factory; what is taken is kept in the
// members only once all of it could be had.
int LtmFeatureImp::TakeCollaborators() {
  // Each collaborator is held in a local until the last check has passed, so an early return drops
  // it and leaves the members as they were.
  auto factory = MivoFactoryIntf::MivoCreateFactory();
  if (!factory) {
    MIVO_LOGE("LtmFeature: factory creation failed");
    return -ENOMEM;
  }
  auto visibility = factory->GetLtmSwControlInterface();
  if (!visibility) {
    MIVO_LOGE("GetLtmSwControlInterface failed");
    return -ENOMEM;
  }
  int ret = visibility->Init();
  if (ret != 0) {
    MIVO_LOGE("sw_control_visibility init failed");
    return ret;
  }
  auto dre = factory->GetDreSwControlInterface(display_);
  if (!dre) {
    MIVO_LOGE("GetDreSwControlInterface failed");
    return -ENOMEM;
  }
  ret = dre->Init();
  if (ret != 0) {
    MIVO_LOGE("sw_control_dre init failed");
    return ret;
  }
  auto pu = factory->GetPuSubjectInterface(display_);
  if (!pu) {
    MIVO_LOGE("pu_intf get failed");
    return -EINVAL;
  }
  auto als = factory->GetAlsSubjectInterface(display_);
  if (!als) {
    MIVO_LOGE("als_intf get failed");
    return -EINVAL;
  }
  auto refresher = factory->GetScreenRefreshInterface(display_);
  if (!refresher) {
    MIVO_LOGE("refresh_intf get failed");
    return -EINVAL;
  }
  auto driver = factory->GetLtmDriverInterface(display_);
  if (!driver) {
    MIVO_LOGI(log_level_, "drv_intf get failed");
    return -EINVAL;
  }
  // A null parser does not fail Init, unlike the collaborators above; DeInit tests the pointer
  // before using it.
  xml_parser_ = factory->GetLtmXmlParser(display_);
  sw_control_[FeatureVisibility] = std::move(visibility);
  sw_control_[FeatureDre] = std::move(dre);
  pu_subject_ = std::move(pu);
  als_subject_ = std::move(als);
  refresher_ = std::move(refresher);
  driver_ = std::move(driver);
  // Has to follow the move into driver_: the local driver is empty by now, and attaching before
  // the move would hand over an empty member.
  hw_writer_.Attach(driver_);
  return 0;
}

// The states see the feature only as LtmFeatureStateOps. All six are built up front and live until
// DestroyStates, and the feature starts in the off state.
int LtmFeatureImp::BuildStates() {
  LtmFeatureStateOps* ops = this;
  off_state_ = std::make_unique<LtmOff>(ops);
  input_pending_state_ = std::make_unique<LtmInputPending>(ops);
  off_pending_state_ = std::make_unique<LtmOffPending>(ops);
  run_state_ = std::make_unique<LtmRun>(ops);
  suspend_state_ = std::make_unique<LtmSuspend>(ops);
  manual_state_ = std::make_unique<LtmManual>(ops);
  current_state_ = off_state_.get();
  return 0;
}

// The two event queries have constant answers and are served here; every other id within range
// falls through to GetParams. An id at or past kLtmSwParamsCount gets null, which CallHandler
// reports as not found.
LtmFeatureImp::GetFn LtmFeatureImp::FindGetter(LtmSwParams id) {
  static constexpr MivoDispatchRow<LtmSwParams, GetFn> kOwnGetters[] = {
      {kLtmEventList, &LtmFeatureImp::GetEventList},
      {kLtmEventType, &LtmFeatureImp::GetEventType},
  };
  // A second row for the same id would be ambiguous, so a duplicate stops the build.
  static_assert(MivoRowsDistinct(kOwnGetters), "one row a param");
  if (id >= kLtmSwParamsCount) return nullptr;
  GetFn handler = MivoFindHandler(kOwnGetters, id);
  return handler != nullptr ? handler : &LtmFeatureImp::GetParams;
}

LtmFeatureImp::SetFn LtmFeatureImp::FindSetter(LtmSwParams id) {
  return id < kLtmSwParamsCount ? &LtmFeatureImp::SetParams : nullptr;
}

LtmFeatureImp::OpFn LtmFeatureImp::FindOp(LtmSwOps op) {
  static constexpr MivoDispatchRow<LtmSwOps, OpFn> kOps[] = {
      {kLtmProcessHist, &LtmFeatureImp::ProcessHist},
      {kLtmProcessBlToNits, &LtmFeatureImp::ProcessBlToNits},
      {kLtmProcessNitsToBl, &LtmFeatureImp::ProcessNitsToBl},
  };
  // Stops the build if an operation between the two named ones has no row. An operation added
  // after kLtmProcessNitsToBl needs the upper bound moved as well as a new row.
  static_assert(MivoRowsCover<kLtmProcessHist, kLtmProcessNitsToBl>(kOps), "one row an op");
  return MivoFindHandler(kOps, op);
}

// The table serves only as a test of whether op is known: the handler returned is Ops for each
// known operation, whereas ProcessOps calls the operation's own row.
LtmFeatureImp::OpFn LtmFeatureImp::FindStateOp(LtmSwOps op) {
  return FindOp(op) != nullptr ? &LtmFeatureImp::Ops : nullptr;
}

// Only moves a pointer between objects that stay alive, so a state can ask for a change from
// inside one of its own methods without being destroyed under itself. There is no default case, so
// an id outside the enum keeps the current state.
void LtmFeatureImp::EnterState(LtmStateId id) {
  switch (id) {
    case LtmStateId::kOff:
      current_state_ = off_state_.get();
      break;
    case LtmStateId::kInputPending:
      current_state_ = input_pending_state_.get();
      break;
    case LtmStateId::kOffPending:
      current_state_ = off_pending_state_.get();
      break;
    case LtmStateId::kRun:
      current_state_ = run_state_.get();
      break;
    case LtmStateId::kSuspend:
      current_state_ = suspend_state_.get();
      break;
    case LtmStateId::kManual:
      current_state_ = manual_state_.get();
      break;
  }
}

int LtmFeatureImp::CallGetHandler(LtmSwParams id, LtmPayload* payload, bool* found) {
  return CallHandler(this, FindGetter(id), found, id, payload);
}

int LtmFeatureImp::CallSetHandler(LtmSwParams id, const LtmPayload& payload, bool* found) {
  return CallHandler(this, FindSetter(id), found, id, payload);
}

int LtmFeatureImp::CallOpHandler(LtmSwOps op, const LtmPayload& in, LtmPayload* out, bool* found) {
  return CallHandler(this, FindStateOp(op), found, in, out);
}

// The last stretch of Init (hardware and controls configured): a failure here leaves
// the feature initialised.
int LtmFeatureImp::ConfigureAtInit() {
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  int ret = payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("payload create failed ret %d", ret);
    return ret;
  }
  // This result is kept apart from ret because a failure does not end the function: the backlight
  // steps are skipped, the init records are still filled, and the code is returned at the end.
  int config_ret = GetSwConfig(kLtmSwConfig, &payload);
  if (config_ret != 0) {
    MIVO_LOGE("GetSwConfig failed ret %d", config_ret);
  } else {
    unsigned int level = 0;
    // The maximum read here is the value SetMaxBackLight is given, so the order matters. A failure
    // of either one returns at once, before the init records are filled.
    ret = GetMaxBackLight(&level);
    if (ret != 0) {
      MIVO_LOGE("failed to get max panel BackLight ret %d", ret);
      return ret;
    }
    ret = SetMaxBackLight(level);
    if (ret != 0) {
      MIVO_LOGE("failed to set max panel backlight ret %d", ret);
      return ret;
    }
  }
  ltm_init_cfg_ = LTMDRIVER::LtmInitRecord{{1, 2, 1, 3}};
  dre_init_cfg_ = LTMDRIVER::LtmInitRecord{{1, 2, 1, 3}};
  return config_ret;
}

void LtmFeatureImp::DestroyStates() {
  // current_state_ borrows one of the objects reset below, so it is cleared first to avoid leaving
  // it dangling.
  current_state_ = nullptr;
  for (auto* state : {&off_state_, &input_pending_state_, &off_pending_state_, &run_state_,
                      &suspend_state_, &manual_state_})
    state->reset();
}

void LtmFeatureImp::ReleaseCollaborators() {
  DestroyStates();
  pu_subject_.reset();
  als_subject_.reset();
  refresher_.reset();
  driver_.reset();
  hw_writer_.Detach();
  xml_parser_.reset();
  for (auto& control : sw_control_) control.reset();
}

// The observer leaves the ambient-light subject before the client is forgotten:
// once DeRegister has returned, the subject runs no Notify of this feature, so none
// can reach a client that is going away.
int LtmFeatureImp::DeInit() {
  MivoLockGuard lock(mutex_);
  // Makes repeated calls harmless, including the destructor's call after an explicit DeInit.
  if (!init_done_) return 0;
  DestroyStates();
  if (pu_subject_) pu_subject_->DeRegister(observer_name_);
  pu_subject_.reset();
  // mutex_ is held across this call, which works because Notify never takes it. If Notify did, it
  // could wait for the mutex while DeRegister waited for Notify to finish.
  if (als_subject_) als_subject_->DeRegister(observer_name_);
  als_subject_.reset();
  // Notify tests this pointer, so any call from here on is answered with -EINVAL.
  intf_ = nullptr;
  refresher_.reset();
  driver_.reset();
  hw_writer_.Detach();
  init_done_ = false;
  if (xml_parser_) xml_parser_->DeInit();
  xml_parser_.reset();
  for (auto& control : sw_control_)
    if (control) control->DeInit();
  return 0;
}

int LtmFeatureImp::SetParameter(LtmSwParams id, const LtmPayload& value) {
  MivoLockGuard lock(mutex_);
  // This test also guards current_state_, which is null whenever init_done_ is false.
  if (!init_done_) {
    MIVO_LOGE("init for feature not done");
    return -EINVAL;
  }
  // The current state decides what becomes of the value, so the same id can be treated differently
  // from one state to the next.
  int ret = current_state_->SetParameter(id, value);
  if (ret != 0) MIVO_LOGE("failed to set cmd %d ret %d", id, ret);
  return ret;
}

int LtmFeatureImp::GetParameter(LtmSwParams id, LtmPayload* value) {
  MivoLockGuard lock(mutex_);
  // The null test is needed here because the handlers, GetEventList for one, use the payload
  // without checking the pointer.
  if (value == nullptr || !init_done_) {
    MIVO_LOGE("invalid params init_done %d payload %pk", init_done_.load() ? 1 : 0,
              static_cast<void*>(value));
    return -EINVAL;
  }
  int ret = current_state_->GetParameter(id, value);
  if (ret != 0) MIVO_LOGE("failed to get cmd %d ret %d", id, ret);
  return ret;
}

int LtmFeatureImp::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  MivoLockGuard lock(mutex_);
  if (out == nullptr || !init_done_) {
    MIVO_LOGE("invalid params init_done %d output %pK", init_done_.load() ? 1 : 0,
              static_cast<void*>(out));
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "process cmd %d display %d", op, display_);
  // Recorded before the lookup, so it also holds an operation that is then refused as unsupported.
  current_op_ = op;
  OpFn run = FindOp(op);
  if (run == nullptr) {
    MIVO_LOGE("processops not supported %d\n", op);
    return -EOPNOTSUPP;
  }
  return (this->*run)(in, out);
}

int LtmFeatureImp::GetParams(LtmSwParams id, LtmPayload* payload) {
  return Running()->GetParameter(id, payload);
}

int LtmFeatureImp::SetParams(LtmSwParams id, const LtmPayload& payload) {
  return Running()->SetParameter(id, payload);
}

int LtmFeatureImp::GetEventList(LtmSwParams, LtmPayload* payload) {
  auto* list = payload->As<std::vector<MivoLtmEventRequest> >();
  if (list == nullptr) {
    MIVO_LOGE("Get payload failed ret %d", -EINVAL);
    return -EINVAL;
  }
  // Appends and does not clear, so the caller should pass an empty list: two calls on the same
  // vector leave twelve entries instead of six.
  list->insert(list->end(), std::begin(kEventList), std::end(kEventList));
  return 0;
}

// Fills all three levels in one answer, appending as GetEventList does: six entries for auto, one
// for off and five for manual.
int LtmFeatureImp::GetEventType(LtmSwParams, LtmPayload* payload) {
  auto* levels = payload->As<LtmEventsLevel>();
  if (levels == nullptr) return -EINVAL;
  levels->auto_list.insert(levels->auto_list.end(), std::begin(kEventList), std::end(kEventList));
  levels->off_list.insert(levels->off_list.end(), std::begin(kOffList), std::end(kOffList));
  levels->manual_list.insert(levels->manual_list.end(), std::begin(kManualList),
                             std::end(kManualList));
  return 0;
}

// Notify takes no lock of the feature: it only posts into the client's queue, whose
// thread runs the value as an "Ltm:Als" command.
int LtmFeatureImp::Notify(const int& lux) {
  // Loaded once into a local, because DeInit may clear intf_ on another thread between the test
  // and the call to Post.
  LtmClientIntf* client = intf_.load();
  if (!init_done_ || client == nullptr) {
    MIVO_LOGE("invalid params init_done %d intf_ %pK", init_done_.load() ? 1 : 0,
              static_cast<void*>(client));
    return -EINVAL;
  }
  // A negative reading is dropped but answered with 0, so the subject sees no failure. It must not
  // reach the cast below, where -1 would become 18446744073709551615; a reading of 0 is valid and
  // is posted.
  if (lux < 0) {
    MIVO_LOGE("Received negative ALS value %d", lux);
    return 0;
  }
  int ret = client->Post(LTM::MakeLtmValueCommand(LTM::kLtmCmdAls, static_cast<uint64_t>(lux)));
  if (ret != 0) MIVO_LOGE("posting als failed ret %d", ret);
  return ret;
}

}  // namespace ltmfeature
