#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/client/ECProgressDelegate.h"

class ECError;
class ECFileMessageBody;
class ECMessage;
class ECMessageManager;

namespace platform::media {
class SystemSound;
}

// The chat screen's sender: turns texts and media into engine messages, sends them through the
// engine's message manager (the desk send for the customer-service desk), stores each right after
// the engine took it (state 1) and keeps its stored state in line with the engine's answer; it
// resends failed messages and downloads received attachments into the documents folder, each
// under a name of its own. Posts "KNOTIFICATION_SendMessageCompletion" and
// "KNOTIFICATION_DownloadMessageCompletion" (user info "kerrorkey" the ECError, "kmessagekey" the
// message), plays the sent sound and shows the two alerts a refused send causes.
//
// Main thread only; the engine runs its completions there too.
class DeviceChatHelper : public ECProgressDelegate,
                         public std::enable_shared_from_this<DeviceChatHelper> {
 public:
  using Completion =
      std::function<void(const ECError& error, const std::shared_ptr<ECMessage>& message)>;

  static constexpr const char* kSendMessageCompletionNotification =
      "KNOTIFICATION_SendMessageCompletion";
  static constexpr const char* kDownloadMessageCompletionNotification =
      "KNOTIFICATION_DownloadMessageCompletion";
  static constexpr const char* kErrorKey = "kerrorkey";
  static constexpr const char* kMessageKey = "kmessagekey";
  static constexpr const char* kSilencedText = "您已被禁言";
  static constexpr const char* kAlertButton = "确定";

  static std::shared_ptr<DeviceChatHelper> sharedInstance();

  DeviceChatHelper();
  ~DeviceChatHelper() override;

  // Sends `text` (carrier emoji turned into Unicode) to `to` and stores it; returns the message,
  // which the caller announces.
  std::shared_ptr<ECMessage> sendTextMessage(const std::string& text, const std::string& to);
  std::shared_ptr<ECMessage> sendMediaMessage(const std::shared_ptr<ECFileMessageBody>& body,
                                              const std::string& to);
  std::shared_ptr<ECMessage> sendMediaMessage(const std::shared_ptr<ECFileMessageBody>& body,
                                              const std::string& to, const std::string& userData);
  // Sends a stored message again under a new time and the engine's new id, moving its row.
  void resendMessage(const std::shared_ptr<ECMessage>& message);
  // Downloads the file of `message` into the documents folder and stores its path and state;
  // `completion` may be empty.
  void downloadMediaMessage(const std::shared_ptr<ECMessage>& message, Completion completion);
  // Whether a download of the message with that id runs: its file is then still being written.
  bool isDownloading(const std::string& messageId) const;
  // Plays the sent sound when message sounds are on.
  void playSendMsgSound();

  // The local path a download of `message` gets: the last component of the body's display name
  // (never empty, "." or "..") behind a prefix of the message's own, in the documents folder.
  static std::string downloadPath(const ECMessage& message, const std::string& displayName);

  // ECProgressDelegate
  void setProgress(float progress, const std::shared_ptr<ECMessage>& message) override;

 private:
  // Hands `message` to the engine (the desk send for the desk account) with the completion of
  // sends; returns the engine's message id.
  std::string send(const std::shared_ptr<ECMessage>& message);
  std::shared_ptr<ECMessage> sendAndStore(std::shared_ptr<ECMessage> message);
  void sendCompleted(const ECError& error, const std::shared_ptr<ECMessage>& message);
  static std::shared_ptr<ECMessageManager> messageManager();

  std::shared_ptr<platform::media::SystemSound> sentSound_;
  // Message ids with a download under way, each with the number of its downloads.
  std::map<std::string, int> downloading_;
};
