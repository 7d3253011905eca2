#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ChatRoom/ECSession.h"
#include "platform/db/Value.h"

class ECGroup;
class ECGroupNoticeMessage;
class ECMessage;
class ECMessageBody;

namespace platform::db {
class Database;
class DatabaseQueue;
class ResultSet;
}  // namespace platform::db

// The local IM database: one SQLite file per signed-in user, caches/<md5 of the user id>/
// im_demo.db, holding the chat sessions (`session`), one message table per session
// ("Chat_<md5 of the session id>"), the received group notices (`im_groupnotice`), the known
// groups (`im_groupinfo2`) and other users' names (`userName`). Opening a file creates the
// missing tables, moves the groups of an older layout into `im_groupinfo2` and drops its leftovers.
//
// Every value travels as a bound parameter; only the per-session table names, made of hex digits,
// are written into statements. Messages of one session come in order of time, equal times in
// order of insertion. Failed statements are logged and give false, nothing, 0 or an empty list.
//
// Any thread: the connection sits behind a DatabaseQueue, so each operation runs alone. Callers
// that need several operations to appear as one (the session cache of DeviceDBHelper) hold their
// own lock around them; that lock comes before this object's.
class IMMsgDBAccess {
 public:
  using Messages = std::vector<std::shared_ptr<ECMessage>>;
  using Notices = std::vector<std::shared_ptr<ECGroupNoticeMessage>>;

  static constexpr const char* kDatabaseFileName = "im_demo.db";
  static constexpr const char* kGroupNoticeTable = "im_groupnotice";

  static IMMsgDBAccess& sharedInstance();

  IMMsgDBAccess();
  ~IMMsgDBAccess();
  IMMsgDBAccess(const IMMsgDBAccess&) = delete;
  IMMsgDBAccess& operator=(const IMMsgDBAccess&) = delete;

  // --- The file.
  // Opens the file of `userId` (creating its folder and the file when missing) and brings its
  // tables up to date. An empty id changes nothing: the file that is open stays open. A file
  // that opens but fails SQLite's check (no database, or cut short) is moved aside, kept under
  // its name with ".broken-" and the time, and a new file takes its place; the log says so.
  void openDatabaseWithUserName(const std::string& userId);
  // Whether the last open made a new file in place of a broken one: its messages are only on the
  // server now.
  bool replacedBrokenFile() const;
  // The path of the open file; empty before the first open.
  std::string databasePath() const;
  // "Chat_" followed by the 32 lower-case hex digits of the MD5 of `sessionId`.
  static std::string SessionTableName(std::string_view sessionId);
  // Creates the session's message table when it is missing; returns its name.
  std::string IMMessageTableCreateWithSession(const std::string& sessionId);
  // False for an empty id, else whether the session's message table exists.
  bool isChatTableExist(const std::string& sessionId);

  // --- Session rows.
  // Replaces the row of the session's id with the five columns of `session`.
  bool updateSession(const ECSession& session);
  bool deleteSession(const std::string& sessionId);
  // Every stored session with a non-empty id, by id. Turns each loaded session's messages left
  // in state 1 (sending) into -1 (failed).
  std::map<std::string, ECSession> loadAllSessions();

  // --- Message rows. Updates and deletions of a session without a message table do nothing and
  // give false; reads create the empty table.
  // False without writing when the message has no session id. Storing a message twice gives two
  // rows.
  bool addMessage(const ECMessage& message);
  bool deleteMessage(const std::string& messageId, const std::string& sessionId);
  bool deleteMessageOfSession(const std::string& sessionId);
  // Whether the session holds a message of this id.
  bool isMessageExist(const std::string& messageId, const std::string& sessionId);
  // The `count` newest messages, oldest first.
  Messages getLatestSomeMessagesCount(int count, const std::string& sessionId);
  // The `count` newest messages older than `beforeTime`, oldest first. With the id of the oldest
  // message shown (`beforeMessageId`), messages of exactly that time stored before it belong to
  // the page too, so that a run of equal times across two pages loses nothing.
  Messages getSomeMessagesCount(int count, const std::string& sessionId, int64_t beforeTime,
                                const std::string& beforeMessageId = {});
  // The newest `count` messages meeting `conditions` (an SQL condition written by this class's
  // callers in code, its values in `arguments`), oldest first.
  Messages getSomeMessagesCountAndConditions(int count, const std::string& conditions,
                                             const std::vector<platform::db::Value>& arguments,
                                             const std::string& sessionId);
  Messages getAllMessageOfSessionId(const std::string& sessionId);
  // The bodies of the session's messages of body kind `type`, oldest first.
  std::vector<std::shared_ptr<ECMessageBody>> getAllLocalPathMessageOfSessionId(
      const std::string& sessionId, int64_t type);
  bool updateMessageLocalPath(const std::string& messageId, const std::string& path,
                              int64_t downloadState, const std::string& sessionId);
  // The same for the messages of this id that `sender` sent; true when there was one.
  bool updateMessageLocalPathOfSender(const std::string& messageId, const std::string& path,
                                      int64_t downloadState, const std::string& sessionId,
                                      const std::string& sender);
  bool updateState(int64_t state, const std::string& messageId, const std::string& sessionId);
  bool updateMessageId(const std::string& newMessageId, int64_t time,
                       const std::string& oldMessageId, const std::string& sessionId);
  bool updateMessageStateFailedAndSessionId(const std::string& sessionId);

  // --- User names.
  // Stores nothing unless both id and name are non-empty; replaces the row of the id.
  bool addUserName(const std::string& userId, const std::string& name, int64_t sex);
  std::optional<std::string> getUserName(const std::string& userId);

  // --- Group notices.
  bool addGroupMessage(const ECGroupNoticeMessage& notice);
  // The `count` newest notices, newest first.
  Notices getSomeGroupMessagesCount(int count);
  // Each sender's newest notice, the senders with the newest notice first.
  Notices getGroupSessionArray();
  int64_t getUnreadGroupMessageCount();
  bool markGroupMessagesAsRead();
  // Marks the notices of the group about that member (or by that administrator) handled
  // (confirm 2).
  bool markGroupMessagesAsDownOfGroupAndMemberId(const std::string& groupId,
                                                 const std::string& memberId);
  bool markGroupMessagesAsDownOfGroupAndAdminId(const std::string& groupId,
                                                const std::string& adminId);
  bool clearGroupMessageTable();

  // --- Groups.
  // Replaces the row of the group's id; false for a group without id.
  bool addGroupID(const ECGroup& group);
  // How many of the groups were stored.
  int64_t addGroupIDs(const std::vector<std::shared_ptr<ECGroup>>& groups);
  std::optional<std::string> getGroupNameOfId(const std::string& groupId);
  // False when the group is not stored.
  bool isDiscussOfGroupId(const std::string& groupId);
  // True when the group is not stored: every id that is not a known group sounds.
  bool isNoticeOfGroupId(const std::string& groupId);

  // --- General helpers, on the open file; each gives false or 0 when no file is open or the
  // statement fails.
  // Runs `sql`, a statement without parameters that the caller writes in code (never a text
  // that came from outside: nothing in it is bound or escaped).
  bool runSql(const std::string& sql);
  // Column 0 of the first row of the query `sql` as an integer; 0 without a row.
  int64_t getCountWithSql(const std::string& sql);
  // Deletes every row of `table`; the table stays.
  bool deleteWithTable(const std::string& table);

  // --- Value helpers.
  // "[语音]" for ".amr", "[图片]" for ".jpg" and ".png", "[视频]" for ".mp4", else "[文件]".
  static std::string getMessageMediaType(std::string_view path);
  static std::string getDateTime(int64_t time);
  static int64_t getDateInt(std::string_view text);
  static bool getGroupFlag(std::string_view sessionId);

 private:
  class ChatTables;

  // Opens `path`; a file that fails the check is moved aside and a new one opened in its place,
  // setting `replaced`.
  static std::shared_ptr<platform::db::DatabaseQueue> openCheckedFile(const std::string& path,
                                                                      bool* replaced);
  std::shared_ptr<platform::db::DatabaseQueue> queue() const;
  // Runs `unit` on the open file; false (unit not run) when no file is open.
  bool inDatabase(const std::function<void(platform::db::Database&)>& unit);
  // The same with the chat tables known to exist in that file.
  bool inChatDatabase(const std::function<void(platform::db::Database&, ChatTables&)>& unit);
  // The message-table operations that need an existing table: run `update` with the table name
  // only when it is there.
  bool updateExistingTable(
      const std::string& sessionId,
      const std::function<bool(platform::db::Database&, const std::string& table)>& update);
  // Creates the session's table when missing, then reads the messages of the statement that
  // `sql` makes with the table's name.
  Messages queryMessages(const std::string& sessionId,
                         const std::function<std::string(const std::string& table)>& sql,
                         const std::vector<platform::db::Value>& arguments);
  Notices queryNotices(const std::string& sql, const std::vector<platform::db::Value>& arguments);

  mutable std::mutex queueLock_;
  std::shared_ptr<platform::db::DatabaseQueue> dataBase;  // Guarded by queueLock_.
  std::shared_ptr<ChatTables> chatTables_;  // Guarded by queueLock_; replaced with dataBase.
  bool replacedBrokenFile_ = false;         // Guarded by queueLock_; set with dataBase.
};
