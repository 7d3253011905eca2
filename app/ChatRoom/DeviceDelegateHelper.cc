/*
 * Carries engine events into the app's state, database, sounds and notifications. Live, desk and
 * most offline messages go through receive(), which filters, converts, stamps, stores, sounds,
 * announces and then downloads; the Road value picks the differences between them. Storing comes
 * before announcing, so a screen that reacts to the notification can find the row. Offline
 * messages stay silent one by one and share one sound at completion. Group notices take a similar
 * path of their own, and connection, profile, version and network events update DemoGlobalClass or
 * post a notification.
 */
#include "app/ChatRoom/DeviceDelegateHelper.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "app/ChatRoom/ChatApplicationDelegate.h"
#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/EmojiConvertor.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "engine/client/ECPersonInfo.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemSound.h"

namespace {

constexpr const char* kReceiveSoundName = "receive_msg";
constexpr const char* kSoundType = "caf";
constexpr int64_t kConnectingCode = 100;
constexpr int64_t kFetchAllOffline = -1;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// The numbers of a version's dot-separated parts: each part's leading digits (none read 0).
std::vector<uint64_t> versionNumbers(const std::string& version) {
  std::vector<uint64_t> numbers;
  size_t start = 0;
  while (start <= version.size()) {
    size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    uint64_t number = 0;
    std::from_chars(version.data() + start, version.data() + end, number);
    numbers.push_back(number);
    start = end + 1;
  }
  return numbers;
}

}  // namespace

// Made on first use and held until the process ends. It is owned by a shared_ptr, which
// shared_from_this() needs.
std::shared_ptr<DeviceDelegateHelper> DeviceDelegateHelper::sharedInstance() {
  static const std::shared_ptr<DeviceDelegateHelper> instance =
      std::make_shared<DeviceDelegateHelper>();
  return instance;
}

DeviceDelegateHelper::DeviceDelegateHelper()
    : receiveSound_(
          platform::media::SystemSound::createWithResource(kReceiveSoundName, kSoundType)) {}

DeviceDelegateHelper::~DeviceDelegateHelper() = default;

// Hands out a copy made under the lock, so the caller can go on using it while another thread
// changes the open chat.
std::optional<std::string> DeviceDelegateHelper::sessionId() const {
  std::lock_guard<std::mutex> hold(sessionLock_);
  return sessionId_;
}

void DeviceDelegateHelper::setSessionId(const std::optional<std::string>& sessionId) {
  std::lock_guard<std::mutex> hold(sessionLock_);
  sessionId_ = sessionId;
}

// --- Sounds.

void DeviceDelegateHelper::playRecMsgSound(const std::optional<std::string>& sessionId) {
  const std::optional<std::string> open = this->sessionId();
  // A missing or empty id on either side never matches, so an event without a session is not taken
  // for the open chat.
  const bool belongsToOpenChat =
      open && !open->empty() && sessionId && !sessionId->empty() && *open == *sessionId;
  // A group whose alerts are off neither sounds nor vibrates; any other id does.
  if (sessionId && !IMMsgDBAccess::sharedInstance().isNoticeOfGroupId(*sessionId)) return;
  DemoGlobalClass& state = DemoGlobalClass::sharedInstance();
  // The open chat suppresses the sound but not the vibration. With "1002" open, a message for
  // "1002" can just vibrate, while one for "1003" can do both, each as the user's settings allow.
  if (state.isMessageSound() && !belongsToOpenChat) receiveSound_->play();
  if (state.isMessageShake()) platform::media::SystemSound::vibrate();
}

// --- Received messages.

bool DeviceDelegateHelper::isRedelivery(const ECMessage& message) const {
  // A message without an id cannot be looked up, so it counts as new.
  return !message.messageId.empty() &&
         IMMsgDBAccess::sharedInstance().isMessageExist(message.messageId, message.sessionId);
}

// Passes the open chat's id so that a message the user is looking at is not counted as unread. The
// message is not const because storing can move its time forward; the announcement then carries
// the stored time.
void DeviceDelegateHelper::store(ECMessage& message) {
  DeviceDBHelper::sharedInstance().addNewMessage(message, sessionId().value_or(""));
}

void DeviceDelegateHelper::announce(const std::shared_ptr<ECMessage>& message) {
  center().postNotificationName(kMessageChanged, message);
}

void DeviceDelegateHelper::downloadMedia(const std::shared_ptr<ECMessage>& message, Road road) {
  // The cast gives null for a body that is not a file, or for no body at all, and there is nothing
  // to download then.
  auto file = std::dynamic_pointer_cast<ECFileMessageBody>(message->messageBody);
  if (!file) return;
  // The name shown is the last part of the remote path: "x/y/a.pdf" gives "a.pdf". It is set
  // before the video check, so a video whose download waits has its name too.
  file->displayName = std::filesystem::path(file->remotePath).filename().string();
  auto video = std::dynamic_pointer_cast<ECVideoMessageBody>(file);
  // A received video with a thumbnail is fetched when played; the desk's come at once.
  if (road != Road::kDesk && video && !video->thumbnailRemotePath.empty()) return;
  DeviceChatHelper::sharedInstance()->downloadMediaMessage(message, {});
}

void DeviceDelegateHelper::receive(const std::shared_ptr<ECMessage>& message, Road road) {
  // A message without a sender is dropped here; offline call records avoid this check because they
  // do not come through this method.
  if (!message || message->from.empty()) return;
  if (road == Road::kLive && message->bodyType() == kECMessageBodyCall) return;
  // Must come before anything is changed or stored, so that a message delivered twice neither
  // sounds nor is announced again.
  if (isRedelivery(*message)) return;
  if (auto text = std::dynamic_pointer_cast<ECTextMessageBody>(message->messageBody)) {
    // Done before storing, so the database and the session preview hold the converted text as well
    // as the screen.
    text->text = EmojiConvertor::sharedInstance().convertEmojiSoftbankToUnicode(text->text);
  }
  // Live messages take the phone's time; offline ones keep theirs when they have one.
  if (road == Road::kOffline ? message->timestamp.empty() : !message->timestamp.empty()) {
    message->timestamp = ChatTime::nowText();
  }
  store(*message);
  // Offline messages can arrive in large numbers, so their sound is left to
  // onReceiveOfflineCompletion.
  if (road != Road::kOffline) playRecMsgSound(message->sessionId);
  announce(message);
  downloadMedia(message, road);
}

void DeviceDelegateHelper::onReceiveMessage(const std::shared_ptr<ECMessage>& message) {
  receive(message, Road::kLive);
}

void DeviceDelegateHelper::onReceiveDeskMessage(const std::shared_ptr<ECMessage>& message) {
  receive(message, Road::kDesk);
}

void DeviceDelegateHelper::onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& message) {
  if (!message) return;
  // A call record is kept as it came, with or without a sender.
  if (message->bodyType() == kECMessageBodyCall) {
    // This branch repeats the redelivery check because it bypasses receive(). It also skips the
    // time stamp, the sound and the download.
    if (isRedelivery(*message)) return;
    store(*message);
    announce(message);
    return;
  }
  receive(message, Road::kOffline);
}

void DeviceDelegateHelper::onOfflineMessageCount(uint64_t count) { offlineCount = count; }

std::optional<int64_t> DeviceDelegateHelper::onGetOfflineMessage() {
  // Relies on onOfflineMessageCount having run before. The call arrives on the engine's parse
  // queue, so the notification is moved to the main queue. The answer is the same whatever the
  // count.
  if (offlineCount != 0) {
    platform::DispatchQueue::main().async(
        [] { center().postNotificationName(kHaveHistoryMessage); });
  }
  return kFetchAllOffline;
}

void DeviceDelegateHelper::onReceiveOfflineCompletion(bool /*isCompletion*/) {
  platform::DispatchQueue::main().async(
      [] { center().postNotificationName(kHistoryMessageCompletion); });
  // Without an id, neither the open chat nor a group's alert setting holds the sound back, just
  // the user's sound and vibration settings.
  playRecMsgSound(std::nullopt);
}

// The sender's notice clears only a message that sender sent.
void DeviceDelegateHelper::onReceiveMessageNotify(
    const std::shared_ptr<ECMessageNotifyMsg>& notice) {
  // Other kinds of notify messages give null here and are ignored.
  auto deleted = std::dynamic_pointer_cast<ECMessageDeleteNotifyMsg>(notice);
  if (!deleted) return;
  // The sender's id is passed twice, and it is also what the notification below gives as the
  // session id: a chat with one person goes by that person's id.
  const bool cleared = IMMsgDBAccess::sharedInstance().updateMessageLocalPathOfSender(
      deleted->messageId, "", static_cast<int64_t>(kECMediaDownloadSuccessed), deleted->sender,
      deleted->sender);
  // When no row was changed, the screens are not told of a deletion.
  if (!cleared) return;
  center().postNotificationName(
      kReceiveMessageDelete,
      platform::UserInfo{{"msgid", deleted->messageId}, {"sessionid", deleted->sender}});
}

void DeviceDelegateHelper::onRecordingAmplitude(double amplitude) {
  center().postNotificationName(kRecordingAmplitude, amplitude);
}

// --- Group notices.

void DeviceDelegateHelper::onReceiveGroupNoticeMessage(
    const std::shared_ptr<ECGroupNoticeMessage>& notice) {
  if (!notice) return;
  // The notice takes the phone's time before it is stored, replacing any time it came with.
  notice->dateCreated = ChatTime::nowText();
  DeviceDBHelper& facade = DeviceDBHelper::sharedInstance();
  // Stored before the wipe below. The notice is kept apart from the group's chat, so it remains
  // after that chat is deleted.
  facade.addNewGroupMessage(*notice);
  // Only a group's chat goes with its group: a notice never wipes a person's chat.
  if (IMMsgDBAccess::getGroupFlag(notice->groupId)) {
    bool wipe = notice->messageType == kECGroupNoticeDismiss;
    if (notice->messageType == kECGroupNoticeRemoveMember) {
      // The cast is unchecked and relies on messageType: a notice of this type has to be an
      // ECRemoveMemberMsg. When someone else is removed, the chat stays.
      const auto& removed = static_cast<const ECRemoveMemberMsg&>(*notice);
      wipe = removed.member == DemoGlobalClass::sharedInstance().userName();
    }
    if (wipe) facade.deleteAllMessageOfSession(notice->groupId);
  }
  playRecMsgSound(std::nullopt);
  // Posted last, so observers that reload find the notice stored and a wiped chat already gone.
  center().postNotificationName(kReceivedGroupNotice, notice);
}

// --- Connection, profile and versions.

void DeviceDelegateHelper::onConnectState(uint64_t state, const std::optional<ECError>& error) {
  // Connected and connecting are reported as codes in an ECError, so observers handle one object
  // type for the three states. Any other state posts nothing.
  ECError posted;
  if (state == kECConnectStateConnected) {
    posted.errorCode = kECSuccess;
  } else if (state == kECConnectStateConnecting) {
    posted.errorCode = kConnectingCode;
  } else if (state == kECConnectStateFailed) {
    // A failure that comes without an error is posted as a default ECError.
    posted = error.value_or(ECError());
  } else {
    return;
  }
  center().postNotificationName(kConnected, posted);
}

void DeviceDelegateHelper::onServicePersonVersion(uint64_t version) {
  DemoGlobalClass& state = DemoGlobalClass::sharedInstance();
  const uint64_t stored = state.dataVersion();
  // Zero on both sides means that neither the phone nor the server has a profile yet, so the user
  // is asked for a name.
  if (stored == 0 && version == 0) {
    state.isNeedSetData = true;
    center().postNotificationName(kNeedInputName);
    return;
  }
  // Fetches just when the server is ahead: stored 3 against 5 fetches, 5 against 5 does not.
  if (stored >= version) return;
  ECDevice::sharedInstance()->getPersonInfo(
      [](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
        // On failure the stored version stays behind, so the next announcement of that version
        // tries again.
        if (error.errorCode != kECSuccess || !info) return;
        DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
        // Takes the version that came with the profile, not the announced one, so number and data
        // belong together.
        shared.setDataVersion(info->version);
        shared.setBirth(info->birth);
        shared.setNickName(info->nickName);
        shared.setSex(info->sex);
        shared.setSign(info->sign);
      });
}

bool DeviceDelegateHelper::isNewerVersion(const std::string& version, const std::string& than) {
  std::vector<uint64_t> a = versionNumbers(version);
  std::vector<uint64_t> b = versionNumbers(than);
  // The shorter list is padded with zeros, so "5.1" equals "5.1.0". The vectors then compare part
  // by part from the left: {5, 2, 0} is greater than {5, 1, 8}. A letter suffix plays no part, so
  // "5.1.8" is not newer than "5.1.8r".
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  return a > b;
}

void DeviceDelegateHelper::onSoftVersion(const std::string& version, int64_t updateMode,
                                         const std::string& updateDesc) {
  if (!isNewerVersion(version, kSoftVersion)) return;
  // Set even when no application delegate is installed to show the prompt, so the state still
  // records the update.
  DemoGlobalClass::sharedInstance().isNeedUpdate = true;
  if (auto application = ChatApplicationDelegate::installed()) {
    application->updateSoftAlertViewShow(updateDesc.empty() ? kNewVersionText : updateDesc,
                                         updateMode == kForcedUpdateMode);
  }
}

// --- Network and the phone's own calls.

void DeviceDelegateHelper::onReachbilityChanged(int64_t networkType) {
  // Updated before posting, so an observer that reads netType sees the new value.
  DemoGlobalClass::sharedInstance().netType = networkType;
  center().postNotificationName(kNetworkChanged, networkType);
}

void DeviceDelegateHelper::onSystemEvents(int event) {
  // Posted from the thread the event came on, with no move to the main queue.
  center().postNotificationName(kSystemEvent, event);
}
