/*
 * Checks the conversation list and the home around it through real screens. A test fills the store
 * with receive, calls show to put a MainViewController under a navigation controller in the
 * window, then acts through taps, row selections, posted notifications or engine callbacks.
 * Results are read back from the views, the navigation stack and the store. Messages go in before
 * show, so the list finds them when it first appears. Where work may finish later, settle or
 * pumpUntil runs before the next check.
 */
#include "app/ChatRoom/SessionViewController.h"
#include "app/ChatRoom/SettingViewController.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/SessionViewCell.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using chatroom::test::NotificationLog;
using chatroom::test::textMessage;
using platform::uikit::TestUser;

// Base time that receive counts up from; tests shift it to fix the order of the sessions.
constexpr int64_t kT0 = 1700000000000;

class SessionListTest : public chatroom::test::ChatScreenTest {
 protected:
  void dropScreens() override { home.reset(); }

  // Stores count messages whose ids and times both step by one: receive("1002", 3) makes the ids
  // "10020", "10021" and "10022" at kT0, kT0 + 1 and kT0 + 2. A second call for the same session
  // would repeat those ids.
  void receive(const std::string& sessionId, int count, int64_t from = kT0) {
    for (int i = 0; i < count; ++i) {
      auto message = textMessage(sessionId, sessionId + std::to_string(i), from + i, "hi");
      DeviceDBHelper::sharedInstance().addNewMessage(*message, "");
    }
  }
  void show() {
    home = std::make_shared<MainViewController>();
    navigation = std::make_shared<UINavigationController>(home);
    window->setRootViewController(navigation);
    settle();
  }
  SessionViewController& list() { return *home->sessionView; }
  // The layout comes first so that the table has made its cells before one is asked for.
  std::shared_ptr<UITableViewCell> row(int64_t index) {
    list().tableView->layoutIfNeeded();
    return list().tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0));
  }
  // Null when the row holds another kind of cell, so a test that dereferences it must know that a
  // session is there.
  std::shared_ptr<SessionViewCell> sessionRow(int64_t index) {
    return std::dynamic_pointer_cast<SessionViewCell>(row(index));
  }

  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<MainViewController> home;
};

TEST_F(SessionListTest, AnEmptyStoreShowsOneUnselectableRow) {
  show();
  auto& table = *list().tableView;
  ASSERT_EQ(table.numberOfRowsInSection(0), 1);
  EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 170);
  auto label =
      TestUser::find<UILabel>(*row(0), [](UILabel& l) { return l.text() == "暂无聊天消息"; });
  ASSERT_TRUE(label);
  EXPECT_EQ(label->frame().origin.y, 100);
  // The table reports a row 0 although no session stands behind it, so choosing it must leave the
  // home on top.
  list().tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
  EXPECT_EQ(navigation->topViewController(), home);
}

TEST_F(SessionListTest, TheConnectionBarFollowsTheReports) {
  show();
  struct Case {
    int64_t code;
    const char* text;  // null: no bar
  };
  // The failed state has to come last: the loop leaves its bar in place, and the retry tap below
  // needs that bar.
  const Case cases[] = {{100, "连接中..."}, {200, nullptr}, {171004, "无法连接到服务器"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ECError error;
    error.errorCode = c.code;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kConnected, error);
    auto bar = list().linkview();
    // Compared before the null check, so code 200 also proves that the table's header is gone, not
    // just the list's own pointer.
    EXPECT_EQ(list().tableView->tableHeaderView(), bar);
    if (!c.text) {
      EXPECT_FALSE(bar);
      continue;
    }
    ASSERT_TRUE(bar);
    EXPECT_TRUE(TestUser::find<UILabel>(*bar, [&](UILabel& l) { return l.text() == c.text; }));
  }
  // The retry tap logs in again with the kept account; the bar shows the attempt.
  const size_t logins = core_.callsOf("login").size();
  // Logins were counted just before this tap, so the check holds however many the setup made.
  ASSERT_TRUE(TestUser::tap(*list().linkview()));
  EXPECT_EQ(core_.callsOf("login").size(), logins + 1);
  EXPECT_TRUE(TestUser::find<UILabel>(*list().linkview(),
                                      [](UILabel& l) { return l.text() == "连接中..."; }));
}

TEST_F(SessionListTest, RowsShowTheirBadgesAndOpeningOneHidesIt) {
  receive("1002", 3);
  receive("g7", 2, kT0 + 100);
  // A group with its notices off, stored before show so that the row can reflect the setting when
  // it is first drawn.
  ECGroup quiet("g7");
  quiet.isNotice = false;
  IMMsgDBAccess::sharedInstance().addGroupID(quiet);
  show();
  ASSERT_EQ(list().sessionArray().size(), 2u);
  // Newest first: the group's messages came last.
  EXPECT_EQ(list().sessionArray()[0].sessionId, "g7");
  // The group has two unread messages, yet its count stays hidden and the no-push image stands in
  // for it; the plain chat below shows its 3.
  EXPECT_TRUE(sessionRow(0)->unReadLabel()->hidden);
  EXPECT_FALSE(sessionRow(0)->noPushImg()->hidden);
  EXPECT_FALSE(sessionRow(1)->unReadLabel()->hidden);
  EXPECT_EQ(sessionRow(1)->unReadLabel()->text(), "3");
  EXPECT_TRUE(sessionRow(1)->noPushImg()->hidden);

  // Row 1 is "1002", because the group at kT0 + 100 sorts above it.
  list().tableViewDidSelectRowAtIndexPath(*list().tableView, NSIndexPath::indexPathForRow(1, 0));
  settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->sessionId(), "1002");
  EXPECT_TRUE(chat->navigationItem()->hidesBackButton);
  EXPECT_EQ(chat->title(), DemoGlobalClass::sharedInstance().getOtherNameWithPhone("1002"));
  EXPECT_FALSE(chat->title().empty());
  EXPECT_TRUE(chat->navigationItem()->leftBarButtonItem()) << "a way back";
  navigation->popViewControllerAnimated(false);
  settle();
  // Opening the chat brought no new message, so "1002" is still row 1 and its count must now be
  // hidden.
  EXPECT_TRUE(sessionRow(1)->unReadLabel()->hidden);
}

TEST_F(SessionListTest, TheDeskRowWaitsForTheConsultation) {
  struct Case {
    int reason;
    bool opens;
  };
  // The refusal runs first: the accepted case leaves a chat on top, and each round begins by
  // expecting the home there.
  const Case cases[] = {{171139, false}, {200, true}};
  receive(kECDeskAccount, 1);
  show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    list().tableViewDidSelectRowAtIndexPath(*list().tableView, NSIndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(navigation->topViewController(), home);
    // Selecting the row only sends a request. Its clientNo is handed back in the callback, which
    // ties the answer to this round's request and not to an earlier one.
    auto call = core_.lastCall("sendMcmMessage");
    ASSERT_TRUE(call);
    fireAndDeliver([&](const ClientCallbackInterface& table) {
      table.onSendMcmMessage(call->clientNo, c.reason);
    });
    auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
    EXPECT_EQ(chat != nullptr, c.opens);
    if (!c.opens) {
      auto toast = ProgressHUD::HUDForView(*home->view());
      ASSERT_TRUE(toast);
      // rfind with position 0 tests for a prefix, so the toast may go on with further text after
      // the code.
      EXPECT_EQ(toast->labelText.rfind("errorCode:171139", 0), 0u) << toast->labelText;
    }
  }
}

TEST_F(SessionListTest, DeletingGoesThroughTheActionSheet) {
  receive("1002", 1);
  receive("1003", 1);
  show();
  ASSERT_EQ(list().sessionArray().size(), 2u);
  list().longPressRowForTest(0);
  auto sheets = UIActionSheet::visibleActionSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "删除");
  // Cancelling must leave both sessions; the same row is then pressed again and deleted.
  ASSERT_TRUE(sheets[0]->clickButtonAtIndex(sheets[0]->cancelButtonIndex()));
  settle();
  EXPECT_EQ(list().sessionArray().size(), 2u);

  // Copied as a string, since the array entry it comes from disappears with the deletion.
  const std::string gone = list().sessionArray()[0].sessionId;
  list().longPressRowForTest(0);
  ASSERT_TRUE(UIActionSheet::visibleActionSheets()[0]->clickButtonAtIndex(0));
  // The deletion runs on a background queue, so the test pumps until the list has shrunk before it
  // looks at the messages and the cached sessions.
  ASSERT_TRUE(pumpUntil([&] { return list().sessionArray().size() == 1; }));
  EXPECT_NE(list().sessionArray()[0].sessionId, gone);
  EXPECT_TRUE(IMMsgDBAccess::sharedInstance().getAllMessageOfSessionId(gone).empty());
  EXPECT_EQ(DeviceDBHelper::sharedInstance().getMyCustomSession().size(), 1u);
}

TEST_F(SessionListTest, HomeMenuAppearancesAndPages) {
  NotificationLog posts({DeviceDBHelper::kMainViewDidAppearNotification});
  show();
  EXPECT_EQ(posts.count(DeviceDBHelper::kMainViewDidAppearNotification), 1u);
  EXPECT_EQ(home->title(), "MorvaneIM");
  // Each appearance posts once.
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  // Covering the home with a blank screen and popping it makes the home appear a second time,
  // hence the count of 2.
  navigation->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(posts.count(DeviceDBHelper::kMainViewDidAppearNotification), 2u);

  home->rightBtnClicked();
  ASSERT_TRUE(home->menuView->superview());
  auto list = home->menuView->viewWithTag(MainViewController::kMenuListTag);
  const size_t entries = DemoGlobalClass::sharedInstance().isSDKSupportVoIP() ? 7 : 4;
  EXPECT_EQ(list->subviews().size(), entries);
  // The menu is 40 points per entry: 7 entries give 280 and 4 give 160.
  EXPECT_EQ(list->frame().size.height, entries == 7 ? 280 : 160);
  // The last subview is the last entry whichever menu length applies; tapping it must also take
  // the menu away.
  ASSERT_TRUE(TestUser::tap(*std::dynamic_pointer_cast<UIButton>(list->subviews().back())));
  EXPECT_FALSE(home->menuView->superview());
  // The last entry, "设置", opens the settings over the home.
  EXPECT_TRUE(std::dynamic_pointer_cast<SettingViewController>(navigation->topViewController()));
  navigation->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(navigation->topViewController(), home);

  // The braces make the payload an int64_t, where a bare 3 would be posted as an int.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      ChatViewController::kChangeMainDisplayNotification, int64_t{3});
  EXPECT_EQ(home->slideSwitchView()->selectedIndex(), 3);
  // Having a window shows that the page is really on screen, beyond the selected index having
  // changed.
  EXPECT_TRUE(home->discussGroupList->view()->window());
}

}  // namespace
