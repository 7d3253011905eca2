/*
 * Supplies what chat tests need around the code they exercise: fixture paths, ready-made messages,
 * and recorders that turn calls into something a test can compare. StoreTest and NotificationLog
 * hook into process-wide objects when constructed and unhook when destroyed, so their callbacks
 * never outlast them. The call manager reduces its requests to text lines through one locked
 * helper, while the screen factory writes its arguments into a screen title. Some answers come
 * from public fields that a test sets before the call.
 */
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/testing/AddressBookFixture.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIViewController.h"

namespace chatroom::test {

// The file is not checked for existence. With PALVOR_SOURCE_DIR=/src, the name "a.db" gives
// /src/testing/fixtures/addressbook/a.db.
std::string addressBookFixture(const std::string& name) {
  // Only an unset variable selects the fallback; one set to an empty string still counts and makes
  // the result relative to the working directory.
  const char* dir = std::getenv("PALVOR_SOURCE_DIR");
  const std::filesystem::path sources =
      dir ? std::filesystem::path(dir)
          : std::filesystem::path(platform::Bundle::mainResourcePath()).parent_path();
  return (sources / "testing/fixtures/addressbook" / name).string();
}

std::shared_ptr<ECMessage> textMessage(const std::string& sessionId, const std::string& id,
                                       int64_t time, const std::string& text) {
  auto message = std::make_shared<ECMessage>(sessionId, std::make_shared<ECTextMessageBody>(text));
  // The session id doubles as the sender, which makes this the peer's message and not the user's
  // own.
  message->from = sessionId;
  message->to = "self";
  message->messageId = id;
  message->timestamp = std::to_string(time);
  message->messageState = kECMessageStateReceived;
  return message;
}

StoreTest::StoreTest() {
  // The lock lets lines arrive on one thread while the test searches them on another.
  ChatRoomLog::setSinkForTest([this](const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock_);
    log_.push_back(line);
  });
}

// The sink holds a bare `this`, so it is replaced here, before log_ and logLock_ are destroyed.
StoreTest::~StoreTest() { ChatRoomLog::setSinkForTest({}); }

// Matches a substring of a single line, not text spanning two. An empty `part` matches as soon as
// anything has been logged.
bool StoreTest::logged(const std::string& part) const {
  std::lock_guard<std::mutex> hold(logLock_);
  for (const std::string& line : log_) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

NotificationLog::NotificationLog(std::vector<std::string> names,
                                 std::function<std::string()> alsoNote) {
  for (const std::string& name : names) {
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserverForName(
        name, nullptr, [this, alsoNote](const platform::Notification& notification) {
          // alsoNote runs before the lock is taken, so it may itself call entries() or count() on
          // this log without deadlocking.
          Entry entry{notification, alsoNote ? alsoNote() : std::string()};
          std::lock_guard<std::mutex> hold(lock_);
          entries_.push_back(std::move(entry));
        }));
  }
}

NotificationLog::~NotificationLog() {
  // The observers capture `this`, so each must be removed before the entries go.
  for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<NotificationLog::Entry> NotificationLog::entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

std::vector<NotificationLog::Entry> NotificationLog::of(const std::string& name) const {
  std::vector<Entry> found;
  // entries() returns a copy, so moving entries out of it leaves the log intact, and the lock is
  // not held while filtering.
  for (Entry& entry : entries()) {
    if (entry.notification.name == name) found.push_back(std::move(entry));
  }
  return found;
}

std::vector<std::string> RecordingVoIPManager::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

// Always returns 0, so a request method can record its line and report that result in one
// statement.
int64_t RecordingVoIPManager::add(std::string line) {
  std::lock_guard<std::mutex> hold(lock_);
  lines_.push_back(std::move(line));
  return 0;
}

// Calling type 1 to "1002" records "makeCall 1 1002". The id returned is whatever madeCallId
// holds, the same for repeated calls unless the test changes it.
std::string RecordingVoIPManager::makeCallWithType(int64_t callType, const std::string& called) {
  add("makeCall " + std::to_string(callType) + " " + called);
  return madeCallId;
}
int64_t RecordingVoIPManager::acceptCall(const std::string& callid) {
  return add("acceptCall " + callid);
}
// Unlike the overload without a media type, this one returns acceptResult, so a test can make
// accepting fail. The extra number also tells the two apart in lines().
int64_t RecordingVoIPManager::acceptCall(const std::string& callid, int64_t mediaType) {
  add("acceptCall " + callid + " " + std::to_string(mediaType));
  return acceptResult;
}
int64_t RecordingVoIPManager::rejectCall(const std::string& callid, int64_t reason) {
  return add("rejectCall " + callid + " " + std::to_string(reason));
}
int64_t RecordingVoIPManager::releaseCall(const std::string& callid, int64_t reason) {
  return add("releaseCall " + callid + " " + std::to_string(reason));
}
int64_t RecordingVoIPManager::releaseCall(const std::string& callid) {
  return add("releaseCall " + callid);
}
int64_t RecordingVoIPManager::sendDTMF(const std::string& callid, const std::string& dtmf) {
  return add("sendDTMF " + callid + " " + dtmf);
}
// Reports no call even after makeCallWithType, and leaves no line.
std::optional<std::string> RecordingVoIPManager::getCurrentCall() { return std::nullopt; }
int64_t RecordingVoIPManager::requestSwitchCallMediaType(const std::string& callid,
                                                         int64_t mediaType) {
  return add("requestSwitchCallMediaType " + callid + " " + std::to_string(mediaType));
}
int64_t RecordingVoIPManager::responseSwitchCallMediaType(const std::string& callid,
                                                          int64_t mediaType) {
  return add("responseSwitchCallMediaType " + callid + " " + std::to_string(mediaType));
}

// The completion is dropped without being called, so code under test gets no answer to this
// request.
void RecordingVoIPManager::makeCallback(const std::shared_ptr<ECCallBackEntity>& /*entity*/,
                                        CallBackCompletion /*completion*/) {
  add("makeCallback");
}
void RecordingVoIPManager::setVoipCallUserInfo(const VoIPCallUserInfo& /*info*/) {
  add("setVoipCallUserInfo");
}
void RecordingVoIPManager::setSelfPhoneNumber(const std::string& phoneNumber) {
  add("setSelfPhoneNumber " + phoneNumber);
}
int64_t RecordingVoIPManager::setMute(bool on) { return add(on ? "setMute 1" : "setMute 0"); }
int64_t RecordingVoIPManager::enableLoudsSpeaker(bool enable) {
  return add(enable ? "enableLoudsSpeaker 1" : "enableLoudsSpeaker 0");
}
// The views are borrowed, not kept alive. The line does not identify them, so a test compares the
// two fields instead.
int64_t RecordingVoIPManager::setVideoView(UIView* view, UIView* localView) {
  videoView = view;
  localVideoView = localView;
  return add("setVideoView");
}
int64_t RecordingVoIPManager::selectCamera(int64_t cameraIndex, int64_t capabilityIndex,
                                           int64_t fps, uint64_t rotate) {
  return add("selectCamera " + std::to_string(cameraIndex) + " " +
             std::to_string(capabilityIndex) + " " + std::to_string(fps) + " " +
             std::to_string(rotate));
}
void RecordingVoIPManager::setCodecEnabledWithCodec(int64_t codec, bool enabled) {
  add("setCodecEnabled " + std::to_string(codec) + (enabled ? " 1" : " 0"));
}
void RecordingVoIPManager::setUserAgent(const std::string& agent) { add("setUserAgent " + agent); }
// The flag stands between the two numbers: type 2, enabled, mode 3 gives "setAudioConfig 2 1 3".
int64_t RecordingVoIPManager::setAudioConfigEnabledWithType(int64_t type, bool enabled,
                                                            int64_t mode) {
  return add("setAudioConfig " + std::to_string(type) + (enabled ? " 1 " : " 0 ") +
             std::to_string(mode));
}
void RecordingVoIPManager::setVideoBitRates(int64_t bitrate) {
  add("setVideoBitRates " + std::to_string(bitrate));
}

// Tests compare the whole title, so the order of its parts matters; an empty argument leaves two
// spaces in a row.
std::shared_ptr<UIViewController> RecordingCallScreens::makeVideoViewController(
    const std::string& callerName, const std::string& voipNo, int callstatus,
    const std::string& callID) {
  auto screen = std::make_shared<UIViewController>();
  screen->setTitle("video " + callerName + " " + voipNo + " " + std::to_string(callstatus) + " " +
                   callID);
  return screen;
}

// Here the call id comes before the contact and the status is last, unlike the video title, which
// ends with the call id.
std::shared_ptr<UIViewController> RecordingCallScreens::makeVoipIncomingViewController(
    const std::string& name, const std::string& phoneNO, const std::string& callID,
    const std::string& contactVoip, int status) {
  auto screen = std::make_shared<UIViewController>();
  screen->setTitle("voice " + name + " " + phoneNO + " " + callID + " " + contactVoip + " " +
                   std::to_string(status));
  return screen;
}

std::shared_ptr<UIViewController> RecordingCallScreens::makeVoipCallController(
    const std::string& callerName, const std::string& callerNo, const std::string& voipNo,
    int callType) {
  auto screen = std::make_shared<UIViewController>();
  screen->setTitle("call " + callerName + " " + callerNo + " " + voipNo + " " +
                   std::to_string(callType));
  return screen;
}

std::string RecordingApplication::callid() {
  std::lock_guard<std::mutex> hold(lock_);
  return callid_;
}

void RecordingApplication::setCallid(const std::string& callid) {
  std::lock_guard<std::mutex> hold(lock_);
  callid_ = callid;
}

// prompts is not covered by lock_, so this call and the test's reads belong on one thread.
void RecordingApplication::updateSoftAlertViewShow(const std::string& text, bool isForceUpdate) {
  prompts.push_back(text + " " + (isForceUpdate ? "1" : "0"));
}

// An unlisted phone and one listed with nullopt both give nullopt. The lookup is an exact match
// and uses find, so asking adds no entry to the table.
std::optional<std::string> RecordingAddressBook::checkAddressBook(const std::string& phone) {
  auto found = names.find(phone);
  return found == names.end() ? std::nullopt : found->second;
}

}  // namespace chatroom::test
