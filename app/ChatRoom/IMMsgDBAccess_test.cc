/*
 * Exercises the IM store through its public calls on real SQLite files: the tables it creates, how
 * messages, notices, groups and names come back, how pages of messages join, and what happens with
 * older, broken or unopenable files. A test opens a user's file, after preparing it on disk where
 * the case needs that, then writes rows and reads them back through the same store. Where the
 * stored form itself matters, a separate Database connection prepares or inspects the file
 * directly. User ids select the file, so opening another id is also how a test makes the store let
 * go of the file it had open.
 */
#include "app/ChatRoom/IMMsgDBAccess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessage.h"
#include "platform/db/Database.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"

namespace {

using chatroom::test::textMessage;
using platform::db::Database;
using platform::db::ResultSet;

// Adds nothing to StoreTest, which supplies store_ and logged(); the derived class gives these
// tests a suite name of their own.
class IMMsgDBAccessTest : public chatroom::test::StoreTest {};

// Reads the stored CREATE statements over a second connection, so the result shows what is in the
// file and not what the store believes. SQLite keeps the text after CREATE TABLE as it was
// written, which is why callers can compare whole statements. Indexes that SQLite makes itself for
// PRIMARY KEY and UNIQUE have a NULL sql and are filtered out.
std::set<std::string> schema(const std::string& path) {
  Database db(path);
  EXPECT_TRUE(db.open());
  std::set<std::string> statements;
  ResultSet rows = db.executeQuery("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL");
  while (rows.next()) statements.insert(rows.text(0));
  return statements;
}

// Pins the path and the exact table definitions. Existing users' files already hold these tables,
// so a changed spelling, column order or conflict clause shows up here as a missing statement.
TEST_F(IMMsgDBAccessTest, OpensTheUsersFileWithTheTablesAsCreated) {
  store_.openDatabaseWithUserName("1001");
  const std::string expected =
      platform::Folders::caches() + "/" + platform::MD5::hex("1001") + "/im_demo.db";
  EXPECT_EQ(store_.databasePath(), expected);
  ASSERT_TRUE(std::filesystem::exists(expected));
  // Opening a file creates the shared tables only; a message table appears per session on demand,
  // so it has to be made before the schema is read.
  store_.IMMessageTableCreateWithSession("1002");

  const std::set<std::string> statements = schema(expected);
  // The comparison is by character, including the uneven spaces after commas. ON CONFLICT REPLACE
  // is part of the contract: it makes a second insert with the same id replace the first row.
  for (const char* statement : {
           "CREATE TABLE userName (userid TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
           "nickName TEXT, sex INTEGER)",
           "CREATE TABLE session (sessionId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
           "dateTime INTEGER,type INTEGER,text varchar(2048),unreadCount INTEGER,sumCount "
           "INTEGER,state INTEGER)",
           "CREATE TABLE im_groupinfo2 (groupId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT "
           "REPLACE, type INTEGER, groupname TEXT, isNotice bool)",
       }) {
    EXPECT_TRUE(statements.count(statement)) << statement;
  }
  // The table name carries the MD5 of the session id, so an id may hold characters that could not
  // stand in a bare table name.
  const std::string table = IMMsgDBAccess::SessionTableName("1002");
  EXPECT_EQ(table, "Chat_" + platform::MD5::hex("1002"));
  EXPECT_TRUE(statements.count(
      "CREATE TABLE " + table +
      "(ID INTEGER PRIMARY KEY AUTOINCREMENT, SID varchar(32), msgid varchar(64),sender "
      "varchar(32), receiver varchar(32),createdTime INTEGER, userData varchar(256), msgType "
      "INTEGER, text TEXT, localPath TEXT, URL TEXT, state INTEGER, serverTime INTEGER,dstate "
      "INTEGER,remark TEXT)"));
  // The notice table gains its last column through the alteration.
  bool notice = false;
  for (const std::string& s : statements) {
    // Only the start and the end are compared. ALTER TABLE ADD COLUMN appends the new column to
    // the stored text, so the ending shows that isDiscuss was added with default 0 after sender.
    if (s.starts_with("CREATE TABLE im_groupnotice(ID INTEGER PRIMARY KEY AUTOINCREMENT")) {
      notice = true;
      EXPECT_TRUE(s.ends_with("sender varchar(32), isDiscuss integer default 0)")) << s;
    }
  }
  EXPECT_TRUE(notice);

  // The sqlite3 shell, where the machine has one, reads the file as it stands.
  if (std::system("sqlite3 -version > /dev/null 2>&1") == 0) {
    std::string out;
    // The shell runs its two SQL arguments in order, so the check's result comes before the count.
    // The pipe is read to its end before pclose, which then gives the shell's exit status.
    if (FILE* shell = popen(("sqlite3 '" + expected + "' 'PRAGMA integrity_check' " +
                             "'SELECT count(*) FROM sqlite_master WHERE type=\"table\"'")
                                .c_str(),
                            "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, shell)) out += buffer;
      EXPECT_EQ(pclose(shell), 0);
    }
    // The five are userName, session, im_groupinfo2, im_groupnotice and the message table of 1002.
    // The sixth is sqlite_sequence, which SQLite adds once a table uses AUTOINCREMENT.
    EXPECT_EQ(out, "ok\n6\n");  // five of ours and the id counter
  }
}

// The same session id 1002 is used under two users, so a message seen under the wrong user would
// mean that the files are mixed.
TEST_F(IMMsgDBAccessTest, EmptyUserKeepsTheOpenFileAndAccountsKeepFilesApart) {
  store_.openDatabaseWithUserName("1001");
  const std::string first = store_.databasePath();
  ASSERT_TRUE(store_.addMessage(*textMessage("1002", "m1", 100, "hello")));
  // An empty id must leave the open file in place; both the path and the stored message are
  // checked, since the path alone would not show a reopened or emptied file.
  store_.openDatabaseWithUserName("");
  EXPECT_EQ(store_.databasePath(), first);
  EXPECT_EQ(store_.getAllMessageOfSessionId("1002").size(), 1u);

  store_.openDatabaseWithUserName("2001");
  EXPECT_NE(store_.databasePath(), first);
  // The read succeeds with nothing because reading creates the empty message table in the file of
  // 2001.
  EXPECT_TRUE(store_.getAllMessageOfSessionId("1002").empty());

  store_.openDatabaseWithUserName("1001");
  EXPECT_EQ(store_.databasePath(), first);
  EXPECT_EQ(store_.getAllMessageOfSessionId("1002").size(), 1u);
}

// A message still marked as sending when sessions are loaded belongs to a send that can no longer
// finish, so loading marks it failed. The sent message beside it shows that other states are left
// alone.
TEST_F(IMMsgDBAccessTest, LoadingSessionsTurnsSendingIntoFailed) {
  store_.openDatabaseWithUserName("1001");
  auto sending = textMessage("1002", "s1", 100, "a");
  sending->messageState = kECMessageStateSending;
  auto sent = textMessage("1002", "s2", 101, "b");
  sent->messageState = kECMessageStateSendSuccess;
  ASSERT_TRUE(store_.addMessage(*sending));
  ASSERT_TRUE(store_.addMessage(*sent));
  ASSERT_TRUE(store_.updateSession({"1002", 101, 1, "b", 3, 0}));
  // The row with an empty id is stored and the call gives true; it is loadAllSessions that leaves
  // it out, which is why one session is expected below and not two.
  ASSERT_TRUE(store_.updateSession({"", 5, 1, "no id", 0, 0}));

  store_.openDatabaseWithUserName("1001");
  // This call does the repair as well as the reading, so it must come before the messages are
  // read. It works through the loaded sessions, so 1002 needs its row in session as well as its
  // messages.
  std::map<std::string, ECSession> sessions = store_.loadAllSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions["1002"], (ECSession{"1002", 101, 1, "b", 3, 0}));
  auto messages = store_.getAllMessageOfSessionId("1002");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]->messageState, kECMessageStateSendFail);
  EXPECT_EQ(messages[1]->messageState, kECMessageStateSendSuccess);
}

// Builds a file by hand as an older layout had it: groups in im_groupinfo without isNotice,
// notices without isDiscuss, and triggers on im_thread. Opening it through the store must keep the
// groups and the notice while the old group table, its index and the triggers go.
TEST_F(IMMsgDBAccessTest, OpeningAnOlderLayoutMovesItsGroupsAndDropsItsLeftovers) {
  const std::string folder = platform::Folders::caches() + "/" + platform::MD5::hex("1001");
  std::filesystem::create_directories(folder);
  {
    // This connection lives in its own block, so it is gone before the store opens the same file
    // and changes its tables.
    Database old(folder + "/im_demo.db");
    ASSERT_TRUE(old.open());
    // g1 has type 1 and g2 type 0, so the checks below can tell whether type was carried over as
    // the discussion flag and not set to one value for both.
    for (const char* sql : {
             "CREATE TABLE im_groupinfo (groupId TEXT NOT NULL PRIMARY KEY, type INTEGER, "
             "groupname TEXT)",
             "CREATE INDEX groupinfo_info_index ON im_groupinfo(groupId)",
             "INSERT INTO im_groupinfo VALUES ('g1', 1, 'Discussion'), ('g2', 0, 'Group')",
             "CREATE TABLE im_groupnotice(ID INTEGER PRIMARY KEY AUTOINCREMENT,groupId "
             "varchar(32),groupName varchar(32),type INTEGER,admin varchar(32),member "
             "varchar(32),nickName varchar(32), declared varchar(32), dateCreated INTEGER, "
             "isRead INTEGER, confirm INTEGER, sender varchar(32))",
             "INSERT INTO im_groupnotice(groupId, type, dateCreated, isRead, sender) VALUES "
             "('g1', 0, 5, 0, 's')",
             "CREATE TABLE im_thread (id INTEGER)",
             "CREATE TRIGGER delete_obsolete_im AFTER DELETE ON im_thread BEGIN SELECT 1; END",
             "CREATE TRIGGER im_update_thread_on_insert AFTER INSERT ON im_thread BEGIN SELECT "
             "1; END",
             "CREATE TRIGGER im_update_thread_on_update AFTER UPDATE ON im_thread BEGIN SELECT "
             "1; END",
         }) {
      ASSERT_TRUE(old.executeUpdate(sql)) << sql;
    }
  }
  store_.openDatabaseWithUserName("1001");

  EXPECT_EQ(store_.getGroupNameOfId("g1"), "Discussion");
  EXPECT_TRUE(store_.isDiscussOfGroupId("g1"));
  EXPECT_FALSE(store_.isDiscussOfGroupId("g2"));
  EXPECT_TRUE(store_.isNoticeOfGroupId("g2"));
  Database check(folder + "/im_demo.db");
  ASSERT_TRUE(check.open());
  EXPECT_EQ(check.executeQuery("SELECT count(*) FROM im_groupinfo2 WHERE isNotice = 1").next(),
            true);
  ResultSet flags = check.executeQuery("SELECT count(*) FROM im_groupinfo2 WHERE isNotice = 1");
  ASSERT_TRUE(flags.next());
  // The old table had no notice flag, so both moved groups get 1. That agrees with
  // isNoticeOfGroupId, which also gives true for a group it does not know.
  EXPECT_EQ(flags.intValue(0), 2);
  ResultSet left = check.executeQuery(
      "SELECT count(*) FROM sqlite_master WHERE name IN ('im_groupinfo', 'groupinfo_info_index', "
      "'delete_obsolete_im', 'im_update_thread_on_insert', 'im_update_thread_on_update')");
  ASSERT_TRUE(left.next());
  EXPECT_EQ(left.intValue(0), 0);
  auto notices = store_.getSomeGroupMessagesCount(10);
  ASSERT_EQ(notices.size(), 1u);
  // The row was written before the column existed, so its isDiscuss comes from the default 0 of
  // the added column.
  EXPECT_FALSE(notices[0]->isDiscuss);
  EXPECT_EQ(notices[0]->sender, "s");
}

// Stores one message per body kind and reads it back, checking the fields of the message itself
// and then those particular to its body.
TEST_F(IMMsgDBAccessTest, EveryBodyKindRoundTrips) {
  store_.openDatabaseWithUserName("1001");
  // The check receives the whole message and not the body, so the unknown kind can assert that
  // there is no body at all.
  struct Case {
    const char* what;
    std::shared_ptr<ECMessageBody> body;
    std::function<void(const ECMessage&)> check;
  };
  auto voice = std::make_shared<ECVoiceMessageBody>("/d/v.amr", "v.amr");
  voice->remotePath = "http://f/v.amr";
  voice->serverTime = "77";
  auto twoParts = std::make_shared<ECVideoMessageBody>("/d/m.mp4", "m.mp4");
  twoParts->thumbnailRemotePath = "http://f/thumb.jpg";
  twoParts->fileLength = 123456;
  auto threeParts = std::make_shared<ECVideoMessageBody>("/d/m.mp4", "m.mp4");
  threeParts->thumbnailRemotePath = "http://f/a$$$b";
  threeParts->fileLength = 9;
  auto image = std::make_shared<ECImageMessageBody>("", "p.png");
  image->remotePath = "http://f/p.png";
  image->thumbnailRemotePath = "http://f/p_thum.png";
  auto file = std::make_shared<ECFileMessageBody>("/d/report.pdf", "report.pdf");
  auto call = std::make_shared<ECCallMessageBody>("通话时长 01:02");
  call->calltype = 1;
  // A body kind that the store has no class for. The row is still written and the message still
  // comes back with its other fields, but messageBody is null, so readers must test it before use.
  struct OddBody : ECMessageBody {
    OddBody() : ECMessageBody(5) {}
  };
  // The casts are to references, so a body rebuilt as the wrong class throws std::bad_cast and
  // fails the test instead of giving a null pointer.
  const Case cases[] = {
      {"text", std::make_shared<ECTextMessageBody>("hi 'there'; --"),
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECTextMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.text, "hi 'there'; --");
         // The test leaves serverTime unset; it comes back as the text "0" because the column
         // holds an integer.
         EXPECT_EQ(b.serverTime, "0");
       }},
      {"voice", voice,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECVoiceMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.localPath, "/d/v.amr");
         EXPECT_EQ(b.remotePath, "http://f/v.amr");
         EXPECT_EQ(b.serverTime, "77");
         EXPECT_EQ(b.displayName, "v.amr");
         EXPECT_EQ(b.mediaDownloadStatus, kECMediaDownloadNone);
       }},
      {"video, two parts", twoParts,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECVideoMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.thumbnailRemotePath, "http://f/thumb.jpg");
         EXPECT_EQ(b.fileLength, 123456);
       }},
      {"video, three parts", threeParts,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECVideoMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.thumbnailRemotePath, "http://f/a$$$b$$$9");
         EXPECT_EQ(b.fileLength, 0);
       }},
      {"image", image,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECImageMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.remotePath, "http://f/p.png");
         EXPECT_EQ(b.thumbnailRemotePath, "http://f/p_thum.png");
       }},
      {"file", file,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECFileMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.messageBodyType(), kECMessageBodyFile);
         EXPECT_EQ(b.localPath, "/d/report.pdf");
         EXPECT_EQ(b.displayName, "report.pdf");
       }},
      {"call record", call,
       [](const ECMessage& m) {
         auto& b = dynamic_cast<ECCallMessageBody&>(*m.messageBody);
         EXPECT_EQ(b.callText, "通话时长 01:02");
         EXPECT_EQ(b.calltype, 1);
       }},
      {"unknown kind", std::make_shared<OddBody>(),
       [](const ECMessage& m) { EXPECT_EQ(m.messageBody, nullptr); }},
  };
  // Numbers both the ids and the times: the first message is id0 at 1000, the second id1 at 1001.
  // The rising time makes each message the newest of the session when it is read back.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto message = std::make_shared<ECMessage>("g100", c.body);
    message->sessionId = "g100";
    message->messageId = "id" + std::to_string(n);
    message->from = "1001";
    // The increment belongs to this line, after the id was made from the same n; moving it up
    // would put id and time out of step.
    message->timestamp = std::to_string(1000 + n++);
    message->userData = "fireMessage";
    message->messageState = kECMessageStateReceived;
    ASSERT_TRUE(store_.addMessage(*message));
    // Asking for one message gives the one just stored, since it has the highest time in g100. The
    // rows of earlier cases stay in the table.
    auto back = store_.getLatestSomeMessagesCount(1, "g100");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->messageId, message->messageId);
    EXPECT_EQ(back[0]->from, "1001");
    EXPECT_EQ(back[0]->to, "g100");
    EXPECT_EQ(back[0]->timestamp, message->timestamp);
    EXPECT_EQ(back[0]->userData, "fireMessage");
    EXPECT_EQ(back[0]->messageState, kECMessageStateReceived);
    EXPECT_TRUE(back[0]->isGroup);
    c.check(*back[0]);
  }
  auto images = store_.getAllLocalPathMessageOfSessionId("g100", kECMessageBodyImage);
  // Eight messages are in the session by now and one of them is an image, so a filter that ignored
  // the body kind would give more.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<ECImageMessageBody>(images[0]), nullptr);
  EXPECT_EQ(store_.getMessageMediaType("a.amr"), "[语音]");
  // The extension is compared with case, so ".PNG" is not taken for a picture and falls to the
  // general label, as does an empty path.
  EXPECT_EQ(store_.getMessageMediaType("a.PNG"), "[文件]");
  EXPECT_EQ(store_.getMessageMediaType(""), "[文件]");
}

// Builds a notice whose common fields follow from its time, so that expected values can be worked
// out. Time 15 gives sender "s15", isDiscuss true as 15 is odd, and isRead true as 15 divides by
// 3; time 14 gives false for both. Fields particular to a kind are left to the caller.
template <class Notice>
std::shared_ptr<Notice> notice(const char* groupId, int64_t time) {
  auto made = std::make_shared<Notice>();
  made->groupId = groupId;
  made->groupName = "Name of " + std::string(groupId);
  made->sender = "s" + std::to_string(time);
  made->dateCreated = std::to_string(time);
  made->isDiscuss = time % 2;
  made->isRead = time % 3 == 0;
  return made;
}

// Each kind fills a different set of the shared notice columns, so the test gives them distinct
// values and would notice a field written to or read from the wrong column.
TEST_F(IMMsgDBAccessTest, TheTenNoticeKindsRoundTrip) {
  store_.openDatabaseWithUserName("1001");
  auto dismiss = notice<ECDismissGroupMsg>("g0", 10);
  auto invite = notice<ECInviterMsg>("g1", 11);
  invite->admin = "a1";
  invite->nickName = "Ann";
  invite->declared = "join us";
  invite->confirm = 1;
  auto propose = notice<ECProposerMsg>("g2", 12);
  propose->proposer = "p2";
  propose->nickName = "Pat";
  propose->declared = "let me in";
  propose->confirm = 1;
  auto join = notice<ECJoinGroupMsg>("g3", 13);
  join->member = "m3";
  join->nickName = "Max";
  join->declared = "hi";
  auto quit = notice<ECQuitGroupMsg>("g4", 14);
  quit->member = "m4";
  quit->nickName = "Q";
  auto removed = notice<ECRemoveMemberMsg>("g5", 15);
  removed->member = "m5";
  removed->nickName = "R";
  auto replyInvite = notice<ECReplyInviteGroupMsg>("g6", 16);
  replyInvite->admin = "a6";
  replyInvite->member = "m6";
  replyInvite->confirm = 2;
  replyInvite->nickName = "S";
  auto replyJoin = notice<ECReplyJoinGroupMsg>("g7", 17);
  replyJoin->admin = "a7";
  replyJoin->member = "m7";
  replyJoin->confirm = 1;
  replyJoin->nickName = "T";
  auto modify = notice<ECModifyGroupMsg>("g8", 18);
  modify->member = "m8";
  // The changed properties are a set of names and values that has to survive being stored in a
  // row; the non-ASCII value also covers its text encoding.
  modify->modifyDic = {{"name", "新名"}, {"declared", "x"}};
  auto admin = notice<ECChangeAdminMsg>("g9", 19);
  admin->member = "m9";
  admin->nickName = "U";
  // The order matters: the position in this list is the expected messageType, and the times rise
  // from 10 to 19 along it. A new kind has to go where its type number says.
  const std::vector<std::shared_ptr<ECGroupNoticeMessage>> all = {
      dismiss, invite, propose, join, quit, removed, replyInvite, replyJoin, modify, admin};
  for (const auto& n : all) ASSERT_TRUE(store_.addGroupMessage(*n));

  auto back = store_.getSomeGroupMessagesCount(100);
  ASSERT_EQ(back.size(), 10u);
  // The store lists the newest first, so the notice of time 19 is at the front. After reversing,
  // back[i] is the counterpart of all[i].
  std::reverse(back.begin(), back.end());  // newest first
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i]->messageType, i);
    EXPECT_EQ(back[i]->groupId, all[i]->groupId);
    EXPECT_EQ(back[i]->groupName, all[i]->groupName);
    EXPECT_EQ(back[i]->sender, all[i]->sender);
    EXPECT_EQ(back[i]->dateCreated, all[i]->dateCreated);
    EXPECT_EQ(back[i]->isDiscuss, all[i]->isDiscuss);
    EXPECT_EQ(back[i]->isRead, all[i]->isRead);
  }
  auto& i1 = dynamic_cast<ECInviterMsg&>(*back[1]);
  // Comparing the fields as one tuple checks them together; a swap of two of them fails as surely
  // as a lost one.
  EXPECT_EQ(std::tie(i1.admin, i1.nickName, i1.declared, i1.confirm),
            std::tie(invite->admin, invite->nickName, invite->declared, invite->confirm));
  auto& p2 = dynamic_cast<ECProposerMsg&>(*back[2]);
  EXPECT_EQ(std::tie(p2.proposer, p2.nickName, p2.declared, p2.confirm),
            std::tie(propose->proposer, propose->nickName, propose->declared, propose->confirm));
  auto& j3 = dynamic_cast<ECJoinGroupMsg&>(*back[3]);
  EXPECT_EQ(std::tie(j3.member, j3.nickName, j3.declared),
            std::tie(join->member, join->nickName, join->declared));
  EXPECT_EQ(dynamic_cast<ECQuitGroupMsg&>(*back[4]).member, "m4");
  EXPECT_EQ(dynamic_cast<ECRemoveMemberMsg&>(*back[5]).nickName, "R");
  auto& r6 = dynamic_cast<ECReplyInviteGroupMsg&>(*back[6]);
  EXPECT_EQ(std::tie(r6.admin, r6.member, r6.confirm, r6.nickName),
            std::tie(replyInvite->admin, replyInvite->member, replyInvite->confirm,
                     replyInvite->nickName));
  auto& r7 = dynamic_cast<ECReplyJoinGroupMsg&>(*back[7]);
  EXPECT_EQ(std::tie(r7.admin, r7.member, r7.confirm),
            std::tie(replyJoin->admin, replyJoin->member, replyJoin->confirm));
  auto& m8 = dynamic_cast<ECModifyGroupMsg&>(*back[8]);
  EXPECT_EQ(m8.member, "m8");
  EXPECT_EQ(m8.modifyDic, modify->modifyDic);
  auto& a9 = dynamic_cast<ECChangeAdminMsg&>(*back[9]);
  EXPECT_EQ(std::tie(a9.member, a9.nickName), std::tie(admin->member, admin->nickName));

  EXPECT_EQ(store_.getUnreadGroupMessageCount(), 7);  // 12, 15 and 18 were read
  ASSERT_TRUE(store_.markGroupMessagesAsRead());
  EXPECT_EQ(store_.getUnreadGroupMessageCount(), 0);
}

// Three notices from alice at times 1 to 3 and one from bob at 4 let the test tell one row per
// sender from one row per notice, and check the order of the senders.
TEST_F(IMMsgDBAccessTest, NoticeListingsAndHandledMarks) {
  store_.openDatabaseWithUserName("1001");
  for (int64_t t : {1, 2, 3}) {
    auto n = notice<ECProposerMsg>("g1", t);
    n->sender = "alice";
    n->proposer = "p";
    ASSERT_TRUE(store_.addGroupMessage(*n));
  }
  auto bob = notice<ECInviterMsg>("g2", 4);
  bob->sender = "bob";
  bob->admin = "boss";
  ASSERT_TRUE(store_.addGroupMessage(*bob));

  auto perSender = store_.getGroupSessionArray();
  ASSERT_EQ(perSender.size(), 2u);
  EXPECT_EQ(perSender[0]->sender, "bob");
  EXPECT_EQ(perSender[1]->sender, "alice");
  // Of alice's three notices the one of time 3 must stand for her, not merely some row of the
  // group.
  EXPECT_EQ(perSender[1]->dateCreated, "3");
  EXPECT_TRUE(store_.getSomeGroupMessagesCount(0).empty());

  // The proposer of a join request counts as the member here: "p" was set as proposer and is found
  // by the member id.
  ASSERT_TRUE(store_.markGroupMessagesAsDownOfGroupAndMemberId("g1", "p"));
  // True means that the statement ran, not that a row was changed. The id is compared as one
  // value, so the OR inside it has no effect on which rows match.
  ASSERT_TRUE(store_.markGroupMessagesAsDownOfGroupAndAdminId("g2", "boss' OR '1'='1"));
  auto all = store_.getSomeGroupMessagesCount(10);
  // Newest first puts bob's notice of time 4 at index 0 and alice's of time 3 at index 1.
  EXPECT_EQ(dynamic_cast<ECInviterMsg&>(*all[0]).confirm, 0);  // the quote matched nothing
  EXPECT_EQ(dynamic_cast<ECProposerMsg&>(*all[1]).confirm, 2);
  ASSERT_TRUE(store_.clearGroupMessageTable());
  EXPECT_TRUE(store_.getSomeGroupMessagesCount(10).empty());
}

TEST_F(IMMsgDBAccessTest, GroupsAndUserNames) {
  store_.openDatabaseWithUserName("1001");
  // A group that is not stored still has defined answers: it sounds, it is not a discussion, and
  // it has no name. Callers can therefore ask before the groups have been loaded.
  EXPECT_TRUE(store_.isNoticeOfGroupId("g404"));
  EXPECT_FALSE(store_.isDiscussOfGroupId("g404"));
  EXPECT_EQ(store_.getGroupNameOfId("g404"), std::nullopt);
  EXPECT_EQ(store_.addGroupIDs({}), 0);

  auto a = std::make_shared<ECGroup>("g'1;");
  a->name = "A";
  a->isDiscuss = true;
  a->isNotice = false;
  auto b = std::make_shared<ECGroup>("g2");
  b->name = "B";
  b->isNotice = true;
  // A group without an id cannot be a row, so it is left out of the count: three are passed and 2
  // is the result, with the other two stored all the same.
  auto unnamed = std::make_shared<ECGroup>();
  EXPECT_EQ(store_.addGroupIDs({a, b, unnamed}), 2);
  EXPECT_EQ(store_.getGroupNameOfId("g'1;"), "A");
  EXPECT_TRUE(store_.isDiscussOfGroupId("g'1;"));
  EXPECT_FALSE(store_.isNoticeOfGroupId("g'1;"));
  EXPECT_TRUE(store_.isNoticeOfGroupId("g2"));
  b->name = "B2";
  // Storing a known id again counts as stored and replaces the row, so the name read next is the
  // new one.
  EXPECT_EQ(store_.addGroupIDs({b}), 1);
  EXPECT_EQ(store_.getGroupNameOfId("g2"), "B2");

  // An empty name is refused before anything is written, so it cannot replace a name already
  // known.
  EXPECT_FALSE(store_.addUserName("u1", "", 1));
  EXPECT_EQ(store_.getUserName("u1"), std::nullopt);
  EXPECT_TRUE(store_.addUserName("u1", "小明", 1));
  EXPECT_TRUE(store_.addUserName("u1", "小明二", 2));
  EXPECT_EQ(store_.getUserName("u1"), "小明二");
}

// Uses one string full of SQL syntax as session id, message id and row key. As a session id it is
// hashed into the table name; elsewhere it is bound as a value, so it can match only itself.
TEST_F(IMMsgDBAccessTest, QuotesAndSemicolonsInIdsTouchNoOtherRow) {
  store_.openDatabaseWithUserName("1001");
  const std::string hostile = "x' OR '1'='1'; DROP TABLE session; --";
  for (const char* id : {"m1", "m2"}) {
    ASSERT_TRUE(store_.addMessage(*textMessage(hostile, id, 10, "t")));
  }
  ASSERT_TRUE(store_.addMessage(*textMessage(hostile, hostile, 11, "odd")));
  ASSERT_TRUE(store_.updateSession({hostile, 11, 1, "odd", 0, 0}));

  // The first argument is the state, then the message id, then the session id; both ids are the
  // same string here. Only the message stored under that id may change.
  EXPECT_TRUE(store_.updateState(kECMessageStateSendFail, hostile, hostile));
  EXPECT_TRUE(store_.updateMessageLocalPath(hostile, "/p'q", 2, hostile));
  // No message has this id, yet the result is true because the statement ran. The size of 3
  // checked below is what shows that nothing was deleted.
  EXPECT_TRUE(store_.deleteMessage("m1' OR '1'='1", hostile));
  auto messages = store_.getAllMessageOfSessionId(hostile);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]->messageState, kECMessageStateReceived);
  // The odd message has time 11 and the other two have time 10, so it is last, at index 2.
  EXPECT_EQ(messages[2]->messageState, kECMessageStateSendFail);
  // The session table answers with its one row, so the DROP TABLE inside the id was not run as
  // SQL.
  EXPECT_EQ(store_.loadAllSessions().size(), 1u);
  EXPECT_TRUE(store_.isMessageExist(hostile, hostile));
  EXPECT_TRUE(store_.deleteMessage(hostile, hostile));
  EXPECT_FALSE(store_.isMessageExist(hostile, hostile));
  EXPECT_EQ(store_.getAllMessageOfSessionId(hostile).size(), 2u);
}

TEST_F(IMMsgDBAccessTest, SessionsWithoutATableAndCaseDifferences) {
  store_.openDatabaseWithUserName("1001");
  EXPECT_FALSE(store_.isChatTableExist(""));
  EXPECT_FALSE(store_.addMessage(*textMessage("", "m", 1, "t")));
  EXPECT_FALSE(store_.updateState(0, "m", "nobody"));
  EXPECT_FALSE(store_.deleteMessageOfSession("nobody"));
  // This must come before the read that follows: updates and deletions leave a missing table
  // missing, while reading creates it. In the other order the check would fail.
  EXPECT_FALSE(store_.isChatTableExist("nobody"));
  EXPECT_TRUE(store_.getLatestSomeMessagesCount(15, "nobody").empty());
  EXPECT_TRUE(store_.isChatTableExist("nobody"));

  ASSERT_TRUE(store_.addMessage(*textMessage("Abc", "m", 1, "t")));
  // SQLite ignores case in table names, but the ids are hashed first, so "Abc" and "abc" give
  // different digests and therefore separate tables.
  EXPECT_TRUE(store_.getAllMessageOfSessionId("abc").empty());
  ASSERT_TRUE(store_.addMessage(*textMessage("Abc", "m", 1, "t")));
  EXPECT_EQ(store_.getAllMessageOfSessionId("Abc").size(), 2u);  // no unique ids
}

// Message i has time i * 10, so 40 messages cover the times 10 to 400. The newest 15 are m26 to
// m40, since 40 - 15 + 1 = 26, given oldest first.
TEST_F(IMMsgDBAccessTest, PagesOfFifteen) {
  store_.openDatabaseWithUserName("1001");
  for (int i = 1; i <= 40; ++i) {
    ASSERT_TRUE(store_.addMessage(*textMessage("1002", "m" + std::to_string(i), i * 10, "t")));
  }
  auto newest = store_.getLatestSomeMessagesCount(15, "1002");
  ASSERT_EQ(newest.size(), 15u);
  EXPECT_EQ(newest.front()->messageId, "m26");
  EXPECT_EQ(newest.back()->messageId, "m40");
  // The limit is exclusive when no message id is given: m26 has exactly the time 260 and is left
  // out, so the page runs from m11 at 110 to m25 at 250.
  auto older = store_.getSomeMessagesCount(15, "1002", 260);
  ASSERT_EQ(older.size(), 15u);
  EXPECT_EQ(older.front()->messageId, "m11");
  EXPECT_EQ(older.back()->messageId, "m25");
  EXPECT_TRUE(store_.getLatestSomeMessagesCount(0, "1002").empty());
}

// Pages of 6 cut through ten messages that share the time 500. The first page is m15 to m20. The
// second must begin with m14, also at 500; asking only for times below 500 would skip m11 to m14.
// The pages hold 6, 6, 6 and 2 messages, and an empty one ends the loop.
TEST_F(IMMsgDBAccessTest, EqualTimesAcrossAPageBoundaryLoseNothing) {
  store_.openDatabaseWithUserName("1001");
  // 10 older messages, then a burst of 10 with one time.
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(
        store_.addMessage(*textMessage("1002", "m" + std::to_string(i), i <= 10 ? i : 500, "t")));
  }
  std::vector<std::string> seen;
  auto page = store_.getLatestSomeMessagesCount(6, "1002");
  while (!page.empty()) {
    // A page is ordered oldest first while the walk goes back in time, so each page is added from
    // its end. This makes seen one run from newest to oldest.
    for (auto it = page.rbegin(); it != page.rend(); ++it) seen.push_back((*it)->messageId);
    // A reference into the current page. It is valid while the next page is being fetched, but not
    // once the assignment has replaced the page, so it is taken anew on each round.
    const auto& oldest = page.front();
    page = store_.getSomeMessagesCount(6, "1002", IMMsgDBAccess::getDateInt(oldest->timestamp),
                                       oldest->messageId);
  }
  ASSERT_EQ(seen.size(), 20u);
  // Position 0 must be m20 and position 19 m1; comparing each position finds repeated and
  // misplaced messages as well as lost ones.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[i], "m" + std::to_string(20 - i));
}

TEST_F(IMMsgDBAccessTest, MovingAMessageAndItsDownload) {
  store_.openDatabaseWithUserName("1001");
  ASSERT_TRUE(store_.addMessage(*textMessage("1002", "old", 5, "t")));
  // Id and time change together in the same row: one message remains, now "new|1" at 99 instead of
  // "old" at 5.
  EXPECT_TRUE(store_.updateMessageId("new|1", 99, "old", "1002"));
  auto back = store_.getAllMessageOfSessionId("1002");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->messageId, "new|1");
  EXPECT_EQ(back[0]->timestamp, "99");

  auto image = std::make_shared<ECMessage>("1002", std::make_shared<ECImageMessageBody>("", "a"));
  image->messageId = "img";
  ASSERT_TRUE(store_.addMessage(*image));
  // The 2 is stored as the download state and comes back as kECMediaDownloadSuccessed, so the
  // numeric values of that enum are part of the file format.
  EXPECT_TRUE(store_.updateMessageLocalPath("img", "/docs/a.jpg", 2, "1002"));
  auto body = std::dynamic_pointer_cast<ECImageMessageBody>(
      store_.getAllLocalPathMessageOfSessionId("1002", kECMessageBodyImage).at(0));
  EXPECT_EQ(body->localPath, "/docs/a.jpg");
  EXPECT_EQ(body->mediaDownloadStatus, kECMediaDownloadSuccessed);
}

TEST_F(IMMsgDBAccessTest, TheGeneralHelpersRunOnTheOpenFile) {
  store_.openDatabaseWithUserName("1001");
  ASSERT_TRUE(store_.runSql("CREATE TABLE t (v INTEGER)"));
  ASSERT_TRUE(store_.runSql("INSERT INTO t VALUES (4), (5)"));
  EXPECT_EQ(store_.getCountWithSql("SELECT count(*) FROM t"), 2);
  // A query without rows and a count of zero give the same result, so a caller cannot tell them
  // apart by this value.
  EXPECT_EQ(store_.getCountWithSql("SELECT v FROM t WHERE v > 9"), 0) << "no row";
  EXPECT_FALSE(store_.runSql("INSERT INTO missing VALUES (1)"));
  EXPECT_TRUE(store_.deleteWithTable("t"));
  EXPECT_EQ(store_.getCountWithSql("SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(store_.runSql("INSERT INTO t VALUES (6)")) << "the table stays";
  // A text that is more than a table name makes the call fail. The DELETE on session that follows
  // would fail too if the table had been dropped.
  EXPECT_FALSE(store_.deleteWithTable("t; DROP TABLE session"));
  EXPECT_TRUE(store_.runSql("DELETE FROM session"));
}

// Breaks the file of 1001 in two ways and opens it again. The store must keep the broken bytes
// under another name, start a new file that works, and report the replacement for that open only.
TEST_F(IMMsgDBAccessTest, ABrokenFileIsKeptAsideAndANewOneServes) {
  const std::filesystem::path folder =
      std::filesystem::path(platform::Folders::caches()) / platform::MD5::hex("1001");
  const std::filesystem::path file = folder / "im_demo.db";
  // Reads the whole file in binary mode, so that the copy kept aside can be compared byte by byte.
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // A store of many pages, closed, then cut to half its length.
  auto halfAStore = [&] {
    // 400 messages of 200 characters are about 80,000 bytes of text, enough for many database
    // pages, so that half the file still begins like a database but lacks pages it refers to. A
    // failed ASSERT here leaves only the lambda, not the test.
    store_.openDatabaseWithUserName("1001");
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(store_.addMessage(
          *textMessage("1002", "m" + std::to_string(i), i, std::string(200, 'a' + i % 26))));
    }
    // Switching to another user makes the store leave the file of 1001 before it is cut.
    store_.openDatabaseWithUserName("1009");
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  };
  auto noDatabase = [&] {
    store_.openDatabaseWithUserName("1009");
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before they are read. 3000 times "x" has no SQLite header.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(3000, 'x');
  };
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"no database", noDatabase},
      {"cut in half", halfAStore},
  };
  for (const auto& [what, breakIt] : cases) {
    SCOPED_TRACE(what);
    // Starts each case with an empty folder; a file kept aside by the case before would otherwise
    // be counted as well.
    std::filesystem::remove_all(folder);
    breakIt();
    // Taken before the store opens the file, as opening moves it away and puts a new one at the
    // same path.
    const std::string broken = read(file);
    store_.openDatabaseWithUserName("1001");
    EXPECT_TRUE(store_.replacedBrokenFile());
    EXPECT_TRUE(logged("failed its check"));
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("im_demo.db.broken-")) {
        kept.push_back(entry.path());
      }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read(kept[0]), broken) << "kept as it was";
    ASSERT_TRUE(store_.addMessage(*textMessage("1002", "new", 1, "fresh")));
    ASSERT_EQ(store_.getLatestSomeMessagesCount(15, "1002").size(), 1u);
    // Going to another user and back forces a new open and a new check of the replacement file.
    // The flag describes the last open, so it falls back to false, and the message written
    // meanwhile is still there.
    store_.openDatabaseWithUserName("1009");
    store_.openDatabaseWithUserName("1001");
    EXPECT_FALSE(store_.replacedBrokenFile()) << "the new file passes";
    EXPECT_EQ(store_.getLatestSomeMessagesCount(15, "1002").size(), 1u);
  }
}

// A directory stands where the file should be, so SQLite cannot open the path. The store then
// gives false or empty results and logs the cause, and it does not treat the path as a broken file
// to move aside.
TEST_F(IMMsgDBAccessTest, AFileThatCannotOpenFailsEveryStatementAndSaysSo) {
  std::filesystem::create_directories(platform::Folders::caches() + "/" +
                                      platform::MD5::hex("1001") + "/im_demo.db");
  store_.openDatabaseWithUserName("1001");
  EXPECT_FALSE(store_.addMessage(*textMessage("1002", "m", 1, "t")));
  EXPECT_TRUE(store_.loadAllSessions().empty());
  EXPECT_TRUE(logged("IM database did not open"));
  EXPECT_FALSE(store_.replacedBrokenFile()) << "a file that does not open is not replaced";
}

}  // namespace
