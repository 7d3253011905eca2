/*
 * Drives the me tab's root screen with taps and prepared server replies, then checks the requests
 * sent, the rows shown, the alerts and the navigation stack. The fixture signs a user in and shows
 * the screen before each of its tests. Entering a chat has two stages: the booking reply decides
 * whether an engine login starts, and the login's answer leads to the pushed chat screen. The last
 * test calls the static dictionary builder directly and needs no screen.
 */
#include "app/shell/MineViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MineViewTableViewCell.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "engine/client/ECDevice.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

constexpr const char* kMineViewControllerBooking = MineViewController::kBookingPath;
constexpr const char* kCard = MineViewController::kCardPath;

// A successful booking reply. `startTimeLen` is the switch in these tests: 0 and -5 count as a
// chat already started, 1 as one still to come. `partner` lands under "ordereder"; without a
// "userId" in it no login follows, even when the chat has started.
json booking(int64_t startTimeLen, json partner) {
  return {{"success", 1},
          {"rows",
           {{"orderId", 77},
            {"startTimeLen", startTimeLen},
            {"endTimeLen", 1800},
            {"ordereder", std::move(partner)}}}};
}

class MineViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // Set before the screen is shown, because the screen's appearance code reads and clears the
    // reload flag in this delegate's `loginArr`.
    UIApplication::sharedApplication()->setDelegate(delegate);
    signIn(1001, "Lin Wei");
    nav = showOnHomeTab(screen);
  }
  // Gives an empty string when the row has no cell or one of another class, so a comparison fails
  // instead of dereferencing null.
  std::string rowText(int64_t section, int64_t row) {
    auto cell = std::dynamic_pointer_cast<MineViewTableViewCell>(
        screen->tableView->cellForRowAtIndexPath({section, row}));
    return cell ? cell->lab->text() : "";
  }
  bool tapCard() {
    auto item = screen->navigationItem()->rightBarButtonItem();
    return item && TestUser::tapBarButton(*nav, *item);
  }
  // Taps "进入聊天室" and waits for the booking reply.
  void enterChat() {
    // Counting first lets one test call this several times: on the second call `before` is 1 and
    // the wait is for request 2, not for the old one. A failed ASSERT leaves only this helper, not
    // the calling test.
    const size_t before = requestsTo(kMineViewControllerBooking).size();
    ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {1, 0}));
    ASSERT_TRUE(awaitRequests(kMineViewControllerBooking, before + 1));
  }
  // The connector's answer to the engine login, read on the parse queue as the core's answers are.
  void answerEngineLogin(int reason) {
    std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
    device->executeParseLocked(
        [device, reason] { device->processLoginAnswer(reason, R"({"authState":0})"); });
    // Waits for a chat screen, so this helper fits answers that lead to one, as 200 does.
    runUntil([this] { return !chat->chatScreens.empty(); });
  }

  // GoogleTest builds a new fixture object for each test, so changes to the delegate's flags or
  // the screen's `labArr` do not carry over to the next.
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<MineViewController> screen = std::make_shared<MineViewController>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(MineViewControllerTest, MenuHeaderAndReloadFlag) {
  EXPECT_EQ(screen->titleLabel->text(), "我的");
  EXPECT_EQ(rowText(0, 0), "Lin Wei");
  const std::vector<std::pair<NSIndexPath, std::string>> rows = {
      {{1, 0}, "进入聊天室"}, {{1, 1}, "预约的老美"}, {{1, 2}, "关注的老美"},
      {{1, 3}, "赞过的照片"}, {{2, 0}, "设置"},       {{2, 1}, "建议反馈"}};
  for (const auto& [path, text] : rows) EXPECT_EQ(rowText(path.section, path.row), text);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("me.png"), 2);

  // The header follows the user defaults on every appearance; the flag rebuilds the menu once.
  AppUserDefaults::setObject("Anna Smith", AppUserDefaults::kNickName);
  // The planted text has to be gone after the flagged appearance, which shows that the list is
  // replaced and not appended to. Index 5 holds "设置", the first row of section 2, so one entry
  // more than section 1's four rows comes before it.
  screen->labArr[5] = "stale";
  screen->viewWillAppear(false);
  EXPECT_EQ(rowText(0, 0), "Anna Smith");
  delegate->loginArr[MineViewController::kReloadFlag] = 1;
  screen->viewWillAppear(false);
  EXPECT_EQ(delegate->loginArr[MineViewController::kReloadFlag], 0);
  EXPECT_EQ(screen->labArr[5], "设置");

  // Rows whose screens other folders make push nothing until they exist.
  for (int64_t row = 1; row <= 3; ++row)
    ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {1, row}));
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(MineViewControllerTest, CardTapWaitsForItsReplyAndARefusalSaysSo) {
  // Holding the reply keeps the first request open during both taps. With an immediate reply the
  // second tap could rightly send a request of its own.
  server.holdReplies();
  ASSERT_TRUE(tapCard());
  ASSERT_TRUE(tapCard());
  ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
  answer(kCard, {{"success", 0}});
  server.releaseReplies();
  settle();
  ASSERT_EQ(requestsTo(kCard).size(), 1u) << "the second tap sent nothing";
  EXPECT_EQ(requestsTo(kCard)[0].field("userId"), "1001");
  EXPECT_EQ(requestsTo(kCard)[0].field("lookUId"), "1001");
  auto alert = TestUser::presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, "获取信息失败");
  EXPECT_FALSE(screen->isClickCard);
}

TEST_F(MineViewControllerTest, StartedChatLogsInAndPushesTheChatTitledWithThePartner) {
  answer(kMineViewControllerBooking,
         booking(0, {{"userId", 2002}, {"nickName", "Anna"}, {"headPic", "a.png"}}));
  enterChat();
  EXPECT_EQ(requestsTo(kMineViewControllerBooking)[0].field("userId"), "1001");
  // Before the engine answers, the one chat call is opening the user's database; `setUserName`
  // follows only after the login answer, as `calls[1]` shows below.
  ASSERT_EQ(chat->calls.size(), 1u);
  EXPECT_EQ(chat->calls[0], "openDataBasePath 1001");
  auto login = core.lastCall("login");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->arguments[0], "1001");
  EXPECT_EQ(nav->topViewController(), screen) << "nothing before the engine answers";
  answerEngineLogin(200);
  ASSERT_EQ(chat->chatScreens.size(), 1u);
  const auto& pushed = chat->chatScreens[0];
  EXPECT_EQ(nav->topViewController(), pushed);
  // The session is keyed by the partner's id as text: the number 2002 in the booking becomes
  // "2002".
  EXPECT_EQ(pushed->sessionId, "2002");
  EXPECT_EQ(pushed->title, "Anna");
  EXPECT_EQ(pushed->chatDic["orderId"], 77);
  EXPECT_EQ(pushed->chatDic["ChatPeopleHeadPic"], "a.png");
  EXPECT_EQ(chat->calls[1], "setUserName 1001");
  EXPECT_TRUE(screen->hidesBottomBarWhenPushed);
}

TEST_F(MineViewControllerTest, ChatNotStartedRefusedOrWithoutPartnerOpensNothing) {
  answer(kMineViewControllerBooking, booking(1, {{"userId", 2002}}));
  enterChat();
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(alertMessage(), MineViewController::kChatMessage);
  // Each alert is dismissed before the next case, so that the next `shownAlert` can only find a
  // new one.
  shownAlert()->dismissAlert();
  EXPECT_FALSE(core.lastCall("login"));

  answer(kMineViewControllerBooking, {{"success", 0}});
  enterChat();
  EXPECT_TRUE(shownAlert()) << "a refusal reads as a chat not started";
  shownAlert()->dismissAlert();

  answer(kMineViewControllerBooking, booking(0, {{"nickName", "Anna"}}));
  enterChat();
  EXPECT_FALSE(core.lastCall("login")) << "no partner id, no chat";

  // This case stays last: it has a partner and a started chat, so it gets as far as the login,
  // while the checks above need no login to have been recorded. Moving the clock on by 500 ms
  // gives delayed work its chance to run before the test concludes that nothing was pushed.
  core.setResult("login", 171143);
  answer(kMineViewControllerBooking, booking(-5, {{"userId", 2002}}));
  enterChat();
  clock.advanceAndRun(std::chrono::milliseconds(500));
  drainRunLoop();
  EXPECT_TRUE(chat->chatScreens.empty());
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(MineViewControllerTest, WithoutStoredUserBothRequestsCarryZero) {
  // `SetUp` has already stored id 1001, so it is removed here; the requests then carry the text
  // "0" instead of leaving the field out.
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  answer(kCard, {{"success", 0}});
  answer(kMineViewControllerBooking, {{"success", 0}});
  ASSERT_TRUE(tapCard());
  enterChat();
  ASSERT_TRUE(awaitRequests(kCard, 1));
  EXPECT_EQ(requestsTo(kCard)[0].field("userId"), "0");
  EXPECT_EQ(requestsTo(kMineViewControllerBooking)[0].field("userId"), "0");
}

TEST(MineViewControllerChat, DictionaryLeavesOutBlankAndMissingKeys) {
  // A nickname of two spaces counts as blank, and the absent picture and time lengths leave no
  // null entries behind. The partner's "userId" comes out as "chatPeopleId".
  const json dic = MineViewController::chatDictionary(
      {{"orderId", 5}, {"ordereder", {{"userId", 9}, {"nickName", "  "}}}});
  EXPECT_EQ(dic, (json{{"orderId", 5}, {"chatPeopleId", 9}}));
  // A null record gives an empty object, which nlohmann::json does not treat as equal to a null
  // value.
  EXPECT_EQ(MineViewController::chatDictionary(nullptr), json::object());
}

}  // namespace
