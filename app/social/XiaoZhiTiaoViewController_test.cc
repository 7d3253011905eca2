/*
 * Runs the short-note screen against a scripted test server and checks both the requests it sends
 * and the state it shows. The fixture signs the user in, fills the entry properties and shares one
 * scenario store with the server, so notes put in the store before open() are what the screen
 * loads. Tests then act as the user or the host through taps, typing, pushes and keyboard
 * notifications. A request reaching the server does not mean its reply has been handled, so tests
 * that check the effect of a save wait for the request and then settle.
 */
#include "app/social/XiaoZhiTiaoViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/social/ChartCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Exchange = XiaoZhiTiaoViewController;
using testbed::AppServer;

constexpr int64_t kUser = 1001;
constexpr int64_t kHost = 2001;
constexpr int64_t kOrder = 5001;

// The ids repeat kUser, kHost and kOrder as plain numbers, because a raw string cannot take the
// constants; change both together.
const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "p", "nickName": "Lin Wei"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "h", "nickName": "Anna Smith"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 100}]
})");

// gtest builds a new fixture for each test, so the store, the screen and its rows start fresh and
// no turn or note carries over.
class ExchangeTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The account with id kUser is defined in this scenario, so the store is handed over before
    // signing in.
    server.setScenario(store);
    signIn(kUser);
    exchange->orderId = kOrder;
    exchange->chatId = kHost;
    exchange->nickName = "Anna Smith";
  }
  // `count` notes, the host writing the odd ones and the user the even ones, unless the last
  // is given.
  void addNotes(int count, std::optional<int64_t> lastSender = std::nullopt) {
    for (int i = 1; i <= count; ++i) {
      // lastSender replaces the writer of the final note alone. addNotes(25, kUser) makes note 25
      // the user's although odd numbers are the host's, so notes 24 and 25 are then both the
      // user's. With a count of 0 the loop does not run and lastSender has no effect.
      const int64_t sender = i == count && lastSender ? *lastSender : (i % 2 ? kHost : kUser);
      store->notes().addNote(kOrder, sender, "note " + std::to_string(i));
    }
  }
  // Opens the exchange and waits until it is built.
  void open() {
    nav = showOnHomeTab(exchange);
    // The table is built after the loading ends, so its presence is the sign that the rows are
    // ready. The limit of 100 rounds turns a load that never ends into a failure instead of a
    // hang.
    for (int i = 0; i < 100 && !exchange->tableView; ++i) settle();
    ASSERT_NE(exchange->tableView, nullptr);
  }
  std::vector<std::string> pagesAsked() {
    std::vector<std::string> pages;
    for (const auto& request : requestsTo(Exchange::kPagePath))
      pages.push_back(request.field("page"));
    return pages;
  }
  // A missing alert, a missing tag or a view that is not a button all give false, so an
  // ASSERT_TRUE around the call also proves that the expected alert was up.
  bool tapAlertButton(int64_t tag) {
    auto alert = shownAlert();
    auto button = alert ? std::dynamic_pointer_cast<UIButton>(alert->viewWithTag(tag)) : nullptr;
    return button && TestUser::tap(*button);
  }
  bool typeAndSend(const std::string& text) {
    exchange->textField->setText(text);
    return TestUser::tap(*exchange->biaoQingButton);
  }
  // Posts the notification straight to the screen, without going through the app delegate. The
  // payload must be a JSON object, whose keys become the user info keys; an empty object posts no
  // keys at all.
  void pushNote(json payload) {
    platform::UserInfo info;
    for (const auto& [key, value] : payload.items()) info[key] = value;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        AppDelegate::kShortNoteNotification, std::move(info));
  }

  std::shared_ptr<testbed::ScenarioStore> store =
      std::make_shared<testbed::ScenarioStore>(kScenario);
  std::shared_ptr<Exchange> exchange = std::make_shared<Exchange>();
  std::shared_ptr<UINavigationController> nav;
};

// pages lists the page numbers in the order asked while opening, and rows counts the bubbles held
// at that point, before any pull-down.
struct LoadCase {
  int notes;
  std::optional<int64_t> lastSender;
  std::vector<std::string> pages;
  size_t rows;
  bool waiting;  // the user's own note waits for a reply
};

class ExchangeLoadTest : public ExchangeTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ExchangeLoadTest, LoadsTheNewestPageAndThePageBeforeWhenItHoldsFewerThanFive) {
  const LoadCase& c = GetParam();
  addNotes(c.notes, c.lastSender);
  open();
  EXPECT_EQ(pagesAsked(), c.pages);
  // allDataYe holds the number of notes, not of pages: 23 in the case where page 3 is the newest.
  EXPECT_EQ(exchange->allDataYe, c.notes);
  ASSERT_EQ(exchange->tableViewArr.size(), c.rows);
  // The flag is true while the user may not send. A lone note of the user's own leaves it false,
  // because one more note may follow after the confirmation.
  EXPECT_EQ(exchange->sendCanHuiFu, c.waiting);
  // Calling back() on an empty vector is undefined, so the case without notes skips these checks.
  if (c.rows) {
    // Oldest first; the newest bubble on its writer's side.
    const auto& last = *exchange->tableViewArr.back()->chartMessage();
    EXPECT_EQ(last.content, "note " + std::to_string(c.notes));
    // Repeats the choice made in addNotes; a change to who writes the even notes has to be made in
    // both places.
    const bool own = c.lastSender ? *c.lastSender == kUser : c.notes % 2 == 0;
    // messageType is 1 for the user's own side and 0 for the host's.
    EXPECT_EQ(last.messageType, own ? 1 : 0);
  }
  EXPECT_EQ(exchange->hintLabel->text(),
            "你已成功预约Anna Smith\n先给ta发送一张小纸条提前打招呼吧");
  // Pull-downs fetch the older pages, then ask for none below 1.
  for (int pull = 0; pull < 4; ++pull) {
    // With 25 notes the opening holds page 3, so the first two pulls bring pages 2 and 1 and the
    // last two find nothing older. Settling after each pull lets its page arrive before the next
    // one starts.
    exchange->headerRefreshing();
    settle();
  }
  // An exact count also shows that no page was put in twice.
  EXPECT_EQ(exchange->tableViewArr.size(), static_cast<size_t>(c.notes));
  for (const auto& page : pagesAsked()) EXPECT_GE(std::stoi(page), 1);
}

// Pages hold ten notes and the newest is the last page. With 23 notes page 3 holds three, so page
// 2 is fetched too and 3 + 10 = 13 rows show. With 25 it holds five, which is enough. With 0 or 1
// there is no page before page 1 to ask for.
INSTANTIATE_TEST_SUITE_P(
    Totals, ExchangeLoadTest,
    ::testing::Values(LoadCase{0, std::nullopt, {"1"}, 0, false},
                      LoadCase{1, kUser, {"1"}, 1, false},  // the only note: confirmed next
                      LoadCase{20, kUser, {"2", "1"}, 20, true},
                      LoadCase{23, kHost, {"3", "2"}, 13, false},
                      LoadCase{25, kUser, {"3"}, 5, true}));

TEST_F(ExchangeTest, TurnsAreTakenWithAConfirmationWhenTheOnlyNoteIsTheUsersOwn) {
  addNotes(1, kUser);
  open();
  ASSERT_TRUE(typeAndSend("Are you there?"));
  EXPECT_EQ(alertMessage(), Exchange::kConfirmText);
  EXPECT_TRUE(requestsTo(Exchange::kSavePath).empty()) << "nothing before the confirmation";
  ASSERT_TRUE(tapAlertButton(MyAlertView::kSureButtonTag));
  ASSERT_TRUE(awaitRequests(Exchange::kSavePath, 1));
  // awaitRequests shows that the save was sent; the new row, the flag and the emptied input come
  // with its reply.
  settle();
  const auto save = requestsTo(Exchange::kSavePath)[0];
  EXPECT_EQ(save.field("sender"), "1001");
  EXPECT_EQ(save.field("revicer"), "2001");
  EXPECT_EQ(save.field("orderId"), "5001");
  EXPECT_EQ(exchange->tableViewArr.size(), 2u);
  EXPECT_TRUE(exchange->sendCanHuiFu);
  EXPECT_EQ(exchange->textField->text(), "");

  ASSERT_TRUE(typeAndSend("Hello again"));
  EXPECT_EQ(alertMessage(), Exchange::kWaitText);
  ASSERT_TRUE(tapAlertButton(MyAlertView::kSingleButtonTag));
  settle();
  EXPECT_EQ(requestsTo(Exchange::kSavePath).size(), 1u);

  // Only the host's note of this order opens the turn again; any other push changes nothing.
  for (const json& stray :
       {json{{"messType", 3}, {"orderId", 9999}, {"sender", kHost}, {"paperContent", "other"}},
        json{{"messType", 3}, {"orderId", kOrder}, {"sender", kUser}, {"paperContent", "mine"}},
        json{{"messType", 3}, {"paperContent", "no ids"}}, json::object()}) {
    // The payloads differ in turn by another order, the user as sender, missing ids and no keys at
    // all, so the handler has to cope with absent keys. The checks follow without settling, which
    // relies on the post being handled within the call.
    pushNote(stray);
  }
  EXPECT_EQ(exchange->tableViewArr.size(), 2u);
  EXPECT_TRUE(exchange->sendCanHuiFu);
  pushNote({{"messType", 3},
            {"paperId", 9},
            {"orderId", kOrder},
            {"sender", kHost},
            {"revicer", kUser},
            {"paperContent", "Hi! Yes."}});
  ASSERT_EQ(exchange->tableViewArr.size(), 3u);
  EXPECT_EQ(exchange->tableViewArr.back()->chartMessage()->messageType, 0);
  EXPECT_FALSE(exchange->sendCanHuiFu);
  ASSERT_TRUE(typeAndSend("Great"));
  ASSERT_TRUE(tapAlertButton(MyAlertView::kSureButtonTag)) << "the booking's total was 1";
  ASSERT_TRUE(awaitRequests(Exchange::kSavePath, 2));
}

TEST_F(ExchangeTest, AHostsNotePushedUnderAPresentedScreenJoinsTheExchange) {
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->setDelegate(delegate);
  screens->shortNoteScreen = exchange;
  addNotes(2);
  open();
  // Note 2 is the user's, so the exchange opens waiting, and the change to false at the end must
  // come from the push.
  ASSERT_TRUE(exchange->sendCanHuiFu);
  // A call screen, say: the exchange stays on top of its tab.
  auto cover = std::make_shared<UIViewController>();
  nav->presentViewController(cover, /*animated=*/false);
  // Unlike pushNote, this goes in through the application and its delegate, so the whole path from
  // a remote push to a new row is covered.
  UIApplication::sharedApplication()->receiveRemoteNotification(
      {{"messType", 3}, {"orderId", kOrder}, {"sender", kHost}, {"paperContent", "Hi!"}}, nullptr);
  cover->dismissViewControllerAnimated(/*animated=*/false);
  drainRunLoop();
  // The rows are read after the cover is gone, so the test leaves open whether the note joins
  // while covered or on return.
  ASSERT_EQ(exchange->tableViewArr.size(), 3u);
  EXPECT_EQ(exchange->tableViewArr.back()->chartMessage()->content, "Hi!");
  EXPECT_FALSE(exchange->sendCanHuiFu) << "the user's turn again";
}

TEST_F(ExchangeTest, TheTextRuleAndOneSaveAtATime) {
  open();
  // A Chinese character is refused; a full-width comma is not one.
  ASSERT_TRUE(typeAndSend("Hello 你 there"));
  EXPECT_EQ(alertMessage(), Exchange::kChineseText);
  ASSERT_TRUE(tapAlertButton(MyAlertView::kSingleButtonTag));
  EXPECT_TRUE(requestsTo(Exchange::kSavePath).empty());

  // The 141st character goes, and never half of a pair.
  ASSERT_TRUE(exchange->textField->becomeFirstResponder());
  ASSERT_TRUE(TestUser::type(*exchange->textField, std::string(141, 'a')));
  EXPECT_EQ(exchange->textField->text(), std::string(140, 'a'));
  exchange->textField->setText("");
  // The last four bytes are one character that takes two UTF-16 units. 139 + 2 = 141 is over the
  // limit, so the whole character is dropped and 139 units stay, rather than 140 ending in half a
  // pair.
  ASSERT_TRUE(TestUser::type(*exchange->textField, std::string(139, 'a') + "\xF0\x9F\x98\x80"));
  EXPECT_EQ(exchange->textField->text(), std::string(139, 'a'));

  // The return key sends, inserts nothing, and a second press while the save runs sends no
  // second note.
  exchange->textField->setText("Hello，Anna");
  // Holding the replies keeps the first save running during the second press. The exchange opened
  // without notes, so this first note is sent with no confirmation to tap.
  server.holdReplies();
  ASSERT_TRUE(TestUser::pressReturn(*exchange->textField));
  EXPECT_TRUE(exchange->saving());
  EXPECT_FALSE(exchange->biaoQingButton->isEnabled());
  ASSERT_TRUE(TestUser::pressReturn(*exchange->textField));
  server.releaseReplies();
  ASSERT_TRUE(awaitRequests(Exchange::kSavePath, 1));
  // Settling before the count gives a wrongly sent second save time to show up.
  settle();
  ASSERT_EQ(requestsTo(Exchange::kSavePath).size(), 1u);
  EXPECT_EQ(requestsTo(Exchange::kSavePath)[0].field("paperContent"), "Hello，Anna");
  ASSERT_EQ(exchange->tableViewArr.size(), 1u);
  EXPECT_EQ(exchange->tableViewArr[0]->chartMessage()->messageType, 1);
}

TEST_F(ExchangeTest, ARefusedSaveEmptiesTheInputAFailedOneKeepsIt) {
  open();
  server.setFault(Exchange::kSavePath, AppServer::Fault::kRefuse);
  ASSERT_TRUE(typeAndSend("First try"));
  ASSERT_TRUE(awaitRequests(Exchange::kSavePath, 1));
  settle();
  // The input is emptied although no row was added. The flag stays false, so the user keeps the
  // turn and the next try is not stopped by the wait alert.
  EXPECT_EQ(exchange->textField->text(), "");
  EXPECT_TRUE(exchange->tableViewArr.empty());
  EXPECT_FALSE(exchange->sendCanHuiFu);

  // Only an accepted save turns the button on again; the return key sends meanwhile.
  EXPECT_FALSE(exchange->biaoQingButton->isEnabled());
  server.setFault(Exchange::kSavePath, AppServer::Fault::kClose);
  ASSERT_TRUE(exchange->textField->becomeFirstResponder());
  exchange->textField->setText("Second try");
  ASSERT_TRUE(TestUser::pressReturn(*exchange->textField));
  ASSERT_TRUE(awaitRequests(Exchange::kSavePath, 2));
  settle();
  EXPECT_EQ(exchange->textField->text(), "Second try");
  EXPECT_TRUE(exchange->tableViewArr.empty());
  EXPECT_FALSE(exchange->saving()) << "a failed save lets the user try again";
}

TEST_F(ExchangeTest, TheKeyboardMovesTheBarAndTheTable) {
  open();
  const double height = exchange->view()->bounds().size.height;
  // Read before any keyboard notification, because the table's frame changes with the keyboard.
  const double tableHeight = exchange->tableView->frame().size.height;
  // Scale of the screen against a width of 375. The gap of 10 grows with it, while the bar height
  // of 49 does not.
  const double s = UIScreen::mainScreen()->bounds().size.width / 375;
  platform::UserInfo up;
  // The fraction shows that the height is cut and not rounded: 216.7 counts as 216, where rounding
  // would give 217.
  up[UIKeyboardFrameEndUserInfoKey] = CGRectMake(0, 400, 375, 216.7);
  platform::NotificationCenter::defaultCenter().postNotificationName(UIKeyboardWillShowNotification,
                                                                     up);
  drainRunLoop();
  EXPECT_DOUBLE_EQ(exchange->vi->frame().origin.y, height - 49 - 216);
  // On a screen 375 wide the table loses 216 + 10 = 226.
  EXPECT_DOUBLE_EQ(exchange->tableView->frame().size.height, tableHeight - 216 - 10 * s);
  // The same user info, still with a height of 216.7, is posted again, so the return to the bottom
  // must follow from the notification's name and not from the frame.
  platform::NotificationCenter::defaultCenter().postNotificationName(UIKeyboardWillHideNotification,
                                                                     up);
  drainRunLoop();
  EXPECT_DOUBLE_EQ(exchange->vi->frame().origin.y, height - 49);
  // The table must get back its exact first height, or the loss would add up each time the
  // keyboard opens.
  EXPECT_DOUBLE_EQ(exchange->tableView->frame().size.height, tableHeight);
}

class ExchangeBackTest : public ExchangeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExchangeBackTest, BackMarksTheNotesSeenAndReturnsToTheHostPageOrOneLevel) {
  const bool toHostPage = GetParam();
  exchange->isBackUSAMine = toHostPage;
  auto hostPage = screens->makeHostPage(kHost, std::nullopt, nullptr);
  auto result = std::make_shared<UIViewController>();
  // From the bottom the stack is host page, result, exchange. Returning to the host page therefore
  // drops two levels and the plain way back drops one, so the two outcomes end on different
  // screens.
  nav = showOnHomeTab(hostPage);
  nav->pushViewController(result, false);
  nav->pushViewController(exchange, false);
  exchange->backClickAction1();
  ASSERT_TRUE(awaitRequests(Exchange::kSeenPath, 1));
  const auto seen = requestsTo(Exchange::kSeenPath)[0];
  EXPECT_EQ(seen.field("userId"), "1001");
  EXPECT_EQ(seen.field("type"), "2");
  // messId carries the order id, so one request covers the notes of the booking and names no
  // single note.
  EXPECT_EQ(seen.field("messId"), "5001");
  drainRunLoop();
  EXPECT_EQ(nav->topViewController(), toHostPage ? hostPage : result);
}

INSTANTIATE_TEST_SUITE_P(Both, ExchangeBackTest, ::testing::Bool());

TEST_F(ExchangeTest, DrawsTheOwnBubbleOnTheRightWithWhiteText) {
  store->notes().addNote(kOrder, kHost, "Hello, I am Anna");
  store->notes().addNote(kOrder, kUser, "Nice to meet you");
  open();
  // The picture is written for people to look at; the checks below read a second image of the
  // window.
  platform::uikit::Snapshot::writePNG(*window, artifactPath("exchange.png"));
  auto cell = std::dynamic_pointer_cast<ChartCell>(
      exchange->tableView->cellForRowAtIndexPath(NSIndexPath{0, 1}));
  ASSERT_NE(cell, nullptr);
  // A null target view means window coordinates, which match the image of the window read below.
  const CGRect bubble = cell->chartView->convertRectToView(cell->chartView->bounds(), nullptr);
  const double width = UIScreen::mainScreen()->bounds().size.width;
  EXPECT_NEAR(CGRectGetMaxX(bubble), width - 15, 0.5);
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  int white = 0;
  int blue = 0;
  // The scan stays 13 inside the left and right edges and 6 inside the top and bottom, so what
  // surrounds the bubble is not counted. Positions in points are used directly as pixels, which
  // needs an image with one pixel per point.
  for (int64_t x = static_cast<int64_t>(bubble.origin.x) + 13;
       x < static_cast<int64_t>(CGRectGetMaxX(bubble)) - 13; ++x) {
    for (int64_t y = static_cast<int64_t>(bubble.origin.y) + 6;
         y < static_cast<int64_t>(CGRectGetMaxY(bubble)) - 6; ++y) {
      const uint32_t argb = drawn->pixelAt(x, y);
      const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
      // Each comparison adds 0 or 1. White needs red above 230 and blue needs it below 120, so no
      // pixel counts twice, and a blended text edge with red at 180 counts as neither.
      white += r > 230 && g > 230 && b > 230;
      blue += r < 120 && g > 160 && b > 220;
    }
  }
  // Text covers less of the bubble than its background does, so blue must outnumber white; the
  // minimum of white pixels then shows that text was drawn at all.
  EXPECT_GT(blue, white) << "a blue bubble";
  EXPECT_GT(white, 20) << "with white text on it";
}

}  // namespace
