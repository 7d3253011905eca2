/*
 * Keeps a map of chat sessions in memory in step with the stored messages and group notices, and
 * serves session lists and message pages. A new message passes through convertMessageLocked into
 * its chat's entry, then both entry and message go to the store; a notice passes through
 * convertNoticeLocked into one shared entry, and only the notice itself is stored. Functions whose
 * names end in Locked expect the caller to hold cacheLock_, which is not recursive, so they call
 * nothing that takes it again. The map loads on demand: ensureLoadedLocked has to run before
 * sessionDic_ is dereferenced.
 */
#include "app/ChatRoom/DeviceDBHelper.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"

using platform::StringFormat;

namespace {

constexpr const char* kDiscussWord = "讨论组";
constexpr const char* kGroupWord = "群组";
constexpr const char* kAgreed = "同意";
constexpr const char* kRefused = "拒绝";
// Compared with the confirm field of reply notices: exactly 2 reads as agreed, while 0, 1 or any
// other value reads as refused.
constexpr int64_t kAgreedConfirm = 2;
constexpr int32_t kEmptiedSessionType = 1;

}  // namespace

// A text or call message must carry a body of the matching class, because bodyType alone picks the
// cast; the other cases return a fixed word.
std::string DeviceDBHelper::previewText(const ECMessage& message) {
  switch (message.bodyType()) {
    case kECMessageBodyText:
      return static_cast<const ECTextMessageBody&>(*message.messageBody).text;
    case kECMessageBodyVoice:
      return "[语音]";
    case kECMessageBodyVideo:
      return "[视频]";
    case kECMessageBodyImage:
      return "[图片]";
    case kECMessageBodyCall:
      return static_cast<const ECCallMessageBody&>(*message.messageBody).callText;
    // Catches every kind without a case of its own, so a newly added body type shows the file word
    // until it gets one.
    default:
      return "[文件]";
  }
}

namespace {

// Leaves unreadCount alone, so each caller applies its own rule to it. The time is a separate
// argument because convertMessageLocked may have moved it past the message's original timestamp.
void fillFromMessage(ECSession& session, const ECMessage& message, int64_t time) {
  session.sessionId = message.sessionId;
  session.dateTime = time;
  session.type = static_cast<int32_t>(message.bodyType());
  session.text = DeviceDBHelper::previewText(message);
}

// Call this only once cacheLock_ is released: an observer that ran on the posting thread and
// called back into the helper would otherwise lock the same mutex twice.
void post(const char* name, const std::string& object) {
  platform::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

}  // namespace

DeviceDBHelper& DeviceDBHelper::sharedInstance() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together.
  static DeviceDBHelper instance(IMMsgDBAccess::sharedInstance());
  return instance;
}

// Only a reference is kept, so the store must outlive the helper.
DeviceDBHelper::DeviceDBHelper(IMMsgDBAccess& store) : store_(store) {}

// --- Store and cache.

void DeviceDBHelper::openDataBasePath(const std::string& userId) {
  // Carries the result out of the locked block, so that the engine is called without cacheLock_
  // held.
  bool replaced = false;
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    store_.openDatabaseWithUserName(userId);
    // An empty id opens no other file, so an earlier replacement is not reported a second time.
    replaced = !userId.empty() && store_.replacedBrokenFile();
    // Without this reset ensureLoadedLocked would return at once and the previous account's
    // sessions would stay in the cache.
    sessionDic_.reset();
    ensureLoadedLocked();
  }
  // The new file holds nothing: the engine's next login fetches the messages again.
  if (replaced) {
    if (ECDevice* device = ECDevice::currentDevice()) device->forgetMessageVersionsAtNextLogin();
  }
}

// Fills the cache from the store if it is absent, then replays the stored notices to recreate the
// notice entry. sessionDic_ is assigned before the replay because convertNoticeLocked writes
// straight into it.
void DeviceDBHelper::ensureLoadedLocked() {
  if (sessionDic_) return;
  sessionDic_ = store_.loadAllSessions();
  bool anyNotice = false;
  for (const auto& notice : store_.getGroupSessionArray()) {
    // Notices without a sender do not touch the session list, the same rule as in
    // addNewGroupMessage; if there are no others, no notice entry is created.
    if (notice->sender.empty()) continue;
    convertNoticeLocked(*notice);
    anyNotice = true;
  }
  // The replay added one unread for each notice, read or not, so the store's count replaces that
  // sum. With 5 notices of which 2 are unread, the entry goes from 5 to 2.
  if (anyNotice) {
    (*sessionDic_)[kNoticeSessionId].unreadCount = store_.getUnreadGroupMessageCount();
  }
}

std::vector<ECSession> DeviceDBHelper::getMyCustomSession() {
  std::vector<ECSession> sessions;
  {
    // The lock covers just the copying; sorting works on the private copy, so other threads are
    // not held up by it.
    std::lock_guard<std::mutex> hold(cacheLock_);
    ensureLoadedLocked();
    sessions.reserve(sessionDic_->size());
    for (const auto& [id, session] : *sessionDic_) sessions.push_back(session);
  }
  std::sort(sessions.begin(), sessions.end(), [](const ECSession& a, const ECSession& b) {
    // Comparing ids on equal times keeps the order the same from call to call.
    if (a.dateTime != b.dateTime) return a.dateTime > b.dateTime;
    return a.sessionId < b.sessionId;
  });
  return sessions;
}

std::optional<std::map<std::string, ECSession>> DeviceDBHelper::sessionDic() const {
  // Unlike the other readers this does not load the cache, so the caller can tell "not loaded"
  // from "no sessions".
  std::lock_guard<std::mutex> hold(cacheLock_);
  return sessionDic_;
}

void DeviceDBHelper::setSessionDic(std::optional<std::map<std::string, ECSession>> sessions) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  // Replaces the cache without writing to the store. Passing nullopt drops it, and the next
  // operation that needs it loads it again.
  sessionDic_ = std::move(sessions);
}

// --- Messages.

ECSession& DeviceDBHelper::convertMessageLocked(ECMessage& message) {
  ensureLoadedLocked();
  int64_t time = IMMsgDBAccess::getDateInt(message.timestamp);
  // A missing session is inserted empty, and isNew records that, so the time check below is
  // skipped for an entry that has no earlier message.
  auto [found, isNew] = sessionDic_->try_emplace(message.sessionId);
  ECSession& session = found->second;
  // Within a session the times of added messages never go backwards.
  if (!isNew && session.dateTime > time) {
    // With the session at 1000, a message stamped 990 becomes 1001, while one stamped 1000 keeps
    // its time. The new time is written back into the message so that its stored row and the
    // session row agree.
    time = session.dateTime + 1;
    message.timestamp = IMMsgDBAccess::getDateTime(time);
  }
  fillFromMessage(session, message, time);
  return session;
}

ECSession DeviceDBHelper::messageConvertToSession(ECMessage& message) {
  // The returned copy is taken while the lock is held. The cached entry itself has changed, and
  // the message's timestamp may have too.
  std::lock_guard<std::mutex> hold(cacheLock_);
  return convertMessageLocked(message);
}

void DeviceDBHelper::addNewMessage(ECMessage& message, const std::string& openSessionId) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ECSession& session = convertMessageLocked(message);
  // Works on the count left untouched by the conversion: 3 unread become 4, or 0 if this chat is
  // the open one. It has to precede the store call, which writes the session row.
  session.unreadCount = message.sessionId == openSessionId ? 0 : session.unreadCount + 1;
  (void)store_.updateSession(session);
  (void)store_.addMessage(message);
}

void DeviceDBHelper::updateMessageId(const ECMessage& message, int64_t time,
                                     const std::string& oldMessageId) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  auto found = sessionDic_->find(message.sessionId);
  // Looked up with find, so an uncached chat does not gain an empty session; the message row is
  // updated either way.
  if (found != sessionDic_->end()) {
    // The time is taken as given, even when it is earlier than the session's current one.
    found->second.dateTime = time;
    (void)store_.updateSession(found->second);
  }
  (void)store_.updateMessageId(message.messageId, time, oldMessageId, message.sessionId);
}

void DeviceDBHelper::markMessagesAsReadOfSession(const std::string& sessionId) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  auto found = sessionDic_->find(sessionId);
  // An unknown session is left unknown: nothing is created and nothing is written.
  if (found == sessionDic_->end()) return;
  found->second.unreadCount = 0;
  (void)store_.updateSession(found->second);
}

void DeviceDBHelper::rebuildSessionLocked(const std::string& sessionId, const ECMessage& message) {
  // Creates the entry if it is missing. An existing one keeps its unread count, and its time may
  // move back, since the deleted message could have been the latest.
  ECSession& session = (*sessionDic_)[sessionId];
  fillFromMessage(session, message, IMMsgDBAccess::getDateInt(message.timestamp));
  // fillFromMessage copied the message's own session id; the id under which the entry is filed has
  // to win.
  session.sessionId = sessionId;
  (void)store_.updateSession(session);
}

void DeviceDBHelper::deleteMessage(const ECMessage& message,
                                   const std::shared_ptr<ECMessage>& previous) {
  {
    // The inner block ends the lock before the notification goes out. The message row is deleted
    // first, or the query for the newest stored message could return the very one being deleted.
    std::lock_guard<std::mutex> hold(cacheLock_);
    ensureLoadedLocked();
    const std::string& sessionId = message.sessionId;
    (void)store_.deleteMessage(message.messageId, sessionId);
    // Without a previous message on screen the chat may still hold older stored ones: the newest
    // of them takes over the session.
    std::shared_ptr<ECMessage> newest = previous;
    // A previous message given by the caller is used as it is, and the store is asked only without
    // one.
    if (!newest) {
      auto remaining = store_.getLatestSomeMessagesCount(1, sessionId);
      if (!remaining.empty()) newest = remaining.front();
    }
    if (newest) {
      rebuildSessionLocked(sessionId, *newest);
    } else {
      sessionDic_->erase(sessionId);
      (void)store_.deleteSession(sessionId);
    }
  }
  platform::NotificationCenter::defaultCenter().postNotificationName(
      kMainViewDidAppearNotification);
}

void DeviceDBHelper::deleteAllMessageOfSession(const std::string& sessionId) {
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    ensureLoadedLocked();
    // Cache entry, session row and message rows go under one lock, so no other caller sees a
    // session whose messages are half removed.
    sessionDic_->erase(sessionId);
    (void)store_.deleteSession(sessionId);
    (void)store_.deleteMessageOfSession(sessionId);
  }
  post(kDeleteLocalSessionMessageNotification, sessionId);
}

void DeviceDBHelper::deleteAllMessageSaveSessionOfSession(const std::string& sessionId) {
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    ensureLoadedLocked();
    auto found = sessionDic_->find(sessionId);
    if (found != sessionDic_->end()) {
      // Only preview and kind change; the time stays, so the chat keeps its place in the list, and
      // so does the unread count.
      found->second.text.clear();
      found->second.type = kEmptiedSessionType;
      (void)store_.updateSession(found->second);
    }
    (void)store_.deleteMessageOfSession(sessionId);
  }
  post(kDeleteLocalSessionMessageNotification, sessionId);
}

std::vector<std::shared_ptr<ECMessage>> DeviceDBHelper::getAllMessagesOfSessionId(
    const std::string& sessionId) {
  // Message reads go straight to the store and need no loaded cache; the lock merely keeps them
  // from running in the middle of a composite change.
  std::lock_guard<std::mutex> hold(cacheLock_);
  return store_.getAllMessageOfSessionId(sessionId);
}

std::vector<std::shared_ptr<ECMessage>> DeviceDBHelper::getLatestHundredMessageOfSessionId(
    const std::string& sessionId, int size) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  return store_.getLatestSomeMessagesCount(size, sessionId);
}

std::vector<std::shared_ptr<ECMessage>> DeviceDBHelper::getMessageOfSessionId(
    const std::string& sessionId, const std::string& beforeTime, int pageSize,
    const std::string& beforeMessageId) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  return store_.getSomeMessagesCount(pageSize, sessionId, IMMsgDBAccess::getDateInt(beforeTime),
                                     beforeMessageId);
}

std::vector<std::shared_ptr<ECMessageBody>> DeviceDBHelper::getAllTypeMessageLocalPathOfSessionId(
    const std::string& sessionId, int64_t type) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  return store_.getAllLocalPathMessageOfSessionId(sessionId, type);
}

// --- Group notices.

std::string DeviceDBHelper::getMemberName(const std::string& member, const std::string& nickName) {
  std::string name = DemoGlobalClass::sharedInstance().getOtherNameWithPhone(member);
  // A lookup that returns the account itself counts as no name. For member "1002" with lookup
  // result "1002" and nickname "Ann" the result is "Ann"; with an empty nickname it is "1002".
  if (!name.empty() && name != member) return name;
  return nickName.empty() ? member : nickName;
}

std::string DeviceDBHelper::getGroupName(const std::string& groupId, const std::string& groupName) {
  // Takes no lock of its own, because convertNoticeLocked reaches it through noticeText with
  // cacheLock_ already held.
  std::optional<std::string> stored = store_.getGroupNameOfId(groupId);
  if (stored && !stored->empty()) return *stored;
  return groupName.empty() ? groupId : groupName;
}

// Fixed formats; the server's texts (names, the changed fields) only ever fill them.
std::optional<std::string> DeviceDBHelper::noticeText(const ECGroupNoticeMessage& notice) {
  const std::string kind = notice.isDiscuss ? kDiscussWord : kGroupWord;
  const std::string group = getGroupName(notice.groupId, notice.groupName);
  const auto agreed = [](int64_t confirm) {
    return confirm == kAgreedConfirm ? kAgreed : kRefused;
  };
  // messageType alone selects the cast, so each notice must be an object of the class that belongs
  // to its type. Arguments fill the %@ marks from left to right, and the position of group and
  // kind differs between the sentences.
  switch (notice.messageType) {
    case kECGroupNoticeDismiss:
      return StringFormat::stringWithFormat("%@%@被解散", kind, group);
    case kECGroupNoticeInviter: {
      const auto& n = static_cast<const ECInviterMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"邀请您加入\"%@\"%@",
                                            getMemberName(n.admin, n.nickName), group, kind);
    }
    case kECGroupNoticeProposer: {
      const auto& n = static_cast<const ECProposerMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"申请加入%@\"%@\"",
                                            getMemberName(n.proposer, n.nickName), kind, group);
    }
    case kECGroupNoticeJoin: {
      const auto& n = static_cast<const ECJoinGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"加入%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeQuit: {
      const auto& n = static_cast<const ECQuitGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"退出%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeRemoveMember: {
      const auto& n = static_cast<const ECRemoveMemberMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"被移除%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeReplyInvite: {
      const auto& n = static_cast<const ECReplyInviteGroupMsg&>(notice);
      // A confirm of 2 from A to an invitation by B into group G gives "A"同意"B"的邀请加入群组"G"; the
      // inviter appears exactly as the admin field holds it.
      return StringFormat::stringWithFormat("\"%@\"%@\"%@\"的邀请加入%@\"%@\"",
                                            getMemberName(n.member, n.nickName), agreed(n.confirm),
                                            n.admin, kind, group);
    }
    case kECGroupNoticeReplyJoin: {
      const auto& n = static_cast<const ECReplyJoinGroupMsg&>(notice);
      return StringFormat::stringWithFormat("%@\"%@\"%@\"%@\"的加入申请", group, agreed(n.confirm),
                                            kind, getMemberName(n.member, n.nickName));
    }
    case kECGroupNoticeModify: {
      const auto& n = static_cast<const ECModifyGroupMsg&>(notice);
      // A null value would be dumped as the word null, so it becomes an empty string; anything
      // else is printed as JSON indented by two spaces.
      const std::string changes = n.modifyDic.is_null() ? std::string() : n.modifyDic.dump(2);
      return StringFormat::stringWithFormat("\"%@\"修改%@\"%@\"信息:%@",
                                            getMemberName(n.member, ""), kind, group, changes);
    }
    case kECGroupNoticeChangeAdmin: {
      const auto& n = static_cast<const ECChangeAdminMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"成为\"%@%@的管理员\"", n.nickName, group, kind);
    }
    default:
      return std::nullopt;
  }
}

ECSession& DeviceDBHelper::convertNoticeLocked(const ECGroupNoticeMessage& notice) {
  // All notices share this one entry. The cache must be loaded beforehand, which this method
  // leaves to its callers.
  auto [found, isNew] = sessionDic_->try_emplace(kNoticeSessionId);
  ECSession& session = found->second;
  session.sessionId = kNoticeSessionId;
  session.unreadCount = isNew ? 1 : session.unreadCount + 1;
  // Takes the notice's time unchanged, without the forward-only rule for messages, so the notice
  // handled last decides the entry's time.
  session.dateTime = IMMsgDBAccess::getDateInt(notice.dateCreated);
  session.type = kNoticeSessionType;
  // An unknown kind still counts as unread and sets the time, but the previous sentence remains.
  if (std::optional<std::string> text = noticeText(notice)) session.text = *text;
  return session;
}

ECSession DeviceDBHelper::noticeConvertToSession(const ECGroupNoticeMessage& notice) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  // Each call raises the cached unread count by one, so converting the same notice twice counts it
  // twice.
  return convertNoticeLocked(notice);
}

void DeviceDBHelper::addNewGroupMessage(const ECGroupNoticeMessage& notice) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  // A notice without a sender is stored but leaves the session list as it was. The entry itself is
  // not written to the session table, since loading rebuilds it from the notices.
  if (!notice.sender.empty()) convertNoticeLocked(notice);
  (void)store_.addGroupMessage(notice);
}

std::vector<std::shared_ptr<ECGroupNoticeMessage>> DeviceDBHelper::getLatestHundredGroupNotice() {
  std::lock_guard<std::mutex> hold(cacheLock_);
  return store_.getSomeGroupMessagesCount(kLatestGroupNoticeCount);
}

std::shared_ptr<ECGroupNoticeMessage> DeviceDBHelper::getLatestGroupMessage() {
  std::lock_guard<std::mutex> hold(cacheLock_);
  auto newest = store_.getSomeGroupMessagesCount(1);
  // Returns null when no notice is stored.
  return newest.empty() ? nullptr : newest.front();
}

void DeviceDBHelper::markGroupMessagesAsRead() {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  auto found = sessionDic_->find(kNoticeSessionId);
  // The entry stays in the list with a count of zero; the stored notices are marked even if there
  // is no entry.
  if (found != sessionDic_->end()) found->second.unreadCount = 0;
  (void)store_.markGroupMessagesAsRead();
}

void DeviceDBHelper::clearGroupMessageTable() {
  std::lock_guard<std::mutex> hold(cacheLock_);
  ensureLoadedLocked();
  // The entry and the stored notices must go together: with the notices left behind, the next load
  // would bring the entry back.
  sessionDic_->erase(kNoticeSessionId);
  (void)store_.clearGroupMessageTable();
}
