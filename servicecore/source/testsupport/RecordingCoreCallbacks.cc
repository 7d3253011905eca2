/*
 * Supplies a table of plain callback functions that turn each core event into a slot number, a
 * comma-separated list of numbers and an optional text. The functions find the current recorder
 * through one global pointer, which the constructor sets and the destructor clears, so a recorder
 * must exist before events are expected. Events may arrive on one thread while a test reads or
 * waits on another; the recorder's mutex and condition variable join the two sides.
 */
#include "servicecore/source/testsupport/RecordingCoreCallbacks.h"

#include <atomic>
#include <cassert>

namespace {

// The callbacks are free functions and get no pointer to a recorder, so they reach it through this
// global. It is atomic because the core may call from a different thread than the one that creates
// or destroys the recorder.
std::atomic<RecordingCoreCallbacks*> g_recorder{nullptr};

// Keeps a null text apart from an empty one: null becomes nullopt, "" an empty string.
std::optional<std::string> textOf(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// Appends from left to right, with a comma before every value but the first: 7, 200 and 0 give
// "7,200,0". With no numbers the result is empty, as for onPushPublishPresence.
template <typename... Numbers>
std::string joined(Numbers... numbers) {
  std::string values;
  ((values += (values.empty() ? "" : ",") + std::to_string(numbers)), ...);
  return values;
}

template <typename... Numbers>
void record(int slot, const char* text, Numbers... numbers) {
  // Loaded once, so the check and the use see the same pointer. Without a recorder the event is
  // dropped. The load does not keep the recorder alive, so the core must have stopped calling back
  // before it is destroyed.
  if (RecordingCoreCallbacks* recorder = g_recorder.load()) {
    recorder->add({slot, joined(numbers...), textOf(text)});
  }
}

// The text goes ahead of the numbers in the call to record, whatever its place in the callback's
// own parameters.
void onConnect(SerphoneCore*, unsigned int c, int r, int a, const char* t) {
  record(0, t, c, r, a);
}
void onLogOut(SerphoneCore*, unsigned int c, int r) { record(1, nullptr, c, r); }
void onSetPersonInfo(SerphoneCore*, unsigned int c, int r, uint64_t v) {
  record(2, nullptr, c, r, v);
}
void onGetPersonInfo(SerphoneCore*, unsigned int c, int r, const char* t) { record(3, t, c, r); }
void onGetUserState(SerphoneCore*, unsigned int c, int r, const char* t) { record(4, t, c, r); }
void onIgnoredResult(SerphoneCore*, unsigned int c, int r) { record(5, nullptr, c, r); }
void onReportDevice(SerphoneCore*, unsigned int c, int r) { record(6, nullptr, c, r); }
void onSyncMessage(SerphoneCore*, unsigned int c, int r, const char* t) { record(7, t, c, r); }
void onGetHistoryMessage(SerphoneCore*, unsigned int c, int r, const char* t) {
  record(8, t, c, r);
}
void onSendMessage(SerphoneCore*, unsigned int c, int r) { record(9, nullptr, c, r); }
void onSendMcmMessage(SerphoneCore*, unsigned int c, int r) { record(10, nullptr, c, r); }
void onMakeCallBack(SerphoneCore*, unsigned int c, int r) { record(29, nullptr, c, r); }
void onMeetingMessage(SerphoneCore*, int var, const char* t) { record(30, t, var); }
void onDeleteReadMessage(SerphoneCore*, unsigned int c, int r) { record(42, nullptr, c, r); }
void onQueryOfflineCall(SerphoneCore*, unsigned int c, int r) { record(43, nullptr, c, r); }
void onReceiveMcmMessage(SerphoneCore*, uint64_t v, const char* t) { record(44, t, v); }
void onReceiveMcmCmdMessage(SerphoneCore*, uint64_t e, const char* t) { record(45, t, e); }
void onReceiveMessage(SerphoneCore*, uint64_t v, const char* t) { record(46, t, v); }
void onReceiveMessageVersion(SerphoneCore*, uint64_t v) { record(47, nullptr, v); }
void onPushPublishPresence(SerphoneCore*, const char* t) { record(48, t); }
// Answers the core instead of recording, so no event shows that it was called. The value is the
// one set by setLocalMessageVersion; without a recorder the core's variable is left as it was.
void onGetLocalMessageVersion(SerphoneCore*, uint64_t* version) {
  if (RecordingCoreCallbacks* recorder = g_recorder.load()) {
    *version = recorder->localMessageVersion();
  }
}
void onServerEnableTrace(SerphoneCore*, bool enable, int level, int policy, int64_t deadline) {
  // The flag becomes 1 or 0 so that it joins the number list: true, 3, 1 and 60 are recorded as
  // "1,3,1,60".
  record(55, nullptr, enable ? 1 : 0, level, policy, deadline);
}
void onChoiceLvsIP(SerphoneCore*, const char* host, int port) { record(56, host, port); }

// The group and meeting answers: a reason, or a reason and a text.
template <int Slot>
void resultSlot(SerphoneCore*, unsigned int c, int r) {
  // The slot is a template argument, so each number yields a function of its own whose address
  // fits a plain function pointer. That spares a handwritten function for each of these answers.
  record(Slot, nullptr, c, r);
}
template <int Slot>
void textSlot(SerphoneCore*, unsigned int c, int r, const char* t) {
  record(Slot, t, c, r);
}

}  // namespace

// Installs this recorder only if none is registered; a second one alive at the same time trips the
// assert and does not replace the first.
RecordingCoreCallbacks::RecordingCoreCallbacks() {
  RecordingCoreCallbacks* none = nullptr;
  const bool installed = g_recorder.compare_exchange_strong(none, this);
  assert(installed && "one recorder at a time");
  (void)installed;
}

// Frees the place for the next recorder. Callbacks that load the pointer after this find null and
// record nothing.
RecordingCoreCallbacks::~RecordingCoreCallbacks() { g_recorder = nullptr; }

SerphoneCoreCallbacks RecordingCoreCallbacks::table() const {
  // Value-initialised, so entries not assigned below do not hold indeterminate pointers. The call
  // events onCallAlerting, onCallAnswered and onCallReleased are among those not assigned here.
  SerphoneCoreCallbacks table{};
  table.onConnect = onConnect;
  table.onLogOut = onLogOut;
  table.onSetPersonInfo = onSetPersonInfo;
  table.onGetPersonInfo = onGetPersonInfo;
  table.onGetUserState = onGetUserState;
  table.onIgnoredResult = onIgnoredResult;
  table.onReportDevice = onReportDevice;
  table.onSyncMessage = onSyncMessage;
  table.onGetHistoryMessage = onGetHistoryMessage;
  table.onSendMessage = onSendMessage;
  table.onSendMcmMessage = onSendMcmMessage;
  table.onMakeCallBack = onMakeCallBack;
  table.onReceiveMultimediaMeetingMessage = onMeetingMessage;
  table.onDeleteReadMessage = onDeleteReadMessage;
  table.onQueryOfflineCall = onQueryOfflineCall;
  table.onReceiveMcmMessage = onReceiveMcmMessage;
  table.onReceiveMcmCmdMessage = onReceiveMcmCmdMessage;
  table.onReceiveMessage = onReceiveMessage;
  table.onReceiveMessageVersion = onReceiveMessageVersion;
  table.onPushPublishPresence = onPushPublishPresence;
  table.onGetLocalMessageVersion = onGetLocalMessageVersion;
  table.onReceiveServerEnableTrace = onServerEnableTrace;
  table.onChoiceLvsIP = onChoiceLvsIP;
  // The number given here is the one a test passes to eventsOf or awaitEvents, so changing it
  // breaks those tests without a compile error. Choosing textSlot or resultSlot is checked by the
  // compiler, because the function types differ.
  table.onCreateGroup = textSlot<11>;
  table.onDismissGroup = resultSlot<12>;
  table.onQuitGroup = resultSlot<13>;
  table.onJoinGroup = resultSlot<14>;
  table.onReplyRequestJoinGroup = resultSlot<15>;
  table.onInviteJoinGroup = resultSlot<16>;
  table.onReplyInviteJoinGroup = resultSlot<17>;
  table.onQueryOwnGroup = textSlot<18>;
  table.onQueryGroupDetail = textSlot<19>;
  table.onModifyGroup = resultSlot<20>;
  // Slot 21 has no callback, nor does 32; waiting for either runs into the timeout.
  table.onSearchPublicGroup = textSlot<22>;
  table.onQueryGroupMember = textSlot<23>;
  table.onDeleteGroupMember = resultSlot<24>;
  table.onQueryGroupMemberCard = textSlot<25>;
  table.onModifyGroupMemberCard = resultSlot<26>;
  table.onForbidMemberSpeakGroup = resultSlot<27>;
  table.onSetGroupMessageRule = resultSlot<28>;
  table.onCreateMultimediaMeeting = textSlot<31>;
  table.onQueryMeetingMembers = textSlot<33>;
  table.onDismissMultiMediaMeeting = resultSlot<34>;
  table.onQueryMultiMediaMeetings = textSlot<35>;
  table.onInviteJoinMultiMediaMeeting = resultSlot<36>;
  table.onDeleteMemberMultiMediaMeeting = resultSlot<37>;
  table.onCreateInterphoneMeeting = textSlot<38>;
  table.onControlInterphoneMic = textSlot<39>;
  table.onPublishVideo = resultSlot<40>;
  table.onUnpublishVideo = resultSlot<41>;
  return table;
}

void RecordingCoreCallbacks::setLocalMessageVersion(uint64_t version) {
  // The core may ask for the version on its own thread while a test changes it, hence the lock on
  // both sides.
  std::lock_guard<std::mutex> hold(lock_);
  localVersion_ = version;
}

uint64_t RecordingCoreCallbacks::localMessageVersion() {
  std::lock_guard<std::mutex> hold(lock_);
  return localVersion_;
}

void RecordingCoreCallbacks::add(Event event) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
  }
  // Notified after the lock is released, so a waiter that wakes can take it at once.
  changed_.notify_all();
}

std::vector<RecordingCoreCallbacks::Event> RecordingCoreCallbacks::events() {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy made under the lock, so the caller can go through it while further events
  // arrive.
  return events_;
}

std::vector<RecordingCoreCallbacks::Event> RecordingCoreCallbacks::eventsOf(int slot) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Event> found;
  for (const Event& event : events_) {
    // Keeps the order of arrival within the slot.
    if (event.slot == slot) found.push_back(event);
  }
  return found;
}

bool RecordingCoreCallbacks::awaitEvents(int slot, size_t count,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] {
    size_t seen = 0;
    // The comparison adds 1 for each match. Events that came before the call count too, so with
    // two already held, waiting for a third needs a count of 3.
    for (const Event& event : events_) seen += event.slot == slot;
    return seen >= count;
  });
}
