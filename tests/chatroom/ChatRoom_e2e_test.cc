/*
 * Signs accounts in to an in-process server, sends and receives through the chat helpers, and
 * checks each outcome in the message database, the posted notifications and the counted sounds.
 * Much of this state sits in shared instances that outlive a test, so the base fixture puts it
 * back to a known start before each one. Results arrive asynchronously: a test starts an action,
 * pumps until a notification is logged, and only then reads the final state. A check made right
 * after a send sees the in-between state. Two derived fixtures add a file server and a hand-driven
 * core clock on top of the base set-up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/LoginViewController.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/PlayedSounds.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/TextFiles.h"
#include "testing/fileserver/FileServer.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// The chat module on the real engine client and core against the loopback connector: what the
// user sends is stored while it travels and then as the server answered; what peers send is
// stored, counted, sounded and announced.

namespace {

using chatroom::test::NotificationLog;
using platform::media::PlayedSounds;
using H = DeviceDelegateHelper;

// Mid-2024 on the phone: far from the server's clock, so a stored time shows whose it is.
constexpr auto kPhoneDate =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1717171717000));

class ChatRoomEndToEnd : public EngineClientEndToEnd {
 protected:
  // The engine fixture's set-up comes first because device_ is used straight after it. The session
  // id and offline count are cleared since the helper is a shared instance: a session left open by
  // an earlier test, as "1002" is in the peer message test, would change the unread counts of the
  // next.
  void SetUp() override {
    EngineClientEndToEnd::SetUp();
    device_->setDelegate(helper_);
    helper_->setSessionId(std::nullopt);
    helper_->offlineCount = 0;
    state().setUserName("1001");
    // The database opened here belongs to the same account, 1001, that was just set as the user
    // and that the chat tests sign in with.
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
    PlayedSounds::resetForTest();
    window_->setRootViewController(std::make_shared<UIViewController>());
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Alerts still showing are closed before the engine goes down, because the silenced test
    // expects exactly one visible alert and would also count leftovers.
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
      alert->dismissWithClickedButtonIndex(0, /*animated=*/false);
    }
    EngineClientEndToEnd::TearDown();
  }

  static DemoGlobalClass& state() { return DemoGlobalClass::sharedInstance(); }
  static IMMsgDBAccess& store() { return IMMsgDBAccess::sharedInstance(); }
  static DeviceChatHelper& sender() { return *DeviceChatHelper::sharedInstance(); }
  // Gives -1 when the session has no entry at all, so an expected 0 also proves that the session
  // exists.
  static int64_t unread(const std::string& sessionId) {
    auto sessions = DeviceDBHelper::sharedInstance().sessionDic();
    auto found = sessions->find(sessionId);
    return found == sessions->end() ? -1 : found->second.unreadCount;
  }
  // Reads the row from the database, not the message object in memory, so a state that was changed
  // but not written shows up. Gives -100 when no row has the id, which is also what the old id of
  // a resent message would give.
  static int64_t storedState(const std::string& sessionId, const std::string& messageId) {
    for (const auto& message : store().getAllMessageOfSessionId(sessionId)) {
      if (message->messageId == messageId) return message->messageState;
    }
    return -100;
  }
  // Both counts run from the reset in SetUp, so a test can compare them with plain totals.
  static size_t sounds() { return PlayedSounds::count(PlayedSounds::Kind::kSystemSound); }
  static size_t vibrations() { return PlayedSounds::count(PlayedSounds::Kind::kVibration); }

  // A text of the peer 1002 as the server keeps it.
  static PushMsgInner fromPeer(const std::string& text) {
    PushMsgInner message;
    message.set_msgtype(1);
    message.set_msgsender("1002");
    message.set_msgreceiver("1001");
    message.set_msgcontent(text);
    return message;
  }

  // Waits for the next completion of the send of `message`; its code.
  int64_t awaitSendCompletion(const std::shared_ptr<ECMessage>& message) {
    int64_t code = -1;
    EXPECT_TRUE(pumpUntil([&] {
      auto entries = sends_.of(DeviceChatHelper::kSendMessageCompletionNotification);
      for (size_t i = sendsSeen_; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const auto& info = entry.notification.userInfo;
        if (std::any_cast<std::shared_ptr<ECMessage>>(info.at(DeviceChatHelper::kMessageKey)) ==
            message) {
          code = std::any_cast<ECError>(info.at(DeviceChatHelper::kErrorKey)).errorCode;
          sendsSeen_ = i + 1;
          return true;
        }
      }
      return false;
    }));
    return code;
  }

  // Time stands still unless a test advances it, which is why stored timestamps can be compared
  // with nowText() for equality.
  platform::test::ScopedManualClock phoneClock_{kPhoneDate};
  std::shared_ptr<DeviceDelegateHelper> helper_ = DeviceDelegateHelper::sharedInstance();
  std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  NotificationLog posts_{
      {H::kMessageChanged, H::kHaveHistoryMessage, H::kHistoryMessageCompletion}};
  NotificationLog sends_{{DeviceChatHelper::kSendMessageCompletionNotification}};
  // Index of the first send completion not yet consumed; it starts at 0 in each test because gtest
  // builds a new fixture object every time.
  size_t sendsSeen_ = 0;
};

TEST_F(ChatRoomEndToEnd, TheEngineLoginFormSignsInWithAPassword) {
  server_.addAccount("2001", "s3cret");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before readAppConfig reads it.
  std::ofstream(platform::Folders::documents() + "/AppConfig.plist")
      << "<plist><dict><key>AppKey</key><string>" << kAppKey
      << "</string><key>AppToken</key><string>" << kAppToken << "</string></dict></plist>";
  state().readAppConfig();
  state().setLoginAuthType(3);
  auto form = std::make_shared<LoginViewController>();
  form->view();
  // The log has to exist before the button is clicked, or the first state could be missed.
  NotificationLog connected{{H::kConnected}};

  // The blanks around the name check trimming: the server must see "2001" online and the stored
  // user name must be "2001" as well.
  form->userNameForTest()->setText(" 2001 ");
  form->passwordForTest()->setText("s3cret");
  form->nextBtnClicked();
  // The delegate announces the connecting state (100); the form's completion brings 200.
  auto codes = [&] {
    std::vector<int64_t> seen;
    for (const auto& entry : connected.of(H::kConnected)) {
      seen.push_back(std::any_cast<ECError>(entry.notification.object).errorCode);
    }
    return seen;
  };
  // At least two entries are required here, which keeps the indexes 0 and 1 below in range.
  ASSERT_TRUE(pumpUntil([&] { return codes().size() >= 2; }));
  EXPECT_EQ(codes()[0], 100);
  EXPECT_EQ(codes()[1], 200);
  EXPECT_TRUE(server_.isOnline("2001"));
  EXPECT_EQ(state().userName(), "2001");
}

TEST_F(ChatRoomEndToEnd, ATextIsStoredSendingThenSentAndSounds) {
  ASSERT_EQ(login("1001"), 200);
  auto message = sender().sendTextMessage("hello", "1002");
  ASSERT_FALSE(message->messageId.empty());
  // Nothing has been pumped since the send, so the row still shows the sending state.
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSending);
  EXPECT_EQ(message->timestamp, ChatTime::nowText());
  // 0 and not -1: the user's own message has created the session but doesn't count as unread.
  EXPECT_EQ(unread("1002"), 0);

  EXPECT_EQ(awaitSendCompletion(message), 200);
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSendSuccess);
  // Still one row, so the completion updated the stored message and didn't add another.
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
  EXPECT_EQ(sounds(), 1u);
  ASSERT_EQ(server_.storedMessages("1002").size(), 1u);
  EXPECT_EQ(server_.storedMessages("1002")[0].msgcontent(), "hello");
}

TEST_F(ChatRoomEndToEnd, ASilencedSendIsRefusedWithItsAlertAndAResendMovesItsRow) {
  ASSERT_EQ(login("1001"), 200);
  server_.setSilenced("1001", true);
  auto message = sender().sendTextMessage("闭嘴前的最后一句", "1002");
  // A copy is needed because the resend replaces messageId on this same object.
  const std::string firstId = message->messageId;
  EXPECT_EQ(awaitSendCompletion(message), testbed::ConnectorServer::kCodeSilenced);
  EXPECT_EQ(storedState("1002", firstId), kECMessageStateSendFail);
  auto alerts = UIAlertView::visibleAlertViews();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title, "");
  EXPECT_EQ(alerts[0]->message, "您已被禁言");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(
      *window_, platform::uikit::test::artifactsFolder() + "/ChatRoomEndToEnd-silenced.png"));
  EXPECT_EQ(sounds(), 0u);

  server_.setSilenced("1001", false);
  // With the clock standing still, the old and new timestamps would be equal and the checks below
  // would prove nothing; five seconds tell them apart.
  phoneClock_.advance(std::chrono::seconds(5));
  sender().resendMessage(message);
  EXPECT_NE(message->messageId, firstId);
  EXPECT_EQ(message->timestamp, ChatTime::nowText());
  auto stored = store().getAllMessageOfSessionId("1002");
  // One row under the new id means the resend replaced the failed row and left no second copy.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->messageId, message->messageId);
  EXPECT_EQ(stored[0]->timestamp, ChatTime::nowText());
  EXPECT_EQ(DeviceDBHelper::sharedInstance().sessionDic()->at("1002").dateTime,
            ChatTime::nowMilliseconds());
  EXPECT_EQ(awaitSendCompletion(message), 200);
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSendSuccess);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
}

TEST_F(ChatRoomEndToEnd, APeersMessageIsStoredCountedSoundedAndAnnounced) {
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(server_.deliver("1001", fromPeer("在吗")));
  ASSERT_TRUE(pumpUntil([&] { return posts_.count(H::kMessageChanged) == 1; }));
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*stored[0]->messageBody).text, "在吗");
  EXPECT_EQ(stored[0]->timestamp, ChatTime::nowText());  // the phone's, not the server's
  EXPECT_EQ(stored[0]->messageState, kECMessageStateReceived);
  EXPECT_EQ(unread("1002"), 1);
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(vibrations(), 1u);

  // The open chat counts nothing; sound off leaves the vibration.
  helper_->setSessionId("1002");
  state().setIsMessageSound(false);
  ASSERT_TRUE(server_.deliver("1001", fromPeer("看到了吗")));
  // The unread count falls from 1 to 0 instead of rising to 2, the sounds stay at 1 and the
  // vibrations go from 1 to 2.
  ASSERT_TRUE(pumpUntil([&] { return posts_.count(H::kMessageChanged) == 2; }));
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 2u);
  EXPECT_EQ(unread("1002"), 0);  // read on screen
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(vibrations(), 2u);
  // The setting lives in the shared state, so it is switched back for the tests that follow.
  state().setIsMessageSound(true);
}

TEST_F(ChatRoomEndToEnd, TwentyOfflineMessagesGiveTwentyAnnouncementsOneCompletionOneSound) {
  // Delivered before the login, so all twenty are already waiting at the server when the account
  // comes online.
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(server_.deliver("1001", fromPeer("离线 " + std::to_string(i))));
  }
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(pumpUntil([&] { return posts_.count(H::kHistoryMessageCompletion) == 1; }));
  EXPECT_EQ(posts_.count(H::kHaveHistoryMessage), 1u);
  EXPECT_EQ(posts_.count(H::kMessageChanged), 20u);
  // One sound for the whole batch, whereas a message that arrives while signed in sounds on its
  // own.
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 20u);
  EXPECT_EQ(unread("1002"), 20);
}

// The same with the loopback file server holding the peer's attachments.
class ChatRoomEndToEndWithFiles : public ChatRoomEndToEnd {
 protected:
  // The order matters: the folder exists before the server that serves it, and the address file
  // needs the ports of the running file server, so it is written after that and before
  // SwitchServerEvn.
  void SetUp() override {
    ChatRoomEndToEnd::SetUp();
    std::filesystem::create_directories(folder_.file("server"));
    testbed::FileServer::Options options;
    options.folder = folder_.file("server");
    files_ = std::make_unique<testbed::FileServer>(options);
    WriteTextFile(
        platform::Folders::caches() + "/config.data",
        testbed::FileServer::AddressXml(1, {server_.port()}, files_->port(), files_->lvsPort()));
    ASSERT_EQ(device_->SwitchServerEvn(false), 0);
  }
  // The file server stays up through the base tear-down and is gone before folder_, which it
  // serves from, is removed.
  void TearDown() override {
    ChatRoomEndToEnd::TearDown();
    files_.reset();
  }

  // Entries directly in `folder`.
  static std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  platform::test::TemporaryFolder folder_;
  std::unique_ptr<testbed::FileServer> files_;
  NotificationLog downloads_{{DeviceChatHelper::kDownloadMessageCompletionNotification}};
};

TEST_F(ChatRoomEndToEndWithFiles, APeersPicturesLandInTheDocumentsUnderSafeUniqueNames) {
  state().readAppConfig();  // the application's own file in the documents
  const std::filesystem::path documents = platform::Folders::documents();
  const std::string appConfig = ReadTextFile((documents / "AppConfig.plist").string());
  ASSERT_FALSE(appConfig.empty());
  // Taken before any download, so that a picture written one level up through a name such as ".."
  // would show at the end.
  const std::set<std::string> besideDocuments = entriesOf(documents.parent_path());

  // Paths that name no plain file are served by the stand-in "_" with a body of their own.
  files_->storeFile("_", "stand-in");
  // Each body is different, so the bytes found in a local file tell which path they came from.
  const std::map<std::string, std::string> pictures = {
      {"/files/AppConfig.plist", "a picture called AppConfig.plist"},
      {"/files/up/..", "a picture called .."},
      {"/files/folder/", "a picture called by its folder"},
      {"/files/image.jpg", "the first image.jpg"},
      {"/files/again/image.jpg", "the second image.jpg"},
  };
  for (const auto& [path, bytes] : pictures) {
    // Two paths are stored as real files under the name after the prefix, "/files/image.jpg" as
    // "image.jpg". The other three get their body through a fault set on the full path.
    if (path == "/files/AppConfig.plist" || path == "/files/image.jpg") {
      files_->storeFile(path.substr(std::string("/files/").size()), bytes);
    } else {
      testbed::FileServer::Fault own;
      own.body = bytes;
      files_->setFault(path, own);
    }
  }

  ASSERT_EQ(login("1001"), 200);
  for (const auto& [path, bytes] : pictures) {
    PushMsgInner message;
    message.set_msgtype(4);
    message.set_msgreceiver("1001");
    // Every message carries the same file name, so it can't be what keeps the local files apart.
    message.set_msgfilename("picture.jpg");
    // The suffix is sent but must be gone from remotePath later: "/files/image.jpg_thum" has to
    // come back as "/files/image.jpg" to be found in pictures. The size travels as decimal text,
    // "19" for the first image.jpg.
    message.set_msgfileurl(path + "_thum");
    message.set_msgfilesize(std::to_string(bytes.size()));
    ASSERT_TRUE(server_.deliverAttachment("1002", message));
  }
  ASSERT_TRUE(pumpUntil([&] {
    return downloads_.count(DeviceChatHelper::kDownloadMessageCompletionNotification) ==
           pictures.size();
  }));

  // Each picture is stored, counted and announced, and its own bytes sit in a file of its own
  // directly in the documents.
  EXPECT_EQ(posts_.count(H::kMessageChanged), pictures.size());
  EXPECT_EQ(unread("1002"), static_cast<int64_t>(pictures.size()));
  EXPECT_EQ(sounds(), pictures.size());
  std::map<std::string, std::string> storedPaths;  // message id -> stored local path
  for (const auto& message : store().getAllMessageOfSessionId("1002")) {
    auto body = std::dynamic_pointer_cast<ECFileMessageBody>(message->messageBody);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->mediaDownloadStatus, kECMediaDownloadSuccessed);
    EXPECT_EQ(message->messageState, kECMessageStateReceived);
    EXPECT_EQ(message->timestamp, ChatTime::nowText());
    storedPaths[message->messageId] = body->localPath;
  }
  // The map is keyed by message id, so a full count also proves that the ids are distinct.
  EXPECT_EQ(storedPaths.size(), pictures.size());
  std::set<std::string> localPaths;
  for (const auto& entry :
       downloads_.of(DeviceChatHelper::kDownloadMessageCompletionNotification)) {
    const auto& info = entry.notification.userInfo;
    EXPECT_EQ(std::any_cast<ECError>(info.at(DeviceChatHelper::kErrorKey)).errorCode, 200);
    auto message =
        std::any_cast<std::shared_ptr<ECMessage>>(info.at(DeviceChatHelper::kMessageKey));
    auto& body = dynamic_cast<ECImageMessageBody&>(*message->messageBody);
    const std::string lvs = "http://127.0.0.1:" + std::to_string(files_->lvsPort());
    // rfind with position 0 tests for a prefix only. Cutting the prefix off leaves the path, such
    // as "/files/image.jpg", which is the key into pictures.
    ASSERT_EQ(body.remotePath.rfind(lvs, 0), 0u) << body.remotePath;
    const std::string path = body.remotePath.substr(lvs.size());
    SCOPED_TRACE(path);
    ASSERT_EQ(pictures.count(path), 1u);
    const std::filesystem::path local = body.localPath;
    // An equal parent rules out both a subfolder and a place outside the documents.
    EXPECT_EQ(local.parent_path(), documents);
    const std::string name = local.filename().string();
    EXPECT_NE(name, "AppConfig.plist");
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    EXPECT_EQ(ReadTextFile(body.localPath), pictures.at(path));
    // The path in the database must agree with the one on the announced message.
    EXPECT_EQ(storedPaths[message->messageId], body.localPath);
    localPaths.insert(body.localPath);
  }
  // A set drops duplicates, so five entries mean that the two image.jpg pictures didn't share a
  // file.
  EXPECT_EQ(localPaths.size(), pictures.size());

  // Nothing else was written: the application's file is as it was, nothing came beside the
  // documents.
  EXPECT_EQ(ReadTextFile((documents / "AppConfig.plist").string()), appConfig);
  // Five pictures plus AppConfig.plist make six entries, which leaves no room for temporary or
  // partial files.
  EXPECT_EQ(entriesOf(documents).size(), pictures.size() + 1);
  EXPECT_EQ(entriesOf(documents.parent_path()), besideDocuments);
}

// The same with the core's clock driven by the test.
class ChatRoomTimeOut : public ChatRoomEndToEnd {
 protected:
  void SetUp() override {
    ChatRoomEndToEnd::SetUp();
    // The core takes its clock when the device starts it.
    device_.reset();
    ECDevice::releaseSharedInstanceForTest();
    serphone_core_environment().clock = &coreClock_;
    serphone_core_environment().waits = &coreClock_;
    device_ = ECDevice::sharedInstance();
    device_->setDelegate(helper_);
  }
  // The core environment holds the address of this member, so the core must have finished with it
  // before the fixture is destroyed.
  ManualCoreClock coreClock_;
};

TEST_F(ChatRoomTimeOut, ATextWhoseAnswerNeverComesIsStoredFailed) {
  ASSERT_EQ(login("1001"), 200);
  server_.setSilent(kMsgTypeSendMsg, true);
  auto message = sender().sendTextMessage("无人应答", "1002");
  // The request must have reached the server and the core must be asleep before time moves;
  // advanced earlier, the 61 seconds might pass before the wait for the answer had begun.
  ASSERT_TRUE(server_.waitForRequests(kMsgTypeSendMsg, 1));
  ASSERT_TRUE(coreClock_.awaitSleeping(WakeupPipe::kRequest));
  coreClock_.advance(std::chrono::seconds(61));
  coreClock_.wake(WakeupPipe::kResponse);
  // Any code but 200 will do, yet a completion that never arrives still fails the test, through
  // the expectation inside awaitSendCompletion.
  EXPECT_NE(awaitSendCompletion(message), 200);
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSendFail);
}

}  // namespace
