/*
 * Tests the shared sender against a fake engine core that records calls. A test sends, resends or
 * downloads, reads the recorded call, then fires the engine's callback with that call's client
 * number and looks at the results: the stored row, the alerts, the sounds and the posted
 * notifications. The store, the alerts and the sound counter are shared by the process, so the
 * fixture prepares them before each test and takes down open alerts afterwards.
 */
#include "app/ChatRoom/DeviceChatHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/ChatRoom/ChatTime.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/Folders.h"
#include "platform/media/PlayedSounds.h"
#include "platform/uikit/UIAlertView.h"

namespace {

using chatroom::test::NotificationLog;
using platform::media::PlayedSounds;
using S = DeviceChatHelper;

class DeviceChatHelperTest : public FakeCoreDeviceTest {
 protected:
  // Runs the base set-up, then selects the user, opens that user's store and zeroes the sound
  // counter, so that counts start from a known point.
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    device()->isRegisted = true;
    DemoGlobalClass::sharedInstance().setUserName("1001");
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
    PlayedSounds::resetForTest();
  }
  // Visible alerts are held outside the fixture; one left open would be counted by the next test
  // that looks for alerts.
  void TearDown() override {
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
      alert->dismissWithClickedButtonIndex(0, /*animated=*/false);
    }
    FakeCoreDeviceTest::TearDown();
  }

  static IMMsgDBAccess& store() { return IMMsgDBAccess::sharedInstance(); }
  static S& sender() { return *S::sharedInstance(); }
  // The display name is the last part of the path, "a.jpg" for "/docs/a.jpg", and empty for an
  // empty path.
  static std::shared_ptr<ECImageMessageBody> image(const std::string& path) {
    return std::make_shared<ECImageMessageBody>(path, std::filesystem::path(path).filename());
  }
  // The client number the fake core gave the last call of `function`.
  unsigned int lastClientNo(const std::string& function) {
    // The function must have been called at least once, since back() on an empty list is
    // undefined.
    return core_.callsOf(function).back().clientNo;
  }

  // As a member it exists before SetUp runs, so it misses no post of a test. Its counts grow
  // through the whole test.
  NotificationLog posts_{
      {S::kSendMessageCompletionNotification, S::kDownloadMessageCompletionNotification}};
};

TEST_F(DeviceChatHelperTest, TheDeskIsReachedThroughTheDeskSendForEveryKind) {
  sender().sendTextMessage("你好", kECDeskAccount);
  sender().sendMediaMessage(image("/docs/a.jpg"), kECDeskAccount);
  sender().sendMediaMessage(image("/docs/b.jpg"), kECDeskAccount, "fireMessage");
  auto failed = sender().sendTextMessage("again", kECDeskAccount);
  sender().resendMessage(failed);
  // Two texts and the resend of the second make three desk calls. The two pictures go through the
  // ordinary media call instead, told apart by its arguments.
  EXPECT_EQ(core_.callsOf("sendMcmMessage").size(), 3u);
  EXPECT_TRUE(core_.callsOf("sendTextMessage").empty());
  auto media = core_.callsOf("sendMediaMessage");
  ASSERT_EQ(media.size(), 2u);
  for (const auto& call : media) {
    EXPECT_EQ(call.arguments[6], "(null)");  // the desk takes no user data
    EXPECT_EQ(call.arguments[9], "2");       // the desk's media kind
  }

  // The counterpart: other receivers get the plain text send, and their user data reaches the
  // engine.
  sender().sendTextMessage("hi", "1002");
  sender().sendMediaMessage(image("/docs/c.jpg"), "g1", "fireMessage");
  EXPECT_EQ(core_.callsOf("sendTextMessage").size(), 1u);
  EXPECT_EQ(core_.callsOf("sendMediaMessage").back().arguments[6], "fireMessage");
  // Two texts and two pictures; the resend adds no fifth row because it moves the one it repeats.
  EXPECT_EQ(store().getAllMessageOfSessionId(kECDeskAccount).size(), 4u);
}

TEST_F(DeviceChatHelperTest, ATextIsStoredSendingAndTheAnswerRewritesOnlyItsState) {
  struct Case {
    const char* what;
    int reason;
    int64_t state;
    size_t sounds;
    const char* alert;  // null: none
  };
  // Each row is one answer of the engine with the state, sound count and alert it must lead to.
  // Both silenced codes give the same alert, while 171137 fails without one.
  const Case cases[] = {
      {"taken", 200, kECMessageStateSendSuccess, 1, nullptr},
      {"silenced", 560073, kECMessageStateSendFail, 0, "您已被禁言"},
      {"silenced, the other code", 580010, kECMessageStateSendFail, 0, "您已被禁言"},
      {"any other refusal", 171137, kECMessageStateSendFail, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so the count below is that of a single answer.
    PlayedSounds::resetForTest();
    // The bytes after "t " are the private-use character U+E415 in UTF-8; the converted U+1F604
    // must be in both the stored row and the engine call.
    auto message = sender().sendTextMessage("t \xEE\x90\x95", "1002");
    // A copy by value, because the answer may change the message behind the shared pointer; the id
    // and time are compared with this one later.
    const ECMessage before = *message;
    auto stored = store().getAllMessageOfSessionId("1002").back();
    EXPECT_EQ(stored->messageId, message->messageId);
    EXPECT_EQ(stored->messageState, kECMessageStateSending);
    EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*stored->messageBody).text, "t \xF0\x9F\x98\x84");
    EXPECT_EQ(stored->timestamp, ChatTime::nowText());
    EXPECT_EQ(core_.callsOf("sendTextMessage").back().arguments[2], "t \xF0\x9F\x98\x84");

    // Earlier cases have already added to the log, so the check is for exactly one more post.
    const size_t posted = posts_.count(S::kSendMessageCompletionNotification);
    fireAndDeliver([&](const ClientCallbackInterface& table) {
      table.onSendMessage(lastClientNo("sendTextMessage"), c.reason);
    });
    ASSERT_EQ(posts_.count(S::kSendMessageCompletionNotification), posted + 1);
    stored = store().getAllMessageOfSessionId("1002").back();
    EXPECT_EQ(stored->messageState, c.state);
    EXPECT_EQ(stored->messageId, before.messageId);
    EXPECT_EQ(stored->timestamp, before.timestamp);
    EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kSystemSound), c.sounds);
    auto alerts = UIAlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alerts[0]->message, c.alert);
      EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
      // Without this the alert would still be visible in the next case and spoil its count.
      alerts[0]->dismissWithClickedButtonIndex(0, /*animated=*/false);
    }
  }
}

TEST_F(DeviceChatHelperTest, ATooLongTextIsStoredFirstAndFailsWithTheEnginesText) {
  // 2049 characters is one more than the 2048 that the alert text names. The send still returns
  // normally, and the row is in the sending state because the refusal arrives only through the
  // completion.
  auto message = sender().sendTextMessage(std::string(2049, 'x'), "1002");
  ASSERT_EQ(store().getAllMessageOfSessionId("1002").size(), 1u);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002")[0]->messageState, kECMessageStateSending);
  clock_.advanceAndRun(std::chrono::seconds(1));  // the engine answers a refusal a moment later
  EXPECT_EQ(store().getAllMessageOfSessionId("1002")[0]->messageState, kECMessageStateSendFail);
  auto alerts = UIAlertView::visibleAlertViews();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message, "发送文本内容超过2048字符");
}

TEST_F(DeviceChatHelperTest, AResendKeepsItsRowUnderTheNewIdAndTime) {
  auto message = sender().sendTextMessage("first", "1002");
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onSendMessage(lastClientNo("sendTextMessage"), 171137);
  });
  // Copied now, since the resend writes the new id into the same message object.
  const std::string oldId = message->messageId;
  // Moves the clock so that the new time differs from the first one.
  clock_.advance(std::chrono::seconds(3));
  sender().resendMessage(message);
  EXPECT_NE(message->messageId, oldId);
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->messageId, message->messageId);
  EXPECT_EQ(stored[0]->timestamp, ChatTime::nowText());
  EXPECT_EQ(stored[0]->messageState, kECMessageStateSendFail);  // until the answer
  // The resend moves the time of the session entry too, not just that of the message row.
  EXPECT_EQ(DeviceDBHelper::sharedInstance().sessionDic()->at("1002").dateTime,
            ChatTime::nowMilliseconds());
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onSendMessage(lastClientNo("sendTextMessage"), 200);
  });
  // This answer finds the row only if it was moved to the new id.
  EXPECT_EQ(store().getAllMessageOfSessionId("1002")[0]->messageState, kECMessageStateSendSuccess);
}

// A resend gives the row a new message id, but the id passed as argument 4 of the engine call has
// to stay the same, even across a restart.
TEST_F(DeviceChatHelperTest, ATextLeftSendingByAnEndedRunIsResentUnderItsFirstId) {
  sender().sendTextMessage("are you there", "1002");
  const std::string wireId = core_.lastCall("sendTextMessage")->arguments.at(4);
  // Guards the comparisons below, which two empty ids would also pass.
  ASSERT_FALSE(wireId.empty());
  // The program ends before the answer; the next run opens the store again.
  DeviceDBHelper::sharedInstance().openDataBasePath("1001");
  auto stored = store().getAllMessageOfSessionId("1002");
  ASSERT_EQ(stored.size(), 1u);
  // Opening the store turned the row from sending to failed, as no answer can come any more for a
  // send of the earlier run.
  EXPECT_EQ(stored[0]->messageState, kECMessageStateSendFail);
  EXPECT_EQ(stored[0]->wireId, wireId);
  // Uses the message read back from the store, so the first id can only come from the row.
  sender().resendMessage(stored[0]);
  EXPECT_EQ(core_.lastCall("sendTextMessage")->arguments.at(4), wireId);
  EXPECT_EQ(store().getAllMessageOfSessionId("1002").at(0)->wireId, wireId);
}

// What peers name their files cannot reach outside the documents folder or onto another file.
TEST_F(DeviceChatHelperTest, DownloadsLandUnderSafeUniqueNames) {
  const std::string documents = platform::Folders::documents();
  std::filesystem::create_directories(documents);
  // A file already in the folder, under the very name that the first remote path ends in.
  std::ofstream(documents + "/AppConfig.plist") << "kept";
  const char* remotes[] = {
      "http://f/x/AppConfig.plist", "http://f/x/..",        "http://f/x/",
      "http://f/x/image.jpg",       "http://f/y/image.jpg", "http://f/../../etc/passwd"};
  std::set<std::string> paths;
  int n = 0;
  for (const char* remote : remotes) {
    SCOPED_TRACE(remote);
    auto body = std::make_shared<ECImageMessageBody>();
    body->remotePath = remote;
    // Gives the awkward names their turn: ".." and the empty name from the second and third paths,
    // and "image.jpg" twice.
    body->displayName = std::filesystem::path(remote).filename().string();
    auto message = std::make_shared<ECMessage>("1002", body);
    // The ids run from "d1" to "d6". For the two "image.jpg" downloads the id is all that differs,
    // so it alone must keep their paths apart.
    message->messageId = "d" + std::to_string(++n);
    sender().downloadMediaMessage(message, {});
    // Can be read at once, because the path is set before the request goes out and no answer has
    // been fired.
    const std::filesystem::path local = body->localPath;
    EXPECT_EQ(local.parent_path(), documents);
    const std::string name = local.filename().string();
    EXPECT_NE(name, "AppConfig.plist");
    EXPECT_NE(name, "..");
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(paths.insert(local.string()).second) << local;
    EXPECT_EQ(core_.callsOf("downloadMediaMessage").back().arguments[2], local.string());
  }
  // The file still begins with the 'k' of "kept", so no download replaced or emptied it.
  EXPECT_EQ(std::ifstream(documents + "/AppConfig.plist").rdbuf()->sgetc(), 'k');
}

TEST_F(DeviceChatHelperTest, ADownloadStoresItsPathOrClearsItAndAlwaysPosts) {
  // 0 is the answer of a finished download, 171260 that of a failed one.
  for (int reason : {0, 171260}) {
    SCOPED_TRACE(reason);
    auto body = image("");
    body->remotePath = "http://f/p.jpg";
    body->displayName = "p.jpg";
    auto message = std::make_shared<ECMessage>("1002", body);
    message->from = "1002";
    message->messageId = "r" + std::to_string(reason);
    // The row has to exist first, as the answer only updates the path and state of a stored
    // message.
    store().addMessage(*message);
    int called = 0;
    // The failing case passes an empty completion, which must be skipped without holding back the
    // post. The other counts its calls in a local variable, which is still alive because the
    // answer is fired within the same round.
    sender().downloadMediaMessage(
        message, reason ? S::Completion{}
                        : [&](const ECError&, const std::shared_ptr<ECMessage>&) { ++called; });
    // Kept aside before the answer, since a failure clears the path in the body.
    const std::string local = body->localPath;
    const size_t posted = posts_.count(S::kDownloadMessageCompletionNotification);
    fireAndDeliver([&](const ClientCallbackInterface& table) {
      table.onDownloadFile(lastClientNo("downloadMediaMessage"), reason, 0);
    });
    EXPECT_EQ(posts_.count(S::kDownloadMessageCompletionNotification), posted + 1);
    EXPECT_EQ(called, reason ? 0 : 1);
    auto stored = store().getAllMessageOfSessionId("1002").back();
    auto& file = dynamic_cast<ECImageMessageBody&>(*stored->messageBody);
    EXPECT_EQ(file.localPath, reason ? "" : local);
    EXPECT_EQ(file.mediaDownloadStatus,
              reason ? kECMediaDownloadFailure : kECMediaDownloadSuccessed);
    // The message in memory and its row must agree after either answer.
    EXPECT_EQ(body->localPath, file.localPath);
  }
}

}  // namespace
