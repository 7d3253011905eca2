/*
 * Turns the application's chat, download, deletion and desk requests into calls on the core, and
 * passes voice work to a helper object. A request is checked first, then given to the core, which
 * returns a result and writes a client number. Result 0 with a nonzero number means accepted: the
 * caller's completion is then wrapped in a record and stored under that number in the shared data.
 * Otherwise the completion gets an error through a delayed block. Requests without a completion
 * leave no record.
 */
#include "engine/client/ECMessageManagerImplement.h"

#include <chrono>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoiceMessages.h"
#include "engine/client/MessageSendCheck.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSUUID.h"

namespace {

constexpr int kTextMessageType = 1;
// Desk events share one core call: 1 and 2 open and close a consultation and carry no text, 3
// carries a chat text.
constexpr int kDeskEventStart = 1;
constexpr int kDeskEventFinish = 2;
constexpr int kDeskEventText = 3;
constexpr int kMediaOrdinary = 1;
constexpr int kMediaDesk = 2;
// The same name goes with each download; where the file lands is given by the body's local path.
constexpr const char* kDownloadName = "123";

// The temporary id: the current time in milliseconds since 1970.
std::string timeId() {
  // Whole milliseconds, the rest cut off: 1.5 seconds after 1970 gives "1500". Two sends within
  // one millisecond get the same temporary id.
  const auto since1970 = platform::Clock::current().date().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since1970).count());
}

ECError described(int64_t code, const char* description) {
  return ECError::errorWithNSError(code, description);
}

// A record's typed completion as the record keeps it.
ECCallBackBlock::OneObjectCompletion keptMessageCompletion(
    ECChatManager::MessageCompletion completion) {
  // The record holds its value as std::any, so the cast succeeds only for exactly a shared pointer
  // to ECMessage. An empty or differently typed value reaches the completion as a null message
  // instead of throwing.
  return [completion = std::move(completion)](const ECError& error, const std::any& value) {
    const auto* message = std::any_cast<std::shared_ptr<ECMessage>>(&value);
    completion(error, message ? *message : nullptr);
  };
}

// Call this only after the core has accepted a request, since the client number it wrote is the
// key of the record.
void keep(unsigned int clientNo, std::shared_ptr<ECCallBackBlock> record) {
  ECShareData::sharedInstance().setCallback(std::move(record), clientNo);
}

}  // namespace

// The weak pointer is copied for the first member and moved into the second. Members are
// initialized in the order of their declaration, so device_ has to stay declared before voice_, or
// it would copy an emptied pointer.
ECMessageManagerImplement::ECMessageManagerImplement(std::weak_ptr<ECDevice> device)
    : device_(device), voice_(std::make_shared<ECVoiceMessages>(std::move(device))) {}

ECMessageManagerImplement::~ECMessageManagerImplement() = default;

void ECMessageManagerImplement::performBlockOnMainThread(Block block) {
  ECMainThread::performBlockOnMainThread(std::move(block));
}

void ECMessageManagerImplement::performBolockDelayOnCurThread(Block block) {
  // The manager may be gone when the delay ends: the block runs on its own.
  ECMainThread::performBolockDelayOnCurThread(std::move(block));
}

void ECMessageManagerImplement::callBlock(const Block& block) const {
  if (block) block();
}

// Drops the hyphens of a fresh UUID, so its 36 characters become 32. Serves both as the name of an
// uploaded file and as the wire id of a text.
std::string ECMessageManagerImplement::uploadName() {
  std::string name;
  for (char c : platform::NSUUID::UUID().UUIDString()) {
    if (c != '-') name += c;
  }
  return name;
}

// --- Sending

std::string ECMessageManagerImplement::sendMessage(const std::shared_ptr<ECMessage>& message,
                                                   std::weak_ptr<ECProgressDelegate> progress,
                                                   MessageCompletion completion) {
  return send(message, std::move(progress), std::move(completion), Road::kChat);
}

std::string ECMessageManagerImplement::sendToDeskMessage(const std::shared_ptr<ECMessage>& message,
                                                         std::weak_ptr<ECProgressDelegate> progress,
                                                         MessageCompletion completion) {
  return send(message, std::move(progress), std::move(completion), Road::kDesk);
}

// Common path of chat and desk sends. The returned id is the temporary one if the send is refused
// or has no completion; otherwise it is the link id joined with the client number.
std::string ECMessageManagerImplement::send(const std::shared_ptr<ECMessage>& message,
                                            std::weak_ptr<ECProgressDelegate> progress,
                                            MessageCompletion completion, Road road) {
  if (!message) return "";
  // Set before the checks, so a refused message also carries a fresh temporary id and the current
  // sender. A resend passes here too and replaces the id of the earlier attempt.
  message->messageId = timeId();
  message->from = senderName;
  message->messageState = kECMessageStateSending;
  std::shared_ptr<ECDevice> device = device_.lock();
  // A device that is gone counts as not registered. The code below dereferences the device without
  // another test, so it depends on the check refusing that case.
  if (std::optional<MessageSendCheck::Refusal> refused =
          MessageSendCheck::refusalOf(*message, device && device->isRegisted)) {
    refuse(message, std::move(completion), refused->error, refused->withMessage,
           /*failMessage=*/true);
    return message->messageId;
  }
  // A resend keeps the id its first send drew, so that the server knows the text again.
  if (message->bodyType() == kECMessageBodyText && road != Road::kDesk && message->wireId.empty()) {
    // Drawn only after the checks have passed, and kept if the core then turns the text down, so
    // the next attempt repeats it. Desk texts get none, as their core call has no argument for it.
    message->wireId = uploadName();
  }
  unsigned int clientNo = 0;
  const int result = sendToCore(*device, *message, road, &clientNo);
  // Both values are needed: without a nonzero client number there is no key to store the record
  // under.
  if (result != 0 || clientNo == 0) {
    refuse(message, std::move(completion),
           described(kECErrSendNotAccepted, "发送消息失败,确认已经登录"), /*withMessage=*/true,
           /*failMessage=*/true);
    return message->messageId;
  }
  if (!completion) return message->messageId;
  auto record = std::make_shared<ECCallBackBlock>();
  // Has to be stored as a shared pointer to ECMessage, because resendCancelledText casts it back
  // to that exact type.
  record->argv1 = message;
  // A text has no file transfer to report, so its progress delegate is dropped.
  if (message->bodyType() != kECMessageBodyText) record->progressDelegate = std::move(progress);
  record->oneObjectCompletion = keptMessageCompletion(std::move(completion));
  keep(clientNo, std::move(record));
  // With link id "L" and client number 7 the id becomes "L|7". The record shares this message
  // object, so it sees the new id as well.
  message->messageId = device->linkerid + "|" + std::to_string(clientNo);
  return message->messageId;
}

// Sends a text again under its existing wire id and stores the same record under the new client
// number, so the first completion still gets the answer. The message id is left as it was. False
// means nothing was stored and the record is still the caller's to finish.
bool ECMessageManagerImplement::resendCancelledText(
    const std::shared_ptr<ECCallBackBlock>& record) {
  const auto* kept = record ? std::any_cast<std::shared_ptr<ECMessage>>(&record->argv1) : nullptr;
  const std::shared_ptr<ECMessage> message = kept ? *kept : nullptr;
  std::shared_ptr<ECDevice> device = device_.lock();
  // Without a wire id the server could not recognize the repeat, and a text sent under another
  // sender name must not go out under the current one.
  if (!device || !message || message->bodyType() != kECMessageBodyText || message->wireId.empty() ||
      message->from != senderName) {
    return false;
  }
  unsigned int clientNo = 0;
  if (sendToCore(*device, *message, Road::kChat, &clientNo) != 0 || clientNo == 0) return false;
  keep(clientNo, record);
  return true;
}

// Makes the one core call for a message and changes nothing in it. The caller has to test both the
// result and the client number.
int ECMessageManagerImplement::sendToCore(ECDevice& device, const ECMessage& message, Road road,
                                          unsigned int* clientNo) {
  const bool desk = road == Road::kDesk;
  if (message.bodyType() == kECMessageBodyText) {
    // The checked cast turns a body that reports the text kind but has another class into an empty
    // text.
    const auto* body = dynamic_cast<const ECTextMessageBody*>(message.messageBody.get());
    const std::string text = body ? body->text : "";
    if (desk) {
      return ECCore().sendMcmMessage(clientNo, kDeskEventText, message.to.c_str(), text.c_str());
    }
    return ECCore().sendTextMessageWithId(clientNo, kTextMessageType, message.to.c_str(),
                                          text.c_str(), message.userData.c_str(),
                                          message.wireId.c_str());
  }
  // This cast is unchecked: whatever is not a text must have a file body by now. A call record or
  // a missing body has to be refused before this point.
  const auto& body = static_cast<const ECFileMessageBody&>(*message.messageBody);
  const std::string name = uploadName();
  // A desk upload uses the company settings shared by the whole class, a chat upload those of this
  // device. The copies are kept in locals so that their character pointers stay valid during the
  // core call.
  const std::string companyId = desk ? ECDevice::companyIdSetting() : device.companyId;
  const std::string companyPwd = desk ? ECDevice::companyPwdSetting() : device.companyPwd;
  // The desk takes the body's own kind, so a desk file goes as 6 whatever its compress flag says;
  // for a chat the kind is worked out from the message.
  const int kind =
      desk ? static_cast<int>(message.bodyType()) : MessageSendCheck::uploadKindOf(message);
  return ECCore().sendMediaMessage(clientNo, nullptr, name.c_str(), companyId.c_str(),
                                   companyPwd.c_str(), body.localPath.c_str(), message.to.c_str(),
                                   desk ? nullptr : message.userData.c_str(), kind, /*offset=*/0,
                                   desk ? kMediaDesk : kMediaOrdinary, device.linkerid.c_str());
}

// Delivers a refusal after a delay, so that the caller can return first. The block owns the
// message and the completion and does not touch the manager. The message turns to failed in that
// same block, just before the completion sees it; downloads and deletions leave the state alone.
void ECMessageManagerImplement::refuse(const std::shared_ptr<ECMessage>& message,
                                       MessageCompletion completion, const ECError& error,
                                       bool withMessage, bool failMessage) {
  if (!completion) return;
  performBolockDelayOnCurThread(
      [message, completion = std::move(completion), error, withMessage, failMessage] {
        if (failMessage && message) message->messageState = kECMessageStateSendFail;
        completion(error, withMessage ? message : nullptr);
      });
}

// --- Downloads

void ECMessageManagerImplement::downloadMediaMessage(const std::shared_ptr<ECMessage>& message,
                                                     std::weak_ptr<ECProgressDelegate> progress,
                                                     MessageCompletion completion) {
  download(message, std::move(progress), std::move(completion), /*thumbnail=*/false);
}

void ECMessageManagerImplement::downloadThumbnailMessage(const std::shared_ptr<ECMessage>& message,
                                                         std::weak_ptr<ECProgressDelegate> progress,
                                                         MessageCompletion completion) {
  download(message, std::move(progress), std::move(completion), /*thumbnail=*/true);
}

// Common path of whole files and thumbnails; the flag selects which pair of paths and which
// download state of the body is used.
void ECMessageManagerImplement::download(const std::shared_ptr<ECMessage>& message,
                                         std::weak_ptr<ECProgressDelegate> progress,
                                         MessageCompletion completion, bool thumbnail) {
  // A null message reads as kind 0. For a thumbnail that is refused at once as a wrong kind; for a
  // whole file it passes the kind test and is refused below, where no paths are found.
  const int64_t kind = message ? message->bodyType() : 0;
  // A call record has no file: it is refused like a text.
  const bool fileKind = thumbnail ? kind == kECMessageBodyVideo || kind == kECMessageBodyImage
                                  : kind != kECMessageBodyText && kind != kECMessageBodyCall;
  if (!fileKind) {
    refuse(message, std::move(completion), described(kECErrWrongArgument, "消息体类型不正确"),
           /*withMessage=*/true, /*failMessage=*/false);
    return;
  }
  auto* file = message ? dynamic_cast<ECFileMessageBody*>(message->messageBody.get()) : nullptr;
  auto* withThumbnail = dynamic_cast<ECThumbnailMessageBody*>(file);
  const std::string* remote = nullptr;
  const std::string* local = nullptr;
  if (thumbnail && withThumbnail) {
    remote = &withThumbnail->thumbnailRemotePath;
    local = &withThumbnail->thumbnailLocalPath;
  } else if (!thumbnail && file) {
    remote = &file->remotePath;
    local = &file->localPath;
  }
  // The two pointers are set together, so testing the remote one for null first also protects the
  // read of the local one.
  if (!remote || remote->empty() || local->empty()) {
    refuse(message, std::move(completion),
           described(kECErrMissingArgument, "本地路径或下载地址为空"), /*withMessage=*/true,
           /*failMessage=*/false);
    return;
  }
  // Past the path test the chosen body pointer cannot be null, so the reference is valid for
  // either choice.
  uint64_t& status = thumbnail ? withThumbnail->thumbnailDownloadStatus : file->mediaDownloadStatus;
  status = kECMediaDownloading;
  // A thumbnail is asked for with the body's kind, 3 or 4. A whole file uses the same kind rule as
  // a chat upload.
  const int coreKind =
      thumbnail ? static_cast<int>(kind) : MessageSendCheck::uploadKindOf(*message);
  unsigned int clientNo = 0;
  const int result = ECCore().downloadMediaMessage(&clientNo, remote->c_str(), kDownloadName,
                                                   local->c_str(), /*offset=*/0, coreKind);
  if (!completion) return;
  if (result == 0 && clientNo != 0) {
    auto record = std::make_shared<ECCallBackBlock>();
    record->argv1 = message;
    // True for a whole file, false for a thumbnail: it tells the two downloads of one message
    // apart.
    record->argv2 = !thumbnail;
    record->progressDelegate = std::move(progress);
    record->oneObjectCompletion = keptMessageCompletion(std::move(completion));
    keep(clientNo, std::move(record));
    return;
  }
  // The core's code is kept and only its description replaced. The body is looked up again from
  // the message when the block runs, since raw pointers taken now would dangle if the application
  // replaced the body in the meantime.
  performBolockDelayOnCurThread([message, completion = std::move(completion), result, thumbnail] {
    ECError error = ECError::errorWithCode(result);
    error.errorDescription = "下载失败";
    auto* body = dynamic_cast<ECFileMessageBody*>(message->messageBody.get());
    auto* withThumbnail = dynamic_cast<ECThumbnailMessageBody*>(body);
    if (thumbnail && withThumbnail)
      withThumbnail->thumbnailDownloadStatus = kECMediaDownloadFailure;
    if (!thumbnail && body) body->mediaDownloadStatus = kECMediaDownloadFailure;
    completion(error, message);
  });
}

// --- Deletion

void ECMessageManagerImplement::deleteMessage(const std::shared_ptr<ECMessage>& message,
                                              MessageCompletion completion) {
  // Moves the completion away, so it may run only once; each use returns straight after it.
  auto refusal = [&](int64_t code, const char* description, bool withMessage) {
    refuse(message, std::move(completion), described(code, description), withMessage,
           /*failMessage=*/false);
  };
  if (!message || message->messageId.empty()) {
    return refusal(kECErrMissingArgument, "消息或消息id为空", true);
  }
  if (message->isGroup) return refusal(kECErrWrongArgument, "目前只支持点对点", true);
  // Sent, sending and failed messages (0, 1 and -1) all stop here; only state 2 goes on.
  if (message->messageState != kECMessageStateReceived) {
    return refusal(kECErrWrongArgument, "目前只支持删除接收消息", true);
  }
  const std::string& id = message->messageId;
  const size_t bar = id.find('|');
  // Exactly one bar is accepted: "1700|42" yields version "42", while "1700" and "1|2|3" are
  // refused. This refusal hands the completion a null message.
  if (bar == std::string::npos || id.find('|', bar + 1) != std::string::npos) {
    return refusal(kECErrWrongArgument, "messageId is wrong", false);
  }
  const std::string version = id.substr(bar + 1);
  unsigned int clientNo = 0;
  const int result = ECCore().deleteReadMessage(&clientNo, version.c_str());
  if (!completion) return;
  if (result == 0 && clientNo != 0) {
    auto record = std::make_shared<ECCallBackBlock>();
    record->argv1 = message;
    record->oneObjectCompletion = keptMessageCompletion(std::move(completion));
    keep(clientNo, std::move(record));
    return;
  }
  refuse(message, std::move(completion), ECError::errorWithCode(result), /*withMessage=*/true,
         /*failMessage=*/false);
}

// --- Desk consultations

void ECMessageManagerImplement::startConsultationWithAgent(const std::string& agentId,
                                                           AgentCompletion completion) {
  consultation(kDeskEventStart, agentId, std::move(completion));
}

void ECMessageManagerImplement::finishConsultationWithAgent(const std::string& agentId,
                                                            AgentCompletion completion) {
  consultation(kDeskEventFinish, agentId, std::move(completion));
}

// Opening and closing a consultation differ only in the event number. The completion gets the
// agent id back, so the application can tell which request was answered.
void ECMessageManagerImplement::consultation(int event, const std::string& agentId,
                                             AgentCompletion completion) {
  auto refusal = [&](const ECError& error, std::optional<std::string> agent) {
    if (!completion) return;
    performBolockDelayOnCurThread(
        [completion = std::move(completion), error, agent] { completion(error, agent); });
  };
  std::shared_ptr<ECDevice> device = device_.lock();
  // Tested before the agent id, so an empty id while logged out is reported as a missing login,
  // with the empty string handed back. Once logged in, an empty id gives an error with no agent at
  // all.
  if (!device || !device->isRegisted) {
    return refusal(described(kECErrNotLoggedIn, "未登录到云平台"), agentId);
  }
  if (agentId.empty()) return refusal(described(kECErrMissingArgument, "坐席号为空"), std::nullopt);
  unsigned int clientNo = 0;
  const int result = ECCore().sendMcmMessage(&clientNo, event, agentId.c_str(), nullptr);
  if (result != 0 || clientNo == 0) return refusal(ECError::errorWithCode(result), agentId);
  if (!completion) return;
  auto record = std::make_shared<ECCallBackBlock>();
  // Kept as a std::string, the type the wrapper below casts to; any other value would reach the
  // application as no agent.
  record->argv1 = agentId;
  record->oneObjectCompletion = [completion = std::move(completion)](const ECError& error,
                                                                     const std::any& value) {
    const auto* agent = std::any_cast<std::string>(&value);
    completion(error, agent ? std::optional<std::string>(*agent) : std::nullopt);
  };
  keep(clientNo, std::move(record));
}

// --- Voice messages

void ECMessageManagerImplement::startVoiceRecording(
    const std::shared_ptr<ECVoiceMessageBody>& voice, VoiceCompletion error) {
  // This and the following voice methods add no checks or records of their own: the helper made in
  // the constructor does the work and receives the completion.
  voice_->startVoiceRecording(voice, std::move(error));
}

void ECMessageManagerImplement::stopVoiceRecording(VoiceCompletion completion) {
  voice_->stopVoiceRecording(std::move(completion));
}

void ECMessageManagerImplement::playVoiceMessage(const std::shared_ptr<ECVoiceMessageBody>& voice,
                                                 PlayCompletion completion) {
  voice_->playVoiceMessage(voice, std::move(completion));
}

bool ECMessageManagerImplement::stopPlayingVoiceMessage() {
  // The one voice call without a completion: the helper's answer is returned directly.
  return voice_->stopPlayingVoiceMessage();
}

void ECMessageManagerImplement::changeVoice(const std::string& source,
                                            const std::string& destination,
                                            const std::shared_ptr<ECSountTouchConfig>& config,
                                            ChangeVoiceCompletion completion) {
  voice_->changeVoice(source, destination, config, std::move(completion));
}
