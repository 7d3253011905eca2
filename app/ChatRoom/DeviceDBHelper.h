#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/ECSession.h"

class ECGroup;
class ECGroupNoticeMessage;
class ECMessage;
class ECMessageBody;
class IMMsgDBAccess;

// The chat module's one entry to its local message store: the session cache (one ECSession per
// chat, plus the group-notice entry "系统通知" that lives in memory only and is rebuilt from the
// stored notices), the rules that turn each stored message or notice into its session-list row
// (time, kind, preview, unread count), and composite deletions. Message rows themselves are the
// store's (IMMsgDBAccess).
//
// Any thread: the main thread, the engine's parse queue and background queues call it. Every
// operation runs under cacheLock_, cache and store calls together, so each is atomic with respect
// to the others. Lock order: cacheLock_, then the name lookup of DemoGlobalClass (which may ask
// the engine for a group's details; the engine answers later on the main thread), then the
// store's own queue. Notifications are posted after cacheLock_ is released.
class DeviceDBHelper {
 public:
  static constexpr const char* kNoticeSessionId = "系统通知";
  static constexpr int32_t kNoticeSessionType = 100;
  static constexpr const char* kDeleteLocalSessionMessageNotification =
      "KNotification_DeleteLocalSessionMessage";
  static constexpr const char* kMainViewDidAppearNotification = "mainviewdidappear";
  static constexpr int kLatestGroupNoticeCount = 100;

  static DeviceDBHelper& sharedInstance();

  // A facade over `store` (tests and benchmarks; the program uses the shared store).
  explicit DeviceDBHelper(IMMsgDBAccess& store);
  DeviceDBHelper(const DeviceDBHelper&) = delete;
  DeviceDBHelper& operator=(const DeviceDBHelper&) = delete;

  // --- Store and cache.
  // Opens the store of `userId` (an empty id keeps the open one), then reloads the cache, which
  // turns the messages left sending into failed ones. When the store had to replace a broken
  // file, the engine's next login fetches the account's messages again.
  void openDataBasePath(const std::string& userId);
  // Every session, newest first (equal times by session id); loads the cache when absent.
  std::vector<ECSession> getMyCustomSession();
  // A copy of the cache; none while it is not loaded.
  std::optional<std::map<std::string, ECSession>> sessionDic() const;
  void setSessionDic(std::optional<std::map<std::string, ECSession>> sessions);
  // The groups the user joined, kept by the group screens. Main thread only.
  std::vector<std::shared_ptr<ECGroup>> joinGroupArray;

  // --- Messages.
  // Stores `message` and its session row: the session takes the message's time (moved to just
  // after the session's latest time when earlier, and written back into the message), kind and
  // preview; its unread count becomes 0 when the message belongs to `openSessionId`, else grows
  // by one.
  void addNewMessage(ECMessage& message, const std::string& openSessionId);
  // The cached session as `message` makes it (see addNewMessage); writes nothing.
  ECSession messageConvertToSession(ECMessage& message);
  // The session's time becomes `time` and its row is rewritten; the stored message `oldMessageId`
  // takes the message's id and that time.
  void updateMessageId(const ECMessage& message, int64_t time, const std::string& oldMessageId);
  void markMessagesAsReadOfSession(const std::string& sessionId);
  // Deletes the message's row and rebuilds its session from `previous`, else from the newest
  // message still stored; a session left without messages is removed. Posts "mainviewdidappear".
  void deleteMessage(const ECMessage& message, const std::shared_ptr<ECMessage>& previous);
  // Removes the session and every message of it; posts "KNotification_DeleteLocalSessionMessage".
  void deleteAllMessageOfSession(const std::string& sessionId);
  // Empties the session but keeps it (empty preview, kind 1); posts the same notification.
  void deleteAllMessageSaveSessionOfSession(const std::string& sessionId);
  std::vector<std::shared_ptr<ECMessage>> getAllMessagesOfSessionId(const std::string& sessionId);
  // The `size` newest messages, oldest first.
  std::vector<std::shared_ptr<ECMessage>> getLatestHundredMessageOfSessionId(
      const std::string& sessionId, int size);
  // The `pageSize` newest messages before `beforeTime` (decimal milliseconds), oldest first; with
  // the id of the oldest message shown, also those of the same time stored before it.
  std::vector<std::shared_ptr<ECMessage>> getMessageOfSessionId(
      const std::string& sessionId, const std::string& beforeTime, int pageSize,
      const std::string& beforeMessageId = {});
  // The session-list preview of a message: its text, its call text, or its kind's word ("[语音]",
  // "[视频]", "[图片]", "[文件]").
  static std::string previewText(const ECMessage& message);
  std::vector<std::shared_ptr<ECMessageBody>> getAllTypeMessageLocalPathOfSessionId(
      const std::string& sessionId, int64_t type);

  // --- Group notices.
  // Stores the notice; one with a sender also updates the notice entry of the session list.
  void addNewGroupMessage(const ECGroupNoticeMessage& notice);
  // The notice entry as `notice` makes it (one more unread, the notice's time and sentence);
  // writes nothing.
  ECSession noticeConvertToSession(const ECGroupNoticeMessage& notice);
  std::vector<std::shared_ptr<ECGroupNoticeMessage>> getLatestHundredGroupNotice();
  std::shared_ptr<ECGroupNoticeMessage> getLatestGroupMessage();
  void markGroupMessagesAsRead();
  void clearGroupMessageTable();
  // A member's display name: the name lookup's, unless that is empty or the account itself; then
  // the nickname when there is one, else the account.
  std::string getMemberName(const std::string& member, const std::string& nickName);
  // The stored group name, else `groupName`, else the group id.
  std::string getGroupName(const std::string& groupId, const std::string& groupName);
  // The notice entry's preview of `notice`; none for an unknown kind.
  std::optional<std::string> noticeText(const ECGroupNoticeMessage& notice);

 private:
  void ensureLoadedLocked();
  ECSession& convertMessageLocked(ECMessage& message);
  ECSession& convertNoticeLocked(const ECGroupNoticeMessage& notice);
  // The session row of `message`'s chat rebuilt from it, its time left as it is.
  void rebuildSessionLocked(const std::string& sessionId, const ECMessage& message);

  IMMsgDBAccess& store_;
  mutable std::mutex cacheLock_;
  std::optional<std::map<std::string, ECSession>> sessionDic_;  // Guarded by cacheLock_.
};
