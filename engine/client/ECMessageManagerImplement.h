#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECGroupManagerImpl.h"
#include "engine/client/ECMessageManager.h"

class ECDevice;
class ECVoiceMessages;
class ECCallBackBlock;

// The message manager behind ECDevice::messageManager: sends chat and desk messages, downloads
// files and thumbnails, deletes received messages, starts and finishes desk consultations. Each
// request is checked, handed to the core and kept as a pending record under the core's client
// number until the device finishes it from the answer (ECDevice::onMessageSendReport and the
// other finishing methods).
//
// Threads: requests on the main thread; refusals reach their completion 0.5 seconds later on the
// calling thread's run loop, answers on the main thread. The group operations are
// ECGroupManagerImpl's.
class ECMessageManagerImplement : public ECMessageManager, public ECGroupManagerImpl {
 public:
  using Block = std::function<void()>;

  // Keeps the device without owning it.
  explicit ECMessageManagerImplement(std::weak_ptr<ECDevice> device);
  ~ECMessageManagerImplement() override;
  ECMessageManagerImplement(const ECMessageManagerImplement&) = delete;
  ECMessageManagerImplement& operator=(const ECMessageManagerImplement&) = delete;

  // Runs `block` on the main thread: at once when called there, else queued without waiting.
  void performBlockOnMainThread(Block block);
  // Runs `block` 0.5 seconds later on the calling thread's run loop.
  void performBolockDelayOnCurThread(Block block);
  void callBlock(const Block& block) const;

  // ECChatManager
  std::string sendMessage(const std::shared_ptr<ECMessage>& message,
                          std::weak_ptr<ECProgressDelegate> progress,
                          MessageCompletion completion) override;
  void downloadMediaMessage(const std::shared_ptr<ECMessage>& message,
                            std::weak_ptr<ECProgressDelegate> progress,
                            MessageCompletion completion) override;
  void downloadThumbnailMessage(const std::shared_ptr<ECMessage>& message,
                                std::weak_ptr<ECProgressDelegate> progress,
                                MessageCompletion completion) override;
  void deleteMessage(const std::shared_ptr<ECMessage>& message,
                     MessageCompletion completion) override;
  void startVoiceRecording(const std::shared_ptr<ECVoiceMessageBody>& voice,
                           VoiceCompletion error) override;
  void stopVoiceRecording(VoiceCompletion completion) override;
  void playVoiceMessage(const std::shared_ptr<ECVoiceMessageBody>& voice,
                        PlayCompletion completion) override;
  bool stopPlayingVoiceMessage() override;
  void changeVoice(const std::string& source, const std::string& destination,
                   const std::shared_ptr<ECSountTouchConfig>& config,
                   ChangeVoiceCompletion completion) override;

  // ECDeskManager
  void startConsultationWithAgent(const std::string& agentId, AgentCompletion completion) override;
  void finishConsultationWithAgent(const std::string& agentId, AgentCompletion completion) override;
  std::string sendToDeskMessage(const std::shared_ptr<ECMessage>& message,
                                std::weak_ptr<ECProgressDelegate> progress,
                                MessageCompletion completion) override;

  // A text whose send a login cancelled (the core's 171141) may have reached the server before
  // the link went: sends it again under its first id, which a server that keeps the ids of sent
  // texts answers as sent without passing the text on twice. The pending `record` (taken from
  // its old client number) then waits under the new one. False, and nothing sent, for anything
  // but a chat text with an id sent by the account logged in, or when the core does not take it.
  bool resendCancelledText(const std::shared_ptr<ECCallBackBlock>& record);

  // The logged-in account: every sent message's `from`. Set by login, cleared by a successful
  // logout. Main thread.
  std::string senderName;

  // The upload name the core gets for a file: a new UUID's 32 hexadecimal digits.
  static std::string uploadName();

 private:
  enum class Road { kChat, kDesk };

  std::string send(const std::shared_ptr<ECMessage>& message,
                   std::weak_ptr<ECProgressDelegate> progress, MessageCompletion completion,
                   Road road);
  int sendToCore(ECDevice& device, const ECMessage& message, Road road, unsigned int* clientNo);
  void download(const std::shared_ptr<ECMessage>& message,
                std::weak_ptr<ECProgressDelegate> progress, MessageCompletion completion,
                bool thumbnail);
  void consultation(int event, const std::string& agentId, AgentCompletion completion);
  void refuse(const std::shared_ptr<ECMessage>& message, MessageCompletion completion,
              const ECError& error, bool withMessage, bool failMessage);

  std::weak_ptr<ECDevice> device_;
  std::shared_ptr<ECVoiceMessages> voice_;  // the voice operations and their recorder
};
