#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/PlayedSounds.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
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
  void SetUp() override {
    EngineClientEndToEnd::SetUp();
    device_->setDelegate(helper_);
    helper_->setSessionId(std::nullopt);
    helper_->offlineCount = 0;
    state().setUserName("1001");
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
    PlayedSounds::resetForTest();
    window_->setRootViewController(std::make_shared<UIViewController>());
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
      alert->dismissWithClickedButtonIndex(0, /*animated=*/false);
    }
    EngineClientEndToEnd::TearDown();
  }

  static DemoGlobalClass& state() { return DemoGlobalClass::sharedInstance(); }
  static IMMsgDBAccess& store() { return IMMsgDBAccess::sharedInstance(); }
  static DeviceChatHelper& sender() { return *DeviceChatHelper::sharedInstance(); }
  static int64_t unread(const std::string& sessionId) {
    auto sessions = DeviceDBHelper::sharedInstance().sessionDic();
    auto found = sessions->find(sessionId);
    return found == sessions->end() ? -1 : found->second.unreadCount;
  }
  static int64_t storedState(const std::string& sessionId, const std::string& messageId) {
    for (const auto& message : store().getAllMessageOfSessionId(sessionId)) {
      if (message->messageId == messageId) return message->messageState;
    }
    return -100;
  }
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

  platform::test::ScopedManualClock phoneClock_{kPhoneDate};
  std::shared_ptr<DeviceDelegateHelper> helper_ = DeviceDelegateHelper::sharedInstance();
  std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  NotificationLog posts_{
      {H::kMessageChanged, H::kHaveHistoryMessage, H::kHistoryMessageCompletion}};
  NotificationLog sends_{{DeviceChatHelper::kSendMessageCompletionNotification}};
  size_t sendsSeen_ = 0;
};

TEST_F(ChatRoomEndToEnd, ATextIsStoredSendingThenSentAndSounds) {
  ASSERT_EQ(login("1001"), 200);
  auto message = sender().sendTextMessage("hello", "1002");
  ASSERT_FALSE(message->messageId.empty());
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSending);
  EXPECT_EQ(message->timestamp, ChatTime::nowText());
  EXPECT_EQ(unread("1002"), 0);

  EXPECT_EQ(awaitSendCompletion(message), 200);
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSendSuccess);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
  EXPECT_EQ(sounds(), 1u);
  ASSERT_EQ(server_.storedMessages("1002").size(), 1u);
  EXPECT_EQ(server_.storedMessages("1002")[0].msgcontent(), "hello");
}

TEST_F(ChatRoomEndToEnd, ASilencedSendIsRefusedWithItsAlertAndAResendMovesItsRow) {
  ASSERT_EQ(login("1001"), 200);
  server_.setSilenced("1001", true);
  auto message = sender().sendTextMessage("闭嘴前的最后一句", "1002");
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
  phoneClock_.advance(std::chrono::seconds(5));
  sender().resendMessage(message);
  EXPECT_NE(message->messageId, firstId);
  EXPECT_EQ(message->timestamp, ChatTime::nowText());
  auto stored = store().getAllMessageOfSessionId("1002");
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
  ASSERT_TRUE(pumpUntil([&] { return posts_.count(H::kMessageChanged) == 2; }));
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 2u);
  EXPECT_EQ(unread("1002"), 0);  // read on screen
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(vibrations(), 2u);
  state().setIsMessageSound(true);
}

TEST_F(ChatRoomEndToEnd, TwentyOfflineMessagesGiveTwentyAnnouncementsOneCompletionOneSound) {
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(server_.deliver("1001", fromPeer("离线 " + std::to_string(i))));
  }
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(pumpUntil([&] { return posts_.count(H::kHistoryMessageCompletion) == 1; }));
  EXPECT_EQ(posts_.count(H::kHaveHistoryMessage), 1u);
  EXPECT_EQ(posts_.count(H::kMessageChanged), 20u);
  EXPECT_EQ(sounds(), 1u);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").size(), 20u);
  EXPECT_EQ(unread("1002"), 20);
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
  ManualCoreClock coreClock_;
};

TEST_F(ChatRoomTimeOut, ATextWhoseAnswerNeverComesIsStoredFailed) {
  ASSERT_EQ(login("1001"), 200);
  server_.setSilent(kMsgTypeSendMsg, true);
  auto message = sender().sendTextMessage("无人应答", "1002");
  ASSERT_TRUE(server_.waitForRequests(kMsgTypeSendMsg, 1));
  ASSERT_TRUE(coreClock_.awaitSleeping(WakeupPipe::kRequest));
  coreClock_.advance(std::chrono::seconds(61));
  coreClock_.wake(WakeupPipe::kResponse);
  EXPECT_NE(awaitSendCompletion(message), 200);
  EXPECT_EQ(storedState("1002", message->messageId), kECMessageStateSendFail);
}

}  // namespace
