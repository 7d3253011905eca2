// ECDevice: the message manager's answers, receiving and syncing messages by version, offline
// messages and delete notices.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECFMDBManager.h"
#include "engine/client/ECLogLine.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "engine/client/ECProgressDelegate.h"
#include "engine/client/ECShareData.h"
#include "engine/client/MessageDecoders.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "servicecore/source/ResponseJson.h"

namespace {

// How long a send's record stays after a result, so that progress reports arriving late still find
// their message.
constexpr auto kSendRecordKept = std::chrono::seconds(30);
constexpr auto kSyncRetryDelay = std::chrono::seconds(2);
// A push at most this far below the delivered version is checked for a duplicate.
constexpr uint64_t kDuplicateWindow = 50;
constexpr int kSyncVersionGone = 580005;
// The third answer without a version gives it up; this counts both "gone" answers and successful
// answers that leave the version out.
constexpr int kSyncAnswersBeforeGivingUp = 3;
// Versions are stored as signed 64-bit integers: a larger one is not a version.
constexpr uint64_t kLargestVersion = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr const char* kMaxGapSetting = "engineclient.max_gap_versions";
constexpr uint64_t kMaxGapDefault = 100000;
// Received rows read at once by the delivery pass.
constexpr size_t kDeliveryBatch = 32;

ECShareData& shared() { return ECShareData::sharedInstance(); }
ECFMDBManager& database() { return ECFMDBManager::sharedInstance(); }

// Null when the value holds something else, such as the agent id that a send record may carry in
// argv1.
std::shared_ptr<ECMessage> messageOf(const std::any& value) {
  const auto* message = std::any_cast<std::shared_ptr<ECMessage>>(&value);
  return message ? *message : nullptr;
}

}  // namespace

// --- The message manager's answers

void ECDevice::onMessageSendReport(const AnswerDictionary& answer) {
  const uint32_t clientNo = answer.clientNo();
  // Read and not taken: the record has to outlive this answer, and is removed by the timer at the
  // end or by the resend below.
  std::shared_ptr<ECCallBackBlock> record = shared().getCallbackOfNSClientNo(clientNo);
  if (!record) return;
  std::shared_ptr<ECMessage> message = messageOf(record->argv1);
  const std::string* agentId = std::any_cast<std::string>(&record->argv1);
  if (!message && !agentId) return;
  // A text cut off by a relogin goes again and finishes with the answer to that send.
  if (message && answer.reason() == kECErrCancelledByLogin && record->oneObjectCompletion &&
      messageManagerImp && messageManagerImp->resendCancelledText(record)) {
    printDebugLog(
        ECLogLine("onMessageSendReport tcpid=%u cancelled by a login, sent again", clientNo));
    // Removed without running its completion, so the caller does not hear of the cancelled send.
    shared().removeCallBackForNSClientNo(clientNo);
    return;
  }
  // The record finishes once: later results for the number find no completion.
  ECCallBackBlock::OneObjectCompletion completion = std::move(record->oneObjectCompletion);
  // A move need not empty its source, so the null is what makes the later check for a completion
  // reliable.
  record->oneObjectCompletion = nullptr;
  if (completion) {
    ECError error = ECError::errorWithCode(answer.reason());
    // The state is written before the completion runs, because the receiver gets the same message
    // object through argv1. An agent id has no state, and its error keeps the description of the
    // code.
    if (message && answer.reason() == kECSuccess) {
      message->messageState = kECMessageStateSendSuccess;
    } else if (message) {
      error.errorDescription = "消息发送回调失败";
      message->messageState = kECMessageStateSendFail;
    }
    completion(error, record->argv1);
  }
  platform::RunLoop::main().performAfter(kSendRecordKept, [clientNo] {
    ECShareData::sharedInstance().removeCallBackForNSClientNo(clientNo);
  });
}

void ECDevice::onProgressReportCallback(const AnswerDictionary& answer) {
  // Read and not taken, since one transfer reports progress many times.
  std::shared_ptr<ECCallBackBlock> record = shared().getCallbackOfNSClientNo(answer.clientNo());
  if (!record) return;
  // The record holds the progress delegate weakly; once its owner has let it go, reports are
  // dropped.
  std::shared_ptr<ECProgressDelegate> progress = record->progressDelegate.lock();
  if (!progress) return;
  progress->setProgress(static_cast<float>(answer.value<double>(AnswerDictionary::kCallbackData)),
                        messageOf(record->argv1));
}

void ECDevice::onDownloadFileCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = shared().takeCallbackOfNSClientNo(answer.clientNo());
  if (!record || !record->oneObjectCompletion) return;
  ECError error = ECError::errorWithCode(answer.reason());
  const bool succeeded = answer.reason() == kECSuccess;
  std::shared_ptr<ECMessage> message = messageOf(record->argv1);
  auto* file = message ? dynamic_cast<ECFileMessageBody*>(message->messageBody.get()) : nullptr;
  // argv2 tells the two downloads apart: true is the whole file, while false or no bool at all is
  // the thumbnail. Each updates its own status field.
  const bool* wholeFile = std::any_cast<bool>(&record->argv2);
  if (wholeFile && *wholeFile) {
    if (!succeeded) error.errorDescription = "文件下载回调失败";
    if (file)
      file->mediaDownloadStatus = succeeded ? kECMediaDownloadSuccessed : kECMediaDownloadFailure;
  } else if (auto* withThumbnail = dynamic_cast<ECThumbnailMessageBody*>(file)) {
    if (!succeeded) error.errorDescription = "缩略图下载回调失败";
    withThumbnail->thumbnailDownloadStatus =
        succeeded ? kECMediaDownloadSuccessed : kECMediaDownloadFailure;
  }
  // Runs also when the body had no status to update, so the caller gets an answer for every kind
  // of message.
  record->oneObjectCompletion(error, record->argv1);
}

void ECDevice::onDeleteReadMessageCallBack(const AnswerDictionary& answer) {
  onCallbackReason_Argv1(answer);
}

void ECDevice::onGetHistoryMessageCallback(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = shared().takeCallbackOfNSClientNo(answer.clientNo());
  if (!record || !record->oneObjectCompletion) return;
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), answer.callbackData());
}

// --- Events of the receive path

void ECDevice::onReceivePushedMessage(uint64_t version, const std::string& json) {
  if (version > kLargestVersion) {
    printDebugLog(
        ECLogLine("onReceiveMessage version=%" PRIu64 " is no version, dropped", version));
    return;
  }
  // Read once at the start: the reset and the delivery pass below both move the shared version,
  // while the gaps are counted from where it stood before this push.
  const uint64_t local = shared().version();
  if (version <= local) {
    // With local version 100, a push of 51 is 49 below and is compared with the stored row; a push
    // of 50 is outside the window and goes straight to the reset.
    if (local - version < kDuplicateWindow) {
      const std::optional<std::string> pushed = MessageDecoders::dateCreatedOf(json);
      std::optional<std::string> stored;
      if (std::optional<std::string> row = database().getContentOfMessageVer(version)) {
        stored = MessageDecoders::dateCreatedOf(*row);
      }
      // A push without a creation date counts as a duplicate too. A missing row or a different
      // date means that the numbering has started again.
      if (!pushed || (stored && *stored == *pushed)) return;  // a duplicate
    }
    // Must precede the insert below, because the reset clears the version table and would take the
    // new row with it.
    resetLocalVersion(version);
  }
  if (json.empty()) {
    std::fprintf(stderr, "onReceiveMessage content utf8 encoding error\n");
  } else {
    database().insertIncomingMessageVer(version, 0, json);
  }
  // With local version 10 and a push of 13, versions 11 and 12 become gap rows. 13 is left out
  // because its own row was just stored.
  insertGaps(local, version, /*inclusive=*/false);
  reportMessage();
  if (version - local > 1) syncMessageDevice();
}

// A drain is queued only when add() returns true, so several pushes can share one pass. Without a
// parse queue the push is dropped.
void ECDevice::queuePushedMessage(uint64_t version, std::string json) {
  std::lock_guard<std::mutex> hold(pushLock_);
  stepBatches_.open = false;  // a later block comes after this push
  if (!parseQueue_ || !pushBatches_.add({version, std::move(json)})) return;
  queueDrainLocked(&ECDevice::drainPushedMessages);
}

void ECDevice::drainPushedMessages() {
  std::vector<PushedMessage> batch;
  {
    // The lock covers just the handover, so new pushes can be queued while this batch is being
    // stored.
    std::lock_guard<std::mutex> hold(pushLock_);
    batch = pushBatches_.take();
  }
  if (batch.empty()) return;
  // Comes before the transaction, since it may switch to another account's database.
  ensureMessageDatabase();
  // Gathering spans the whole batch, and reportMessage opens another pair inside this one, so
  // begin and end calls have to stay balanced.
  beginGathering();
  database().inOneTransaction([&] {
    for (const PushedMessage& pushed : batch) onReceivePushedMessage(pushed.version, pushed.json);
  });
  endGathering();
}

void ECDevice::onReceiveMessageVersion(uint64_t version) {
  printDebugLog(ECLogLine("onReceiveMessageVersion version=%" PRIu64, version));
  if (version > kLargestVersion) return;
  const uint64_t local = shared().version();
  if (version > local) {
    // The notice carries no content, so the version itself is a gap as well: local 10 and version
    // 12 leave rows 11 and 12 to be asked for.
    insertGaps(local, version, /*inclusive=*/true);
    syncMessageDevice();
  } else if (local - version > kDuplicateWindow) {
    // Older by more than the window, for example 49 against a local 100. A version from 50 to 100
    // changes nothing here, as there is no content to compare.
    resetLocalVersion(version);
  }
}

void ECDevice::onReceiveDeskMessage(uint64_t version, const std::string& json) {
  const uint64_t local = shared().version();
  // Desk messages have no duplicate check and no reset: a version at or below the local one is
  // simply dropped.
  if (version <= local || version > kLargestVersion) return;
  database().insertIncomingMessageVer(version, 0, json);
  insertGaps(local, version, /*inclusive=*/false);
  reportMessage();
  if (version - local > 1) syncMessageDevice();
}

void ECDevice::onSyncMessageAnswer(uint32_t clientNo, int reason,
                                   const std::optional<std::string>& json) {
  ensureMessageDatabase();
  beginGathering();
  // Storing, giving up and delivering for one answer share a single transaction.
  database().inOneTransaction([&] { takeSyncAnswer(clientNo, reason, json); });
  endGathering();
}

void ECDevice::takeSyncAnswer(uint32_t clientNo, int reason,
                              const std::optional<std::string>& json) {
  nlohmann::json& requests = shared().syncMessageVerRequest;
  nlohmann::json& gone = shared().syncMessageRequestTimes;
  std::vector<uint64_t> missing;
  // Collects the versions this request asked for. An unknown client number leaves the list empty,
  // but messages in the answer are still stored.
  if (auto found = requests.find(std::to_string(clientNo)); found != requests.end()) {
    for (const nlohmann::json& version : *found) missing.push_back(version.get<uint64_t>());
    // Frees the slot: syncMessageDevice sends nothing while an entry is left, so a leftover one
    // would stop syncing.
    requests.erase(found);
  }
  if (reason != kECSuccess) {
    if (reason == kSyncVersionGone) {
      for (uint64_t version : missing) {
        const std::string key = std::to_string(version);
        // Counts per version across answers: the first two answers store 1 and 2 and leave the gap
        // row in place, and the third gives the version up.
        const int times = gone.value(key, 0) + 1;
        if (times < kSyncAnswersBeforeGivingUp) {
          gone[key] = times;
          continue;
        }
        gone.erase(key);
        giveUpVersion(version);
      }
      // Versions given up above may have been the holes that held back rows already received.
      reportMessage();
    }
    // A failed answer is retried after the delay, whatever its reason, and not at once.
    syncMessageDeviceAfterDelay();
    return;
  }
  // Stays empty when the answer has no text or the text cannot be decoded; the versions are then
  // given up at once, without counting.
  std::optional<std::vector<MessageDecoders::SyncedMessage>> messages;
  if (json) messages = MessageDecoders::syncedMessages(*json);
  if (messages) {
    if (wantsDebugLog()) printDebugLog("onSyncMessage jsonObject=" + JsonTextForLog(json->c_str()));
    std::vector<ECFMDBManager::StoredMessage> rows;
    for (MessageDecoders::SyncedMessage& message : *messages) {
      // What remains in the list after this loop was asked for but not sent. A version that did
      // arrive also loses its earlier counts.
      std::erase(missing, message.version);
      gone.erase(std::to_string(message.version));
      syncLeftOutTimes_.erase(message.version);
      if (message.version <= kLargestVersion) {
        rows.push_back({message.version, std::move(message.content)});
      }
    }
    database().storeSyncedMessages(rows, shared().version());
    // A version that answers keep leaving out would hold delivery at its hole for good.
    for (uint64_t version : missing) {
      // The count starts at 0, so two answers may leave a version out and the third gives it up.
      // Until then its gap row remains, and the next request can ask again.
      if (++syncLeftOutTimes_[version] < kSyncAnswersBeforeGivingUp) continue;
      syncLeftOutTimes_.erase(version);
      giveUpVersion(version);
    }
  } else {
    for (uint64_t version : missing) giveUpVersion(version);
  }
  // The next request goes out first: its round trip overlaps the delivery, which reads only
  // received rows.
  syncMessageDevice();
  reportMessage();
}

// --- The passes

void ECDevice::reportMessage() {
  ensureMessageDatabase();
  beginGathering();
  for (;;) {
    // parseMessage moves the shared version with each row, so the next read starts behind the last
    // one delivered. That is also what ends the loop.
    const std::vector<ECFMDBManager::StoredMessage> next =
        database().uploadMessageVers(shared().version(), kDeliveryBatch);
    for (const ECFMDBManager::StoredMessage& message : next) {
      parseMessage(message.version, message.content);
    }
    // Fewer rows than asked for means that nothing deliverable is left; exactly 32 costs one more
    // read, which may come back empty.
    if (next.size() < kDeliveryBatch) break;
  }
  // Needed even if no row was delivered, because giveUpVersion can also have moved the version to
  // the end of the offline phase.
  checkOfflineEnd(shared().version());
  endGathering();
}

void ECDevice::beginGathering() { ECMainThread::beginGathering(); }

void ECDevice::endGathering() { ECMainThread::endGathering(); }

void ECDevice::syncMessageDevice() {
  // One request at a time: an open entry means an answer is still due, and takeSyncAnswer calls
  // here again after a success.
  if (!shared().syncMessageVerRequest.empty()) return;
  printDebugLog("syncMessageDevice");
  if (!isRegisted) return;
  ensureMessageDatabase();
  const std::vector<uint64_t> run = MessageDecoders::firstRun(database().getUnsyncMessage());
  if (run.empty()) return;
  const std::string versions = MessageDecoders::versionListText(run);
  printDebugLog("syncMessage version=" + versions);
  unsigned int clientNo = 0;
  const int result = ECCore().syncMessage(&clientNo, versions.c_str());
  // A refused request has no number to wait for: it is asked again later instead.
  if (result != 0 || clientNo == 0) {
    printDebugLog(ECLogLine("syncMessage refused ret=%d", result));
    syncMessageDeviceAfterDelay();
    return;
  }
  // Stored after the call because the core assigns the number. takeSyncAnswer uses this entry to
  // learn which versions were asked for.
  shared().syncMessageVerRequest[std::to_string(clientNo)] = run;
}

void ECDevice::syncMessageDeviceAfterDelay() {
  // One timer serves all failures that happen while it is pending.
  if (syncRetryScheduled_ || !parseQueue_) return;
  syncRetryScheduled_ = true;
  // Weak, so that a waiting retry does not keep the device alive.
  std::weak_ptr<ECDevice> weak = weak_from_this();
  parseQueue_->after(kSyncRetryDelay, [weak] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    // Cleared before the sync: a refused request schedules the next retry from inside that call,
    // and with the flag still set it would be lost.
    device->syncRetryScheduled_ = false;
    device->syncMessageDevice();
  });
}

void ECDevice::parseMessage(uint64_t version, const std::string& text) {
  // Moved before decoding, so that a row counts as passed whatever its content turns out to be.
  setLocalVersion(version);
  std::optional<nlohmann::json> object = MessageDecoders::messageObject(text);
  if (!object) {
    // Left in place it would hold delivery at this row for good.
    printDebugLog(ECLogLine("reportMessage version=%" PRIu64 " is not JSON, passed over", version));
    // An unreadable row can be the last one of the offline phase, which still has to end.
    checkOfflineEnd(version);
    return;
  }
  if (wantsDebugLog()) printDebugLog("reportMessage jsonObject=" + JsonTextForLog(text.c_str()));
  MessageDecoders::Delivery delivery =
      MessageDecoders::decode(*object, {version, getLVSIP(), ECCore().isVoipEnabled() != 0});
  std::weak_ptr<ECDevice> weak = weak_from_this();
  switch (delivery.kind) {
    case MessageDecoders::Delivery::Kind::kMessage:
      // The offline flag is copied now and not read on the main thread, where checkOfflineEnd may
      // already have cleared it for this very message.
      performBlockOnMainThread(
          [weak, message = std::move(delivery.message), offline = isHaveHistory.load()] {
            if (std::shared_ptr<ECDevice> device = weak.lock()) {
              device->onTextMessageReceived(message, offline);
            }
          });
      break;
    case MessageDecoders::Delivery::Kind::kDeskMessage:
      performBlockOnMainThread([weak, message = std::move(delivery.message)] {
        if (std::shared_ptr<ECDevice> device = weak.lock())
          device->onMcmTextMessageReceived(message);
      });
      break;
    case MessageDecoders::Delivery::Kind::kDeleteNotice:
      // Notices are handled on the current thread; this one posts to the main thread itself once
      // it is decoded.
      onReceiverDeleteMessage(delivery.notice);
      break;
    case MessageDecoders::Delivery::Kind::kGroupNotice:
      onReceiverGroupCommandMessage(delivery.notice.sender, delivery.notice.userdata,
                                    delivery.notice.msgDateCreated);
      break;
    case MessageDecoders::Delivery::Kind::kNothing:
      break;
  }
  // Comes after the message's block was posted, so the offline completion is posted behind it.
  checkOfflineEnd(version);
}

void ECDevice::onTextMessageReceived(const std::shared_ptr<ECMessage>& message, bool offline) {
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  if (!receiver) return;
  if (offline) {
    receiver->onReceiveOfflineMessage(message);
  } else {
    receiver->onReceiveMessage(message);
  }
}

void ECDevice::onMcmTextMessageReceived(const std::shared_ptr<ECMessage>& message) {
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onReceiveDeskMessage(message);
  }
}

// --- Offline messages and delete notices

void ECDevice::onHistoryMessageCountWithNumber(int64_t count) {
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    // Negative counts become 0 first; cast directly, -1 would turn into a huge unsigned number.
    receiver->onOfflineMessageCount(static_cast<uint64_t>(std::max<int64_t>(count, 0)));
  }
}

int64_t ECDevice::onCountHistoryToGet() {
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  if (!receiver) return -1;
  // -1 stands for no choice, both without a delegate and when the delegate returns nothing.
  return receiver->onGetOfflineMessage().value_or(-1);
}

// From here on messages are delivered as offline ones, until checkOfflineEnd sees the version
// reach offlineMsgVerEnd.
void ECDevice::needToGetHistoryMessage() { isHaveHistory = true; }

void ECDevice::onInnerReceiveHistoryMessageCompletion(bool completion) {
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onReceiveOfflineCompletion(completion);
  }
}

void ECDevice::onReceiverDeleteMessage(const MessageDecoders::CommandNotice& notice) {
  std::shared_ptr<ECMessageDeleteNotifyMsg> decoded = MessageDecoders::deleteNotice(notice);
  // A notice that cannot be decoded is skipped; its version has already been passed by
  // parseMessage.
  if (!decoded) return;
  printDebugLog("Decoded object={\"msgid\":\"" + decoded->messageId + "\"}");
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak, decoded] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    if (std::shared_ptr<ECDeviceDelegate> receiver = device->delegate()) {
      receiver->onReceiveMessageNotify(decoded);
    }
  });
}

// --- Helpers

uint64_t ECDevice::maxGapVersions() {
  const std::string text = platform::Settings::text(kMaxGapSetting, "");
  uint64_t value = 0;
  // Reads a leading number, so "500 versions" gives 500. An empty text, a word or 0 falls back to
  // the default.
  if (std::sscanf(text.c_str(), "%" SCNu64, &value) == 1 && value > 0) return value;
  return kMaxGapDefault;
}

void ECDevice::ensureMessageDatabase() {
  // Cheap when the key is unchanged, so the passes call it freely. On a change the bookkeeping
  // goes too, as its version numbers belong to the database used before.
  if (messageVersionKey_ == database().versionKey()) return;
  database().openDatabaseWithUserName(messageVersionKey_);
  clearSyncBookkeeping();
}

void ECDevice::clearSyncBookkeeping() {
  shared().syncMessageRequestTimes = nlohmann::json::object();
  // Also lets syncMessageDevice send again; a late answer to an older request then finds no entry.
  shared().syncMessageVerRequest = nlohmann::json::object();
  syncLeftOutTimes_.clear();
}

void ECDevice::setLocalVersion(uint64_t version) {
  shared().setVersionUnwritten(version);
  // The new version counts in memory at once, while the write is left to the writer queue. If a
  // write is already waiting it will cover this version too, so a burst of messages need not cost
  // a write each.
  if (!versionWriter_ || versionWritePending_->exchange(true)) return;
  // The flag is captured instead of the device. It is cleared before the write, so a version set
  // during the write queues another one.
  versionWriter_->async([pending = versionWritePending_] {
    *pending = false;
    ECShareData::sharedInstance().writeVersion();
  });
}

void ECDevice::resetLocalVersion(uint64_t version) {
  // One below, so that the given version is the next to be delivered: 5 sets 4. Zero stays zero,
  // as the subtraction would wrap.
  setLocalVersion(version > 0 ? version - 1 : 0);
  database().clearSDKMessageVerTable();
}

// Gap rows after `after` up to `upTo` (itself only when inclusive); a jump wider than
// maxGapVersions keeps its newest versions, so that a forged version cannot fill the disk.
void ECDevice::insertGaps(uint64_t after, uint64_t upTo, bool inclusive) {
  // Nothing lies between neighbours: after 10, an exclusive 11 adds no row, while an inclusive 11
  // adds row 11.
  if (upTo <= after || (!inclusive && upTo - after < 2)) return;
  const uint64_t last = inclusive ? upTo : upTo - 1;
  uint64_t begin = after;
  const uint64_t cap = maxGapVersions();
  if (last - begin > cap) {
    // With the default cap, after 10 and an exclusive 200011: last is 200010, the span of 200000
    // is too wide, and begin becomes 100010. Rows 100011 to 200010 are added, and 11 to 100010 are
    // logged as skipped.
    begin = last - cap;
    printDebugLog(ECLogLine("versions %" PRIu64 " to %" PRIu64 " skipped: too wide a jump",
                            after + 1, begin));
  }
  database().insertIntervalBVerIncludeEVer(begin, last);
}

// Delivery passes over a version without a row; the local version moves up to it when nothing
// below it is still missing, so that a later push does not ask for it again.
void ECDevice::giveUpVersion(uint64_t version) {
  database().deleteInvalidMessageVer(version);
  // Read after the delete, so the version given up no longer counts as missing. With 11 and 12
  // both missing, giving up 12 first leaves the local version alone because 11 is still open.
  std::optional<uint64_t> firstMissing = database().firstUnsyncMessage();
  if (firstMissing && *firstMissing < version) return;
  if (version > shared().version()) setLocalVersion(version);
}

void ECDevice::checkOfflineEnd(uint64_t reached) {
  // offlineMsgVerEnd itself ends the phase; outside an offline phase nothing happens.
  if (!isHaveHistory || reached < offlineMsgVerEnd) return;
  // Cleared here, behind the phase's last message, so that the completion comes once.
  isHaveHistory = false;
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) {
      device->onInnerReceiveHistoryMessageCompletion(true);
    }
  });
}
