/*
 * Carries chat messages and attachments between the screen, the engine and the local store. A new
 * message is stamped, handed to the engine and then stored; the engine's answer comes back later
 * through sendCompleted, which updates the row and posts a notification. A resend takes the same
 * way to the engine but moves the existing row instead of adding one. Downloads are counted by
 * message id in downloading_ from the request until the answer. Completions hold the helper
 * weakly, so a pending answer doesn't keep it alive.
 */
#include "app/ChatRoom/DeviceChatHelper.h"

#include <algorithm>
#include <filesystem>

#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/EmojiConvertor.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemSound.h"
#include "platform/uikit/UIAlertView.h"

namespace {

// The server refuses a silenced user's message with either code.
constexpr int64_t kSilencedCodes[] = {580010, 560073};
// The engine refuses a text that is too long.
constexpr int64_t kTextTooLong = 170001;
constexpr const char* kSentSoundName = "sendmsgsuc";
constexpr const char* kSoundType = "caf";
// A download of a name that names no file.
constexpr const char* kUnnamedDownload = "file";
// Hex digits of the per-message prefix of a download's file name.
constexpr size_t kDownloadPrefixLength = 16;

// The alert gets an empty delegate, so no code here hears of the button press.
void showAlert(const std::string& message) {
  auto alert = std::make_shared<UIAlertView>("", message, std::weak_ptr<UIAlertViewDelegate>(),
                                             DeviceChatHelper::kAlertButton);
  alert->show();
}

void postCompletion(const char* name, const ECError& error,
                    const std::shared_ptr<ECMessage>& message) {
  platform::NotificationCenter::defaultCenter().postNotificationName(
      name, platform::UserInfo{{DeviceChatHelper::kErrorKey, error},
                               {DeviceChatHelper::kMessageKey, message}});
}

std::string convertEmoji(const std::string& text) {
  return EmojiConvertor::sharedInstance().convertEmojiSoftbankToUnicode(text);
}

}  // namespace

// The helper has to be owned by a shared_ptr: send and downloadMediaMessage call weak_from_this,
// which is empty for an object without such an owner, and the answer to a send would then be
// dropped.
std::shared_ptr<DeviceChatHelper> DeviceChatHelper::sharedInstance() {
  static const std::shared_ptr<DeviceChatHelper> instance = std::make_shared<DeviceChatHelper>();
  return instance;
}

DeviceChatHelper::DeviceChatHelper()
    : sentSound_(platform::media::SystemSound::createWithResource(kSentSoundName, kSoundType)) {}

DeviceChatHelper::~DeviceChatHelper() = default;

// Fetched anew for each call and possibly null, so both callers check it.
std::shared_ptr<ECMessageManager> DeviceChatHelper::messageManager() {
  return ECDevice::sharedInstance()->messageManager;
}

// Returns the id the message is to have from now on. Without a manager that is the id it already
// had, the state becomes failed at once, and sendCompleted doesn't run, so neither an alert nor a
// notification follows.
std::string DeviceChatHelper::send(const std::shared_ptr<ECMessage>& message) {
  std::shared_ptr<ECMessageManager> manager = messageManager();
  if (!manager) {
    ChatRoomLog::log("no message manager: message not sent");
    message->messageState = kECMessageStateSendFail;
    return message->messageId;
  }
  std::weak_ptr<DeviceChatHelper> weak = weak_from_this();
  auto completion = [weak](const ECError& error, const std::shared_ptr<ECMessage>& done) {
    if (auto self = weak.lock()) self->sendCompleted(error, done);
  };
  if (message->to == kECDeskAccount) {
    return manager->sendToDeskMessage(message, weak_from_this(), completion);
  }
  return manager->sendMessage(message, weak_from_this(), completion);
}

// The time is set before the send, so the engine and the store see the same one. A message that
// found no manager is stored too, in the failed state that send gave it.
std::shared_ptr<ECMessage> DeviceChatHelper::sendAndStore(std::shared_ptr<ECMessage> message) {
  message->timestamp = ChatTime::nowText();
  (void)send(message);
  // Stored once the engine gave it its id and state; the session's own id marks it read.
  DeviceDBHelper::sharedInstance().addNewMessage(*message, message->sessionId);
  return message;
}

std::shared_ptr<ECMessage> DeviceChatHelper::sendTextMessage(const std::string& text,
                                                             const std::string& to) {
  auto body = std::make_shared<ECTextMessageBody>(convertEmoji(text));
  auto message = std::make_shared<ECMessage>(to, body);
  message->userData = "";
  return sendAndStore(std::move(message));
}

// Leaves userData as the constructor set it; the overload below is the one that fills it in.
std::shared_ptr<ECMessage> DeviceChatHelper::sendMediaMessage(
    const std::shared_ptr<ECFileMessageBody>& body, const std::string& to) {
  return sendAndStore(std::make_shared<ECMessage>(to, body));
}

std::shared_ptr<ECMessage> DeviceChatHelper::sendMediaMessage(
    const std::shared_ptr<ECFileMessageBody>& body, const std::string& to,
    const std::string& userData) {
  auto message = std::make_shared<ECMessage>(to, body);
  message->userData = userData;
  return sendAndStore(std::move(message));
}

// Only the two silenced codes and the too-long code raise an alert, the first with a fixed text
// and the last with the engine's own description. Any other failure shows up just in the stored
// state and the notification.
void DeviceChatHelper::sendCompleted(const ECError& error,
                                     const std::shared_ptr<ECMessage>& message) {
  if (error.errorCode == kECSuccess) {
    playSendMsgSound();
  } else if (std::find(std::begin(kSilencedCodes), std::end(kSilencedCodes), error.errorCode) !=
             std::end(kSilencedCodes)) {
    showAlert(kSilencedText);
  } else if (error.errorCode == kTextTooLong) {
    showAlert(error.errorDescription);
  }
  // The row is updated before the notification goes out, so an observer that reads the store finds
  // the new state. A null message skips the update but is still posted.
  if (message) {
    (void)IMMsgDBAccess::sharedInstance().updateState(message->messageState, message->messageId,
                                                      message->sessionId);
  }
  postCompletion(kSendMessageCompletionNotification, error, message);
}

void DeviceChatHelper::resendMessage(const std::shared_ptr<ECMessage>& message) {
  if (!message) return;
  // Taken once and used for both the message's timestamp and the updateMessageId call, so the two
  // can't differ by a few milliseconds.
  const int64_t time = ChatTime::nowMilliseconds();
  if (auto text = std::dynamic_pointer_cast<ECTextMessageBody>(message->messageBody)) {
    text->text = convertEmoji(text->text);
  }
  message->timestamp = std::to_string(time);
  // Must be saved before the send, because the next line overwrites the id under which the row is
  // still stored.
  const std::string oldMessageId = message->messageId;
  message->messageId = send(message);
  DeviceDBHelper::sharedInstance().updateMessageId(*message, time, oldMessageId);
}

// The name depends only on the session id, the message id and the display name, so downloading a
// message again gives the same path. A display name of "a/b.jpg" ends as sixteen hex digits, an
// underscore and "b.jpg"; "a/" has no last component and ends in "file".
std::string DeviceChatHelper::downloadPath(const ECMessage& message,
                                           const std::string& displayName) {
  std::string name = std::filesystem::path(displayName).filename().string();
  if (name.empty() || name == "." || name == "..") name = kUnnamedDownload;
  const std::string prefix = platform::MD5::hex(message.sessionId + "/" + message.messageId)
                                 .substr(0, kDownloadPrefixLength);
  return (std::filesystem::path(platform::Folders::documents()) / (prefix + "_" + name)).string();
}

void DeviceChatHelper::downloadMediaMessage(const std::shared_ptr<ECMessage>& message,
                                            Completion completion) {
  auto body =
      message ? std::dynamic_pointer_cast<ECFileMessageBody>(message->messageBody) : nullptr;
  // A null message or one without a file body is dropped silently, and the completion isn't
  // called.
  if (!body) return;
  // Set before the request, because the engine gets its target path through the message.
  body->localPath = downloadPath(*message, body->displayName);
  std::shared_ptr<ECMessageManager> manager = messageManager();
  if (!manager) {
    ChatRoomLog::log("no message manager: attachment not downloaded");
    return;
  }
  // A copy, since a resend can change the message's id meanwhile and the count must go down under
  // the key it went up under.
  const std::string id = message->messageId;
  // A new key starts at 0. Two downloads of one message count to 2; the first answer brings it to
  // 1 and the second erases the entry, so isDownloading stays true until both are done.
  ++downloading_[id];
  std::weak_ptr<DeviceChatHelper> self = weak_from_this();
  manager->downloadMediaMessage(
      message, weak_from_this(),
      [self, id, message, body, completion = std::move(completion)](
          const ECError& error, const std::shared_ptr<ECMessage>& /*sameMessage*/) {
        if (auto helper = self.lock()) {
          auto running = helper->downloading_.find(id);
          if (running != helper->downloading_.end() && --running->second <= 0) {
            helper->downloading_.erase(running);
          }
        }
        // A failed download keeps no path, so that the cell can offer it again.
        if (error.errorCode != kECSuccess) body->localPath.clear();
        (void)IMMsgDBAccess::sharedInstance().updateMessageLocalPath(
            message->messageId, body->localPath, static_cast<int64_t>(body->mediaDownloadStatus),
            message->sessionId);
        // Runs after the count and the row are up to date and before the notification, so the
        // caller already sees the final path and state. This part works even when the helper is
        // gone.
        if (completion) completion(error, message);
        postCompletion(kDownloadMessageCompletionNotification, error, message);
      });
}

// Presence is enough, because an entry is erased as soon as its count reaches zero.
bool DeviceChatHelper::isDownloading(const std::string& messageId) const {
  return downloading_.count(messageId) != 0;
}

void DeviceChatHelper::playSendMsgSound() {
  if (DemoGlobalClass::sharedInstance().isMessageSound()) sentSound_->play();
}

// Progress is ignored; the override exists because the helper passes itself as the progress
// delegate of sends and downloads.
void DeviceChatHelper::setProgress(float /*progress*/,
                                   const std::shared_ptr<ECMessage>& /*message*/) {}
