/*
 * Feeds engine events to the shared DeviceDelegateHelper and checks what they leave behind in the
 * message store, the session list, the global state, the played sounds and the posted
 * notifications. The first fixture signs in as user 1001 and resets the shared state that would
 * otherwise leak from test to test. The second builds on it with a window, a navigation stack and
 * recorders for the VoIP manager, the call screens and the application. Work that the helper
 * queues for the main thread shows only after settle(), and engine replies are played in through
 * fireAndDeliver().
 */
#include "app/ChatRoom/DeviceDelegateHelper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/media/PlayedSounds.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using chatroom::test::NotificationLog;
using chatroom::test::RecordingApplication;
using chatroom::test::RecordingCallScreens;
using chatroom::test::RecordingVoIPManager;
using chatroom::test::textMessage;
using platform::media::PlayedSounds;
using H = DeviceDelegateHelper;

// Base for the message, notice, connection and profile tests. The helper, the state, the store and
// the sound counters are process-wide, so SetUp() puts the parts the tests rely on back to a known
// start.
class DeviceDelegateHelperTest : public FakeCoreDeviceTest {
 protected:
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    device();
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
    // User 1001 is "me" in the tests below: a removal notice naming 1001 wipes the chat, and a
    // message from 1001 counts as the user's own.
    state().setUserName("1001");
    state().isCallBusy = false;
    // With no chat open, an incoming message counts as unread and may sound. A session id left by
    // an earlier test would silence it.
    helper_->setSessionId(std::nullopt);
    helper_->offlineCount = 0;
    PlayedSounds::resetForTest();
  }

  static DemoGlobalClass& state() { return DemoGlobalClass::sharedInstance(); }
  static IMMsgDBAccess& store() { return IMMsgDBAccess::sharedInstance(); }
  // at() throws when the session is absent, so a test that expects a session fails instead of
  // reading an empty one.
  static ECSession session(const std::string& id) {
    return DeviceDBHelper::sharedInstance().sessionDic()->at(id);
  }
  static size_t sounds() { return PlayedSounds::count(PlayedSounds::Kind::kSystemSound); }
  static size_t vibrations() { return PlayedSounds::count(PlayedSounds::Kind::kVibration); }

  std::shared_ptr<DeviceDelegateHelper> helper_ = DeviceDelegateHelper::sharedInstance();
  // Records only the names listed here. Call and intercom notices are not among them, so the test
  // that needs those makes its own log.
  NotificationLog posts_{{H::kMessageChanged, H::kConnected, H::kNeedInputName,
                          H::kReceiveMessageDelete, H::kHaveHistoryMessage,
                          H::kHistoryMessageCompletion, H::kReceivedGroupNotice, H::kNetworkChanged,
                          H::kRecordingAmplitude, H::kSystemEvent}};
};

// Makes UTF-8 text from a single code point. It is needed for a private-use character such as
// U+E415, which would be unreadable if typed into the source.
std::string carrier(char32_t c) { return platform::Text::utf8(std::u32string{c}); }

// The message arrives with the time 12345, and both the caller's object and the stored copy must
// end up with the phone's time. The private-use character in the text must be stored as the emoji
// U+1F604.
TEST_F(DeviceDelegateHelperTest, ALiveMessageIsStoredWithThePhonesTimeSoundedAndAnnounced) {
  auto message = textMessage("1002", "1|1", 12345, "hi " + carrier(0xE415));
  helper_->onReceiveMessage(message);

  EXPECT_EQ(message->timestamp, ChatTime::nowText());
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*stored[0]->messageBody).text, "hi \xF0\x9F\x98\x84");
  EXPECT_EQ(stored[0]->messageState, kECMessageStateReceived);
  EXPECT_EQ(stored[0]->timestamp, ChatTime::nowText());
  EXPECT_EQ(session("1002").unreadCount, 1);
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(vibrations(), 1u);
  ASSERT_EQ(posts_.count(H::kMessageChanged), 1u);
  // Compares pointers: observers get the very object that was delivered, not a copy of it.
  EXPECT_EQ(*posts_.of(H::kMessageChanged)[0].notification.objectAs<std::shared_ptr<ECMessage>>(),
            message);

  // Delivered again: stored and announced once.
  helper_->onReceiveMessage(textMessage("1002", "1|1", 12345, "hi"));
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
  EXPECT_EQ(posts_.count(H::kMessageChanged), 1u);
}

// Each row delivers one message under its own settings and open chat. Sound, vibration and the
// unread count are checked apart because they follow different rules: the open chat loses its
// sound but still vibrates.
TEST_F(DeviceDelegateHelperTest, SoundAndVibrationFollowTheSettingsTheOpenChatAndTheGroup) {
  auto quiet = std::make_shared<ECGroup>("g-quiet");
  quiet->name = "Quiet";
  // Alerts off for this group must silence both sound and vibration although both settings are on,
  // while the message still counts as unread.
  quiet->isNotice = false;
  store().addGroupIDs({quiet});
  // The fields up to shake are the input; sounds, vibrations and unread are what must come out.
  struct Case {
    const char* what;
    std::string session;
    std::optional<std::string> open;
    bool sound, shake;
    size_t sounds, vibrations;
    int64_t unread;
  };
  // The first two rows share session 1002. Row one leaves one unread message there, and row two,
  // with that chat open, must bring the count to 0, not 2. A group with no record is treated like
  // an ordinary chat, so it sounds and vibrates.
  const Case cases[] = {
      {"another chat", "1002", std::nullopt, true, true, 1, 1, 1},
      {"the open chat", "1002", "1002", true, true, 0, 1, 0},
      {"sound off", "1003", std::nullopt, false, true, 0, 1, 1},
      {"both off", "1004", std::nullopt, false, false, 0, 0, 1},
      {"a group whose alerts are off", "g-quiet", std::nullopt, true, true, 0, 0, 1},
      {"a group of no record", "g-new", std::nullopt, true, true, 1, 1, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayedSounds::resetForTest();
    state().setIsMessageSound(c.sound);
    state().setIsMessageShake(c.shake);
    helper_->setSessionId(c.open);
    // The counter gives the messages the ids m1 to m6, so none of them is dropped as a repeat of
    // an earlier one.
    auto message = textMessage(c.session, "m" + std::to_string(++n), 1, "x");
    helper_->onReceiveMessage(message);
    EXPECT_EQ(sounds(), c.sounds);
    EXPECT_EQ(vibrations(), c.vibrations);
    EXPECT_EQ(session(c.session).unreadCount, c.unread);
  }
  // Both settings live in the shared state, so they are switched back on for the tests that
  // follow.
  state().setIsMessageSound(true);
  state().setIsMessageShake(true);
}

// A call record is kept only when it arrives offline; the live one leaves no trace. A message with
// an empty sender is dropped on both paths.
TEST_F(DeviceDelegateHelperTest, CallRecordsAndSenderlessMessages) {
  auto liveCall =
      std::make_shared<ECMessage>("1002", std::make_shared<ECCallMessageBody>("未接来电"));
  liveCall->from = "1002";
  liveCall->messageId = "c1";
  helper_->onReceiveMessage(liveCall);
  auto senderless = textMessage("1002", "s1", 1, "x");
  senderless->from = "";
  helper_->onReceiveMessage(senderless);
  helper_->onReceiveOfflineMessage(senderless);
  // Covers all three deliveries so far: the live call record and the senderless message sent live
  // and offline.
  EXPECT_TRUE(store().getAllMessageOfSessionId("1002").empty());
  EXPECT_EQ(posts_.count(H::kMessageChanged), 0u);

  auto offlineCall =
      std::make_shared<ECMessage>("1002", std::make_shared<ECCallMessageBody>("未接来电"));
  offlineCall->messageId = "c2";
  offlineCall->timestamp = "777";
  helper_->onReceiveOfflineMessage(offlineCall);
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 1u);
  // The offline record keeps its own time, 777, where a live message would be given the phone's.
  EXPECT_EQ(stored[0]->timestamp, "777");
  EXPECT_EQ(posts_.count(H::kMessageChanged), 1u);
  // An offline message makes no noise by itself. The sound belongs to the completion, which this
  // test does not send.
  EXPECT_EQ(sounds() + vibrations(), 0u);
}

// Follows one offline batch from count to completion: the count is announced once, the messages
// are stored silently, and a single sound and a single completion notice close the batch.
TEST_F(DeviceDelegateHelperTest, TwentyOfflineMessagesGiveOneCompletionAndOneSound) {
  // An empty batch must not be announced. The count is checked after settle(), so a notice that
  // was merely queued would be caught.
  helper_->onOfflineMessageCount(0);
  EXPECT_EQ(helper_->onGetOfflineMessage(), -1);
  settle();
  EXPECT_EQ(posts_.count(H::kHaveHistoryMessage), 0u);

  // Asked on the parse queue, as the engine does; the announcement comes on the main thread.
  auto parse = platform::DispatchQueue::createSerial("parse");
  std::optional<int64_t> wanted;
  // sync() waits for the block, so wanted is set before it is read. The announcement is still
  // queued for the main thread at that point, which is why its count stays 0 until settle().
  parse->sync([&] {
    helper_->onOfflineMessageCount(20);
    wanted = helper_->onGetOfflineMessage();
  });
  EXPECT_EQ(wanted, -1);
  EXPECT_EQ(posts_.count(H::kHaveHistoryMessage), 0u);
  settle();
  EXPECT_EQ(posts_.count(H::kHaveHistoryMessage), 1u);

  for (int i = 0; i < 20; ++i) {
    auto message = textMessage("1002", "o" + std::to_string(i), 1000 + i, "offline");
    // The last message has no time, to reach the branch that falls back on the phone's clock. The
    // other nineteen carry 1000 to 1018.
    if (i == 19) message->timestamp = "";
    helper_->onReceiveOfflineMessage(message);
  }
  // Twenty messages have been delivered without a sound; only the completion below makes one.
  EXPECT_EQ(sounds(), 0u);
  helper_->onReceiveOfflineCompletion(true);
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(posts_.count(H::kHistoryMessageCompletion), 0u);  // queued behind the sound
  settle();
  EXPECT_EQ(posts_.count(H::kMessageChanged), 20u);
  EXPECT_EQ(posts_.count(H::kHistoryMessageCompletion), 1u);
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 20u);
  // The messages come back in time order: o0 first with its server time 1000, and o19 last because
  // the phone's time is later than 1018.
  EXPECT_EQ(stored[0]->messageId, "o0");  // server times are kept
  EXPECT_EQ(stored[0]->timestamp, "1000");
  EXPECT_EQ(stored[19]->messageId, "o19");  // no time: the phone's
  EXPECT_EQ(stored[19]->timestamp, ChatTime::nowText());
  EXPECT_EQ(session("1002").unreadCount, 20);
}

// Two image messages share the chat 1002, one from each side. A delete notice may clear only a
// message that its own sender wrote, so 1002 can withdraw shared-id but not my-id.
TEST_F(DeviceDelegateHelperTest, ADeletedMessageNoticeClearsOnlyTheSendersMessage) {
  auto received = std::make_shared<ECMessage>(
      "1002", std::make_shared<ECImageMessageBody>("/docs/a.jpg", "a.jpg"));
  received->from = "1002";
  received->messageId = "shared-id";
  store().addMessage(*received);
  auto mine = std::make_shared<ECMessage>(
      "1002", std::make_shared<ECImageMessageBody>("/docs/b.jpg", "b.jpg"));
  mine->from = "1001";
  mine->messageId = "my-id";
  store().addMessage(*mine);

  auto notice = std::make_shared<ECMessageDeleteNotifyMsg>();
  notice->sender = "1002";
  // The id exists and the chat is the right one; only the author differs. The notice must be
  // ignored without a post.
  notice->messageId = "my-id";  // not the sender's own message
  helper_->onReceiveMessageNotify(notice);
  EXPECT_EQ(posts_.count(H::kReceiveMessageDelete), 0u);
  notice->messageId = "shared-id";
  helper_->onReceiveMessageNotify(notice);

  auto bodies = store().getAllLocalPathMessageOfSessionId("1002", kECMessageBodyImage);
  // Both records are still stored. A delete notice empties the local path of the picture and does
  // not remove the message.
  ASSERT_EQ(bodies.size(), 2u);
  auto& first = dynamic_cast<ECImageMessageBody&>(*bodies[0]);
  auto& second = dynamic_cast<ECImageMessageBody&>(*bodies[1]);
  EXPECT_EQ(first.localPath, "");
  EXPECT_EQ(first.mediaDownloadStatus, kECMediaDownloadSuccessed);
  EXPECT_EQ(second.localPath, "/docs/b.jpg");
  auto posts = posts_.of(H::kReceiveMessageDelete);
  ASSERT_EQ(posts.size(), 1u);
  // Observers find the message by these two userInfo entries, so the keys and their string type
  // are part of the contract.
  EXPECT_EQ(std::any_cast<std::string>(posts[0].notification.userInfo.at("msgid")), "shared-id");
  EXPECT_EQ(std::any_cast<std::string>(posts[0].notification.userInfo.at("sessionid")), "1002");
}

// Builds any kind of group notice with the fields the kinds share. The date "1" is there to be
// replaced: a test checks that the helper writes the phone's time over it.
template <class Notice>
std::shared_ptr<Notice> groupNotice(const std::string& groupId) {
  auto notice = std::make_shared<Notice>();
  notice->groupId = groupId;
  notice->sender = "server";
  notice->dateCreated = "1";
  return notice;
}

// A chat is wiped when its group is dismissed or when the user is the member removed. Neither
// applies when the id in the notice is a person's, here 1002.
TEST_F(DeviceDelegateHelperTest, GroupNoticesWipeAGroupsChatButNeverAPersons) {
  for (const char* chat : {"g1", "g2", "g3", "1002"}) {
    // These go straight to the database helper and not through the message path, so the sounds
    // counted at the end come from the notices alone.
    DeviceDBHelper::sharedInstance().addNewMessage(*textMessage(chat, "m", 5, "x"), "");
  }
  // Someone else leaving the group must not cost the user the chat.
  auto otherRemoved = groupNotice<ECRemoveMemberMsg>("g1");
  otherRemoved->member = "3003";
  helper_->onReceiveGroupNoticeMessage(otherRemoved);
  EXPECT_EQ(store().getAllMessageOfSessionId("g1").size(), 1u);
  EXPECT_EQ(otherRemoved->dateCreated, ChatTime::nowText());

  auto meRemoved = groupNotice<ECRemoveMemberMsg>("g1");
  meRemoved->member = "1001";
  helper_->onReceiveGroupNoticeMessage(meRemoved);
  EXPECT_TRUE(store().getAllMessageOfSessionId("g1").empty());
  // The session entry goes along with the messages, so no empty chat is left in the list.
  EXPECT_FALSE(DeviceDBHelper::sharedInstance().sessionDic()->count("g1"));

  helper_->onReceiveGroupNoticeMessage(groupNotice<ECDismissGroupMsg>("g2"));
  EXPECT_TRUE(store().getAllMessageOfSessionId("g2").empty());
  // A dismissal and a removal of the user both name 1002, which is a person's chat. Its one
  // message must survive both.
  helper_->onReceiveGroupNoticeMessage(groupNotice<ECDismissGroupMsg>("1002"));
  auto personRemoved = groupNotice<ECRemoveMemberMsg>("1002");
  personRemoved->member = "1001";
  helper_->onReceiveGroupNoticeMessage(personRemoved);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
  // No notice names g3, so it shows that wiping g1 and g2 stays within those chats.
  EXPECT_EQ(store().getAllMessageOfSessionId("g3").size(), 1u);

  // Two notices for g1, one for g2 and two for 1002 make five. Each is posted, stored, counted as
  // unread and sounded, whether or not it wiped a chat.
  EXPECT_EQ(posts_.count(H::kReceivedGroupNotice), 5u);
  EXPECT_EQ(store().getSomeGroupMessagesCount(10).size(), 5u);
  EXPECT_EQ(session(DeviceDBHelper::kNoticeSessionId).unreadCount, 5);
  EXPECT_EQ(sounds(), 5u);
}

// The failure is passed with several states to show when its code counts. Connected gives 200,
// connecting gives 100 whatever error came along, failed hands on 171139, and the unknown state 7
// posts nothing.
TEST_F(DeviceDelegateHelperTest, ConnectionStatesNetworkAndLevels) {
  ECError failure;
  failure.errorCode = 171139;
  helper_->onConnectState(kECConnectStateConnected, std::nullopt);
  helper_->onConnectState(kECConnectStateConnecting, failure);
  helper_->onConnectState(kECConnectStateFailed, failure);
  helper_->onConnectState(7, failure);
  std::vector<int64_t> codes;
  for (const auto& post : posts_.of(H::kConnected)) {
    codes.push_back(post.notification.objectAs<ECError>()->errorCode);
  }
  EXPECT_EQ(codes, (std::vector<int64_t>{200, 100, 171139}));

  helper_->onReachbilityChanged(2);
  EXPECT_EQ(state().netType, 2);
  // The type named in objectAs must be the one that was posted, here int64_t, because a mismatch
  // gives no value to compare.
  EXPECT_EQ(*posts_.of(H::kNetworkChanged)[0].notification.objectAs<int64_t>(), 2);
  helper_->onRecordingAmplitude(0.25);
  EXPECT_EQ(*posts_.of(H::kRecordingAmplitude)[0].notification.objectAs<double>(), 0.25);
  helper_->onSystemEvents(3);
  EXPECT_EQ(*posts_.of(H::kSystemEvent)[0].notification.objectAs<int>(), 3);
}

// The server's profile version decides what happens: 0 asks the user for a name, a version equal
// to the stored one does nothing, and a higher one fetches the profile.
TEST_F(DeviceDelegateHelperTest, ProfileVersions) {
  state().isNeedSetData = false;
  helper_->onServicePersonVersion(0);
  EXPECT_TRUE(state().isNeedSetData);
  EXPECT_EQ(posts_.count(H::kNeedInputName), 1u);
  EXPECT_TRUE(core_.callsOf("getPersonInfo").empty());

  // With 3 stored, the server's 3 must cause no request and its 5 exactly one.
  state().setDataVersion(3);
  helper_->onServicePersonVersion(3);
  EXPECT_TRUE(core_.callsOf("getPersonInfo").empty());
  helper_->onServicePersonVersion(5);
  auto asked = core_.callsOf("getPersonInfo");
  ASSERT_EQ(asked.size(), 1u);
  // The reply is matched to its request by clientNo, so it has to reuse the number recorded for
  // the call.
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onGetPersonInfo(
        asked[0].clientNo, 200,
        R"({"nickname":"小明","sex":2,"birth":"2000-01-01","sign":"hi","version":5})");
  });
  EXPECT_EQ(state().dataVersion(), 5u);
  EXPECT_EQ(state().nickName(), "小明");
  EXPECT_EQ(state().sex(), 2);
  EXPECT_EQ(state().birth(), "2000-01-01");
  EXPECT_EQ(state().sign(), "hi");

  helper_->onServicePersonVersion(9);
  asked = core_.callsOf("getPersonInfo");
  // The log now holds both requests, so back() picks the one for version 9. Answering the first
  // again would not test the failure.
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onGetPersonInfo(asked.back().clientNo, 171139, "");
  });
  EXPECT_EQ(state().dataVersion(), 5u);  // a failed fetch changes nothing
}

// Versions are compared part by part as numbers. As text 5.1.10 would sort before 5.1.8, yet it
// has to count as newer.
TEST_F(DeviceDelegateHelperTest, NewerVersionsByTheirNumbers) {
  struct Case {
    const char* version;
    bool newer;
  };
  // Letters after a number do not stop the comparison: 5.1.8r is no newer than 5.1.8, and
  // 5.2.0beta is newer. A short or empty version counts as older.
  for (Case c : {Case{"5.1.9", true},
                 {"5.1.10", true},
                 {"6.0", true},
                 {"5.1.8", false},
                 {"5.1.8r", false},
                 {"5.1", false},
                 {"", false},
                 {"5.2.0beta", true}}) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(DeviceDelegateHelper::isNewerVersion(c.version, DeviceDelegateHelper::kSoftVersion),
              c.newer);
  }
  auto application = std::make_shared<RecordingApplication>();
  ChatApplicationDelegate::install(application);
  state().isNeedUpdate = false;
  // An older version is ignored in spite of its mode 2 and its text: no flag is set and no prompt
  // is shown.
  helper_->onSoftVersion("5.1", 2, "old");
  EXPECT_FALSE(state().isNeedUpdate);
  helper_->onSoftVersion("5.1.10", 2, "");
  helper_->onSoftVersion("6.0", 1, "更好的版本");
  EXPECT_TRUE(state().isNeedUpdate);
  // An empty description is replaced by a default text. Mode 2 gives a prompt recorded with 1, and
  // mode 1 a prompt recorded with 0.
  EXPECT_EQ(application->prompts, (std::vector<std::string>{"有新版本发布啦！ 1", "更好的版本 0"}));
  ChatApplicationDelegate::install(nullptr);
}

// Decides which received media are fetched at once. A video with a thumbnail waits when it comes
// from a person but is fetched when it comes through the desk path, and an image is fetched.
TEST_F(DeviceDelegateHelperTest, MediaDownloadsOfReceivedMessages) {
  // Builds a message from 1002 around a body. The remote path goes on the body first, since both
  // the display name and the local file name are derived from it.
  const auto received = [](const std::string& id, std::shared_ptr<ECFileMessageBody> body,
                           const std::string& remote) {
    body->remotePath = remote;
    auto message = std::make_shared<ECMessage>("1002", body);
    message->from = "1002";
    message->messageId = id;
    message->timestamp = "1";
    return message;
  };
  auto thumbVideo = std::make_shared<ECVideoMessageBody>();
  thumbVideo->thumbnailRemotePath = "http://f/t.jpg";
  helper_->onReceiveMessage(received("v1", thumbVideo, "http://f/dir/clip.mp4"));
  EXPECT_EQ(thumbVideo->displayName, "clip.mp4");
  EXPECT_TRUE(core_.callsOf("downloadMediaMessage").empty());

  auto deskVideo = std::make_shared<ECVideoMessageBody>();
  deskVideo->thumbnailRemotePath = "http://f/t.jpg";
  auto fromDesk = received("v2", deskVideo, "http://f/clip.mp4");
  fromDesk->from = kECDeskAccount;
  helper_->onReceiveDeskMessage(fromDesk);
  auto image = std::make_shared<ECImageMessageBody>();
  helper_->onReceiveMessage(received("i1", image, "http://f/pics/AppConfig.plist"));
  auto downloads = core_.callsOf("downloadMediaMessage");
  // The first request is the desk video and the second the image, so index 1 below is the image.
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[1].arguments[0], "http://f/pics/AppConfig.plist");
  const std::string local = downloads[1].arguments[2];
  EXPECT_EQ(local, image->localPath);
  EXPECT_EQ(std::filesystem::path(local).parent_path(), platform::Folders::documents());
  // The local name puts a prefix before the remote one, so a received AppConfig.plist lies beside
  // a file of that name in the documents folder and does not replace it.
  EXPECT_NE(std::filesystem::path(local).filename(), "AppConfig.plist");
  EXPECT_TRUE(local.ends_with("_AppConfig.plist"));

  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onDownloadFile(downloads[1].clientNo, 0, 0);
  });
  // The body is read back from the store, to show that the finished download was saved and not
  // only set on the object in memory.
  auto bodies = store().getAllLocalPathMessageOfSessionId("1002", kECMessageBodyImage);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(dynamic_cast<ECImageMessageBody&>(*bodies[0]).localPath, local);
  EXPECT_EQ(dynamic_cast<ECImageMessageBody&>(*bodies[0]).mediaDownloadStatus,
            kECMediaDownloadSuccessed);
}

// Adds what an incoming call needs: a recording VoIP manager, a screen factory, an application
// with a window, and a two-level navigation stack whose upper screen is top_.
class DeviceDelegateHelperCallTest : public DeviceDelegateHelperTest {
 protected:
  void SetUp() override {
    DeviceDelegateHelperTest::SetUp();
    ECDevice::currentDevice()->VoIPManager = voip_;
    IncomingCallScreens::install(screens_);
    ChatApplicationDelegate::install(application_);
    application_->window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    top_ = std::make_shared<UIViewController>();
    navigation_ = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    // Two screens on the stack let the tests tell its top from its root.
    navigation_->pushViewController(top_, /*animated=*/false);
    application_->window_->setRootViewController(navigation_);
    application_->window_->makeKeyAndVisible();
  }
  // The hooks and the busy flag are process-wide. Left in place, they would hand this test's
  // recorders and a busy line to the next one.
  void TearDown() override {
    ECDevice::currentDevice()->VoIPManager = nullptr;
    IncomingCallScreens::install(nullptr);
    ChatApplicationDelegate::install(nullptr);
    state().isCallBusy = false;
    DeviceDelegateHelperTest::TearDown();
  }

  // Members are made anew for each test, so the recorded lines start out empty.
  std::shared_ptr<RecordingVoIPManager> voip_ = std::make_shared<RecordingVoIPManager>();
  std::shared_ptr<RecordingCallScreens> screens_ = std::make_shared<RecordingCallScreens>();
  std::shared_ptr<RecordingApplication> application_ = std::make_shared<RecordingApplication>();
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UIViewController> top_;
};

// Call c1 finds the line free and is shown; c2 and c3 find it busy, are rejected and get the empty
// string that means no ring.
TEST_F(DeviceDelegateHelperCallTest, AFreeLineShowsTheCallOnTheTopScreenAndABusyOneRejects) {
  application_->setCallid("waiting");
  EXPECT_EQ(helper_->onIncomingCallReceived("c1", "1002", "13800000000", "Ann", 1), std::nullopt);
  // Presented from the top of the stack, which presents through its navigation stack.
  ASSERT_NE(navigation_->presentedViewController(), nullptr);
  // The recorder writes its arguments into the title: name, account, status and call id. That
  // makes their order visible to the test.
  EXPECT_EQ(navigation_->presentedViewController()->title(), "video Ann 1002 1 c1");
  EXPECT_TRUE(state().isCallBusy);
  EXPECT_EQ(application_->callid(), "");

  application_->setCallid("waiting");
  EXPECT_EQ(helper_->onIncomingCallReceived("c2", "1003", "139", "Bob", 0), "");
  EXPECT_EQ(voip_->lines(), std::vector<std::string>{"rejectCall c2 175486"});
  // The waiting id is cleared although c2 was rejected, because the clearing comes before the busy
  // check.
  EXPECT_EQ(application_->callid(), "");
  // The empty object shows that a rejected meeting call is turned away before its data matters.
  EXPECT_EQ(helper_->onMeetingCallReceived("c3", 0, nlohmann::json::object()), "");
  EXPECT_EQ(voip_->lines().back(), "rejectCall c3 175486");
}

// A call screen whose call may be over; it closes when told to.
class ClosingCallScreen : public UIViewController, public CallScreen {
 public:
  bool callOver() const override { return over; }
  // Dismisses without animation, so the presenter is free as soon as this returns and the next
  // call's screen can be presented straight away.
  void closeNow() override {
    ++closes;
    dismissViewControllerAnimated(false);
  }
  // Set by the test to move the screen from a call in use to one that is over.
  bool over = false;
  int closes = 0;
};

// A screen of a call that is over, waiting out its closing delay, gives way to the next call's
// screen at once; a call screen still in use and any other screen stay.
TEST_F(DeviceDelegateHelperCallTest, AnEndedCallsScreenGivesWayToTheNextCallsScreen) {
  auto shown = std::make_shared<ClosingCallScreen>();
  // top_ sits in a navigation stack, so the presented screen is reported by navigation_, which is
  // where the checks look.
  top_->presentViewController(shown, /*animated=*/false);
  helper_->onIncomingCallReceived("c1", "1002", "139", "Ann", 0);
  EXPECT_EQ(navigation_->presentedViewController(), shown);
  EXPECT_EQ(shown->closes, 0);

  // Freed by hand, because a busy line would reject c2 before a screen is even tried.
  state().isCallBusy = false;
  shown->over = true;
  helper_->onIncomingCallReceived("c2", "1002", "139", "Ann", 0);
  // Closed exactly once, and only after over became true; the first call left the count at 0.
  EXPECT_EQ(shown->closes, 1);
  ASSERT_NE(navigation_->presentedViewController(), nullptr);
  EXPECT_EQ(navigation_->presentedViewController()->title(), "voice Ann 139 c2 1002 20");
  navigation_->dismissViewControllerAnimated(false);

  state().isCallBusy = false;
  // A plain view controller is not a CallScreen, so it cannot be asked whether its call is over
  // and has to stay.
  auto other = std::make_shared<UIViewController>();
  top_->presentViewController(other, /*animated=*/false);
  helper_->onIncomingCallReceived("c3", "1002", "139", "Ann", 0);
  EXPECT_EQ(navigation_->presentedViewController(), other);
}

// Checks which caller details reach which screen, then the three places a screen can be presented
// from: a navigation stack, a plain root, and a stack presented over that root.
TEST_F(DeviceDelegateHelperCallTest, VoiceAndMeetingCallScreens) {
  EXPECT_EQ(helper_->onIncomingCallReceived("c1", "1002", "13800000000", "Ann", 0), std::nullopt);
  ASSERT_NE(navigation_->presentedViewController(), nullptr);
  EXPECT_EQ(navigation_->presentedViewController()->title(), "voice Ann 13800000000 c1 1002 20");
  // Each call leaves a screen up and the line busy. Both are undone before the next one, which
  // would otherwise be rejected.
  navigation_->dismissViewControllerAnimated(false);
  state().isCallBusy = false;
  nlohmann::json data = {{"ECMeetingDelegate_CallerName", "Host"},
                         {"ECMeetingDelegate_CallerPhone", "139"},
                         {"ECMeetingDelegate_CallerConfId", "room-9"}};
  application_->setCallid("kept");
  EXPECT_EQ(helper_->onMeetingCallReceived("c2", 0, data), std::nullopt);
  // room-9 stands where the ordinary call above had the account 1002; the other arguments keep
  // their order.
  EXPECT_EQ(navigation_->presentedViewController()->title(), "voice Host 139 c2 room-9 20");
  EXPECT_EQ(application_->callid(), "kept");  // a meeting call leaves the waiting id alone
  navigation_->dismissViewControllerAnimated(false);
  state().isCallBusy = false;
  // A plain root screen presents itself.
  auto root = std::make_shared<UIViewController>();
  application_->window_->setRootViewController(root);
  helper_->onMeetingCallReceived("c3", 1, data);
  ASSERT_NE(root->presentedViewController(), nullptr);
  // The video screen gets the phone 139 and no trace of room-9, since that screen takes no
  // conference id.
  EXPECT_EQ(root->presentedViewController()->title(), "video Host 139 1 c3");
  root->dismissViewControllerAnimated(false);
  state().isCallBusy = false;
  // A navigation stack presented over the root (the module's home opens in one) presents it.
  auto module = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  root->presentViewController(module, false);
  helper_->onMeetingCallReceived("c4", 1, data);
  // The root has already presented the module, so the call must go up from the module's own stack.
  ASSERT_NE(module->presentedViewController(), nullptr);
  EXPECT_EQ(module->presentedViewController()->title(), "video Host 139 1 c4");
}

TEST_F(DeviceDelegateHelperCallTest, CallEventsSwitchesIntercomsAndTheWaitingCall) {
  // The second argument runs as each notice is posted and notes the busy flag at that moment.
  // Reading the flag after the call could not show which came first.
  NotificationLog events({H::kCallEvent, H::kReceiveInterphoneMeetingMsg}, [] {
    return DemoGlobalClass::sharedInstance().isCallBusy ? "busy" : "free";
  });
  auto call = std::make_shared<VoIPCall>();
  call->callStatus = 1;
  helper_->onCallEvents(call);
  // The same call object is used again with status 4, the one that marks the line busy.
  call->callStatus = 4;
  helper_->onCallEvents(call);
  auto posted = events.of(H::kCallEvent);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].note, "free");
  EXPECT_EQ(posted[1].note, "busy");  // set before the notice went out

  helper_->onSwitchCallMediaTypeRequest("c1", 1);
  helper_->onSwitchCallMediaTypeRequest("c2", 0);
  EXPECT_EQ(voip_->lines(), (std::vector<std::string>{"responseSwitchCallMediaType c1 1",
                                                      "responseSwitchCallMediaType c2 0"}));

  // Intercoms added by an earlier test would still be in the shared list, so it is emptied first.
  for (const std::string& id : state().interphoneArray()) state().removeInterphone(id);
  // Takes an optional id so that a message without one can be built as well.
  const auto intercom = [](uint64_t type, std::optional<std::string> id) {
    auto msg = std::make_shared<ECInterphoneMeetingMsg>();
    msg->type = type;
    msg->interphoneId = std::move(id);
    return msg;
  };
  helper_->onReceiveInterphoneMeetingMsg(intercom(201, "i1"));
  helper_->onReceiveInterphoneMeetingMsg(intercom(201, "i2"));
  helper_->onReceiveInterphoneMeetingMsg(intercom(201, "i1"));
  helper_->onReceiveInterphoneMeetingMsg(intercom(201, std::nullopt));
  helper_->onReceiveInterphoneMeetingMsg(intercom(204, "i9"));
  helper_->onReceiveInterphoneMeetingMsg(intercom(203, "i2"));
  // i1 was started twice but is listed once. The message without an id, the end of the unknown i9
  // and type 203 changed nothing, so i1 and i2 remain in order of arrival.
  EXPECT_EQ(state().interphoneArray(), (std::vector<std::string>{"i1", "i2"}));
  helper_->onReceiveInterphoneMeetingMsg(intercom(204, "i1"));
  EXPECT_EQ(state().interphoneArray(), std::vector<std::string>{"i2"});
  // All seven messages are posted, including those that left the list as it was.
  EXPECT_EQ(events.count(H::kReceiveInterphoneMeetingMsg), 7u);
  state().removeInterphone("i2");

  // The engine asks for a waiting call on its parse queue while the main thread clears it.
  auto parse = platform::DispatchQueue::createSerial("parse");
  std::optional<std::string> asked;
  // Run through sync() on another queue, as the engine does it; asked is set by the time sync()
  // returns. An empty id comes back as nullopt, not as an empty string.
  parse->sync([&] { asked = helper_->onGetOfflineCallId(); });
  EXPECT_EQ(asked, std::nullopt);
  application_->setCallid("missed-1");
  parse->sync([&] { asked = helper_->onGetOfflineCallId(); });
  EXPECT_EQ(asked, "missed-1");
}

}  // namespace
