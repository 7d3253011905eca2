/*
 * Exercises the message centre with its comment, note and system tabs: the unread dots, moving
 * between tabs, pushes that arrive under another screen, and the note and system pages themselves.
 * CentreTest installs an app delegate and scripts empty lists, so a test adds just the replies it
 * cares about before open() shows the centre. NotesPageTest extends it and goes on to the notes
 * tab, while SystemPageTest shows the system page without the centre. Most checks compare the
 * number of requests to a path before and after a step, because the request log keeps growing
 * through a test.
 */
#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/TabBarController.h"
#include "app/shell/UITabBarBadge.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/social/MessageViewController.h"
#include "app/social/MessageXiaoZhiTiao.h"
#include "app/social/NotesViewController.h"
#include "app/social/NotificationViewController.h"
#include "app/social/XiTongMessage.h"
#include "app/social/XiaoZhiTiaoChat.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Centre = MessageViewController;
using testbed::AppServer;

// Here rows is an object and not an array: nlohmann turns a braced list of pairs that start with
// strings into an object. The sum follows from the parts, so counts(1, 0, 3) reports 4.
json counts(int comments, int notes, int notices) {
  return {{"success", true},
          {"rows",
           {{"sumCount", comments + notes + notices},
            {"picCommentCount", comments},
            {"paperCount", notes},
            {"messCount", notices}}}};
}

class CentreTest : public AppScreenTest {
 protected:
  // The base set-up runs first, since the server and the window helpers come from it. The empty
  // lists are defaults that a later answer() for the same path replaces.
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
    answer(NotesViewController::kPath, {{"success", true}, {"rows", json::array()}});
    answer(NotificationViewController::kPath, {{"success", true}, {"rows", json::array()}});
    answer(Centre::kSeenAllPath, {{"success", true}, {"rows", nullptr}});
  }
  // Shows whatever centre points to at that moment, which lets a test put in a new controller and
  // call this again.
  void open() {
    nav = showOnHomeTab(centre);
    settle();
  }
  // A dot view or an image alone is not enough: an image without width is treated as no dot.
  bool dotShows(int64_t index) {
    auto dot = centre->dotOf(index);
    return dot && dot->image && dot->image->size().width > 0;
  }
  // The mark on the tab bar is an ordinary subview, found by a tag made of a base plus the tab's
  // index.
  bool tabDotShows() {
    for (const auto& view : tabs->tabBar()->subviews()) {
      if (view->tag == UITabBarBadge::kMarkTagBase + Centre::kMessagesTab) return true;
    }
    return false;
  }
  // In tab order: comments, notes, system. The expected lists in the tests use the same order.
  std::vector<bool> dots() { return {dotShows(0), dotShows(1), dotShows(2)}; }

  // Held by the fixture so that the delegate lives as long as the test, whatever kind of reference
  // the application keeps.
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<Centre> centre = std::make_shared<Centre>();
  std::shared_ptr<UINavigationController> nav;
};

// Taps the system tab in each case and compares dots, stored counts and the tab bar before and
// after. The refused case must leave all of them as they were.
TEST_F(CentreTest, CountsSetTheDotsAndOnlyASuccessfulSeenClearsTheSystemOnes) {
  signIn(1001);
  struct Case {
    json reply;
    std::vector<bool> dotsBefore;
    bool refuse;
    std::vector<bool> dotsAfter;
    bool tabDotAfter;
  };
  // The mark on the tab bar goes when no tab has a dot left. With counts(0, 0, 3) the tap clears
  // it, but with counts(1, 0, 3) the comment dot remains and keeps it, as the note dot does in the
  // first case.
  for (const Case& c :
       {Case{counts(0, 2, 0), {false, true, false}, false, {false, true, false}, true},
        Case{counts(0, 0, 3), {false, false, true}, true, {false, false, true}, true},
        Case{counts(0, 0, 3), {false, false, true}, false, {false, false, false}, false},
        Case{counts(1, 0, 3), {true, false, true}, false, {true, false, false}, true}}) {
    SCOPED_TRACE(c.reply.dump() + (c.refuse ? " refused" : ""));
    // A new controller per case, so the current tab and the dots of the case before cannot carry
    // over.
    centre = std::make_shared<Centre>();
    answer(Centre::kCountPath, c.reply);
    // Set in both directions because a fault stays on the server until it is changed; the refusal
    // of the second case would otherwise spoil the third.
    server.setFault(Centre::kSeenAllPath,
                    c.refuse ? AppServer::Fault::kRefuse : AppServer::Fault::kNone);
    const size_t asked = requestsTo(Centre::kCountPath).size();
    open();
    EXPECT_GT(requestsTo(Centre::kCountPath).size(), asked);
    EXPECT_EQ(requestsTo(Centre::kCountPath).back().field("type"), "0");
    EXPECT_EQ(dots(), c.dotsBefore);
    EXPECT_TRUE(tabDotShows());
    // The count is stored just as the reply gave it, as a number. Compare the value left by a
    // successful seen request, checked further down.
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPaperCount),
              c.reply["rows"]["paperCount"]);
    // Taken right before the tap, so exactly one more request has to come from the tap itself.
    const size_t seen = requestsTo(Centre::kSeenAllPath).size();
    ASSERT_TRUE(TestUser::tap(*centre->button3));
    ASSERT_TRUE(awaitRequests(Centre::kSeenAllPath, seen + 1));
    settle();
    EXPECT_EQ(requestsTo(Centre::kSeenAllPath).back().field("uId"), "1001");
    EXPECT_EQ(centre->clickWho, 2);
    EXPECT_EQ(dots(), c.dotsAfter);
    EXPECT_EQ(tabDotShows(), c.tabDotAfter);
    // A successful seen request leaves the text "0" and not the number 0, and JSON comparison
    // tells the two apart. A refusal leaves the number from the reply.
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kMessCount),
              c.refuse ? c.reply["rows"]["messCount"] : json("0"));
    // True for the last case alone, so the picture shows the comment dot remaining after the
    // system dot has gone.
    if (c.reply["rows"]["picCommentCount"] == 1) {
      platform::uikit::Snapshot::writePNG(*window, artifactPath("centre.png"));
    }
  }
}

TEST_F(CentreTest, TabsSwipesAndTheCurrentTab) {
  signIn(1001);
  answer(Centre::kCountPath, counts(0, 2, 0));
  open();
  platform::uikit::Snapshot::writePNG(*window, artifactPath("centre-notes-dot.png"));
  // The notes tab's dot is drawn red.
  auto dot = centre->dotOf(1);
  // Converting to no view gives window coordinates, which match the picture of the whole window
  // taken next.
  const CGRect onScreen = dot->convertRectToView(dot->bounds(), nullptr);
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  const uint32_t argb = drawn->pixelAt(static_cast<int64_t>(CGRectGetMidX(onScreen)),
                                       static_cast<int64_t>(CGRectGetMidY(onScreen)));
  // Red sits in bits 16 to 23 and green in bits 8 to 15. Asking for high red and low green rules
  // out white and light grey, where both would be high.
  EXPECT_GT((argb >> 16) & 0xff, 180u);
  EXPECT_LT((argb >> 8) & 0xff, 120u);

  // Tapping the current tab does nothing.
  const size_t before = server.requests().size();
  ASSERT_TRUE(TestUser::tap(*centre->buton1));
  settle();
  EXPECT_EQ(centre->clickWho, 0);
  // Counts requests to all paths, so a reload of any kind would show up.
  EXPECT_EQ(server.requests().size(), before);
  // Swiping from the notes page onto the system page marks the notices seen.
  ASSERT_TRUE(TestUser::turnPage(*centre->pageViewController, true));
  drainRunLoop();
  EXPECT_EQ(centre->clickWho, 1);
  // The selected title's colour has to follow a swipe as well as a tap.
  EXPECT_EQ(centre->button2->currentTitleColor(), UIColor(0.29, 0.76, 0.98, 1));
  ASSERT_TRUE(TestUser::turnPage(*centre->pageViewController, true));
  drainRunLoop();
  EXPECT_EQ(centre->clickWho, 2);
  EXPECT_FALSE(TestUser::turnPage(*centre->pageViewController, true)) << "no page after it";
  // The system button is never tapped in this test, so this request can come from the swipe alone.
  ASSERT_TRUE(awaitRequests(Centre::kSeenAllPath, 1));
  // "评论" from "系统" slides back.
  ASSERT_TRUE(TestUser::tap(*centre->buton1));
  EXPECT_EQ(centre->clickWho, 0);
  // The array holds the pages in tab order, and entry 0 must be the very page that was there
  // before, not a new one.
  EXPECT_EQ(centre->pageViewController->viewControllers().at(0), centre->array[0]);
}

// The system tab is current when the push arrives, but another screen covers it. Loading has to
// wait until the cover closes, whether it was pushed or presented, as the two ways of covering are
// undone by different calls.
TEST_F(CentreTest, ASystemNoticePushedUnderACoveringScreenShowsOnceItCloses) {
  signIn(1001);
  answer(Centre::kCountPath, counts(0, 0, 0));
  open();
  ASSERT_TRUE(TestUser::tap(*centre->button3));
  settle();
  for (bool presented : {false, true}) {
    SCOPED_TRACE(presented ? "presented" : "pushed");
    // Changed after the centre has opened with zero counts, so the dot expected at the end can
    // come from a later count request alone.
    answer(Centre::kCountPath, counts(0, 0, 1));
    const size_t loads = requestsTo(NotificationViewController::kPath).size();
    auto cover = std::make_shared<UIViewController>();
    if (presented) {
      nav->presentViewController(cover, /*animated=*/false);
    } else {
      nav->pushViewController(cover, /*animated=*/false);
    }
    UIApplication::sharedApplication()->receiveRemoteNotification({{"messType", 0}}, nullptr);
    settle();
    // Nothing may load while the page is covered, even after settling.
    EXPECT_EQ(requestsTo(NotificationViewController::kPath).size(), loads);
    if (presented) {
      cover->dismissViewControllerAnimated(/*animated=*/false);
    } else {
      nav->popViewControllerAnimated(/*animated=*/false);
    }
    settle();
    // Exactly one more load: none would leave the new notice out, and two would mean both the push
    // and the return had asked.
    EXPECT_EQ(requestsTo(NotificationViewController::kPath).size(), loads + 1)
        << "the system page loads again";
    EXPECT_EQ(dots(), (std::vector<bool>{false, false, true}));
  }
}

// There is no signIn here, so the centre has to bring up the login and send no requests of its
// own.
TEST_F(CentreTest, SignedOutTheLoginComesAtEachAppearanceAndNothingIsAsked) {
  open();
  // Popping the login makes the centre appear again. The second round shows that the login returns
  // then, and is not offered just the first time.
  for (int appearance = 0; appearance < 2; ++appearance) {
    drainRunLoop();
    EXPECT_NE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()), nullptr);
    nav->popViewControllerAnimated(false);
    drainRunLoop();
  }
  settle();
  EXPECT_TRUE(requestsTo(Centre::kCountPath).empty());
  EXPECT_TRUE(requestsTo(NotesViewController::kPath).empty());
}

json conversation(int64_t orderId, int64_t chatUserId, int seenFlg, json lastPaper) {
  json row = {{"orderId", orderId},       {"userId", 1001}, {"chatUserId", chatUserId},
              {"nickName", "Anna Smith"}, {"headPic", ""},  {"seenFlg", seenFlg}};
  // A null note leaves the key out altogether, which gives the paging test a conversation that has
  // no last note.
  if (!lastPaper.is_null()) row["lastPaper"] = lastPaper;
  return row;
}

class NotesPageTest : public CentreTest {
 protected:
  // Signs in before opening, because a signed-out centre would put the login on top. The list
  // reply must be scripted before this call, or the empty default from SetUp is used.
  void openNotes() {
    signIn(1001);
    answer(Centre::kCountPath, counts(0, 1, 0));
    open();
    ASSERT_TRUE(TestUser::tap(*centre->button2));
    settle();
    // Entry 1 is the page behind the second button; the cast gives access to its own lists.
    notes = std::dynamic_pointer_cast<NotesViewController>(centre->array[1]);
  }
  std::shared_ptr<NotesViewController> notes;
};

TEST_F(NotesPageTest, RowsStayInStepPageOnAndOpenTheExchangeOfTheNewestNote) {
  answer(NotesViewController::kPath,
         {{"success", true},
          {"rows",
           {conversation(5001, 2001, 0, {{"orderId", 5009}, {"createTime", "2016-05-01 08:00"}}),
            conversation(5002, 2002, 1, nullptr),
            conversation(5003, 2003, 1, {{"orderId", 5003}, {"createTime", "2016-05-03"}})}}});
  openNotes();
  ASSERT_EQ(notes->tableView2Arr1.size(), 3u);
  // The two lists are parallel, conversation and newest note at the same index. The conversation
  // without a note adds an empty one, as otherwise row 2 would show its data one place too early.
  ASSERT_EQ(notes->tableView2Arr2.size(), 3u);
  EXPECT_TRUE(notes->tableView2Arr2[1]->orderId.is_null()) << "an empty note";
  EXPECT_EQ(notes->tableView2Arr2[2]->createTime, "2016-05-03");
  EXPECT_EQ(notes->page2, 2);
  auto first = std::dynamic_pointer_cast<XiaoZhiTiaoTableViewCell>(
      notes->tableView2->cellForRowAtIndexPath(NSIndexPath{0, 0}));
  auto second = std::dynamic_pointer_cast<XiaoZhiTiaoTableViewCell>(
      notes->tableView2->cellForRowAtIndexPath(NSIndexPath{0, 1}));
  ASSERT_TRUE(first && second);
  // The first conversation has seenFlg 0 and gets the dot; the second has 1 and gets none.
  EXPECT_NE(first->yellowPiontImage->image, nullptr);
  EXPECT_EQ(second->yellowPiontImage->image, nullptr);
  EXPECT_EQ(first->timeLabel->text(), "2016-05-01 08:00");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("notes.png"));

  // A pull-up asks page 2, then page 3.
  for (int64_t expected : {2, 3}) {
    // Calls the footer's handler directly. The server gives the same reply each time, so a request
    // that moves from page 2 to page 3 shows the counter going up after each success.
    notes->footerRefreshing2();
    settle();
    EXPECT_EQ(requestsTo(NotesViewController::kPath).back().field("page"),
              std::to_string(expected));
  }
  EXPECT_EQ(notes->tableView2Arr1.size(), notes->tableView2Arr2.size());

  ASSERT_TRUE(TestUser::selectRow(*notes->tableView2, NSIndexPath{0, 0}));
  drainRunLoop();
  auto exchange = std::dynamic_pointer_cast<XiaoZhiTiaoViewController>(nav->topViewController());
  ASSERT_NE(exchange, nullptr);
  // The conversation itself has order 5001 and its newest note 5009. Opening with 5001 would lead
  // to the wrong exchange.
  EXPECT_EQ(exchange->orderId, 5009) << "the newest note's order";
  EXPECT_EQ(exchange->chatId, 2001);
  EXPECT_EQ(exchange->nickName, "Anna Smith");
  EXPECT_FALSE(exchange->isBackUSAMine);
}

// A refused reply counts as having no conversations and shows the notice text. A closed connection
// is a failure and must offer the retry button together with its action.
TEST_F(NotesPageTest, NoConversationsShowTheNoticeAFailureTheRetry) {
  answer(NotesViewController::kPath, {{"success", false}, {"rows", nullptr}});
  openNotes();
  EXPECT_TRUE(notes->tableView2Arr1.empty());
  const auto texts = TestUser::textsIn(*notes->view());
  EXPECT_NE(std::find(texts.begin(), texts.end(), NotesViewController::kNothingText), texts.end());
  server.setFault(NotesViewController::kPath, AppServer::Fault::kClose);
  notes->headerRefreshing2();
  settle();
  ASSERT_NE(notes->failButton, nullptr);
  EXPECT_NE(notes->failBlock, nullptr);
}

// The text is the one part that decides the row's height, so the tests pass an empty and a filled
// one.
json messageCentreNotice(int64_t id, const std::string& text) {
  return {{"messId", id},     {"title", "系统通知"}, {"messType", 0}, {"createTime", "2016-05-01"},
          {"messDesc", text}, {"uId", 1001}};
}

// Shows the system page directly on the home tab, so the requests counted come from this page and
// not from the centre. The delegate is still needed because it holds the reload flag.
class SystemPageTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
    signIn(1001);
  }
  size_t asked() { return requestsTo(NotificationViewController::kPath).size(); }
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<NotificationViewController> page = std::make_shared<NotificationViewController>();
};

TEST_F(SystemPageTest, LoadsOnTheFirstAppearanceThenOnlyWhenTheFlagIsRaised) {
  answer(NotificationViewController::kPath,
         {{"success", true},
          {"rows", {messageCentreNotice(1, ""), messageCentreNotice(2, "Welcome to Palvor")}}});
  // Raised before the page is first shown, to see how the flag and the first load work together:
  // both ask, which makes two requests.
  delegate->loginArr[NotificationViewController::kReloadFlag] = 1;
  auto nav = showOnHomeTab(page);
  settle();
  EXPECT_EQ(asked(), 2u) << "the first appearance with the flag raised";
  // The page lowers the flag itself after using it; a raised flag would cause a load at each later
  // appearance.
  EXPECT_EQ(delegate->loginArr[NotificationViewController::kReloadFlag], 0);
  // Still 2 after two loads, because a reload starts over at page 1 and does not go on counting.
  EXPECT_EQ(page->page3, 2);
  const double s = UIScreen::mainScreen()->bounds().size.width / 375;
  // An empty text adds nothing, so the row keeps its base height of 61 scaled points.
  EXPECT_DOUBLE_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView3, {0, 0}), 61 * s)
      << "an empty text";
  auto cell = std::dynamic_pointer_cast<XiTongXiaoXiTableViewCell>(
      page->tableView3->cellForRowAtIndexPath(NSIndexPath{0, 1}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->headerImageView->image, UIImage::imageNamed(NotificationViewController::kLogo));
  EXPECT_EQ(cell->pingLunLabel->text(), "Welcome to Palvor");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("system-notices.png"));

  // Covering and uncovering the page makes it appear again, which without the flag must not ask
  // the server.
  nav->pushViewController(std::make_shared<UIViewController>(), false);
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(asked(), 2u) << "no request without the flag";
  delegate->loginArr[NotificationViewController::kReloadFlag] = 1;
  nav->pushViewController(std::make_shared<UIViewController>(), false);
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(asked(), 3u);
  EXPECT_EQ(delegate->loginArr[NotificationViewController::kReloadFlag], 0);

  // A pull-up measures every notice again at W − 84 and 15.
  page->footerRefreshing3();
  settle();
  EXPECT_EQ(requestsTo(NotificationViewController::kPath).back().field("page"), "2");
  // Two notices from the last reload and two from the pull-up, whose reply is the same, make four
  // heights.
  ASSERT_EQ(page->tableView3CellHeightArr2.size(), 4u);
  const double width = UIScreen::mainScreen()->bounds().size.width;
  // Index 1 is the notice with text. On a 375-point screen it is measured 375 - 84 = 291 wide at
  // font size 15.
  EXPECT_DOUBLE_EQ(page->tableView3CellHeightArr2[1],
                   Helper::textHeightFromTextString("Welcome to Palvor", width - 84 * s, 15 * s));
}

// A refusal whose rows are null has to be handled like an empty list and show the notice text.
TEST_F(SystemPageTest, NoNoticesShowTheNotice) {
  answer(NotificationViewController::kPath, {{"success", false}, {"rows", nullptr}});
  showOnHomeTab(page);
  settle();
  const auto texts = TestUser::textsIn(*page->view());
  EXPECT_NE(std::find(texts.begin(), texts.end(), NotificationViewController::kNothingText),
            texts.end());
}

}  // namespace
