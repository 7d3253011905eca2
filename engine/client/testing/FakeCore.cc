/*
 * Stands in for the core behind the ECCoreFunctions table, so that tests can script results and
 * see what was asked. Each flat function here finds the live FakeCore through g_fake, turns its
 * arguments into text and passes them to record(), which picks the result and may hand out a
 * client number. In the other direction, fire() queues slot calls that the fake's own thread runs
 * against the callback table taken at initialize. lock_ guards the records, script and queue;
 * changed_ wakes both the thread and those waiting for it.
 */
#include "engine/client/testing/FakeCore.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "engine/client/testing/FakeCoreCall.h"
#include "engine/client/testing/FakeCoreGroupMeeting.h"

namespace {

constexpr const char* kDefaultVersion =
    "5.2.2.6#iOS#arm#voice=true#video=true#Jan  1 2016 00:00:00";

// The table holds plain function pointers with no context argument, so the functions reach their
// object through this global. Atomic because calls may come from different threads.
std::atomic<FakeCore*> g_fake{nullptr};

std::string n(long long value) { return std::to_string(value); }

// --- The flat functions

int fakeInitialize(const ClientCallbackInterface* callbacks) {
  FakeCore& fake = FakeCore::current();
  const int result = fake.record("initialize", {callbacks ? "table" : "(null)"}, nullptr);
  // The table is taken only on success: after a scripted refusal initialized() stays as it was,
  // and with no earlier table later fires reach nobody.
  if (result == 0 && callbacks) fake.setTable(callbacks);
  return result;
}
int fakeUnInitialize() {
  FakeCore& fake = FakeCore::current();
  // Slot calls queued earlier still need the table, so it is cleared only after they have run.
  // Calling this from inside a slot call would wait for itself forever.
  fake.waitUntilFired();
  fake.clearTable();
  // The scripted result affects just the return value; the table is gone by now whatever it is.
  return fake.record("unInitialize", {}, nullptr);
}
const char* fakeGetVersion() { return FakeCore::current().version(); }
int fakeIsVoipEnabled() { return FakeCore::current().voipEnabled(); }
int fakeSetEncryptEnabled(bool enable) {
  // Flags are recorded as "1" or "0", like numbers.
  return FakeCore::current().record("setEncryptEnabled", {enable ? "1" : "0"}, nullptr);
}
int fakeSetServerAddressFile(const char* path, const char* version, int sandbox) {
  // Arguments are recorded in the order of the parameters, so tests can check them by position.
  return FakeCore::current().record(
      "setServerAddressFile", {FakeCoreText(path), FakeCoreText(version), n(sandbox)}, nullptr);
}
int fakeSetServiceIp(const char* softVersion, const char* host, int port, const char* fileHost,
                     int filePort) {
  return FakeCore::current().record(
      "setServiceIp",
      {FakeCoreText(softVersion), FakeCoreText(host), n(port), FakeCoreText(fileHost), n(filePort)},
      nullptr);
}
void fakeSetNetworkType(int type, int subtype, const char* ip, const char* netId, bool force) {
  (void)FakeCore::current().record(
      "setNetworkType",
      {n(type), n(subtype), FakeCoreText(ip), FakeCoreText(netId), force ? "1" : "0"}, nullptr);
}
void fakeEnterBackground() { (void)FakeCore::current().record("enterBackground", {}, nullptr); }
void fakeSetPrivateCloud(const char* id, const char* pwd) {
  (void)FakeCore::current().record("setPrivateCloud", {FakeCoreText(id), FakeCoreText(pwd)},
                                   nullptr);
}
void fakeSetLogInfo(bool enable, const char* file, int level, const char* file2, const char* file3,
                    int policy, int64_t deadline) {
  (void)FakeCore::current().record(
      "setLogInfo",
      {enable ? "1" : "0", FakeCoreText(file), n(level), FakeCoreText(file2), FakeCoreText(file3),
       n(policy), n(deadline)},
      nullptr);
}
// A scripted positive result is the length written: the input's bytes, then zeros.
int fakeEncrypt(char* out, int outSize, const char* in, const char* key) {
  // `out` is left out of the record because it is the result buffer, not an input.
  const int result =
      FakeCore::current().record("encrypt", {n(outSize), FakeCoreText(in), FakeCoreText(key)},
                                 nullptr);
  // With no scripted result this is 0 and nothing is written. A scripted length above outSize
  // writes nothing either, yet is still returned.
  if (result > 0 && out && in && result <= outSize) {
    // The shorter of the two lengths bounds the copy: "abcdef" with a scripted 4 copies "abcd".
    std::memcpy(out, in, std::min(std::strlen(in), static_cast<size_t>(result)));
  }
  return result;
}
int fakeLogin(unsigned int* clientNo, const char* user, const char* token, const char* appId,
              int deviceType, const char* deviceId, int networkType, int mode, int authType,
              const char* timestamp) {
  // Passing clientNo on lets record() number the request. The number goes into the call's own
  // field, not among the arguments.
  return FakeCore::current().record(
      "login",
      {FakeCoreText(user), FakeCoreText(token), FakeCoreText(appId), n(deviceType),
       FakeCoreText(deviceId), n(networkType), n(mode), n(authType), FakeCoreText(timestamp)},
      clientNo);
}
int fakeLogout(unsigned int* clientNo) {
  return FakeCore::current().record("logout", {}, clientNo);
}
int fakeReportDeviceDetail(unsigned int* clientNo, const char* agent, const char* mac,
                           const char* imsi, const char* phone, const char* token, int latitude,
                           int longitude) {
  return FakeCore::current().record(
      "reportDeviceDetail",
      {FakeCoreText(agent), FakeCoreText(mac), FakeCoreText(imsi), FakeCoreText(phone),
       FakeCoreText(token), n(latitude), n(longitude)},
      clientNo);
}
int fakeReportDeviceToken(unsigned int* clientNo, const char* token) {
  return FakeCore::current().record("reportDeviceToken", {FakeCoreText(token)}, clientNo);
}
int fakeSetPersonInfo(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                      const char* sign) {
  return FakeCore::current().record(
      "setPersonInfo", {FakeCoreText(nickname), n(sex), FakeCoreText(birth), FakeCoreText(sign)},
      clientNo);
}
int fakeGetPersonInfo(unsigned int* clientNo, const char* account) {
  return FakeCore::current().record("getPersonInfo", {FakeCoreText(account)}, clientNo);
}
int fakeGetUserState(unsigned int* clientNo, const char* account) {
  return FakeCore::current().record("getUserState", {FakeCoreText(account)}, clientNo);
}
int fakeQueryOfflineCall(unsigned int* clientNo, const char* callid) {
  return FakeCore::current().record("queryOfflineCall", {FakeCoreText(callid)}, clientNo);
}

int fakeSendTextMessage(unsigned int* clientNo, int msgType, const char* receiver, const char* text,
                        const char* userData) {
  return FakeCore::current().record(
      "sendTextMessage",
      {n(msgType), FakeCoreText(receiver), FakeCoreText(text), FakeCoreText(userData)}, clientNo);
}
// Recorded as a plain text send, the message's id for the server last.
int fakeSendTextMessageWithId(unsigned int* clientNo, int msgType, const char* receiver,
                              const char* text, const char* userData, const char* msgId) {
  // Sharing the name means that one setResult("sendTextMessage") scripts both variants and callsOf
  // returns both. They differ in the count of arguments, five here and four without the id.
  return FakeCore::current().record("sendTextMessage",
                                    {n(msgType), FakeCoreText(receiver), FakeCoreText(text),
                                     FakeCoreText(userData), FakeCoreText(msgId)},
                                    clientNo);
}
int fakeSendMcmMessage(unsigned int* clientNo, int deskEvent, const char* account,
                       const char* content) {
  return FakeCore::current().record(
      "sendMcmMessage", {n(deskEvent), FakeCoreText(account), FakeCoreText(content)}, clientNo);
}
int fakeSyncMessage(unsigned int* clientNo, const char* version) {
  // The version is text here, whereas askLocalMessageVersion reads a number.
  return FakeCore::current().record("syncMessage", {FakeCoreText(version)}, clientNo);
}
int fakeDeleteReadMessage(unsigned int* clientNo, const char* version) {
  return FakeCore::current().record("deleteReadMessage", {FakeCoreText(version)}, clientNo);
}
int fakeSendMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                         const char* companyId, const char* companyPwd, const char* fileName,
                         const char* receiver, const char* msgDomain, int msgType, int offset,
                         int mcmType, const char* linkerid) {
  // Seven texts come first, so msgType is argument 7 counted from 0, then offset at 8, mcmType at
  // 9 and linkerid at 10.
  return FakeCore::current().record(
      "sendMediaMessage",
      {FakeCoreText(fileurl), FakeCoreText(uuid), FakeCoreText(companyId), FakeCoreText(companyPwd),
       FakeCoreText(fileName), FakeCoreText(receiver), FakeCoreText(msgDomain), n(msgType),
       n(offset), n(mcmType), FakeCoreText(linkerid)},
      clientNo);
}
int fakeDownloadMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                             const char* fileName, int offset, int msgType) {
  // The last two are offset, then msgType, the reverse of their order in sendMediaMessage.
  return FakeCore::current().record(
      "downloadMediaMessage",
      {FakeCoreText(fileurl), FakeCoreText(uuid), FakeCoreText(fileName), n(offset), n(msgType)},
      clientNo);
}

// Filled by position, so the entries must follow the member order of ECCoreFunctions. The compiler
// does not notice a swap of neighbours with equal signatures, such as fakeGetPersonInfo and
// fakeGetUserState. The table has static storage, so the installed pointer stays valid from one
// FakeCore to the next.
const ECCoreFunctions kFakeTable = {
    fakeInitialize,
    fakeUnInitialize,
    fakeGetVersion,
    fakeIsVoipEnabled,
    fakeSetEncryptEnabled,
    fakeSetServerAddressFile,
    fakeSetServiceIp,
    fakeSetNetworkType,
    fakeEnterBackground,
    fakeSetPrivateCloud,
    fakeSetLogInfo,
    fakeEncrypt,
    fakeLogin,
    fakeLogout,
    fakeReportDeviceDetail,
    fakeReportDeviceToken,
    fakeSetPersonInfo,
    fakeGetPersonInfo,
    fakeGetUserState,
    fakeQueryOfflineCall,
    fakeCreateGroup,
    fakeDeleteGroup,
    fakeQuitGroup,
    fakeJoinGroup,
    fakeAckJoinGroupRequest,
    fakeInviteJoinGroup,
    fakeGetGroupDetail,
    fakeQueryOwnGroups,
    fakeForbidMemberSpeak,
    fakeModifyGroup,
    fakeAckInviteJoinGroupRequest,
    fakeSearchPublicGroups,
    fakeQueryGroupMembers,
    fakeDeleteGroupMember,
    fakeQueryMemberCard,
    fakeModifyMemberCard,
    fakeSetGroupMessageOption,
    fakeCreateMultimediaMeeting,
    fakeDeleteMemberMultimediaMeeting,
    fakeDismissMultimediaMeeting,
    fakeQueryMultimediaMeetings,
    fakeQueryMeetingMembers,
    fakeInviteJoinMultimediaMeeting,
    fakeCreateInterphoneMeeting,
    fakeControlInterphoneMic,
    fakePublishVideo,
    fakeUnpublishVideo,
    fakeMakeCall,
    fakeReleaseCall,
    fakeEnableLoudsSpeaker,
    fakeSetUserData,
    fakeSetVideoConferenceAddr,
    fakeSetVideoConferenceLocalNamePrefix,
    fakeReleaseVideoConference,
    fakeSendTextMessage,
    fakeSendTextMessageWithId,
    fakeSendMcmMessage,
    fakeSyncMessage,
    fakeDeleteReadMessage,
    fakeSendMediaMessage,
    fakeDownloadMediaMessage,
    fakeAcceptCall,
    fakeAlertingCall,
    fakeSetVideoView,
    fakeGetCameraInfo,
    fakeSelectCamera,
    fakeGetCurrentCall,
    fakeGetLoudsSpeakerStatus,
    fakeSetMute,
    fakeGetMuteStatus,
    fakeSetAudioConfigEnabled,
    fakeGetAudioConfigEnabled,
    fakeSetCodecEnabled,
    fakeGetCodecEnabled,
    fakeSetCodecNack,
    fakeGetCallStatistics,
    fakeSetVideoBitRates,
    fakeRequestSwitchCallMediaType,
    fakeResponseSwitchCallMediaType,
    fakeGetNetworkStatistic,
    fakeSetCallOptionFlag,
    fakeGetUserData,
    fakeSendDTMF,
    fakeMakeCallback,
    fakeRequestMemberVideo,
    fakeStopMemberVideo,
};

}  // namespace

// Keeps a null argument apart from an empty one in the records, and spares std::string a null
// pointer, which it must not be given.
std::string FakeCoreText(const char* text) { return text ? text : "(null)"; }

// Starts the thread, registers this object as the current one and installs the functions last,
// because from then on a call may arrive and look for g_fake.
FakeCore::FakeCore() : version_(kDefaultVersion) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "fakecore");
    run();
  });
  FakeCore* expected = nullptr;
  // Succeeds only while no other fake is registered, so a second live one trips the assert instead
  // of silently taking over.
  const bool alone = g_fake.compare_exchange_strong(expected, this);
  assert(alone && "one FakeCore at a time");
  (void)alone;
  ECInstallCoreFunctions(&kFakeTable);
}

// Undoes the constructor from the outside in: first the functions are withdrawn, then the global
// is cleared, and last the thread is stopped and joined.
FakeCore::~FakeCore() {
  ECInstallCoreFunctions(nullptr);
  g_fake.store(nullptr);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock so that the thread cannot test its condition, miss the change and then
    // sleep through the notification.
    stopping_ = true;
  }
  changed_.notify_all();
  // run() works off the remaining queue before it ends. A slot call still pending here must not
  // call a fake function, since current() no longer finds an object.
  thread_.join();
}

FakeCore& FakeCore::current() {
  FakeCore* fake = g_fake.load();
  assert(fake && "a FakeCore must be alive while its functions are in force");
  return *fake;
}

// The key is the name passed to record(). A result stays in force until it is set again;
// clearCalls does not reset it.
void FakeCore::setResult(const std::string& function, int result) {
  std::lock_guard<std::mutex> hold(lock_);
  results_[function] = result;
}

// Takes no lock, unlike the setters below, so set the version before another thread can ask for
// it.
void FakeCore::setVersion(std::string version) { version_ = std::move(version); }

void FakeCore::setVoipEnabled(int enabled) { voipEnabled_ = enabled; }

void FakeCore::setCameras(std::vector<Camera> cameras) {
  std::lock_guard<std::mutex> hold(lock_);
  cameras_ = std::move(cameras);
}

// Returns a copy, so the caller can go through it while another thread sets new cameras.
std::vector<FakeCore::Camera> FakeCore::cameras() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cameras_;
}

void FakeCore::setIncomingUserData(std::string callerData) {
  std::lock_guard<std::mutex> hold(lock_);
  incomingUserData_ = std::move(callerData);
}

std::string FakeCore::incomingUserData() const {
  std::lock_guard<std::mutex> hold(lock_);
  return incomingUserData_;
}

void FakeCore::setCurrentCall(std::optional<std::string> callid) {
  std::lock_guard<std::mutex> hold(lock_);
  currentCall_ = std::move(callid);
}

std::optional<std::string> FakeCore::currentCall() const {
  std::lock_guard<std::mutex> hold(lock_);
  return currentCall_;
}

// Looks a result up without leaving a call in the record. A function that was not scripted gives
// 0, which counts as success.
int FakeCore::resultOf(const std::string& function) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = results_.find(function);
  return found == results_.end() ? 0 : found->second;
}

// The common path of the flat functions: finds the scripted result, numbers the request if it is
// accepted, and notes the call, all under one lock so that numbers and records keep the same order
// across threads.
int FakeCore::record(const std::string& function, std::vector<std::string> arguments,
                     unsigned int* clientNo) {
  std::lock_guard<std::mutex> hold(lock_);
  // The lookup is repeated here because resultOf would lock the same non-recursive mutex again.
  auto found = results_.find(function);
  const int result = found == results_.end() ? 0 : found->second;
  Call call{function, std::move(arguments), 0};
  // A refused request leaves the caller's number untouched and is recorded with number 0.
  if (clientNo && result == 0) {
    // A number the caller brought along is kept. With the counter at 5, a caller passing 0 gets 5,
    // while one passing 42 keeps 42 and the counter stays at 5.
    if (*clientNo == 0) *clientNo = nextClientNo_++;
    call.clientNo = *clientNo;
  }
  // Refused calls are noted too, so tests can see that an attempt was made.
  calls_.push_back(std::move(call));
  return result;
}

std::vector<FakeCore::Call> FakeCore::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Forgets the calls only; scripted results stay and client numbers go on from where they were.
void FakeCore::clearCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

std::vector<FakeCore::Call> FakeCore::callsOf(const std::string& function) const {
  std::vector<Call> found;
  // calls() returns a copy that lives as long as the loop, so moving out of it leaves the real
  // record intact and no lock is held here.
  for (Call& call : calls()) {
    if (call.function == function) found.push_back(std::move(call));
  }
  return found;
}

std::optional<FakeCore::Call> FakeCore::lastCall(const std::string& function) const {
  std::vector<Call> found = callsOf(function);
  if (found.empty()) return std::nullopt;
  // Calls are appended as they come in, so the last match is the latest one.
  return found.back();
}

bool FakeCore::initialized() const {
  std::lock_guard<std::mutex> hold(lock_);
  return table_.has_value();
}

void FakeCore::setTable(const ClientCallbackInterface* table) {
  std::lock_guard<std::mutex> hold(lock_);
  // Copies the table, so the client's structure need not outlive initialize. The pointer must not
  // be null; fakeInitialize tests it first.
  table_ = *table;
}

void FakeCore::clearTable() {
  std::lock_guard<std::mutex> hold(lock_);
  table_.reset();
}

// Queues a slot call for the fake's thread and returns at once. Calls run one at a time in the
// order they were queued.
void FakeCore::fire(std::function<void(const ClientCallbackInterface& table)> slotCall) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    fires_.push_back([this, slotCall = std::move(slotCall)] {
      std::optional<ClientCallbackInterface> table;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // The table is read when the call runs, not when it was queued, so a fire queued before
        // initialize can still arrive if the table is there by then.
        table = table_;
      }
      // Runs on the copy with the lock released, so the callback may itself call fake functions,
      // which take lock_. Without a table the call is dropped.
      if (table) slotCall(*table);
    });
  }
  // notify_all, because the thread and the callers of waitUntilFired share this condition; waking
  // just one could pick the wrong waiter.
  changed_.notify_all();
}

void FakeCore::waitUntilFired() {
  std::unique_lock<std::mutex> hold(lock_);
  // An empty queue is not enough: run() takes an entry out before running it, so firing_ covers
  // the one in progress. Must not be called from a slot call, which would keep firing_ true.
  changed_.wait(hold, [&] { return fires_.empty() && !firing_; });
}

// Asks on the calling thread, not through the queue, so it is not ordered against pending fires.
// Gives nullopt without a table or without that slot.
std::optional<uint64_t> FakeCore::askLocalMessageVersion() {
  std::optional<ClientCallbackInterface> table;
  {
    std::lock_guard<std::mutex> hold(lock_);
    table = table_;
  }
  if (!table || !table->onGetLocalMessageVersion) return std::nullopt;
  // Stays 0 if the callback writes nothing, which the caller cannot tell from a reported 0.
  uint64_t version = 0;
  table->onGetLocalMessageVersion(&version);
  return version;
}

// The body of the fake's thread: takes one entry at a time and holds the lock except while the
// entry runs.
void FakeCore::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return stopping_ || !fires_.empty(); });
    // The wait ends for stopping or for work, so an empty queue here means stopping; entries
    // queued before that are still run.
    if (fires_.empty()) return;
    std::function<void()> next = std::move(fires_.front());
    fires_.pop_front();
    // Set under the same lock as the removal, so a waiter never sees an empty queue and an idle
    // thread while an entry is about to run.
    firing_ = true;
    // The entry locks lock_ itself to read the table, so holding it here would deadlock.
    hold.unlock();
    next();
    hold.lock();
    firing_ = false;
    // Wakes waitUntilFired, which looks again at the queue and at firing_.
    changed_.notify_all();
  }
}
