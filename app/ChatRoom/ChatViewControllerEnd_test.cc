// The chat screen's end: popover, report, leave and rating against the loopback application
// server.

#include <gtest/gtest.h>

#include <chrono>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/JuBaoView.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using platform::uikit::TestUser;
using std::chrono::seconds;
using testbed::ScenarioStore;

// Runs a real chat screen against a loopback server whose answers come from a shared scenario, and
// checks how the chat ends. The fixture signs in and installs the scenario first; each test then
// opens a chat on the home tab, taps controls found by tag, and lets requests, settling or the
// test clock carry the effects through. What the server recorded and where the navigation stack
// stands are compared afterwards. The popover and the rating panel exist only once the screen has
// been driven to make them, so their lookup helpers come after those steps.
constexpr const char* kRating = "order/updateOrderScore.do";
constexpr const char* kReport = "inform/save.do";

class ChatEndTest : public app::test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The server shares this object with the test, so a later setChatAnswer changes the replies
    // without installing the scenario again.
    server.setScenario(scenario);
    signIn(1001);
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
  }

  // `title` as an opener sets it before the screen loads.
  void open(nlohmann::json chatDic, const std::string& title = "") {
    // Each call builds a fresh screen, so tests that loop over cases carry no screen state from
    // one case to the next. The setters run before showOnHomeTab, which puts the configured screen
    // on display.
    screen = std::make_shared<ChatViewController>("1002");
    screen->setStartTime(-300);
    screen->setChatDic(std::move(chatDic));
    if (!title.empty()) screen->setTitle(title);
    home = showOnHomeTab(screen);
  }
  // Needs clearBtnClicked to have run, since the popover is dereferenced here. An unknown tag, or
  // a view that is not a button, gives null, which callers would dereference at once.
  std::shared_ptr<UIButton> inPopover(int64_t tag) {
    return std::dynamic_pointer_cast<UIButton>(screen->outedChatView()->viewWithTag(tag));
  }
  // Needs the rating panel to be up, after endChat, a confirmed leave or the countdown running
  // out.
  std::shared_ptr<UIButton> onPanel(int64_t tag) {
    return std::dynamic_pointer_cast<UIButton>(screen->endChatView()->viewWithTag(tag));
  }

  std::shared_ptr<ScenarioStore> scenario = ScenarioStore::load(ScenarioStore::defaultScenario());
  std::shared_ptr<ChatViewController> screen;
  std::shared_ptr<UINavigationController> home;
  // The order id is a number here, but the recorded rating holds it as the text "77".
  const nlohmann::json booked = {
      {"ChatPeopleNickName", "Amy"}, {"chatPeopleId", 1002}, {"orderId", 77}};
};

TEST_F(ChatEndTest, ThePopoverIsMadeOnceAndLeavingAsksFirst) {
  open(booked);
  screen->clearBtnClicked();
  auto popover = screen->outedChatView();
  ASSERT_TRUE(popover);
  EXPECT_FALSE(popover->hidden);
  // The same button toggles the popover: shown, hidden, then shown again as the very same object.
  screen->clearBtnClicked();
  EXPECT_TRUE(popover->hidden);
  screen->clearBtnClicked();
  EXPECT_EQ(screen->outedChatView(), popover);
  EXPECT_FALSE(popover->hidden);

  ASSERT_TRUE(TestUser::tap(*inPopover(ChatViewController::kLeaveRowTag)));
  EXPECT_TRUE(popover->hidden);
  EXPECT_EQ(alertMessage(), "退出聊天室不能再进入\n确定要永久退出该聊天室吗?");
  // Tapping the leave row merely asks; the rating panel must not exist until the alert is
  // confirmed.
  EXPECT_FALSE(screen->endChatView());
  ASSERT_TRUE(tapButton("确定"));
  EXPECT_TRUE(screen->endChatView());
  EXPECT_FALSE(screen->isCounting());
}

TEST_F(ChatEndTest, TheRatingDecidesWhetherTheChatCloses) {
  struct Case {
    const char* what;
    ScenarioStore::ChatAnswer answer;
    std::vector<int64_t> stars;
    const char* score;
    bool closes;
  };
  // Stars 1502 then 1500 give "1", so the last tap wins and a rating can be lowered. Star 1504
  // gives "5", and no tap at all posts "0".
  const Case cases[] = {
      {"refused: the panel stays", ScenarioStore::ChatAnswer::kRefuse, {1502, 1500}, "1", false},
      {"failed: the panel stays", ScenarioStore::ChatAnswer::kFail, {}, "0", false},
      {"taken: logged out and popped", ScenarioStore::ChatAnswer::kSucceed, {1504}, "5", true},
  };
  // Counts requests across all cases, because the scenario lives for the whole test: the second
  // case waits for the second rating request.
  size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scenario->setChatAnswer(c.answer);
    open(booked);
    // One second is left on the countdown, so advancing the clock by one second ends the chat
    // without anyone leaving it.
    screen->setTime(1);
    clock.advanceAndRun(seconds(1));
    ASSERT_TRUE(screen->endChatView());
    for (int64_t star : c.stars) ASSERT_TRUE(TestUser::tap(*onPanel(star)));
    ASSERT_TRUE(TestUser::tap(*onPanel(ChatViewController::kRatingOkTag)));
    ASSERT_TRUE(awaitRequests(kRating, ++asked));
    auto rating = scenario->ratings().back();
    EXPECT_EQ(rating["orderId"], "77");
    EXPECT_EQ(rating["score"], c.score);
    EXPECT_EQ(home->topViewController() != screen, c.closes);
    EXPECT_EQ(screen->naviView()->superview() == nullptr, c.closes);
    // The closing case stands last, so the cases before it can expect no logout call at all.
    EXPECT_EQ(core.callsOf("logout").size(), c.closes ? 1u : 0u);
  }
}

TEST_F(ChatEndTest, AChatWithoutAnOrderClosesItsPanelWithoutAsking) {
  open({{"ChatPeopleNickName", "Amy"}});
  screen->endChat();
  ASSERT_TRUE(TestUser::tap(*onPanel(ChatViewController::kRatingOkTag)));
  // No request is expected here, so there is none to wait for; settling lets pending work finish
  // before the absence is checked.
  settle();
  EXPECT_FALSE(screen->endChatView());
  EXPECT_TRUE(scenario->ratings().empty());
  EXPECT_NE(home->topViewController(), screen) << "the chat is left";
}

TEST_F(ChatEndTest, OnlyABookedChatIsWithoutAWayBack) {
  // Stores the peer's name before any screen opens; the bare case has neither a booking nor an
  // opener's title and must fall back on it.
  IMMsgDBAccess::sharedInstance().addUserName("1002", "Amy Lee", 0);
  struct Case {
    const char* what;
    nlohmann::json chatDic;
    const char* openerTitle;
    const char* title;
    bool wayBack;
  };
  const Case cases[] = {
      {"booked: the booking's name", booked, "", "Amy", false},
      {"from the session list: the title it gave", nlohmann::json::object(), "Lin", "Lin", true},
      {"opened bare: the peer's name", nlohmann::json::object(), "", "Amy Lee", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.chatDic, c.openerTitle);
    EXPECT_EQ(screen->title(), c.title);
    auto back = screen->navigationItem()->leftBarButtonItem();
    // The standard back button is hidden in every case, so a way back shows as a custom left bar
    // item and not through this flag.
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton);
    ASSERT_EQ(back != nullptr, c.wayBack);
    if (!back) continue;
    ASSERT_TRUE(TestUser::tapBarButton(*home, *back));
    settle();
    EXPECT_NE(home->topViewController(), screen);
  }
  // Going back from an unbooked chat must not post a rating either.
  EXPECT_TRUE(scenario->ratings().empty());
}

TEST_F(ChatEndTest, AReportPostsItsFieldsAndShowsTheAnswerForASecond) {
  open(booked);
  screen->clearBtnClicked();
  ASSERT_TRUE(TestUser::tap(*inPopover(ChatViewController::kReportRowTag)));
  auto popup = TestUser::find<JuBaoView>(*window);
  ASSERT_TRUE(popup);
  // The text view takes the focus before the typing starts.
  popup->textView->becomeFirstResponder();
  ASSERT_TRUE(TestUser::type(*popup->textView, "spam"));
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(popup->viewWithTag(JuBaoView::kConfirmButtonTag))));
  ASSERT_TRUE(awaitRequests(kReport, 1));
  ASSERT_EQ(scenario->reports().size(), 1u);
  EXPECT_EQ(
      scenario->reports()[0],
      (nlohmann::json{{"informer", "1001"}, {"informeder", "1002"}, {"informContent", "spam"}}));
  // Searches the view tree anew on each call, so the same lambda proves the label there and, a
  // second later, gone.
  auto toast = [&] {
    return TestUser::find<UILabel>(*screen->view(),
                                   [](UILabel& label) { return label.text() == "举报成功"; });
  };
  EXPECT_TRUE(toast());
  clock.advanceAndRun(seconds(1));
  EXPECT_FALSE(toast());
}

TEST_F(ChatEndTest, VoiceCallOpensTheCallScreenForTheSessionsAccount) {
  open(booked);
  screen->voiceCallBtnTap();  // no call screens: nothing is shown
  settle();
  EXPECT_FALSE(tabs->presentedViewController());

  IncomingCallScreens::install(std::make_shared<chatroom::test::RecordingCallScreens>());
  // The test keeps this label alive itself, because the screen holds its title label weakly.
  auto title = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
  title->setText("Amy");
  const struct {
    std::shared_ptr<UILabel> label;
    // The expected title spells out what the screen passed: caller title, session id twice, call
    // type. Without a label the title is empty, which leaves two spaces after "call".
    const char* presented;
  } cases[] = {{nullptr, "call  1002 1002 1"}, {title, "call Amy 1002 1002 1"}};
  for (const auto& c : cases) {
    screen->setTitleLabel(c.label);
    screen->voiceCallBtnTap();
    settle();
    std::shared_ptr<UIViewController> shown = tabs->presentedViewController();
    EXPECT_EQ(shown ? shown->title() : "", c.presented);
    // The call screen must go before the next case, since a call is not shown while another screen
    // is presented.
    if (shown) shown->dismissViewControllerAnimated(false);
    settle();
  }
  // The installed screens are global and would reach later tests. The checks above are EXPECTs,
  // which do not return early, so this line is reached even when one fails.
  IncomingCallScreens::install(nullptr);
}

}  // namespace
