/*
 * Records every callback the engine makes so that a test can look it up or wait for it. The free
 * functions fill the callback table; each reduces its arguments to one Event and hands it through
 * the global recorder pointer to add(), which stores it, wakes the waiting threads and then runs
 * the listener. Slot 12 is the exception: it is not recorded but answers from the newest version
 * add() has seen. The history is never trimmed, so a wait also finds events that came before it
 * began.
 */
#include "tests/messaging/ClientEvents.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <string>

namespace {

// The slots are plain functions without a context argument, so they find their recorder here;
// while it is null, callbacks are dropped.
std::atomic<ClientEvents*> g_events{nullptr};

void record(int slot, unsigned int clientNo, int reason, uint64_t number, const char* text) {
  if (ClientEvents* events = g_events.load()) {
    events->add({slot, clientNo, reason, number, text ? text : ""});
  }
}

void onConnect(unsigned int c, int r, const char* json) {
  record(ClientEvents::kOnConnect, c, r, 0, json);
}
void onLogOut(unsigned int c, int r) { record(ClientEvents::kOnLogOut, c, r, 0, nullptr); }
void onIgnoredResult(unsigned int c, int r) {
  record(ClientEvents::kOnIgnoredResult, c, r, 0, nullptr);
}
void onPushPublishPresence(const char* text) {
  record(ClientEvents::kOnPushPublishPresence, 0, 0, 0, text);
}
void onGetUserState(unsigned int c, int r, const char* json) {
  record(ClientEvents::kOnGetUserState, c, r, 0, json);
}
void onSendMessage(unsigned int c, int r) {
  record(ClientEvents::kOnSendMessage, c, r, 0, nullptr);
}
void onReceiveMessage(uint64_t version, const char* json) {
  record(ClientEvents::kOnReceiveMessage, 0, 0, version, json);
}
void onReceiveMessageVersion(uint64_t version) {
  record(ClientEvents::kOnReceiveMessageVersion, 0, 0, version, nullptr);
}
// Without a recorder the caller's value is left as it was.
void onGetLocalMessageVersion(uint64_t* version) {
  if (ClientEvents* events = g_events.load()) *version = events->localMessageVersion();
}
void onSyncMessage(unsigned int c, int r, const char* json) {
  record(ClientEvents::kOnSyncMessage, c, r, 0, json);
}
// For example, enable 1, level 3, policy 2 and deadline 60 become reason 1, number 3 and text
// "2,60".
void onReceiveServerEnableTrace(int enable, int level, int policy, int64_t deadline) {
  const std::string values = std::to_string(policy) + "," + std::to_string(deadline);
  record(ClientEvents::kOnReceiveServerEnableTrace, 0, enable, static_cast<uint64_t>(level),
         values.c_str());
}
void onUploadFile(unsigned int c, int r, int offset) {
  record(ClientEvents::kOnUploadFile, c, r, static_cast<uint64_t>(offset), nullptr);
}
void onUploadLogFile(unsigned int c, int r) {
  record(ClientEvents::kOnUploadLogFile, c, r, 0, nullptr);
}
void onDownloadFile(unsigned int c, int r, int offset) {
  record(ClientEvents::kOnDownloadFile, c, r, static_cast<uint64_t>(offset), nullptr);
}
void onProgressReport(unsigned int c, int done, int total) {
  record(ClientEvents::kOnProgressReport, c, done, static_cast<uint64_t>(total), nullptr);
}
void onChoiceLvsIP(const char* host, int port) {
  // A null host yields just the port part, such as ":8080". The named string keeps the c_str()
  // pointer valid until record() has copied the text.
  const std::string address = std::string(host ? host : "") + ":" + std::to_string(port);
  record(ClientEvents::kOnChoiceLvsIP, 0, 0, 0, address.c_str());
}
void onDeleteReadMessage(unsigned int c, int r) {
  record(ClientEvents::kOnDeleteReadMessage, c, r, 0, nullptr);
}

}  // namespace

ClientEvents::ClientEvents() {
  ClientEvents* none = nullptr;
  // Only a null pointer is replaced, so a second recorder cannot displace the first.
  const bool installed = g_events.compare_exchange_strong(none, this);
  assert(installed && "one recorder at a time");
  (void)installed;
}

// The pointer does not keep the recorder alive, so the engine must have stopped reporting before
// this runs.
ClientEvents::~ClientEvents() { g_events = nullptr; }

ClientCallbackInterface ClientEvents::table() {
  ClientCallbackInterface table{};
  table.onConnect = onConnect;
  table.onLogOut = onLogOut;
  table.onIgnoredResult = onIgnoredResult;
  table.onPushPublishPresence = onPushPublishPresence;
  table.onGetUserState = onGetUserState;
  table.onSendMessage = onSendMessage;
  table.onReceiveMessage = onReceiveMessage;
  table.onReceiveMessageVersion = onReceiveMessageVersion;
  table.onGetLocalMessageVersion = onGetLocalMessageVersion;
  table.onSyncMessage = onSyncMessage;
  table.onReceiveServerEnableTrace = onReceiveServerEnableTrace;
  table.onDeleteReadMessage = onDeleteReadMessage;
  table.onUploadFile = onUploadFile;
  table.onUploadLogFile = onUploadLogFile;
  table.onDownloadFile = onDownloadFile;
  table.onProgressReport = onProgressReport;
  table.onChoiceLvsIP = onChoiceLvsIP;
  return table;
}

void ClientEvents::setListener(std::function<void(const Event&)> listener) {
  std::lock_guard<std::mutex> hold(lock_);
  listener_ = std::move(listener);
}

void ClientEvents::add(Event event) {
  std::function<void(const Event&)> listener;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Versions may arrive out of order: after 3, a late 2 leaves 3 in place. Slot 11 notices do
    // not count.
    if (event.slot == kOnReceiveMessage) newestVersion_ = std::max(newestVersion_, event.number);
    events_.push_back(event);
    // Copied so that it runs without lock_ held; a listener may then call of() or setListener()
    // without deadlock.
    listener = listener_;
  }
  changed_.notify_all();
  if (listener) listener(event);
}

std::vector<ClientEvents::Event> ClientEvents::of(int slot) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Event> found;
  for (const Event& event : events_) {
    if (event.slot == slot) found.push_back(event);
  }
  return found;
}

bool ClientEvents::await(int slot, const std::function<bool(const Event&)>& matches, Event* found,
                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // `matches` runs with lock_ held, so it must not call this recorder's locking methods.
  return changed_.wait_for(hold, timeout, [&] {
    for (const Event& event : events_) {
      if (event.slot != slot || !matches(event)) continue;
      // Written only on a match; after a time-out the caller's event is unchanged.
      if (found) *found = event;
      return true;
    }
    return false;
  });
}

bool ClientEvents::awaitCount(int slot, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counts the whole history, so `count` is a total since construction, and 0 returns at once.
  return changed_.wait_for(hold, timeout, [&] {
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) {
             return e.slot == slot;
           })) >= count;
  });
}

uint64_t ClientEvents::localMessageVersion() {
  std::lock_guard<std::mutex> hold(lock_);
  return newestVersion_;
}
