#include "app/shell/ChatNoticeView.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;

constexpr const char* kEnter = "order/querdingOrder.do";
constexpr const char* kMissed = "order/noEndOrder.do";

// The order id and the partner's id come back in the expected request field "orderId" and in the
// recorded "makeChatViewController 2001".
const json kBooking = {{"orderId", 5001},
                       {"startTimeLen", 0},
                       {"endTimeLen", 1800},
                       {"chatPeopleId", 2001},
                       {"ChatPeopleNickName", "Anna Smith"}};

void post(const char* name, const json& object) {
  platform::NotificationCenter::defaultCenter().postNotificationName(name, object);
}
// `time` is the seconds left, `count` the number of the post, where 1 asks for a new notice.
void countdown(int64_t time, int64_t count) {
  post(BaseViewController::kChatCountdownNotification, {{"time", time}, {"计数", count}});
}
void started(int64_t count) {
  // Works on a copy, because the count travels inside the booking dictionary itself, under a key
  // other than the countdown's.
  json booking = kBooking;
  booking["计数1"] = count;
  post(BaseViewController::kChatStartNotification, booking);
}
// The clock's end post names its order; a post from elsewhere may name none.
void ended(int64_t count, const json& orderId = nullptr) {
  // Here the object is the bare count and the order travels in the user info. For a null order the
  // key is left out altogether, so the observer finds no entry rather than a null one.
  platform::UserInfo info;
  if (!orderId.is_null()) info[BaseViewController::kChatEndOrderKey] = orderId;
  platform::NotificationCenter::defaultCenter().postNotificationName(
      BaseViewController::kChatEndNotification, json(count), std::move(info));
}

class ChatNoticeTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The delegate is in place before any screen shows; a case below sets its start time and reads
    // its flag.
    UIApplication::sharedApplication()->setDelegate(delegate);
    signIn(1001);
    root = std::make_shared<BaseViewController>();
    navigation = std::make_shared<UINavigationController>(root);
    show(navigation);
    // Registers the root for the clock's posts; the cases rely on it listening from the start.
    root->requestNotification();
  }
  // The notices on show in the window, in drawing order.
  std::vector<std::shared_ptr<ChatNoticeView>> notices() {
    std::vector<std::shared_ptr<ChatNoticeView>> found;
    // Visits a view before its subviews, and those from back to front, which gives the drawing
    // order. Popups are found wherever they hang, also inside a presented screen.
    std::function<void(UIView&)> visit = [&](UIView& view) {
      if (dynamic_cast<ChatNoticeView*>(&view)) found.push_back(view.sharedAs<ChatNoticeView>());
      for (const auto& subview : view.subviews()) visit(*subview);
    };
    visit(*window);
    return found;
  }
  std::string line(const ChatNoticeView& notice) { return notice.timeChatLabel->text(); }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<BaseViewController> root;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(ChatNoticeTest, CountdownNoticeOpensAtCountOneAndIsUpdatedOtherwise) {
  countdown(65, 7);
  EXPECT_TRUE(notices().empty()) << "no notice before a count of 1";
  // 1799 seconds are 29 minutes and 59 seconds, hence "29:59" below; 65 seconds later on read
  // "01:05", with both parts padded to two digits.
  countdown(1799, 1);
  auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(line(*shown[0]), "距离聊天开始还有 29:59");
  EXPECT_FALSE(shown[0]->isChat);
  EXPECT_EQ(TestUser::textsIn(*shown[0]),
            (std::vector<std::string>{"温馨提示", "距离聊天开始还有 29:59", "知道啦"}));
  Snapshot::writePNG(*window, artifactPath("countdown.png"), 2);

  countdown(65, 7);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], shown[0]);
  EXPECT_EQ(line(*shown[0]), "距离聊天开始还有 01:05");
  countdown(0, 8);
  EXPECT_EQ(line(*shown[0]), "距离聊天开始还有 00:00");

  // Closed by its button, the notice only has its line updated until the next count of 1.
  ASSERT_TRUE(TestUser::tap(*shown[0]->button));
  EXPECT_TRUE(notices().empty());
  // The root still holds the closed notice, so its label changes although it is off the screen.
  countdown(5, 9);
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(line(*shown[0]), "距离聊天开始还有 00:05");
  // A count of 1 makes a new object instead of showing the closed one again, which the comparison
  // of pointers below proves.
  countdown(300, 1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0], shown[0]);
}

TEST_F(ChatNoticeTest, StartedChatReplacesTheCountdownOnlyAtItsFirstPost) {
  countdown(3, 1);
  ASSERT_EQ(notices().size(), 1u);
  // A start numbered above 1 means the first one was not heard; it still clears the countdown.
  started(5);
  EXPECT_TRUE(notices().empty()) << "the countdown goes, nothing new comes";
  started(1);
  auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0]->isChat);
  EXPECT_EQ(TestUser::textsIn(*shown[0]),
            (std::vector<std::string>{"时间到啦\n可以和老美聊天啦", "进入聊天后不能随意退出哦",
                                      "进入聊天室"}));
  Snapshot::writePNG(*window, artifactPath("started.png"), 2);
  // Compares the same pointers as before, so a notice closed and made anew would fail here too.
  started(2);
  EXPECT_EQ(notices(), shown) << "the started notice stays";
  ended(2);
  EXPECT_EQ(notices(), shown) << "an end post of 2 does nothing";
}

TEST_F(ChatNoticeTest, EveryObservingTabRootMakesItsOwnNotice) {
  auto second = std::make_shared<BaseViewController>();
  second->loadViewIfNeeded();
  second->requestNotification();
  countdown(600, 1);
  // Both roots hear the one post, and each lays its own popup over the same top-most screen.
  EXPECT_EQ(notices().size(), 2u);
}

TEST_F(ChatNoticeTest, EnterButtonConfirmsTheOrderAndHandsTheChatOver) {
  answer(kEnter, {{"success", true}});
  // Differs from the booking's own "startTimeLen" of 0, so the -3 expected on the chat screen
  // shows that the time comes from the delegate.
  delegate->setStartTimeLen(-3);
  started(1);
  auto notice = notices().at(0);
  ASSERT_TRUE(TestUser::tap(*notice->button));
  // Checked before the answer is awaited: the popup closes as soon as the block returns, whatever
  // the server says later.
  EXPECT_TRUE(notices().empty()) << "the notice goes after the block";
  EXPECT_TRUE(delegate->isNotIntoChatView);
  EXPECT_TRUE(root->hidesBottomBarWhenPushed);
  ASSERT_TRUE(awaitRequests(kEnter, 1));
  EXPECT_EQ(requestsTo(kEnter)[0].field("orderId"), "5001");
  EXPECT_EQ(chat->calls,
            (std::vector<std::string>{"setUserName 1001", "makeChatViewController 2001"}));
  auto screen = chat->chatScreens.at(0);
  EXPECT_EQ(screen->startTime, -3);
  // The chat screen gets the posted dictionary whole, count included, and not just the booking's
  // own entries.
  json handed = kBooking;
  handed["计数1"] = 1;
  EXPECT_EQ(screen->chatDic, handed);
  EXPECT_EQ(navigation->topViewController(), screen);

  // With the chat entered, its end is not reported as missed.
  ended(1);
  // Gives a report that should not be sent the time to show up before the list is found empty.
  settle();
  EXPECT_TRUE(requestsTo(kMissed).empty());
}

TEST_F(ChatNoticeTest, RefusedEntryOpensNoChat) {
  answer(kEnter, {{"success", false}});
  // The refusal comes from the server after the tap, so the notice is gone while the root stays on
  // top.
  started(1);
  ASSERT_TRUE(TestUser::tap(*notices().at(0)->button));
  ASSERT_TRUE(awaitRequests(kEnter, 1));
  EXPECT_TRUE(chat->chatScreens.empty());
  EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(ChatNoticeTest, MissedChatIsReportedOnceWithItsOrder) {
  answer(kMissed, {{"success", true}});
  ended(1);
  settle();
  EXPECT_TRUE(requestsTo(kMissed).empty()) << "no order known yet";
  // This start is what teaches the root order 5001, which the end below, naming none, falls back
  // on.
  started(1);
  ended(1);
  ASSERT_TRUE(awaitRequests(kMissed, 1));
  EXPECT_EQ(requestsTo(kMissed)[0].field("orderId"), "5001");
  EXPECT_TRUE(notices().empty());
  auto alert = TestUser::presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "聊天结束");
  EXPECT_EQ(alert->message, "你已经错过聊天");
  // Numbered 2, this end repeats the first and must add no request to the one already counted.
  ended(2);
  settle();
  EXPECT_EQ(requestsTo(kMissed).size(), 1u);
}

TEST_F(ChatNoticeTest, MissedChatIsReportedWithTheOrderItsEndNames) {
  answer(kMissed, {{"success", true}});
  ended(1, 5002);
  ASSERT_TRUE(awaitRequests(kMissed, 1)) << "no start heard: the end's order";
  EXPECT_EQ(requestsTo(kMissed)[0].field("orderId"), "5002");
  started(1);  // order 5001
  // Two orders compete here, 5001 remembered from the start and 5003 named by the end; the one
  // named wins.
  ended(1, 5003);
  ASSERT_TRUE(awaitRequests(kMissed, 2)) << "an earlier start's order is not the one that ended";
  EXPECT_EQ(requestsTo(kMissed)[1].field("orderId"), "5003");
}

TEST_F(ChatNoticeTest, MissedChatAlertComesOverAnAlertOnShowAndLeavesIt) {
  answer(kMissed, {{"success", true}});
  // An alert leaves the root on screen, listening.
  std::shared_ptr<UIAlertController> other;
  // The helper hands the finished alert to the callback, which presents it from the root and keeps
  // the pointer for the comparison at the end.
  Helper::alertViewWithTitle("提示", "获取信息失败", [&](std::shared_ptr<UIAlertController> alert) {
    other = alert;
    root->presentViewController(alert, /*animated=*/false);
  });
  ended(1, 5001);
  ASSERT_TRUE(awaitRequests(kMissed, 1));
  auto missed = TestUser::presentedAlert();
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->title(), "聊天结束");
  // Closes the upper alert alone; the one beneath must then be the presented one again.
  ASSERT_TRUE(TestUser::chooseAction(*missed, "确定"));
  drainRunLoop();
  EXPECT_EQ(TestUser::presentedAlert(), other) << "the earlier alert stays";
}

TEST_F(ChatNoticeTest, TabRootListensAgainWhenItReappears) {
  auto pushed = std::make_shared<BaseViewController>();
  navigation->pushViewController(pushed, false);
  countdown(1799, 1);
  EXPECT_TRUE(notices().empty()) << "a covered root does not listen";
  navigation->popViewControllerAnimated(false);
  countdown(1798, 1);
  EXPECT_EQ(notices().size(), 1u);
  // A second count of 1 replaces the open notice. A root registered twice would answer the post
  // twice and leave two popups.
  countdown(1797, 1);
  EXPECT_EQ(notices().size(), 1u) << "registered once, however often it reappeared";
}

TEST_F(ChatNoticeTest, NoticeLiesOverThePresentedScreenOnADimmedBack) {
  // Presented over the full screen, the root stays on screen and keeps listening.
  auto presented = std::make_shared<UIViewController>();
  // A full-screen presentation would take the root off the screen and so stop it listening.
  presented->modalPresentationStyle = UIModalPresentationOverFullScreen;
  presented->view()->backgroundColor = UIColor::whiteColor();
  navigation->presentViewController(presented, false);
  countdown(120, 1);
  auto notice = notices().at(0);
  EXPECT_EQ(notice->superview(), presented->view());
  ASSERT_TRUE(notice->backView);
  EXPECT_EQ(notice->backView->superview(), presented->view());
  EXPECT_EQ(notice->backView->alpha, 0.6);
  EXPECT_EQ(notice->frame(), CGRectMake(0, 0, 375, 667));
  // On this window of 375 points the scale is 1, so the frames are the design's own numbers: 375 -
  // 104 = 271 wide.
  auto box = notice->viewWithTag(ChatNoticeView::kContentTag);
  EXPECT_EQ(box->frame(), CGRectMake(52, 232, 271, 202));
  EXPECT_FALSE(box->clipsToBounds());

  auto picture = Snapshot::imageOfView(*window);
  // Black at 0.6 over white reads 102 grey; the box stays white.
  EXPECT_EQ(picture->pixelAt(10, 100), 0xFF666666u);
  // The first point lies left of the box, which starts at 52. This one is inside it, in the margin
  // left of the button, which starts at 52 + 11 = 63, so neither text nor button colours it.
  EXPECT_EQ(picture->pixelAt(60, 420), 0xFFFFFFFFu);

  notice->dismissAlert();
  // The second call finds no dimming view and no superview, and must pass without effect.
  notice->dismissAlert();
  EXPECT_FALSE(notice->superview());
  EXPECT_FALSE(notice->backView);
}

}  // namespace
