/*
 * Runs the process-wide core for a call test and turns what it reports into text lines. The core's
 * plain C callbacks format each event and hand it through g_engine to addEvent, which passes it to
 * the listener and then to the log that login and awaitEvent wait on. Media calls go to the
 * listener only. The constructor claims g_engine, and start must then succeed before login or a
 * call. On a manual clock, time moves only through AdvanceCoreClock, which keeps in step with the
 * call thread.
 */
#include "tests/calls/CallEngine.h"

#include <atomic>
#include <cassert>
#include <cstdio>

#include "servicecore/source/ClientCallbackInterface.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

namespace {

constexpr const char* kImei = "IMEI00000000001";
constexpr const char* kVersionText = "5.1.8r";
constexpr int kLoginInProgress = 100;
constexpr int kLoginSuccess = 200;
constexpr int kVoiceChannels = 2;

// The callbacks carry no context argument, so this pointer is how they find the engine; a line
// that arrives while it is null is dropped.
std::atomic<CallEngine*> g_engine{nullptr};

std::string text(const char* value) { return value ? value : ""; }

void add(const std::string& line) {
  if (CallEngine* engine = g_engine.load()) engine->addEvent(line);
}

void onConnect(unsigned int, int reason, const char* json) {
  add("connect(" + std::to_string(reason) + "," + text(json) + ")");
}
void onIncomingCallReceived(int callType, const char* callid, const char* caller) {
  add("incoming(" + std::to_string(callType) + "," + text(callid) + "," + text(caller) + ")");
}
void onCallProceeding(const char* callid) { add("proceeding(" + text(callid) + ")"); }
void onCallAlerting(const char* callid) { add("alerting(" + text(callid) + ")"); }
void onCallAnswered(const char* callid) { add("answered(" + text(callid) + ")"); }
void onCallReleased(const char* callid, int reason) {
  add("released(" + text(callid) + "," + std::to_string(reason) + ")");
}
void onSwitchCallMediaTypeRequest(const char* callid, int video) {
  add("switchRequest(" + text(callid) + "," + std::to_string(video) + ")");
}
void onSwitchCallMediaTypeResponse(const char* callid, int video) {
  add("switchResponse(" + text(callid) + "," + std::to_string(video) + ")");
}

// Null when there is no core or its call layer is of another type, so callers check before use.
ECCallStateMachine* machine() {
  SerphoneCore* core = serphone_core_instance();
  return core ? dynamic_cast<ECCallStateMachine*>(core->callLayer()) : nullptr;
}

}  // namespace

CallEngine::CallEngine(Options options) : options_(std::move(options)) {
  // The exchange succeeds only from null, so a second engine cannot take over the first one's
  // events.
  CallEngine* none = nullptr;
  const bool installed = g_engine.compare_exchange_strong(none, this);
  assert(installed && "one engine per process");
  (void)installed;
}

CallEngine::~CallEngine() {
  (void)unInitialize();
  // The environment holds a raw pointer to clock_ and a factory that captures this, so it is
  // cleared before the members go, but after the core that uses it is uninitialised. g_engine is
  // cleared last, so events reported during the shutdown are still recorded.
  serphone_core_environment() = SerphoneCoreEnvironment{};
  g_engine = nullptr;
}

void CallEngine::setListener(Listener listener) { listener_ = std::move(listener); }

void CallEngine::addEvent(const std::string& line) {
  // The listener first: a command waiting for the event reports done only after it.
  if (listener_) listener_("event", line);
  events_.add(line);
}

bool CallEngine::start(int port) {
  CoreProcessValues& values = CoreProcessValues::shared();
  // These values belong to the process, so they are put back for an engine started after another.
  values.g_bLoginWanted = false;
  values.g_NetworkType = CoreProcessValues::kNetworkInitial;
  SerphoneCoreEnvironment& environment = serphone_core_environment();
  environment = SerphoneCoreEnvironment{};
  if (options_.manualClock) {
    clock_ = std::make_unique<ManualCoreClock>();
    environment.clock = clock_.get();
    environment.waits = clock_.get();
  }
  // Stored here and run when the core makes its call layer; media_ is null until then. The raw
  // pointer is taken before the move, which hands over ownership but leaves the object where it
  // is.
  environment.makeCallLayer = [this](SerphoneCore& core) {
    auto media = std::make_unique<RecordingMediaInterface>();
    media_ = media.get();
    media_->setHasCamera(options_.camera);
    for (int refused : options_.refusedPorts) media_->refusePort(refused);
    media_->setListener([this](const std::string& line) {
      if (listener_) listener_("media", line);
    });
    return MakeCoreCallLayer(core, std::move(media));
  };
  ClientCallbackInterface table{};
  table.onConnect = onConnect;
  table.onIncomingCallReceived = onIncomingCallReceived;
  table.onCallProceeding = onCallProceeding;
  table.onCallAlerting = onCallAlerting;
  table.onCallAnswered = onCallAnswered;
  table.onCallReleased = onCallReleased;
  table.onSwitchCallMediaTypeRequest = onSwitchCallMediaTypeRequest;
  table.onSwitchCallMediaTypeResponse = onSwitchCallMediaTypeResponse;
  if (initialize(&table) != 0) return false;
  return setServiceIp(kVersionText, "127.0.0.1", port, "127.0.0.1", 0) == 0 &&
         setEncryptEnabled(true) == 0;
}

bool CallEngine::login() {
  // Counted before the request so that answers to an earlier login are not taken for this one's.
  // With 2 already logged, the wait is for 4, all[2] must start with "connect(100" and the last
  // with "connect(200,".
  const size_t connects = events_.callsStartingWith("connect(").size();
  unsigned int clientNo = 0;
  if (::login(&clientNo, options_.account.c_str(), kAppToken, kAppId, 2, kImei, 1, 1, 1, "") != 0) {
    return false;
  }
  // The first answer says "in progress"; the second is the login's.
  if (!events_.awaitCalls("connect(", connects + 2)) return false;
  const std::vector<std::string> all = events_.callsStartingWith("connect(");
  return all.back().rfind("connect(" + std::to_string(kLoginSuccess) + ",", 0) == 0 &&
         all[connects].rfind("connect(" + std::to_string(kLoginInProgress), 0) == 0;
}

std::string CallEngine::makeCall(int callType, const std::string& called) {
  const char* callid = nullptr;
  if (::makeCall(&callid, callType, called.c_str()) != 0 || !callid) return std::string();
  return callid;
}

void CallEngine::alert(const std::string& callid) { (void)alertingCall(callid.c_str()); }
void CallEngine::accept(const std::string& callid, int callType) {
  (void)acceptCall(callid.c_str(), callType);
}
void CallEngine::release(const std::string& callid, int reason) {
  (void)releaseCall(callid.c_str(), reason);
}
int CallEngine::requestSwitch(const std::string& callid, int mediaType) {
  return requestSwitchCallMediaType(callid.c_str(), mediaType);
}
int CallEngine::respondSwitch(const std::string& callid, int mediaType) {
  return responseSwitchCallMediaType(callid.c_str(), mediaType);
}

void CallEngine::firePacketTimeout() {
  // Needs media_, so only after the call layer was made.
  for (int channel = 0; channel < kVoiceChannels; ++channel) media_->firePacketTimeout(channel);
}

// False without the manualClock option, as there is no clock to move.
bool CallEngine::advance(std::chrono::milliseconds by) {
  return clock_ && AdvanceCoreClock(*clock_, by);
}

bool AdvanceCoreClock(ManualCoreClock& clock, std::chrono::milliseconds by) {
  ECCallStateMachine* calls = machine();
  if (!calls) return false;
  if (!clock.awaitSleeping(WakeupPipe::kCall)) return false;
  // Taken before the clock moves: once it has moved, the thread may wake and begin its next wait
  // at any moment, and that wait would be counted as an old one.
  const int begun = clock.waitsBegun(WakeupPipe::kCall);
  clock.advance(by);
  // Read after the move. If the thread has already handled the timer, this is a later one and no
  // wait is needed. If a timer at 5000 is still listed with the clock at 5001, the thread must
  // begin a new wait first, or the final check could see the sleep from before the move.
  const std::optional<int64_t> next = calls->timers().nextExpiry();
  if (next && *next < clock.monotonicMilliseconds() &&
      !clock.awaitWaitsBegun(WakeupPipe::kCall, begun + 1)) {
    return false;
  }
  return clock.awaitSleeping(WakeupPipe::kCall);
}
