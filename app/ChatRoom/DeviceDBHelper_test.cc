/*
 * Exercises DeviceDBHelper, the facade that keeps an in-memory session list beside a database of
 * messages and group notices. Tests act through facade_ and check the result twice: session()
 * reads the cached entry and storedSession() reads the row from the database, so a change that
 * reached only one side shows up. Messages, unread counts, notices, deletion, reopening and paging
 * are driven on one thread first, then three threads run together. The final test uses a different
 * fixture with an engine device, to see how a replaced database affects the next login.
 */
#include "app/ChatRoom/DeviceDBHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using chatroom::test::textMessage;

// Each test starts with user "1001" opened. The facade is a process-wide singleton, so a test that
// needs reloaded state calls openDataBasePath again instead of building a new helper.
class DeviceDBHelperTest : public chatroom::test::StoreTest {
 protected:
  void SetUp() override { facade_.openDataBasePath("1001"); }

  // Gives the cached entry, or a default ECSession when the id is absent. A missing session can
  // therefore look like an empty one, which is why tests of removal ask sessionDic()->count()
  // instead.
  ECSession session(const std::string& id) {
    auto cached = facade_.sessionDic();
    EXPECT_TRUE(cached.has_value());
    auto found = cached->find(id);
    return found == cached->end() ? ECSession{} : found->second;
  }

  // The stored row of `id`, as a fresh load of the file sees it.
  std::optional<ECSession> storedSession(const std::string& id) {
    auto sessions = store_.loadAllSessions();
    auto found = sessions.find(id);
    if (found == sessions.end()) return std::nullopt;
    return found->second;
  }

  DeviceDBHelper& facade_ = DeviceDBHelper::sharedInstance();
};

// Builds a message around any body, with the id and time chosen by the caller. The time is kept as
// decimal text, since timestamp is a string.
std::shared_ptr<ECMessage> withBody(const std::string& session, const std::string& id, int64_t time,
                                    std::shared_ptr<ECMessageBody> body) {
  auto message = std::make_shared<ECMessage>(session, std::move(body));
  message->messageId = id;
  message->timestamp = std::to_string(time);
  return message;
}

TEST_F(DeviceDBHelperTest, PreviewsByBodyKind) {
  // A body of type 5 with a class of its own, to reach the fallback: a kind that has no preview of
  // its own gets the file preview.
  struct OddBody : ECMessageBody {
    OddBody() : ECMessageBody(5) {}
  };
  struct Case {
    const char* what;
    std::shared_ptr<ECMessageBody> body;
    std::string preview;
  };
  // Text and call bodies show their own words, while media bodies show a fixed label in brackets.
  const Case cases[] = {
      {"text", std::make_shared<ECTextMessageBody>("hello"), "hello"},
      {"voice", std::make_shared<ECVoiceMessageBody>("a.amr", ""), "[语音]"},
      {"video", std::make_shared<ECVideoMessageBody>("a.mp4", ""), "[视频]"},
      {"image", std::make_shared<ECImageMessageBody>("a.jpg", ""), "[图片]"},
      {"call", std::make_shared<ECCallMessageBody>("未接来电"), "未接来电"},
      {"file", std::make_shared<ECFileMessageBody>("a.pdf", ""), "[文件]"},
      {"another kind", std::make_shared<OddBody>(), "[文件]"},
  };
  int64_t time = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The time rises from 1001, so each message is newer than the one before and becomes the
    // session's preview. The case's name doubles as a distinct message id.
    auto message = withBody("1002", c.what, ++time, c.body);
    facade_.addNewMessage(*message, "");
    EXPECT_EQ(session("1002").text, c.preview);
    EXPECT_EQ(session("1002").type, c.body->messageBodyType());
    EXPECT_EQ(storedSession("1002")->text, c.preview);
  }
}

TEST_F(DeviceDBHelperTest, UnreadCountsAndTimesThatNeverGoBack) {
  // The second argument is the id of the chat on screen. An empty one means that no chat is open,
  // so both messages count as unread.
  facade_.addNewMessage(*textMessage("1002", "a", 5000, "one"), "");
  facade_.addNewMessage(*textMessage("1002", "b", 6000, "two"), "");
  EXPECT_EQ(session("1002").unreadCount, 2);
  EXPECT_EQ(storedSession("1002")->unreadCount, 2);

  // An earlier message takes the session's time plus 1 ms; an equal one keeps its time.
  auto late = textMessage("1002", "c", 4000, "three");
  // The session stands at 6000, so a message of 4000 is moved to 6001. The new time is written
  // into the caller's own message, not just into the row, and that is what the next check reads.
  facade_.addNewMessage(*late, "1002");
  EXPECT_EQ(late->timestamp, "6001");
  EXPECT_EQ(session("1002").unreadCount, 0);  // its chat is open
  auto same = textMessage("1002", "d", 6001, "four");
  // Another chat is open here, so the count goes from 0 to 1.
  facade_.addNewMessage(*same, "other");
  EXPECT_EQ(same->timestamp, "6001");
  EXPECT_EQ(session("1002").unreadCount, 1);
  auto stored = store_.getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 4u);
  // Without the moved time, "c" at 4000 would sort before "a" at 5000. With 6001 it stays in the
  // order of arrival, at index 2.
  EXPECT_EQ(stored[2]->messageId, "c");
  EXPECT_EQ(stored[2]->timestamp, "6001");

  facade_.markMessagesAsReadOfSession("1002");
  EXPECT_EQ(storedSession("1002")->unreadCount, 0);
  facade_.markMessagesAsReadOfSession("nobody");  // not cached: nothing written
  EXPECT_EQ(storedSession("nobody"), std::nullopt);

  // The message carries the new id and the last argument names the old one. The row of "a" takes
  // id "new|9" and time 7000, which passes 6001, so it becomes the newest message and the
  // session's time follows.
  facade_.updateMessageId(*textMessage("1002", "new|9", 0, ""), 7000, "a");
  EXPECT_EQ(session("1002").dateTime, 7000);
  EXPECT_EQ(store_.getLatestSomeMessagesCount(1, "1002")[0]->messageId, "new|9");
}

// Fills the fields that the notice kinds share. Fields of one kind, such as member or admin, stay
// at their defaults until the test sets them.
template <class Notice>
std::shared_ptr<Notice> notice(int64_t time, bool discuss = false) {
  auto made = std::make_shared<Notice>();
  made->groupId = "g1";
  made->groupName = "Hikers";
  made->sender = "server";
  made->dateCreated = std::to_string(time);
  made->isDiscuss = discuss;
  return made;
}

// Checks the sentence for each notice kind, and where its names come from: a nickname in the
// notice, a name stored for the id, or the bare id.
TEST_F(DeviceDBHelperTest, TheTenNoticeSentences) {
  // Gives one id a stored name, so that "m-known" appears as "Known" while "m1", which has none,
  // appears as itself.
  store_.addUserName("m-known", "Known", 1);
  auto dismiss = notice<ECDismissGroupMsg>(1, /*discuss=*/true);
  auto invite = notice<ECInviterMsg>(2);
  invite->admin = "m-known";
  auto propose = notice<ECProposerMsg>(3);
  // Both an id and a nickname are set, and the sentence uses the nickname "Pat".
  propose->proposer = "p1";
  propose->nickName = "Pat";
  auto join = notice<ECJoinGroupMsg>(4);
  join->member = "m1";
  auto quit = notice<ECQuitGroupMsg>(5);
  quit->member = "m1";
  quit->nickName = "Max";
  auto removed = notice<ECRemoveMemberMsg>(6);
  removed->member = "m-known";
  auto replyInvite = notice<ECReplyInviteGroupMsg>(7);
  replyInvite->member = "m1";
  replyInvite->admin = "a1";
  // A confirm value of 2 reads as accepted; the 1 in the join reply below reads as refused.
  replyInvite->confirm = 2;
  auto replyJoin = notice<ECReplyJoinGroupMsg>(8);
  replyJoin->member = "m1";
  replyJoin->confirm = 1;
  auto modify = notice<ECModifyGroupMsg>(9);
  modify->member = "m1";
  // The value looks like format directives on purpose. It must come out unchanged, so the
  // dictionary's text must not be used as a format string.
  modify->modifyDic = {{"name", "%@ %d"}};
  auto admin = notice<ECChangeAdminMsg>(10, /*discuss=*/true);
  admin->nickName = "Ann";
  struct Case {
    std::shared_ptr<ECGroupNoticeMessage> notice;
    std::string text;
  };
  // The two notices made with discuss set say 讨论组 where a group's sentence says 群组 or nothing. The
  // modified fields are printed as JSON indented by two spaces.
  const Case cases[] = {
      {dismiss, "讨论组Hikers被解散"},
      {invite, "\"Known\"邀请您加入\"Hikers\"群组"},
      {propose, "\"Pat\"申请加入群组\"Hikers\""},
      {join, "\"m1\"加入群组\"Hikers\""},
      {quit, "\"Max\"退出群组\"Hikers\""},
      {removed, "\"Known\"被移除群组\"Hikers\""},
      {replyInvite, "\"m1\"同意\"a1\"的邀请加入群组\"Hikers\""},
      {replyJoin, "Hikers\"拒绝\"群组\"m1\"的加入申请"},
      {modify, "\"m1\"修改群组\"Hikers\"信息:{\n  \"name\": \"%@ %d\"\n}"},
      {admin, "\"Ann\"成为\"Hikers讨论组的管理员\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice->messageType);
    EXPECT_EQ(facade_.noticeText(*c.notice), c.text);
  }
  // The stored group name wins over the notice's; the id stands in for both.
  auto group = std::make_shared<ECGroup>("g1");
  group->name = "Stored";
  store_.addGroupIDs({group});
  // The same dismiss notice gave "Hikers" above. Its text changes once the store knows a name for
  // g1, so the name is looked up at each call.
  EXPECT_EQ(facade_.noticeText(*dismiss), "讨论组Stored被解散");
  EXPECT_EQ(facade_.getGroupName("g2", ""), "g2");
}

TEST_F(DeviceDBHelperTest, NoticesFeedTheNoticeEntry) {
  auto silent = notice<ECDismissGroupMsg>(50);
  // A notice without a sender is still stored, but it makes no entry in the session list.
  silent->sender = "";
  facade_.addNewGroupMessage(*silent);
  EXPECT_FALSE(facade_.sessionDic()->count(DeviceDBHelper::kNoticeSessionId));

  facade_.addNewGroupMessage(*notice<ECDismissGroupMsg>(100));
  facade_.addNewGroupMessage(*notice<ECDismissGroupMsg>(300));
  ECSession entry = session(DeviceDBHelper::kNoticeSessionId);
  EXPECT_EQ(entry.unreadCount, 2);
  EXPECT_EQ(entry.dateTime, 300);
  EXPECT_EQ(entry.type, DeviceDBHelper::kNoticeSessionType);
  // Three rows against an unread count of 2: the silent notice is in the table but was not counted
  // in the cached entry.
  EXPECT_EQ(store_.getSomeGroupMessagesCount(10).size(), 3u);
  EXPECT_EQ(storedSession(DeviceDBHelper::kNoticeSessionId), std::nullopt);  // memory only

  // Newest first; the notice entry at its notice's time; equal times by id.
  facade_.addNewMessage(*textMessage("b", "1", 200, "x"), "");
  facade_.addNewMessage(*textMessage("a", "2", 200, "y"), "");
  facade_.addNewMessage(*textMessage("c", "3", 400, "z"), "");
  std::vector<std::string> order;
  for (const ECSession& s : facade_.getMyCustomSession()) order.push_back(s.sessionId);
  // "c" is at 400, the notice entry at 300, and "a" and "b" tie at 200. "b" was added first, so
  // the id decides the tie, not the order of arrival.
  EXPECT_EQ(order, (std::vector<std::string>{"c", DeviceDBHelper::kNoticeSessionId, "a", "b"}));

  // A reload counts the unread notices of the store.
  facade_.openDataBasePath("1001");
  // The count is now 3, not 2: it is rebuilt from the table's unread rows, and the silent notice
  // is one of them.
  EXPECT_EQ(session(DeviceDBHelper::kNoticeSessionId).unreadCount, 3);
  // Reading the notices resets the count but keeps the entry in the list; clearing the table below
  // removes the entry too.
  facade_.markGroupMessagesAsRead();
  EXPECT_EQ(session(DeviceDBHelper::kNoticeSessionId).unreadCount, 0);
  EXPECT_EQ(store_.getUnreadGroupMessageCount(), 0);
  EXPECT_EQ(facade_.getLatestGroupMessage()->dateCreated, "300");
  facade_.clearGroupMessageTable();
  EXPECT_FALSE(facade_.sessionDic()->count(DeviceDBHelper::kNoticeSessionId));
  EXPECT_TRUE(facade_.getLatestHundredGroupNotice().empty());
  EXPECT_EQ(facade_.getLatestGroupMessage(), nullptr);
}

TEST_F(DeviceDBHelperTest, DeletingMessagesRepairsTheSession) {
  int reloads = 0;
  // The observer writes to a local variable by reference, so it must be removed before the test
  // returns.
  auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
      DeviceDBHelper::kMainViewDidAppearNotification, nullptr,
      [&](const platform::Notification&) { ++reloads; });
  for (int i = 1; i <= 4; ++i) {
    facade_.addNewMessage(
        *textMessage("1002", "m" + std::to_string(i), i * 100, "text " + std::to_string(i)), "");
  }
  // The page runs from old to new: shown[0] is m3 and shown[1] is m4.
  auto shown = facade_.getLatestHundredMessageOfSessionId("1002", 2);  // m3, m4 on screen
  ASSERT_EQ(shown.size(), 2u);

  // With the previous message on screen: it becomes the preview, with its own time.
  facade_.deleteMessage(*shown[1], shown[0]);
  EXPECT_EQ(session("1002").text, "text 3");
  EXPECT_EQ(session("1002").dateTime, 300);
  // Deleting a message leaves the unread count as it was, even when the message had not been read.
  EXPECT_EQ(session("1002").unreadCount, 4);
  // The last message on screen, older ones still stored: the newest stored one takes over.
  facade_.deleteMessage(*shown[0], nullptr);
  // With no previous message given, the facade asks the store. m1 and m2 remain, and m2 at 200 is
  // the newer.
  EXPECT_EQ(session("1002").text, "text 2");
  EXPECT_EQ(storedSession("1002")->dateTime, 200);
  auto rest = facade_.getAllMessagesOfSessionId("1002");
  ASSERT_EQ(rest.size(), 2u);
  // m2 goes first, then m1. Once no message is left, the session disappears from the cache and
  // from the database.
  facade_.deleteMessage(*rest[1], nullptr);
  facade_.deleteMessage(*rest[0], nullptr);
  EXPECT_FALSE(facade_.sessionDic()->count("1002"));
  EXPECT_EQ(storedSession("1002"), std::nullopt);
  // One notification for each of the four deletions; adding the four messages posted none,
  // although the observer was already registered.
  EXPECT_EQ(reloads, 4);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DeviceDBHelperTest, DeletingAWholeSessionTellsTheChatScreen) {
  std::vector<std::string> deleted;
  auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
      DeviceDBHelper::kDeleteLocalSessionMessageNotification, nullptr,
      [&](const platform::Notification& n) { deleted.push_back(*n.objectAs<std::string>()); });
  facade_.addNewMessage(*textMessage("1002", "a", 1, "x"), "");
  facade_.addNewMessage(*textMessage("1003", "b", 2, "y"), "");

  // Empties the chat but keeps its entry, with a blank preview and type 1.
  // deleteAllMessageOfSession below drops the entry as well.
  facade_.deleteAllMessageSaveSessionOfSession("1003");
  EXPECT_EQ(session("1003").text, "");
  EXPECT_EQ(session("1003").type, 1);
  EXPECT_TRUE(facade_.getAllMessagesOfSessionId("1003").empty());
  facade_.deleteAllMessageOfSession("1002");
  EXPECT_FALSE(facade_.sessionDic()->count("1002"));
  EXPECT_EQ(storedSession("1002"), std::nullopt);
  EXPECT_TRUE(facade_.getAllMessagesOfSessionId("1002").empty());
  // Both ways of deleting post the session's id as a string object, in the order of the calls.
  EXPECT_EQ(deleted, (std::vector<std::string>{"1003", "1002"}));
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DeviceDBHelperTest, ReopeningTurnsSendingIntoFailedAndPagesGoThrough) {
  auto sending = textMessage("1002", "s", 10, "x");
  // Stands for a message whose sending was cut short. Opening the database again turns it into a
  // failed one.
  sending->messageState = kECMessageStateSending;
  facade_.addNewMessage(*sending, "1002");
  for (int i = 0; i < 20; ++i) {
    // Twenty messages share time 20, more than a page of 15 holds, so a page boundary must fall
    // between equal times.
    facade_.addNewMessage(*textMessage("1002", "m" + std::to_string(i), 20, "burst"), "");
  }
  facade_.openDataBasePath("1001");
  auto all = facade_.getAllMessagesOfSessionId("1002");
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all[0]->messageState, kECMessageStateSendFail);

  auto page = facade_.getLatestHundredMessageOfSessionId("1002", 15);
  // The first page takes 15 of the 20 equal times. The id of its oldest message marks the place
  // within that time, so the second page finds the other 5 and the one at 10: 15 + 6 = 21. Paging
  // by time alone would skip or repeat messages.
  auto older =
      facade_.getMessageOfSessionId("1002", page.front()->timestamp, 15, page.front()->messageId);
  EXPECT_EQ(page.size() + older.size(), 21u);
  auto images = facade_.getAllTypeMessageLocalPathOfSessionId("1002", kECMessageBodyImage);
  EXPECT_TRUE(images.empty());
}

// The main thread lists, pages and marks read while the parse queue's stand-in adds messages and
// notices and another thread deletes whole sessions.
TEST_F(DeviceDBHelperTest, ThreeThreadsAtOnceKeepEveryCount) {
  // 4 chats of 50 messages make 200, and a notice at each tenth message makes 20. The chats to be
  // deleted are filled before the threads start, so the deleter has rows to remove.
  constexpr int kChats = 4, kPerChat = 50, kNoticeEvery = 10, kDoomed = 5;
  for (int d = 0; d < kDoomed; ++d) {
    for (int i = 0; i < 10; ++i) {
      const std::string chat = "d" + std::to_string(d);
      facade_.addNewMessage(*textMessage(chat, chat + "-" + std::to_string(i), 10 + i, "x"), "");
    }
  }
  // Counts the two worker threads still at work; each lowers it as its last step, which ends the
  // main thread's loop.
  std::atomic<int> running{2};
  std::thread parse([&] {
    for (int i = 0; i < kChats * kPerChat; ++i) {
      // Messages go round the four chats in turn with rising times, so none has to be moved
      // forward.
      const std::string chat = "s" + std::to_string(i % kChats);
      facade_.addNewMessage(*textMessage(chat, "m" + std::to_string(i), 1000 + i, "x"), "");
      if (i % kNoticeEvery == 0) facade_.addNewGroupMessage(*notice<ECDismissGroupMsg>(1000 + i));
    }
    --running;
  });
  std::thread deleter([&] {
    for (int d = 0; d < kDoomed; ++d) facade_.deleteAllMessageOfSession("d" + std::to_string(d));
    --running;
  });
  int rounds = 0;
  // The test on rounds makes the loop run at least once, even if both workers have finished before
  // it starts.
  while (running > 0 || rounds == 0) {
    ++rounds;
    for (const ECSession& listed : facade_.getMyCustomSession())
      EXPECT_FALSE(listed.sessionId.empty());
    auto latest = facade_.getLatestHundredMessageOfSessionId("s0", 15);
    if (!latest.empty()) {
      auto older = facade_.getMessageOfSessionId("s0", latest.front()->timestamp, 15,
                                                 latest.front()->messageId);
      EXPECT_LE(older.size(), 15u);
    }
    facade_.markMessagesAsReadOfSession("s1");
  }
  // Both threads are joined before the final checks, so the counts below are read while nothing
  // else writes.
  parse.join();
  deleter.join();

  for (int c = 0; c < kChats; ++c) {
    SCOPED_TRACE(c);
    const std::string chat = "s" + std::to_string(c);
    EXPECT_EQ(facade_.getAllMessagesOfSessionId(chat).size(), size_t(kPerChat));
    // "s1" is marked read during the run, so its final count depends on timing. It is checked just
    // for agreement between cache and database.
    if (c != 1) {
      EXPECT_EQ(session(chat).unreadCount, kPerChat);
    }
    EXPECT_EQ(storedSession(chat)->unreadCount, session(chat).unreadCount);
  }
  for (int d = 0; d < kDoomed; ++d) {
    EXPECT_FALSE(facade_.sessionDic()->count("d" + std::to_string(d)));
    EXPECT_TRUE(facade_.getAllMessagesOfSessionId("d" + std::to_string(d)).empty());
  }
  const int notices = kChats * kPerChat / kNoticeEvery;
  EXPECT_EQ(store_.getSomeGroupMessagesCount(1000).size(), size_t(notices));
  EXPECT_EQ(session(DeviceDBHelper::kNoticeSessionId).unreadCount, notices);
}

// The store facade beside a started engine.
using DeviceDBHelperOnEngineTest = FakeCoreDeviceTest;

TEST_F(DeviceDBHelperOnEngineTest, AReplacedStoreHasTheNextLoginFetchEveryMessageAgain) {
  DeviceDBHelper& facade = DeviceDBHelper::sharedInstance();
  facade.openDataBasePath("1001");
  EXPECT_FALSE(device()->forgetsMessageVersionsAtNextLogin()) << "a sound store";
  // The path must be taken while "1001" is open, because it names the database in use at that
  // moment.
  const std::string path = IMMsgDBAccess::sharedInstance().databasePath();
  // Switching to another user moves the facade off the first file before that file is overwritten.
  facade.openDataBasePath("1002");
  // Replaces the database with 3000 bytes that are no database. The stream is a temporary, so the
  // file is flushed and closed before the next line opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(3000, 'x');
  facade.openDataBasePath("1001");
  EXPECT_TRUE(device()->forgetsMessageVersionsAtNextLogin());
}

}  // namespace
