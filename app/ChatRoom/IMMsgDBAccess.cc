/*
 * Keeps one user's sessions, messages, user names, group notices and groups in a SQLite file.
 * openDatabaseWithUserName comes first: without an open file the methods give their failure or
 * default value. Work runs as units on the DatabaseQueue; message methods go through
 * inChatDatabase, which adds the cache of known chat tables belonging to the same file. A
 * session's messages have a table of their own, named by the MD5 of the session id. Bodies and
 * notices are flattened into columns on writing and rebuilt by their type on reading. queueLock_
 * guards the exchange of queue, cache and flag, and is not held while a unit runs.
 */
#include "app/ChatRoom/IMMsgDBAccess.h"

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/ChatRoom/ChatRoomLog.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessage.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Text.h"

using platform::db::Arguments;
using platform::db::Database;
using platform::db::DatabaseQueue;
using platform::db::NamedArguments;
using platform::db::ResultSet;
using platform::db::Value;

namespace {

// --- The tables as they are created.
constexpr const char* kCreateUserName =
    "CREATE table userName (userid TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, nickName "
    "TEXT, sex INTEGER)";
// The REPLACE clause turns a plain INSERT into an update of the row with the same id. The old row
// is deleted in the process, so columns the INSERT does not name start over: after kUpdateSession,
// sumCount and state are NULL.
constexpr const char* kCreateSession =
    "CREATE table session (sessionId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    "dateTime INTEGER,type INTEGER,text varchar(2048),unreadCount INTEGER,sumCount INTEGER,state "
    "INTEGER)";
// The isDiscuss column is missing here on purpose of the steps below: createNoticeTable adds it to
// new and older tables alike.
constexpr const char* kCreateGroupNotice =
    "CREATE table im_groupnotice(ID INTEGER PRIMARY KEY AUTOINCREMENT,groupId varchar(32),"
    "groupName varchar(32),type INTEGER,admin varchar(32),member varchar(32),nickName varchar(32),"
    " declared varchar(32), dateCreated INTEGER, isRead INTEGER, confirm INTEGER, sender "
    "varchar(32))";
// Rows that are already stored get 0, so they read back as notices of ordinary groups.
constexpr const char* kAddIsDiscuss = "alter table im_groupnotice add isDiscuss integer default 0";
// `type` holds the discussion flag: addGroupID writes isDiscuss into it and isDiscussOfGroupId
// reads it back.
constexpr const char* kCreateGroupInfo =
    "CREATE table im_groupinfo2 (groupId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    "type INTEGER, groupname TEXT, isNotice bool)";
// The message table's statement around its name.
constexpr const char* kCreateMessageTableHead = "CREATE table ";
// ID grows with each insertion and settles the order of messages with equal createdTime. msgid has
// no unique constraint, so the same id can be stored twice, and statements that go by msgid then
// touch both rows.
constexpr const char* kCreateMessageTableTail =
    "(ID INTEGER PRIMARY KEY AUTOINCREMENT, SID varchar(32), msgid varchar(64),sender "
    "varchar(32), receiver varchar(32),createdTime INTEGER, userData varchar(256), msgType "
    "INTEGER, text TEXT, localPath TEXT, URL TEXT, state INTEGER, serverTime INTEGER,dstate "
    "INTEGER,remark TEXT)";

// --- What an older layout leaves behind.
constexpr const char* kOldGroupTable = "im_groupinfo";
constexpr const char* kDropOldGroupTable = "DROP TABLE IF EXISTS im_groupinfo";
constexpr const char* kDropOldGroupIndex = "DROP INDEX IF EXISTS groupinfo_info_index";
constexpr const char* kFindOldTrigger =
    "SELECT [sql] FROM sqlite_master WHERE [type] = 'trigger' AND lower(name) = ?";
constexpr const char* kOldTriggerName = "delete_obsolete_im";
// Dropped without IF EXISTS, so a trigger that is not there makes its own statement fail and
// nothing else.
constexpr const char* kDropOldTriggers[] = {
    "DROP TRIGGER delete_obsolete_im",
    "DROP TRIGGER im_update_thread_on_insert",
    "DROP TRIGGER im_update_thread_on_update",
};

// --- Statements.
constexpr const char* kUpdateSession =
    "INSERT INTO session(sessionId, dateTime, type, text, unreadCount) VALUES (?,?,?,?,?)";
constexpr const char* kDeleteSession = "DELETE FROM session WHERE sessionId = ?";
constexpr const char* kLoadSessions =
    "SELECT sessionId, dateTime, type, text, unreadCount, sumCount FROM session ORDER BY "
    "dateTime DESC";
// messageFromRow reads these by position: 0 to 7 directly, the rest through MessageColumn, where
// text is 8 and remark 13. A change of the order here needs the same change there.
constexpr const char* kMessageColumns =
    "msgid, sender, receiver, createdTime , userData , SID, state, msgType, text, localPath, URL, "
    "serverTime, dstate, remark";
// The parameters are named by number, and messageValues fills "1" to "13" to match. dstate is not
// among them, so a new row has no download state until a local path update sets one.
constexpr const char* kInsertMessageColumns =
    "(SID, msgid, sender, receiver, createdTime, userData, state, msgType, text, localPath, URL, "
    "serverTime, remark) VALUES (:1 , :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, :12, :13)";
constexpr const char* kAddUserName = "INSERT INTO userName(userid,nickName,sex) VALUES (?,?,?)";
constexpr const char* kGetUserName = "SELECT nickName FROM userName WHERE userid=?";
constexpr const char* kAddGroupNotice =
    "INSERT INTO im_groupnotice(groupId,type,dateCreated,isRead,sender,groupName,admin,member,"
    "declared,confirm,nickName,isDiscuss) VALUES (:1,:2,:3,:4,:5,:6,:7,:8,:9,:10,:11,:12)";
// The column order is that of NoticeColumn. Reading by position depends on it, here and in
// kNoticePerSender.
constexpr const char* kNewestNotices =
    "SELECT groupId,type,dateCreated,isRead,admin,member,declared,confirm,sender,groupName,"
    "nickName,isDiscuss FROM im_groupnotice ORDER BY dateCreated DESC LIMIT ?";
// With max() as the aggregate, SQLite takes the other columns from the row that holds the maximum.
// A sender with notices at times 5 and 9 is thus represented by the whole row of time 9, not by a
// mixture.
constexpr const char* kNoticePerSender =
    "SELECT groupId,type,max(dateCreated),isRead,admin,member,declared,confirm,sender,groupName,"
    "nickName,isDiscuss FROM im_groupnotice group  by sender ORDER BY dateCreated DESC";
constexpr const char* kUnreadNotices = "SELECT count(*) FROM im_groupnotice WHERE isRead = 0";
constexpr const char* kMarkNoticesRead = "UPDATE im_groupnotice SET isRead = 1";
// 2 is the state that the notice row shows as "已处理"; kMarkHandledByAdmin writes the same value.
constexpr const char* kMarkHandledByMember =
    "UPDATE im_groupnotice SET confirm=2 WHERE groupId = ? AND member=?";
constexpr const char* kMarkHandledByAdmin =
    "UPDATE im_groupnotice SET confirm=2 WHERE groupId = ? AND admin=?";
// The placeholders go in the order id, name, notice flag, type. An id that is already stored has
// its whole row replaced, the notice flag included.
constexpr const char* kAddGroup =
    "INSERT INTO im_groupinfo2(groupId,groupname,isNotice,type) VALUES (?,?,?,?)";
constexpr const char* kGroupName = "SELECT groupname FROM im_groupinfo2 WHERE groupId=?";
constexpr const char* kGroupIsDiscuss = "SELECT type FROM im_groupinfo2 WHERE groupId=?";
constexpr const char* kGroupIsNotice = "SELECT isNotice FROM im_groupinfo2 WHERE groupId=?";

// Joins a video's thumbnail path and file length in the one remark column, as in "t.jpg$$$2048".
constexpr const char* kVideoRemarkSeparator = "$$$";

// The columns of a message query after the seven message fields.
enum MessageColumn { kText = 8, kLocalPath, kURL, kServerTime, kDownloadState, kRemark };

Value textOrNull(const std::string& text) { return text.empty() ? Value() : Value(text); }

void logFailure(const std::string& line) { ChatRoomLog::log(line); }

// Runs `sql` without parameters.
bool runStatement(Database& db, const std::string& sql) { return db.executeUpdate(sql); }

// Zero also stands for a query that failed or gave no row, so callers cannot tell these from an
// empty table.
int64_t countWithSql(Database& db, const std::string& sql) {
  ResultSet rows = db.executeQuery(sql);
  return rows.next() ? rows.int64Value(0) : 0;
}

bool deleteAllRows(Database& db, const std::string& table) {
  // Quoted because the name can come from a caller through deleteWithTable. The rows go, the table
  // stays.
  return runStatement(db, "DELETE FROM " + Database::quoteIdentifier(table));
}

// True when the table is there afterwards.
bool createTable(Database& db, const std::string& table, const std::string& sql) {
  // An existing table is kept whatever its columns are, so a column added later needs a step of
  // its own, as isDiscuss has.
  return db.tableExists(table) || runStatement(db, sql);
}

// Messages left sending (1) become failed (-1).
bool markSendingFailed(Database& db, const std::string& table) {
  // The table name is put in unquoted, which works because callers pass names made by
  // SessionTableName.
  return db.executeUpdate("UPDATE " + table + " SET state=? WHERE state=? ",
                          {kECMessageStateSendFail, kECMessageStateSending});
}

// Why the file cannot serve as the store, empty when it can: SQLite's quick check of every page
// and index, which a file that is no database, or was cut short, fails.
std::string checkFailure(Database& db) {
  ResultSet rows = db.executeQuery("PRAGMA quick_check");
  // A healthy file answers with a row too, so no row at all means that the check itself could not
  // run. The error of the query is preferred over that of the connection.
  if (!rows.next()) {
    const std::string why =
        rows.lastError().failed() ? rows.lastError().message : db.lastError().message;
    // The reason must not be empty here, because an empty text is what tells openCheckedFile that
    // the file is usable.
    return why.empty() ? "no answer to the check" : why;
  }
  const std::string first = rows.text(0);
  // SQLite answers "ok" in a single row or lists the problems one per row; the first one is enough
  // for the log.
  return first == "ok" ? std::string() : first;
}

// Moves the file and its journal companions aside under the file's name with ".broken-" and the
// local time (a number after it when that name is taken); the new file name, empty when the file
// could not be moved.
std::string moveAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".broken-" + stamp;
  std::error_code error;
  std::string aside = base;
  // The first try has no number, then come "-2", "-3" and so on. If exists() itself fails it
  // returns false, which ends the loop with the current name.
  for (int n = 2; std::filesystem::exists(aside, error); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  // The main file goes first: when it cannot be moved, nothing has changed and its companions
  // still lie beside it.
  std::filesystem::rename(path, aside, error);
  if (error) return "";
  // SQLite finds these files by the database's name. A log left behind would be taken for the new
  // file's own, and the file set aside would lose the changes that were still in its log.
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    if (std::filesystem::exists(path + companion, error)) {
      std::filesystem::rename(path + companion, aside + companion, error);
    }
  }
  return std::filesystem::path(aside).filename().string();
}

}  // namespace

// The chat tables known to exist in one open file, so that a message costs no check of its
// table once the table is known. Chat tables are never dropped. Any thread.
class IMMsgDBAccess::ChatTables {
 public:
  bool exists(Database& db, const std::string& table) {
    if (known(table)) return true;
    // Only a positive answer is remembered. A missing table is looked up again next time, so one
    // created in the meantime is found.
    if (!db.tableExists(table)) return false;
    add(table);
    return true;
  }
  // Returns the name even when the table could not be created; the caller's own statement then
  // fails and reports it. A table that is already known costs no database call.
  std::string create(Database& db, const std::string& sessionId) {
    std::string table = IMMsgDBAccess::SessionTableName(sessionId);
    if (!known(table) &&
        createTable(db, table, kCreateMessageTableHead + table + kCreateMessageTableTail)) {
      add(table);
    }
    return table;
  }

 private:
  // The lock covers the set alone, not the database call between known() and add(). A table
  // checked twice merely inserts the same name again.
  bool known(const std::string& table) const {
    std::lock_guard<std::mutex> hold(lock_);
    return tables_.count(table) != 0;
  }
  void add(const std::string& table) {
    std::lock_guard<std::mutex> hold(lock_);
    tables_.insert(table);
  }

  mutable std::mutex lock_;
  std::set<std::string> tables_;  // Guarded by lock_.
};

namespace {

// --- Message bodies to columns and back.

// Puts the six body columns under "n" to "n+5" and returns the next number; an unknown body
// puts nothing.
int setValueDic(NamedArguments& values, const ECMessageBody* body, int n) {
  // With n = 8, the offsets 0 to 5 fill "8" to "13", which kInsertMessageColumns binds to msgType,
  // text, localPath, URL, serverTime and remark.
  const auto put = [&](int offset, Value value) {
    values[std::to_string(n + offset)] = std::move(value);
  };
  // The remark stays empty at this point; messageValues later writes the wire id over it.
  if (const auto* text = dynamic_cast<const ECTextMessageBody*>(body)) {
    put(0, kECMessageBodyText);
    put(1, text->text);
    put(2, "");
    put(3, "");
    put(4, 0);
    put(5, "");
    return n + 6;
  }
  if (const auto* call = dynamic_cast<const ECCallMessageBody*>(body)) {
    put(0, kECMessageBodyCall);
    put(1, call->callText);
    put(2, "");
    put(3, "");
    put(4, 0);
    // A call has no remark of its own, so the column carries its type; getMessageBodyWithResultSet
    // turns it back into a number.
    put(5, call->calltype);
    return n + 6;
  }
  // Voice, image and video bodies are file bodies as well and all pass through here; their
  // differences lie in the remark.
  const auto* file = dynamic_cast<const ECFileMessageBody*>(body);
  // Returning n unchanged tells that nothing was put. The six values keep the NULLs that
  // messageValues set beforehand.
  if (!file) return n;
  put(0, file->messageBodyType());
  // The text column gets a label made from the file's ending, so "a/b.amr" is stored as "[语音]".
  // The remote path decides when there is no local copy yet.
  put(1, IMMsgDBAccess::getMessageMediaType(file->localPath.empty() ? file->remotePath
                                                                    : file->localPath));
  put(2, file->localPath);
  put(3, file->remotePath);
  put(4, file->serverTime);
  if (const auto* video = dynamic_cast<const ECVideoMessageBody*>(body)) {
    // The length is stored together with a thumbnail path or not at all: without a thumbnail the
    // remark is NULL and the length is not read back.
    put(5, video->thumbnailRemotePath.empty()
               ? Value()
               : Value(video->thumbnailRemotePath + kVideoRemarkSeparator +
                       std::to_string(video->fileLength)));
  } else if (const auto* image = dynamic_cast<const ECImageMessageBody*>(body)) {
    put(5, image->thumbnailRemotePath);
  } else {
    put(5, textOrNull(file->displayName));
  }
  return n + 6;
}

// Keeps empty parts: "a$$$b" gives "a" and "b", "a$$$" gives "a" and an empty part. A text without
// the separator comes back whole as the single part.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t found; (found = text.find(separator, start)) != std::string::npos;
       start = found + separator.size()) {
    parts.push_back(text.substr(start, found - start));
  }
  // The rest after the last separator is added in every case, so the result has at least one part.
  parts.push_back(text.substr(start));
  return parts;
}

// The file columns every file-based body reads the same way.
template <class Body>
std::shared_ptr<Body> fileBodyFromRow(const ResultSet& row) {
  // Sets what the file kinds have in common. The remark is left to the caller, because its meaning
  // differs from kind to kind.
  auto body = std::make_shared<Body>(row.text(kLocalPath), "");
  body->remotePath = row.text(kURL);
  body->serverTime = row.text(kServerTime);
  body->mediaDownloadStatus = static_cast<uint64_t>(row.int64Value(kDownloadState));
  return body;
}

std::shared_ptr<ECMessageBody> getMessageBodyWithResultSet(const ResultSet& row, int64_t type) {
  // Mirrors setValueDic: a body type that is stored there needs its case here, otherwise its
  // messages come back without a body.
  switch (type) {
    case kECMessageBodyText: {
      auto body = std::make_shared<ECTextMessageBody>(row.text(kText));
      body->serverTime = row.text(kServerTime);
      return body;
    }
    case kECMessageBodyVoice:
    case kECMessageBodyFile: {
      std::shared_ptr<ECFileMessageBody> body = type == kECMessageBodyVoice
                                                    ? fileBodyFromRow<ECVoiceMessageBody>(row)
                                                    : fileBodyFromRow<ECFileMessageBody>(row);
      body->displayName = row.text(kRemark);
      return body;
    }
    case kECMessageBodyVideo: {
      auto body = fileBodyFromRow<ECVideoMessageBody>(row);
      const std::string remark = row.text(kRemark);
      // A video stored without a thumbnail ends here, before the split.
      if (remark.empty()) return body;
      std::vector<std::string> parts = split(remark, kVideoRemarkSeparator);
      // "t.jpg$$$2048" gives the path "t.jpg" and the length 2048. Any other number of parts, as
      // with a remark that is a bare path, makes the whole remark the thumbnail path.
      if (parts.size() == 2) {
        body->thumbnailRemotePath = parts[0];
        body->fileLength = platform::Text::integerValue(parts[1]);
      } else {
        body->thumbnailRemotePath = remark;
      }
      return body;
    }
    case kECMessageBodyImage: {
      auto body = fileBodyFromRow<ECImageMessageBody>(row);
      body->thumbnailRemotePath = row.text(kRemark);
      return body;
    }
    case kECMessageBodyCall: {
      auto body = std::make_shared<ECCallMessageBody>(row.text(kText));
      body->calltype = platform::Text::integerValue(row.text(kRemark));
      return body;
    }
    default:
      // The message itself is still returned, with a null body, so users of messageBody have to
      // test it.
      return nullptr;
  }
}

std::shared_ptr<ECMessage> messageFromRow(const ResultSet& row) {
  auto message = std::make_shared<ECMessage>();
  message->messageId = row.text(0);
  message->from = row.text(1);
  message->to = row.text(2);
  // Times are integers in the table and texts in the message; messageValues converts the other
  // way.
  message->timestamp = IMMsgDBAccess::getDateTime(row.int64Value(3));
  message->userData = row.text(4);
  message->sessionId = row.text(5);
  // Not stored but worked out from the session id, whose first letter tells a group from a person.
  message->isGroup = IMMsgDBAccess::getGroupFlag(message->sessionId);
  message->messageState = row.int64Value(6);
  message->messageBody = getMessageBodyWithResultSet(row, row.int64Value(7));
  // A text's remark keeps the id its sends carry to the server.
  if (row.int64Value(7) == kECMessageBodyText) message->wireId = row.text(kRemark);
  return message;
}

NamedArguments messageValues(const ECMessage& message) {
  NamedArguments values;
  // The statement names all thirteen parameters, while a missing or unknown body fills none of the
  // last six. Setting every one to NULL first keeps the set complete.
  for (int n = 1; n <= 13; ++n) values[std::to_string(n)] = Value();
  values["1"] = message.sessionId;
  values["2"] = message.messageId;
  values["3"] = message.from;
  values["4"] = message.to;
  // Stored as a number so that sorting by createdTime compares amounts: as texts, "10" would come
  // before "9".
  values["5"] = platform::Text::integerValue(message.timestamp);
  values["6"] = message.userData;
  values["7"] = message.messageState;
  setValueDic(values, message.messageBody.get(), 8);
  // Has to follow setValueDic, which puts an empty remark under "13" for a text body and would
  // otherwise overwrite the wire id.
  if (message.bodyType() == kECMessageBodyText) values["13"] = message.wireId;
  return values;
}

// --- Group notices to columns and back.

struct NoticeColumns {
  // These defaults are what a dismissal is stored with. The other kinds replace all five at once,
  // in the order admin, member, declared, confirm, nickName.
  Value admin = "";
  Value member = "";
  Value declared = "";
  Value confirm = "";
  Value nickName = "";
};

NoticeColumns noticeColumns(const ECGroupNoticeMessage& notice) {
  NoticeColumns c;
  // The casts below rely on messageType naming the real class of the notice; a type set by hand on
  // another class would break them.
  switch (notice.messageType) {
    case kECGroupNoticeInviter: {
      const auto& n = static_cast<const ECInviterMsg&>(notice);
      c = {n.admin, "", n.declared, n.confirm, n.nickName};
      break;
    }
    case kECGroupNoticeProposer: {
      const auto& n = static_cast<const ECProposerMsg&>(notice);
      // The proposer goes into the member column, so markGroupMessagesAsDownOfGroupAndMemberId
      // finds a join request by the person who made it.
      c = {"", n.proposer, n.declared, n.confirm, n.nickName};
      break;
    }
    case kECGroupNoticeJoin: {
      const auto& n = static_cast<const ECJoinGroupMsg&>(notice);
      // The 0 is for kinds that ask for no decision; the notice row shows no state word for it.
      c = {"", n.member, n.declared, 0, n.nickName};
      break;
    }
    case kECGroupNoticeQuit: {
      const auto& n = static_cast<const ECQuitGroupMsg&>(notice);
      c = {"", n.member, "", 0, n.nickName};
      break;
    }
    case kECGroupNoticeRemoveMember: {
      const auto& n = static_cast<const ECRemoveMemberMsg&>(notice);
      c = {"", n.member, "", 0, n.nickName};
      break;
    }
    case kECGroupNoticeReplyInvite: {
      const auto& n = static_cast<const ECReplyInviteGroupMsg&>(notice);
      c = {n.admin, n.member, "", n.confirm, n.nickName};
      break;
    }
    case kECGroupNoticeReplyJoin: {
      const auto& n = static_cast<const ECReplyJoinGroupMsg&>(notice);
      c = {n.admin, n.member, "", n.confirm, n.nickName};
      break;
    }
    case kECGroupNoticeModify: {
      const auto& n = static_cast<const ECModifyGroupMsg&>(notice);
      // declared starts as NULL and takes the changes as JSON text if there are any. On reading,
      // an empty column and a null modifyDic stand for each other.
      c = {"", n.member, Value(), 0, ""};
      if (!n.modifyDic.is_null()) c.declared = n.modifyDic.dump(2);
      break;
    }
    case kECGroupNoticeChangeAdmin: {
      const auto& n = static_cast<const ECChangeAdminMsg&>(notice);
      c = {"", n.member, "", 0, n.nickName};
      break;
    }
    default:  // a dismissal: nothing beyond the common fields
      break;
  }
  return c;
}

// The notice kinds stored by the engine's constructors: each type's class.
std::shared_ptr<ECGroupNoticeMessage> makeNotice(int64_t type) {
  switch (type) {
    case kECGroupNoticeDismiss:
      return std::make_shared<ECDismissGroupMsg>();
    case kECGroupNoticeInviter:
      return std::make_shared<ECInviterMsg>();
    case kECGroupNoticeProposer:
      return std::make_shared<ECProposerMsg>();
    case kECGroupNoticeJoin:
      return std::make_shared<ECJoinGroupMsg>();
    case kECGroupNoticeQuit:
      return std::make_shared<ECQuitGroupMsg>();
    case kECGroupNoticeRemoveMember:
      return std::make_shared<ECRemoveMemberMsg>();
    case kECGroupNoticeReplyInvite:
      return std::make_shared<ECReplyInviteGroupMsg>();
    case kECGroupNoticeReplyJoin:
      return std::make_shared<ECReplyJoinGroupMsg>();
    case kECGroupNoticeModify:
      return std::make_shared<ECModifyGroupMsg>();
    case kECGroupNoticeChangeAdmin:
      return std::make_shared<ECChangeAdminMsg>();
    // An unlisted type gives null, on which getGroupMsgWithResultSet gives up and queryNotices
    // leaves the row out.
    default:
      return nullptr;
  }
}

// The columns of a notice query, in order.
enum NoticeColumn {
  // The positions of both notice queries. A column put in the middle shifts the ones behind it, so
  // queries and list have to change together.
  kGroupId,
  kType,
  kDateCreated,
  kIsRead,
  kAdmin,
  kMember,
  kDeclared,
  kConfirm,
  kSender,
  kGroupNameColumn,
  kNickName,
  kIsDiscuss
};

// The fields of the kinds that carry a member, a nickname and the like, read from the row.
template <class Notice>
void readMemberAndNick(Notice& notice, const ResultSet& row) {
  notice.member = row.text(kMember);
  notice.nickName = row.text(kNickName);
}

std::shared_ptr<ECGroupNoticeMessage> getGroupMsgWithResultSet(const ResultSet& row) {
  // The class is chosen from the stored type, which is what the casts in the switch below depend
  // on.
  std::shared_ptr<ECGroupNoticeMessage> notice = makeNotice(row.int64Value(kType));
  if (!notice) return nullptr;
  notice->groupId = row.text(kGroupId);
  notice->dateCreated = IMMsgDBAccess::getDateTime(row.int64Value(kDateCreated));
  notice->isDiscuss = row.boolValue(kIsDiscuss);
  // Every kind reads back its read flag, sender and group name.
  notice->isRead = row.boolValue(kIsRead);
  notice->sender = row.text(kSender);
  notice->groupName = row.text(kGroupNameColumn);
  switch (notice->messageType) {
    case kECGroupNoticeInviter: {
      auto& n = static_cast<ECInviterMsg&>(*notice);
      n.admin = row.text(kAdmin);
      n.declared = row.text(kDeclared);
      n.confirm = row.int64Value(kConfirm);
      n.nickName = row.text(kNickName);
      break;
    }
    case kECGroupNoticeProposer: {
      auto& n = static_cast<ECProposerMsg&>(*notice);
      // The way back of noticeColumns: for this kind the member column holds the proposer.
      n.proposer = row.text(kMember);
      n.declared = row.text(kDeclared);
      n.confirm = row.int64Value(kConfirm);
      n.nickName = row.text(kNickName);
      break;
    }
    case kECGroupNoticeJoin: {
      auto& n = static_cast<ECJoinGroupMsg&>(*notice);
      readMemberAndNick(n, row);
      n.declared = row.text(kDeclared);
      break;
    }
    case kECGroupNoticeQuit:
      readMemberAndNick(static_cast<ECQuitGroupMsg&>(*notice), row);
      break;
    case kECGroupNoticeRemoveMember:
      readMemberAndNick(static_cast<ECRemoveMemberMsg&>(*notice), row);
      break;
    case kECGroupNoticeReplyInvite: {
      auto& n = static_cast<ECReplyInviteGroupMsg&>(*notice);
      readMemberAndNick(n, row);
      n.admin = row.text(kAdmin);
      n.confirm = row.int64Value(kConfirm);
      break;
    }
    case kECGroupNoticeReplyJoin: {
      auto& n = static_cast<ECReplyJoinGroupMsg&>(*notice);
      readMemberAndNick(n, row);
      n.admin = row.text(kAdmin);
      n.confirm = row.int64Value(kConfirm);
      break;
    }
    case kECGroupNoticeModify: {
      auto& n = static_cast<ECModifyGroupMsg&>(*notice);
      n.member = row.text(kMember);
      // Null is set first and stays when the column is empty or holds no valid JSON, so a damaged
      // text costs the changes but not the notice.
      n.modifyDic = nullptr;
      const std::string declared = row.text(kDeclared);
      if (!declared.empty()) {
        // With exceptions turned off, a parse error comes back as a discarded value, which the
        // next line tests.
        nlohmann::json parsed =
            nlohmann::json::parse(declared, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_discarded()) n.modifyDic = std::move(parsed);
      }
      break;
    }
    case kECGroupNoticeChangeAdmin:
      readMemberAndNick(static_cast<ECChangeAdminMsg&>(*notice), row);
      break;
    default:
      break;
  }
  return notice;
}

// --- Opening steps.

void createGroupTables(Database& db) {
  // The new table has to exist before the rows of the old one can be copied into it.
  createTable(db, "im_groupinfo2", kCreateGroupInfo);
  if (!db.tableExists(kOldGroupTable)) return;
  // The copy and the drops go together: a failed copy keeps the old table.
  if (!runStatement(db, "SAVEPOINT migrateGroups")) return;
  // Starts as true, so that an old table without rows counts as copied and is dropped as well.
  bool copied = true;
  {
    // The block closes the result set before the old table is dropped, because SQLite refuses to
    // drop a table that a statement is still reading.
    ResultSet rows = db.executeQuery(std::string("SELECT * FROM ") + kOldGroupTable);
    while (copied && rows.next()) {
      // Column 1 of the old table is the type and column 2 the name, and it has no notice flag, so
      // notices start switched on: (g1, 0, Books) becomes (g1, Books, 1, 0).
      copied = db.executeUpdate(kAddGroup, {rows.value(0), rows.value(2), 1, rows.value(1)});
    }
  }
  // The chain stops at the first failure, and the rollback then takes back the copied rows
  // together with a drop that had already worked. Rolling back leaves the savepoint open, which is
  // why the release follows in both cases.
  if (!(copied && runStatement(db, kDropOldGroupTable) && runStatement(db, kDropOldGroupIndex))) {
    (void)runStatement(db, "ROLLBACK TO migrateGroups");
  }
  (void)runStatement(db, "RELEASE migrateGroups");
}

void createNoticeTable(Database& db) {
  createTable(db, IMMsgDBAccess::kGroupNoticeTable, kCreateGroupNotice);
  // Asking for the column first lets this run at each opening; adding it a second time would be an
  // error.
  if (!db.columnExists(IMMsgDBAccess::kGroupNoticeTable, "isDiscuss")) {
    (void)runStatement(db, kAddIsDiscuss);
  }
}

void dropOldTriggers(Database& db) {
  bool present = false;
  {
    // The query sits in a block so that it is closed before the triggers go. The presence of this
    // one trigger stands for all three.
    ResultSet rows = db.executeQuery(kFindOldTrigger, {kOldTriggerName});
    present = rows.next();
  }
  if (!present) return;
  for (const char* drop : kDropOldTriggers) (void)runStatement(db, drop);
}

}  // namespace

IMMsgDBAccess& IMMsgDBAccess::sharedInstance() {
  // Built on the first call, and C++ guarantees that threads arriving together get the same
  // finished object.
  static IMMsgDBAccess instance;
  return instance;
}

IMMsgDBAccess::IMMsgDBAccess() = default;
IMMsgDBAccess::~IMMsgDBAccess() = default;

void IMMsgDBAccess::openDatabaseWithUserName(const std::string& userId) {
  // An empty id changes nothing: the file that is open stays in use.
  if (userId.empty()) return;
  // Each user has a folder named by the hash of the id, so characters in an id that a path could
  // not hold do no harm and two users never share a file name by accident of case or slashes.
  const std::filesystem::path folder =
      std::filesystem::path(platform::Folders::caches()) / platform::MD5::hex(userId);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    // Only logged; the opening is tried all the same.
    if (error) ChatRoomLog::log("IM database folder not created: " + error.message());
  }
  std::shared_ptr<DatabaseQueue> previous;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    // Taking the queue out leaves the member null, so calls that arrive during the switch find no
    // file instead of writing into the previous user's. It is released after the lock, because
    // waiting for its last unit under the lock would hold up every other caller.
    previous = std::move(dataBase);
    replacedBrokenFile_ = false;
  }
  previous.reset();  // closes the earlier file once its last unit is done

  const std::string path = (folder / kDatabaseFileName).string();
  bool replaced = false;
  std::shared_ptr<DatabaseQueue> opened = openCheckedFile(path, &replaced);
  // One transaction for the whole upgrade; a statement that fails is undone alone and the next
  // step goes on.
  (void)opened->inDatabase([](Database& db) {
    if (!db.isOpen()) {
      ChatRoomLog::log("IM database did not open: " + db.lastError().message);
      return;
    }
    // Each received message writes its session and message rows: the log journal spares a disk
    // flush per statement, as the engine's own store does.
    ResultSet mode = db.executeQuery("PRAGMA journal_mode=WAL");
    (void)mode.next();
    // SQLite cannot change to this journal mode inside a transaction, so the change comes before
    // beginTransaction. The answer row is fetched and closed so that no statement stays open over
    // what follows.
    mode.close();
    (void)db.executeUpdate("PRAGMA synchronous=NORMAL");
    // If no transaction could be started, the steps still run, each on its own, and there is
    // nothing to commit at the end.
    const bool together = db.beginTransaction();
    createTable(db, "userName", kCreateUserName);
    createGroupTables(db);
    createNoticeTable(db);
    createTable(db, "session", kCreateSession);
    dropOldTriggers(db);
    if (together) (void)db.commit();
  });
  // The new file is published only after its tables are ready, and queue, cache and flag change
  // under one lock. The cache starts empty because what it knew was true of the earlier file
  // alone.
  std::lock_guard<std::mutex> hold(queueLock_);
  dataBase = std::move(opened);
  chatTables_ = std::make_shared<ChatTables>();
  replacedBrokenFile_ = replaced;
}

std::shared_ptr<DatabaseQueue> IMMsgDBAccess::openCheckedFile(const std::string& path,
                                                              bool* replaced) {
  // Opens the file, checks it, and on a failed check tries to put a new one in its place.
  // `replaced` is written only when that happened, so the caller has to set it to false
  // beforehand.
  auto opened = std::make_shared<DatabaseQueue>(path, logFailure);
  std::string failure;
  (void)opened->inDatabase([&](Database& db) {
    // A file that did not open leaves `failure` empty and is returned as it is: it is not moved
    // aside, and openDatabaseWithUserName logs the reason.
    if (db.isOpen()) failure = checkFailure(db);
  });
  if (failure.empty()) return opened;
  opened.reset();  // the file is closed before it moves
  const std::string aside = moveAside(path);
  if (aside.empty()) {
    ChatRoomLog::log("IM database " + path + " failed its check (" + failure +
                     ") and could not be moved aside: it stays in use");
    // The earlier queue was given up for the move, so the same file has to be opened anew.
    return std::make_shared<DatabaseQueue>(path, logFailure);
  }
  ChatRoomLog::log("IM database " + path + " failed its check (" + failure + "): kept as " + aside +
                   ", a new one made; the messages are fetched again");
  *replaced = true;
  // The path is free by now, so opening it creates an empty file, which the caller fills with
  // tables.
  return std::make_shared<DatabaseQueue>(path, logFailure);
}

bool IMMsgDBAccess::replacedBrokenFile() const {
  // The flag describes the latest opening: it is reset at the start of a switch and set again when
  // the switch is done.
  std::lock_guard<std::mutex> hold(queueLock_);
  return replacedBrokenFile_;
}

std::string IMMsgDBAccess::databasePath() const {
  std::shared_ptr<DatabaseQueue> open = queue();
  return open ? open->databasePath() : std::string();
}

std::shared_ptr<DatabaseQueue> IMMsgDBAccess::queue() const {
  // Hands out a copy, which keeps the file open for the caller's unit even when another thread
  // switches users meanwhile. The lock is held for the copying alone.
  std::lock_guard<std::mutex> hold(queueLock_);
  return dataBase;
}

bool IMMsgDBAccess::inDatabase(const std::function<void(Database&)>& unit) {
  // Without an open file the unit is not run and the result is false. Callers therefore set their
  // result to the failure value before the call and let the unit change it.
  std::shared_ptr<DatabaseQueue> open = queue();
  return open && open->inDatabase(unit);
}

bool IMMsgDBAccess::inChatDatabase(const std::function<void(Database&, ChatTables&)>& unit) {
  std::shared_ptr<DatabaseQueue> open;
  std::shared_ptr<ChatTables> tables;
  {
    // Queue and cache are copied under one lock so that they belong together. Taken separately, a
    // switch in between could pair the new file with the old file's tables, and a table would pass
    // for known that is not there.
    std::lock_guard<std::mutex> hold(queueLock_);
    open = dataBase;
    tables = chatTables_;
  }
  return open && open->inDatabase([&](Database& db) { unit(db, *tables); });
}

std::string IMMsgDBAccess::SessionTableName(std::string_view sessionId) {
  // Hexadecimal digits behind a fixed prefix make a valid table name from any session id, which is
  // why the statements can join it in without quoting.
  return "Chat_" + platform::MD5::hex(sessionId);
}

std::string IMMsgDBAccess::IMMessageTableCreateWithSession(const std::string& sessionId) {
  // The name depends on the id alone, so it is returned also when no file is open or the table
  // could not be made.
  std::string table = SessionTableName(sessionId);
  (void)inChatDatabase([&](Database& db, ChatTables& tables) { tables.create(db, sessionId); });
  return table;
}

bool IMMsgDBAccess::isChatTableExist(const std::string& sessionId) {
  if (sessionId.empty()) return false;
  bool exists = false;
  (void)inChatDatabase([&](Database& db, ChatTables& tables) {
    exists = tables.exists(db, SessionTableName(sessionId));
  });
  return exists;
}

bool IMMsgDBAccess::updateExistingTable(
    const std::string& sessionId,
    const std::function<bool(Database&, const std::string& table)>& update) {
  // False for an empty id, with no open file or without the session's table, in which cases
  // `update` is not called. Changing or deleting thus never creates a table, unlike addMessage and
  // queryMessages.
  if (sessionId.empty()) return false;
  bool done = false;
  (void)inChatDatabase([&](Database& db, ChatTables& tables) {
    const std::string table = SessionTableName(sessionId);
    if (tables.exists(db, table)) done = update(db, table);
  });
  return done;
}

// --- Session rows.

bool IMMsgDBAccess::updateSession(const ECSession& session) {
  bool done = false;
  (void)inDatabase([&](Database& db) {
    // Works for new and known sessions alike, since the table replaces a row of the same id.
    done = db.executeUpdate(kUpdateSession, {session.sessionId, session.dateTime, session.type,
                                             session.text, session.unreadCount});
  });
  return done;
}

bool IMMsgDBAccess::deleteSession(const std::string& sessionId) {
  bool done = false;
  (void)inDatabase([&](Database& db) { done = db.executeUpdate(kDeleteSession, {sessionId}); });
  return done;
}

std::map<std::string, ECSession> IMMsgDBAccess::loadAllSessions() {
  std::map<std::string, ECSession> sessions;
  std::shared_ptr<DatabaseQueue> open = queue();
  if (!open) return sessions;
  // One transaction: the state updates of every session are written together.
  (void)open->inTransaction([&](Database& db, bool&) {
    ResultSet rows = db.executeQuery(kLoadSessions);
    while (rows.next()) {
      ECSession session;
      session.sessionId = rows.text(0);
      // Without an id there is no chat table to look for and no key for the map.
      if (session.sessionId.empty()) continue;
      session.dateTime = rows.int64Value(1);
      session.type = rows.intValue(2);
      session.text = rows.text(3);
      session.unreadCount = rows.int64Value(4);
      session.sumCount = rows.intValue(5);
      const std::string table = SessionTableName(session.sessionId);
      // The table is looked up in the database directly, as a unit on the bare queue has no cache
      // at hand. A session without messages may have no table, and the update would fail on it.
      if (db.tableExists(table)) (void)markSendingFailed(db, table);
      // The map sorts by session id, so the newest-first order of the query does not reach the
      // caller.
      sessions[session.sessionId] = std::move(session);
    }
  });
  return sessions;
}

// --- Message rows.

bool IMMsgDBAccess::addMessage(const ECMessage& message) {
  // Without this test, messages lacking a session id would all gather in the one table named after
  // the empty id.
  if (message.sessionId.empty()) return false;
  bool done = false;
  (void)inChatDatabase([&](Database& db, ChatTables& tables) {
    // Creation and insertion share one unit, so no other unit on this queue comes between them.
    const std::string table = tables.create(db, message.sessionId);
    done = db.executeUpdateNamed("INSERT INTO " + table + kInsertMessageColumns,
                                 messageValues(message));
  });
  return done;
}

bool IMMsgDBAccess::deleteMessage(const std::string& messageId, const std::string& sessionId) {
  return updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    // An id stored more than once loses all its rows.
    return db.executeUpdate("DELETE FROM " + table + " WHERE msgid = ?", {messageId});
  });
}

bool IMMsgDBAccess::deleteMessageOfSession(const std::string& sessionId) {
  return updateExistingTable(
      sessionId, [&](Database& db, const std::string& table) { return deleteAllRows(db, table); });
}

bool IMMsgDBAccess::isMessageExist(const std::string& messageId, const std::string& sessionId) {
  bool exists = false;
  (void)updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    // Goes through updateExistingTable to skip sessions without a table. The answer is carried out
    // in `exists`; one row is enough, so the query stops there.
    ResultSet rows =
        db.executeQuery("SELECT 1 FROM " + table + " WHERE msgid = ? LIMIT 1", {messageId});
    exists = rows.next();
    return exists;
  });
  return exists;
}

IMMsgDBAccess::Messages IMMsgDBAccess::queryMessages(
    const std::string& sessionId, const std::function<std::string(const std::string&)>& sql,
    const Arguments& arguments) {
  Messages messages;
  (void)inChatDatabase([&](Database& db, ChatTables& tables) {
    // Creates the table if needed, so a session without messages gives an empty list and not a
    // failed statement. `sql` gets the table's name because it is known only here.
    const std::string table = tables.create(db, sessionId);
    ResultSet rows = db.executeQuery(sql(table), arguments);
    while (rows.next()) messages.push_back(messageFromRow(rows));
  });
  return messages;
}

// Pages are taken newest first and handed out oldest first; equal times keep their order of
// insertion, so that a page boundary inside a run of equal times is well defined.
IMMsgDBAccess::Messages IMMsgDBAccess::getLatestSomeMessagesCount(int count,
                                                                  const std::string& sessionId) {
  return queryMessages(
      sessionId,
      [](const std::string& table) {
        // The inner query picks the newest rows, the outer one turns them round: from times 1 to 5
        // with a count of 2 it picks 5 and 4 and hands out 4, 5. Sorting upwards at once would
        // give 1 and 2. In SQLite a negative count means no limit.
        return std::string("SELECT ") + kMessageColumns + " FROM (SELECT * FROM " + table +
               " ORDER BY createdTime DESC, ID DESC LIMIT ?) ORDER BY createdTime ASC, ID ASC";
      },
      {count});
}

IMMsgDBAccess::Messages IMMsgDBAccess::getSomeMessagesCount(int count, const std::string& sessionId,
                                                            int64_t beforeTime,
                                                            const std::string& beforeMessageId) {
  // Without an id the place within the boundary time is unknown, so rows of exactly that time are
  // left out.
  if (beforeMessageId.empty()) {
    return getSomeMessagesCountAndConditions(count, "createdTime < ? ", {beforeTime}, sessionId);
  }
  // The rows of the boundary time stored before the oldest shown one: that one is the newest row
  // of its id at that time (an id stored twice then shows twice rather than hiding a row).
  return queryMessages(
      sessionId,
      [](const std::string& table) {
        // With a, b, c stored at time 100 as ID 1, 2, 3 and c the oldest shown, max(ID) is 3, so a
        // and b follow along with everything older. If the id is not found at that time, max() is
        // NULL, the comparison fails and only older times remain. The arguments therefore give the
        // time three times, then the id, then the count.
        return std::string("SELECT ") + kMessageColumns + " FROM (SELECT * FROM " + table +
               " WHERE createdTime < ? OR (createdTime = ? AND ID < (SELECT max(ID) FROM " + table +
               " WHERE createdTime = ? AND msgid = ?)) ORDER BY createdTime DESC, ID DESC LIMIT "
               "?) ORDER BY createdTime ASC, ID ASC";
      },
      {beforeTime, beforeTime, beforeTime, beforeMessageId, count});
}

IMMsgDBAccess::Messages IMMsgDBAccess::getSomeMessagesCountAndConditions(
    int count, const std::string& conditions, const Arguments& arguments,
    const std::string& sessionId) {
  // The count is appended last because LIMIT holds the last placeholder. `conditions` goes into
  // the statement as it stands, so it has to be SQL with one placeholder for each entry of
  // `arguments`, in the same order.
  Arguments all = arguments;
  all.emplace_back(count);
  return queryMessages(
      sessionId,
      [&](const std::string& table) {
        return std::string("SELECT ") + kMessageColumns + " FROM (SELECT * FROM " + table +
               " WHERE " + conditions +
               " ORDER BY createdTime DESC, ID DESC LIMIT ?) ORDER BY createdTime ASC, ID ASC";
      },
      all);
}

IMMsgDBAccess::Messages IMMsgDBAccess::getAllMessageOfSessionId(const std::string& sessionId) {
  // There is no limit: the whole history of the session is read into memory.
  return queryMessages(sessionId,
                       [](const std::string& table) {
                         return std::string("SELECT ") + kMessageColumns + " FROM " + table +
                                " ORDER BY createdTime ASC, ID ASC";
                       },
                       {});
}

std::vector<std::shared_ptr<ECMessageBody>> IMMsgDBAccess::getAllLocalPathMessageOfSessionId(
    const std::string& sessionId, int64_t type) {
  std::vector<std::shared_ptr<ECMessageBody>> bodies;
  for (const std::shared_ptr<ECMessage>& message : getAllMessageOfSessionId(sessionId)) {
    // Only the type decides, so bodies whose local path is empty are included. The test for null
    // is needed because a row of unknown type has no body.
    if (message->messageBody && message->messageBody->messageBodyType() == type) {
      bodies.push_back(message->messageBody);
    }
  }
  return bodies;
}

bool IMMsgDBAccess::updateMessageLocalPath(const std::string& messageId, const std::string& path,
                                           int64_t downloadState, const std::string& sessionId) {
  return updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    // Applies to all rows with this id. updateMessageLocalPathOfSender narrows it to one sender.
    return db.executeUpdate("UPDATE " + table + " SET localPath=?,dstate = ? WHERE msgid = ? ",
                            {path, downloadState, messageId});
  });
}

bool IMMsgDBAccess::updateMessageLocalPathOfSender(const std::string& messageId,
                                                   const std::string& path, int64_t downloadState,
                                                   const std::string& sessionId,
                                                   const std::string& sender) {
  return updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    {
      // An UPDATE that matches no row is no error in SQL, so the row is looked for first to be
      // able to answer false. The block closes this query before the table is written.
      ResultSet rows =
          db.executeQuery("SELECT 1 FROM " + table + " WHERE msgid = ? AND sender = ? LIMIT 1",
                          {messageId, sender});
      if (!rows.next()) return false;
    }
    return db.executeUpdate(
        "UPDATE " + table + " SET localPath=?,dstate = ? WHERE msgid = ? AND sender = ?",
        {path, downloadState, messageId, sender});
  });
}

bool IMMsgDBAccess::updateState(int64_t state, const std::string& messageId,
                                const std::string& sessionId) {
  return updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    // The state is written as given, whatever it was before; no order of states is enforced here.
    return db.executeUpdate("UPDATE " + table + " SET state = ? WHERE msgid = ? ",
                            {state, messageId});
  });
}

bool IMMsgDBAccess::updateMessageId(const std::string& newMessageId, int64_t time,
                                    const std::string& oldMessageId, const std::string& sessionId) {
  return updateExistingTable(sessionId, [&](Database& db, const std::string& table) {
    // The time changes along with the id, so the message moves to the place of its new time in the
    // history. Later calls have to use the new id, as the old one no longer finds the row.
    return db.executeUpdate("UPDATE " + table + " SET msgid=?, createdTime=? WHERE msgid=? ",
                            {newMessageId, time, oldMessageId});
  });
}

bool IMMsgDBAccess::updateMessageStateFailedAndSessionId(const std::string& sessionId) {
  // markSendingFailed has the shape that updateExistingTable expects, so it is passed as it is.
  return updateExistingTable(sessionId, markSendingFailed);
}

// --- User names.

bool IMMsgDBAccess::addUserName(const std::string& userId, const std::string& name, int64_t sex) {
  // An empty name is refused, so it cannot replace a name that is already stored.
  if (userId.empty() || name.empty()) return false;
  bool done = false;
  (void)inDatabase([&](Database& db) {
    done = db.executeUpdate(kAddUserName, {userId, name, sex});
  });
  return done;
}

std::optional<std::string> IMMsgDBAccess::getUserName(const std::string& userId) {
  std::optional<std::string> name;
  (void)inDatabase([&](Database& db) {
    ResultSet rows = db.executeQuery(kGetUserName, {userId});
    // No row and a NULL name both leave the result without a value, as does a missing file.
    if (rows.next() && !rows.isNull(0)) name = rows.text(0);
  });
  return name;
}

// --- Group notices.

bool IMMsgDBAccess::addGroupMessage(const ECGroupNoticeMessage& notice) {
  // The columns are worked out before the unit starts, which leaves only the insertion to the
  // queue.
  const NoticeColumns columns = noticeColumns(notice);
  const NamedArguments values = {
      {"1", notice.groupId},
      {"2", static_cast<int64_t>(notice.messageType)},
      {"3", getDateInt(notice.dateCreated)},
      {"4", notice.isRead},
      {"5", notice.sender},
      {"6", notice.groupName},
      {"7", columns.admin},
      {"8", columns.member},
      {"9", columns.declared},
      {"10", columns.confirm},
      {"11", columns.nickName},
      {"12", notice.isDiscuss},
  };
  bool done = false;
  (void)inDatabase([&](Database& db) { done = db.executeUpdateNamed(kAddGroupNotice, values); });
  return done;
}

IMMsgDBAccess::Notices IMMsgDBAccess::queryNotices(const std::string& sql,
                                                   const Arguments& arguments) {
  Notices notices;
  (void)inDatabase([&](Database& db) {
    ResultSet rows = db.executeQuery(sql, arguments);
    while (rows.next()) {
      // Rows of an unknown type are dropped after the query, so a list can be shorter than the
      // LIMIT it was asked with.
      if (auto notice = getGroupMsgWithResultSet(rows)) notices.push_back(std::move(notice));
    }
  });
  return notices;
}

IMMsgDBAccess::Notices IMMsgDBAccess::getSomeGroupMessagesCount(int count) {
  return queryNotices(kNewestNotices, {count});
}

IMMsgDBAccess::Notices IMMsgDBAccess::getGroupSessionArray() {
  // One notice for each sender, the newest, which is what a list of conversations needs.
  return queryNotices(kNoticePerSender, {});
}

int64_t IMMsgDBAccess::getUnreadGroupMessageCount() { return getCountWithSql(kUnreadNotices); }

bool IMMsgDBAccess::markGroupMessagesAsRead() { return runSql(kMarkNoticesRead); }

bool IMMsgDBAccess::markGroupMessagesAsDownOfGroupAndMemberId(const std::string& groupId,
                                                              const std::string& memberId) {
  bool done = false;
  (void)inDatabase([&](Database& db) {
    // Marks every notice of this member in the group, whatever its kind or earlier state.
    done = db.executeUpdate(kMarkHandledByMember, {groupId, memberId});
  });
  return done;
}

bool IMMsgDBAccess::markGroupMessagesAsDownOfGroupAndAdminId(const std::string& groupId,
                                                             const std::string& adminId) {
  bool done = false;
  (void)inDatabase([&](Database& db) {
    // Finds only kinds that store an admin: invitations and the two kinds of reply. The others
    // have an empty admin column.
    done = db.executeUpdate(kMarkHandledByAdmin, {groupId, adminId});
  });
  return done;
}

bool IMMsgDBAccess::clearGroupMessageTable() { return deleteWithTable(kGroupNoticeTable); }

// --- General helpers.

bool IMMsgDBAccess::runSql(const std::string& sql) {
  // For statements without parameters: nothing is bound or quoted here, so values have to be part
  // of the text already.
  bool done = false;
  (void)inDatabase([&](Database& db) { done = runStatement(db, sql); });
  return done;
}

int64_t IMMsgDBAccess::getCountWithSql(const std::string& sql) {
  // Zero with no open file too.
  int64_t count = 0;
  (void)inDatabase([&](Database& db) { count = countWithSql(db, sql); });
  return count;
}

bool IMMsgDBAccess::deleteWithTable(const std::string& table) {
  bool done = false;
  (void)inDatabase([&](Database& db) { done = deleteAllRows(db, table); });
  return done;
}

// --- Groups.

bool IMMsgDBAccess::addGroupID(const ECGroup& group) {
  // An absent text becomes NULL. For the name that is allowed, but the id column is NOT NULL, so a
  // group without an id is not stored.
  const auto optionalText = [](const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
  };
  bool done = false;
  (void)inDatabase([&](Database& db) {
    // Storing a known group again replaces its row, so its notice flag becomes the one of `group`.
    done = db.executeUpdate(kAddGroup, {optionalText(group.groupId), optionalText(group.name),
                                        group.isNotice, group.isDiscuss});
  });
  return done;
}

int64_t IMMsgDBAccess::addGroupIDs(const std::vector<std::shared_ptr<ECGroup>>& groups) {
  int64_t stored = 0;
  for (const std::shared_ptr<ECGroup>& group : groups) {
    // Each group is a unit of its own: one that fails is not counted and does not undo the others.
    // Null entries are skipped, and an id given twice counts twice although it ends as one row.
    if (group && addGroupID(*group)) ++stored;
  }
  return stored;
}

std::optional<std::string> IMMsgDBAccess::getGroupNameOfId(const std::string& groupId) {
  std::optional<std::string> name;
  (void)inDatabase([&](Database& db) {
    ResultSet rows = db.executeQuery(kGroupName, {groupId});
    // Gives no value for an unknown group as well as for one stored without a name.
    if (rows.next() && !rows.isNull(0)) name = rows.text(0);
  });
  return name;
}

bool IMMsgDBAccess::isDiscussOfGroupId(const std::string& groupId) {
  // An unknown group counts as an ordinary group.
  bool discuss = false;
  (void)inDatabase([&](Database& db) {
    ResultSet rows = db.executeQuery(kGroupIsDiscuss, {groupId});
    discuss = rows.next() && rows.boolValue(0);
  });
  return discuss;
}

bool IMMsgDBAccess::isNoticeOfGroupId(const std::string& groupId) {
  // Notices are on unless a stored row says otherwise, so an unknown group, or no open file, gives
  // true.
  bool notice = true;
  (void)inDatabase([&](Database& db) {
    ResultSet rows = db.executeQuery(kGroupIsNotice, {groupId});
    if (rows.next()) notice = rows.boolValue(0);
  });
  return notice;
}

// --- Value helpers.

std::string IMMsgDBAccess::getMessageMediaType(std::string_view path) {
  // The comparison minds the case: "a.jpg" is an image, while "a.JPG" falls through to the general
  // file label, as an empty path does.
  if (path.ends_with(".amr")) return "[语音]";
  if (path.ends_with(".jpg") || path.ends_with(".png")) return "[图片]";
  if (path.ends_with(".mp4")) return "[视频]";
  return "[文件]";
}

// Together with getDateInt this is the bridge between the integer columns and the decimal texts
// that messages and notices carry: 1700000000000 becomes "1700000000000" and back.
std::string IMMsgDBAccess::getDateTime(int64_t time) { return std::to_string(time); }

int64_t IMMsgDBAccess::getDateInt(std::string_view text) {
  return platform::Text::integerValue(text);
}

bool IMMsgDBAccess::getGroupFlag(std::string_view sessionId) {
  // Only a small 'g' counts: "g12" is a group, "G12" is not. The test for emptiness comes first
  // because front() needs a character.
  return !sessionId.empty() && sessionId.front() == 'g';
}
