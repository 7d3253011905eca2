/*
 * Drives the overall and the weekly ranking, the switch screen around them and their row cell by
 * taps, pulls and page turns, against a test server in the process. Several tests run the same
 * steps for both pages from kPages: a round makes a page, shows it, acts on it and checks the
 * requests the server got along with the rows and cells. Requests are counted per path over a
 * whole test, and server state, flags and sign-in outlive a round, so the rounds reset what they
 * changed. The cell's own tests need neither server nor window.
 */
#include <gtest/gtest.h>

#include "app/feed/RankingListViewController.h"
#include "app/feed/RankingListViewTableViewCell.h"
#include "app/feed/allSortViewController.h"
#include "app/feed/weekSortViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/TabBarController.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using RankingsFault = testbed::AppServer::Fault;

// `count` hosts 2001, 2002, ... ranked in that order on both lists; user 1001 follows 2002.
std::shared_ptr<testbed::ScenarioStore> rankingsHosts(int count) {
  // User 1001 is given no scores, and the tests expect just the hosts in the lists.
  json accounts = {{{"userId", 1001}, {"mobile", "13800138001"}, {"nickName", "Lin Wei"}}};
  for (int i = 1; i <= count; ++i) {
    // Both scores fall as i grows, so the two rankings have the same order: host 1 has 999 and
    // 499, host 12 has 988 and 488. One set of expected ids serves both pages.
    accounts.push_back({{"userId", 2000 + i},
                        {"mobile", "host" + std::to_string(i) + "@palvor.test"},
                        {"nickName", "Host " + std::to_string(i)},
                        {"score", 1000 - i},
                        {"weekScore", 500 - i},
                        {"orderFlg", i % 2}});
  }
  return std::make_shared<testbed::ScenarioStore>(json{
      {"accounts", accounts}, {"follows", {{{"attentioner", 1001}, {"attentioneder", 2002}}}}});
}

class RankingTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The pages reach loginArr through AppDelegate::shareInstance(); with the fixture's delegate
    // installed, the tests can raise and read the same flags.
    UIApplication::sharedApplication()->setDelegate(delegate);
    // Twelve hosts make one full page of ten and a second page of two.
    server.setScenario(rankingsHosts(12));
  }
  // `page` shown on the home tab, pushing on its own navigation controller.
  void open(const std::shared_ptr<RankingPageViewController>& page) {
    // The page stands directly on the navigation controller, without the ranking tab around it, so
    // it is its own controllerView.
    page->setControllerView(page);
    nav = showOnHomeTab(page);
    // Expects the first request to this path in the test, so a test can open a given kind of page
    // once. A failed ASSERT leaves just this helper, and the test goes on.
    ASSERT_TRUE(awaitRequests(page->kind.path, 1));
  }
  RankingListViewTableViewCell& rowOf(RankingPageViewController& page, int64_t row) {
    // The table has cells for visible rows alone, so the row is brought on screen first. The cell
    // may be reused by a later scroll or reload; ask again after such a step instead of keeping
    // the reference.
    page.table->scrollToRowAtIndexPath({0, row}, UITableViewScrollPositionBottom,
                                       /*animated=*/false);
    auto cell = std::dynamic_pointer_cast<RankingListViewTableViewCell>(
        page.table->cellForRowAtIndexPath({0, row}));
    // Thrown because ASSERT macros can't be used in a function that returns a value.
    if (!cell) throw std::runtime_error("no row " + std::to_string(row));
    return *cell;
  }
  std::vector<int64_t> hostIds(const RankingPageViewController& page) {
    std::vector<int64_t> ids;
    for (const auto& row : page.rows) ids.push_back(row->userId.get<int64_t>());
    return ids;
  }
  // `requests` is the total sent to the page's path so far, the first load included, not the
  // number this pull adds.
  void pullUp(RankingPageViewController& page, size_t requests) {
    UIScrollViewMJRefresh::mj_footer(*page.table)->beginRefreshing();
    ASSERT_TRUE(awaitRequests(page.kind.path, requests));
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<UINavigationController> nav;
};

// The overall and the weekly ranking, each made fresh.
struct PageCase {
  const char* what;
  std::function<std::shared_ptr<RankingPageViewController>()> make;
  // The element of loginArr that a follow on this page must raise. It is written out here and not
  // read from the page's kind, so a wrong index there fails the follow test.
  int64_t otherFlag;
  // Ten means the refused pull-down keeps the list, zero that it empties it.
  size_t rowsAfterARefusedRefresh;  // of ten
};
const PageCase kPages[] = {
    {"overall", [] { return std::make_shared<allSortViewController>(); }, 2, 10},
    {"weekly", [] { return std::make_shared<weekSortViewController>(); }, 1, 0},
};

TEST_F(RankingTest, SwitchTapsAndSwipesMoveTheUnderlineByAButtonWidth) {
  auto tab = std::make_shared<RankingListViewController>();
  nav = showOnHomeTab(tab);
  ASSERT_TRUE(awaitRequests(allSortViewController::kKind.path, 1));
  // Taken before the first tap as the base for the later positions: one button width further for
  // the weekly page, back here for the overall one.
  const double start = tab->huaDongLineImageView->frame().origin.x;
  const double width = tab->buton1->frame().size.width;
  const UIColor selected = tab->buton1->currentTitleColor();
  const UIColor unselected = tab->button2->currentTitleColor();
  // If the two colours were equal, the colour checks below would pass whatever was selected.
  EXPECT_NE(selected, unselected);

  ASSERT_TRUE(TestUser::tap(*tab->button2));
  // The weekly page sends its first request only once it is shown, so this wait also proves the
  // switch happened.
  ASSERT_TRUE(awaitRequests(weekSortViewController::kKind.path, 1));
  EXPECT_EQ(tab->clickWho, 1);
  EXPECT_EQ(tab->pageViewController->viewControllers()[0], tab->array[1]);
  EXPECT_DOUBLE_EQ(tab->huaDongLineImageView->frame().origin.x, start + width);
  EXPECT_EQ(tab->button2->currentTitleColor(), selected);
  EXPECT_EQ(tab->buton1->currentTitleColor(), unselected);
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("ranking-weekly.png")));
  // The underline shows under "周期榜" and no longer under "总排名".
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  const CGRect line =
      tab->huaDongLineImageView->convertRectToView(tab->huaDongLineImageView->bounds(), nullptr);
  // Samples the drawn window at the middle of the underline and at the same height one button
  // width to the left, where the line was before.
  const auto y = static_cast<int64_t>(CGRectGetMidY(line));
  const uint32_t under = drawn->pixelAt(static_cast<int64_t>(CGRectGetMidX(line)), y);
  const uint32_t left = drawn->pixelAt(static_cast<int64_t>(CGRectGetMidX(line) - width), y);
  // The low byte is read as blue and the third byte as red: 0xff3080f0 passes, as 0xf0 is more
  // than 0x30.
  EXPECT_GT(under & 0xff, (under >> 16) & 0xff) << std::hex << under << " is not blue";
  // The mask drops the top byte, so the two points must differ in colour itself.
  EXPECT_NE(under & 0xffffff, left & 0xffffff);

  ASSERT_TRUE(TestUser::tap(*tab->button2));
  EXPECT_EQ(tab->clickWho, 1) << "the shown page's button changes nothing";
  EXPECT_FALSE(TestUser::turnPage(*tab->pageViewController, /*forward=*/true))
      << "no page after the weekly ranking";
  // A swipe back must do what a tap does: clickWho, the underline and the title colours all
  // follow.
  ASSERT_TRUE(TestUser::turnPage(*tab->pageViewController, /*forward=*/false));
  drainRunLoop();
  EXPECT_EQ(tab->clickWho, 0);
  EXPECT_DOUBLE_EQ(tab->huaDongLineImageView->frame().origin.x, start);
  EXPECT_EQ(tab->buton1->currentTitleColor(), selected);
  EXPECT_FALSE(TestUser::turnPage(*tab->pageViewController, /*forward=*/false));
  EXPECT_EQ(tab->clickWho, 0);
}

TEST_F(RankingTest, PagesAskTenForTheSignedInUserAndNumberTheRowsLeftAfterBlocks) {
  // Stands before the loop, so the block holds for both pages.
  BlockedUsers::block(2002, "Host 2", "");
  // Uses up the reload a block asks for. Left raised, it would make the first page load twice on
  // appearing and upset the request counts.
  BlockedUsers::takeHavePB();
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    auto page = c.make();
    open(page);
    auto request = requestsTo(page->kind.path)[0];
    EXPECT_EQ(request.field("userId"), "0") << "signed out";
    EXPECT_EQ(request.field("page"), "1");
    EXPECT_EQ(request.field("pageSize"), "10");
    // Nine rows from a page of ten: 2002 was in the reply and is left out, and nothing is fetched
    // to fill the gap.
    EXPECT_EQ(hostIds(*page),
              (std::vector<int64_t>{2001, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010}));
    // Places are numbered over the rows left, so 2003 moves up to place 2.
    EXPECT_EQ(rowOf(*page, 1).rankingLabel->text(), "2");
    EXPECT_EQ(rowOf(*page, 1).nameLabel->text(), "Host 3");
    pullUp(*page, 2);
    EXPECT_EQ(requestsTo(page->kind.path)[1].field("page"), "2");
    // 9 rows from page 1 and the 2 hosts of page 2.
    ASSERT_EQ(page->rows.size(), 11u);
    EXPECT_EQ(rowOf(*page, 10).rankingLabel->text(), "11");
    EXPECT_EQ(page->page, 3);

    signIn(1001);
    // The user id is read when a request is made, so a page opened signed out sends 1001 on its
    // next load.
    page->firstPageLoad();
    ASSERT_TRUE(awaitRequests(page->kind.path, 3));
    EXPECT_EQ(requestsTo(page->kind.path)[2].field("userId"), "1001");
    nav->popToRootViewControllerAnimated(false);
    // The next round expects to start signed out, with "0" as its user.
    AppUserDefaults::removeObjectForKey(AppUserDefaults::kSignIn);
    drainRunLoop();
  }
}

TEST_F(RankingTest, AFollowFlipsBeforeTheReplyAndSuccessRaisesTheOtherListsFlag) {
  signIn(1001);
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    // The round before followed 2001 and tried to unfollow 2002; a new scenario puts the follows
    // back.
    server.setScenario(rankingsHosts(12));
    delegate->loginArr = {};
    auto page = c.make();
    open(page);
    // The server's own follow of 2002 by 1001, seen in row 1.
    ASSERT_EQ(page->rows[1]->isAttention, 1);
    EXPECT_EQ(rowOf(*page, 1).addImageView->currentImage()->name(), "排行榜 已关注");
    // Both pages send follows to the same path, so the count carries over from the first round and
    // is compared with what was there before.
    const size_t before = requestsTo("attention/attentionUser.do").size();
    // With the replies held, the flip checked next can't come from the server's answer.
    server.holdReplies();
    ASSERT_TRUE(TestUser::tap(*rowOf(*page, 0).addImageView));
    EXPECT_EQ(page->rows[0]->isAttention, 1);
    EXPECT_EQ(rowOf(*page, 0).addImageView->currentImage()->name(), "排行榜 已关注");
    ASSERT_TRUE(
        runUntil([&] { return requestsTo("attention/attentionUser.do").size() == before + 1; }));
    const auto follow = requestsTo("attention/attentionUser.do").back();
    EXPECT_EQ(follow.field("attentioneder"), "2001");
    EXPECT_EQ(follow.field("attentioner"), "1001");
    EXPECT_EQ(delegate->loginArr[c.otherFlag], 0) << "not before the reply";
    server.releaseReplies();
    settle();
    EXPECT_EQ(delegate->loginArr[c.otherFlag], 1);
    // A page doesn't flag itself: its own record was already flipped at the tap.
    EXPECT_EQ(delegate->loginArr[page->kind.reloadFlag], 0);
    // A refused unfollow keeps the flipped state and raises nothing.
    delegate->loginArr = {};
    server.setFault("attention/attentionUser.do", RankingsFault::kRefuse);
    // Row 1 starts followed, so this tap is an unfollow: the record goes from 1 to 0 and stays
    // there although the server refuses.
    ASSERT_TRUE(TestUser::tap(*rowOf(*page, 1).addImageView));
    ASSERT_TRUE(awaitRequests("attention/attentionUser.do", before + 2));
    EXPECT_EQ(page->rows[1]->isAttention, 0);
    EXPECT_EQ(delegate->loginArr[c.otherFlag], 0);
    server.setFault("attention/attentionUser.do", RankingsFault::kNone);
    nav->popToRootViewControllerAnimated(false);
    drainRunLoop();
  }
}

TEST_F(RankingTest, AReusedRowsButtonsActOnceForTheHostItNowHolds) {
  signIn(1001);
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    server.setScenario(rankingsHosts(12));
    screens->hostPageIds.clear();
    auto page = c.make();
    open(page);
    // Down to the last row and back up: both rows are shown by cells filled before.
    for (const int64_t row : {9, 0}) {
      SCOPED_TRACE(row);
      // Counted before the tap, to show below that it sends exactly one request. A reused cell
      // that had collected a second target would send two.
      const size_t before = requestsTo("attention/attentionUser.do").size();
      ASSERT_TRUE(TestUser::tap(*rowOf(*page, row).addImageView));
      ASSERT_TRUE(awaitRequests("attention/attentionUser.do", before + 1));
      settle();
      EXPECT_EQ(requestsTo("attention/attentionUser.do").size(), before + 1);
      // The tags must name the row the cell holds now: row 9 is host 2010, row 0 is host 2001.
      EXPECT_EQ(requestsTo("attention/attentionUser.do").back().field("attentioneder"),
                std::to_string(2001 + row));
      EXPECT_EQ(page->rows[row]->isAttention, 1);
      ASSERT_TRUE(TestUser::tap(*rowOf(*page, row).headerButton));
      ASSERT_EQ(screens->hostPageIds.size(), 1u);
      EXPECT_EQ(screens->hostPageIds.back(), 2001 + row);
      nav->popViewControllerAnimated(false);
      drainRunLoop();
      // Emptied for the next row, which again expects a single opened page.
      screens->hostPageIds.clear();
    }
    nav->popToRootViewControllerAnimated(false);
    drainRunLoop();
  }
}

TEST_F(RankingTest, ASignedOutFollowOpensTheLoginThenTheMeTab) {
  auto page = std::make_shared<weekSortViewController>();
  open(page);
  ASSERT_TRUE(TestUser::tap(*rowOf(*page, 0).addImageView));
  drainRunLoop();
  EXPECT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()));
  // Both happen at once: the login is pushed on the ranking's navigation controller, and the tab
  // bar moves on to the last tab.
  EXPECT_EQ(tabs->selectedIndex(), 4);
  // Signed out, the tap returns before the flip, so neither the record changes nor a request goes
  // out.
  EXPECT_EQ(page->rows[0]->isAttention, 0);
  EXPECT_TRUE(requestsTo("attention/attentionUser.do").empty());
}

TEST_F(RankingTest, AReloadByFlagOrBlockStartsAgainSoTheNextPullUpAsksPageTwo) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    auto page = c.make();
    open(page);
    pullUp(*page, 2);
    // Page 2 brings the last two hosts. Page 3 is beyond the end of the list and moves the counter
    // on all the same, so a reload has a visible position to reset.
    pullUp(*page, 3);
    EXPECT_EQ(requestsTo(page->kind.path)[2].field("page"), "3");
    struct Reload {
      const char* what;
      std::function<void()> cause;
    };
    // The flag comes first because the block changes the list: after it 2001 is missing, nine rows
    // are left and the first is "Host 2".
    const Reload reloads[] = {
        {"flag", [&] { delegate->loginArr[page->kind.reloadFlag] = 1; }},
        {"block", [&] { BlockedUsers::block(2001, "Host 1", ""); }},
    };
    // The first load and the two pull-ups.
    size_t sent = 3;
    for (const Reload& reload : reloads) {
      SCOPED_TRACE(reload.what);
      reload.cause();
      // Called directly, as if the user had come back to the page; the flag and the block are
      // looked at nowhere else.
      page->viewWillAppear(false);
      ASSERT_TRUE(awaitRequests(page->kind.path, ++sent));
      EXPECT_EQ(requestsTo(page->kind.path).back().field("page"), "1");
      EXPECT_EQ(delegate->loginArr[page->kind.reloadFlag], 0);
      EXPECT_EQ(page->rows.size(), 10u - (reload.what == std::string("block")));
      // The rows show the records of the reload, not what was kept of the earlier ones.
      const std::string first = reload.what == std::string("block") ? "Host 2" : "Host 1";
      EXPECT_EQ(rowOf(*page, 0).nameLabel->text(), first);
      pullUp(*page, ++sent);
      EXPECT_EQ(requestsTo(page->kind.path).back().field("page"), "2");
    }
    // Neither cause is pending any more, so a further appearance must send nothing.
    page->viewWillAppear(false);
    settle();
    EXPECT_EQ(requestsTo(page->kind.path).size(), sent) << "a block reloads once";
    // Otherwise the weekly round would start without 2001 and count one row too few.
    BlockedUsers::release(2001);
    nav->popToRootViewControllerAnimated(false);
    drainRunLoop();
  }
}

TEST_F(RankingTest, TheHostPagesReportChangesOnlyTheRowStillHoldingItsHost) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    screens->hostPageBlocks.clear();
    auto page = c.make();
    open(page);
    // Opens 2003 by its row and below 2005 by its head, so hostPageBlocks[0] is bound to 2003 and
    // hostPageBlocks[1] to 2005.
    ASSERT_TRUE(TestUser::selectRow(*page->table, {0, 2}));
    EXPECT_EQ(nav->topViewController(), screens->hostPages.back());
    nav->popViewControllerAnimated(false);
    drainRunLoop();
    ASSERT_TRUE(TestUser::tap(*rowOf(*page, 4).headerButton));
    ASSERT_EQ(screens->hostPageBlocks.size(), 2u);
    EXPECT_EQ(screens->hostPageIds.back(), 2005);
    EXPECT_EQ(screens->hostPageLocations.back(), (NSIndexPath{0, 4}));
    EXPECT_EQ(nav->topViewController(), screens->hostPages.back());
    // Builds what the host page hands back: the index path it was opened with and the follow state
    // it ended with.
    const auto report = [](int64_t row, int64_t state) {
      return json{{"locationAllSortView", {{"section", 0}, {"row", row}}},
                  {"guanZhuAllSortView", state}};
    };
    screens->hostPageBlocks[0](report(2, 0));
    EXPECT_EQ(page->rows[2]->isAttention, 0) << "a report that agrees changes nothing";
    // Nobody is signed in, so the server gave 0 for all rows; a 1 in row 2 can only come from this
    // report. Its neighbours are checked to stay at 0.
    screens->hostPageBlocks[0](report(2, 1));
    EXPECT_EQ(page->rows[2]->isAttention, 1);
    EXPECT_EQ(rowOf(*page, 2).addImageView->currentImage()->name(), "排行榜 已关注");
    EXPECT_EQ(page->rows[1]->isAttention, 0);
    EXPECT_EQ(page->rows[3]->isAttention, 0);
    // The list moved up by one since: row 4 now holds another host, so the report is dropped.
    BlockedUsers::block(2001, "Host 1", "");
    // Loads the list again without 2001. Row 4 held 2005 and now holds 2006, while the report
    // still names row 4.
    page->viewWillAppear(false);
    settle();
    screens->hostPageBlocks[1](report(4, 1));
    EXPECT_EQ(page->rows[4]->userId, 2006);
    EXPECT_EQ(page->rows[4]->isAttention, 0);
    BlockedUsers::release(2001);
    nav->popToRootViewControllerAnimated(false);
    drainRunLoop();
  }
}

TEST_F(RankingTest, ATransportFailureShowsTheFailureViewWhoseRetryLoadsAgain) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.what);
    auto page = c.make();
    // Set before the page is shown, since showing it sends the first load.
    server.setFault(page->kind.path, RankingsFault::kClose);
    open(page);
    ASSERT_TRUE(page->failButton);
    EXPECT_TRUE(page->failButton->superview());
    ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
        *window, artifactPath(std::string("ranking-failed-") + c.what + ".png")));
    server.setFault(page->kind.path, RankingsFault::kNone);
    ASSERT_TRUE(TestUser::tap(*page->failButton));
    ASSERT_TRUE(awaitRequests(page->kind.path, 2));
    // The answer took the button off the screen, but failButton still holds it, so its superview
    // can be asked.
    EXPECT_FALSE(page->failButton->superview());
    EXPECT_EQ(page->rows.size(), 10u);
    // A failed pull stops its control and keeps the list.
    server.setFault(page->kind.path, RankingsFault::kClose);
    pullUp(*page, 3);
    EXPECT_FALSE(UIScrollViewMJRefresh::mj_footer(*page->table)->isRefreshing());
    EXPECT_EQ(page->rows.size(), 10u);
    // The failed pull-up didn't count, so the next one asks for page 2 again.
    EXPECT_EQ(page->page, 2);
    // A refused pull-down: the overall ranking keeps its list, the weekly one empties it.
    server.setFault(page->kind.path, RankingsFault::kRefuse);
    UIScrollViewMJRefresh::mj_header(*page->table)->beginRefreshing();
    ASSERT_TRUE(awaitRequests(page->kind.path, 4));
    EXPECT_FALSE(UIScrollViewMJRefresh::mj_header(*page->table)->isRefreshing());
    EXPECT_EQ(page->rows.size(), c.rowsAfterARefusedRefresh);
    server.setFault(page->kind.path, RankingsFault::kNone);
    nav->popToRootViewControllerAnimated(false);
    drainRunLoop();
  }
}

// Checks that the picture can be written, not what it shows. Signed in, so that the follow of 2002
// appears in it.
TEST_F(RankingTest, ScreensDrawn) {
  signIn(1001);
  auto tab = std::make_shared<RankingListViewController>();
  nav = showOnHomeTab(tab);
  ASSERT_TRUE(awaitRequests(allSortViewController::kKind.path, 1));
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("ranking-overall.png")));
}

TEST(RankingListViewTableViewCell, ShowsTheSeatBadgeForAFlagThatIsNotANonZeroNumber) {
  // The rule is "not a non-zero integer", so "x" shows the badge like "0", and "-1" hides it like
  // "1".
  const struct {
    const char* flag;
    bool badge;
  } cases[] = {{"", true}, {"0", true}, {"x", true}, {"1", false}, {"2", false}, {"-1", false}};
  RankingListViewTableViewCell cell(UITableViewCellStyleDefault, "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    cell.showData("1", "", "Anna", "分数：5", "排行榜 未关注", c.flag);
    // Fatal, because the name check below would follow a null image. One cell serves all cases, so
    // "1" after "x" also proves that a badge is taken away again.
    ASSERT_EQ(cell.seatImageView->image != nullptr, c.badge);
    if (c.badge) {
      EXPECT_EQ(cell.seatImageView->image->name(), "place");
    }
  }
}

TEST(RankingListViewTableViewCell, ALongNameMovesTheBadgeAndAReusedRowShowsOnlyItsLatestFill) {
  RankingListViewTableViewCell cell(UITableViewCellStyleDefault, "1");
  cell.showData("1", "", "Al", "分数：5", "排行榜 未关注", "0");
  const CGRect shortName = cell.nameLabel->frame();
  const double shortBadge = cell.seatImageView->frame().origin.x;
  // Changes every text of the first fill, so that anything the third fill fails to set again would
  // show.
  cell.showData("12", "http://127.0.0.1:1/head.png", "Alexandra Montgomery-Fitzgerald", "分数：99",
                "排行榜 已关注", "1");
  EXPECT_GT(cell.nameLabel->frame().size.width, shortName.size.width);
  // The badge starts 10 behind the right edge of the name, and so moves with the name's width.
  EXPECT_DOUBLE_EQ(cell.seatImageView->frame().origin.x,
                   CGRectGetMaxX(cell.nameLabel->frame()) + 10);
  EXPECT_GT(cell.seatImageView->frame().origin.x, shortBadge);
  EXPECT_EQ(cell.seatImageView->image, nullptr);
  EXPECT_EQ(cell.addImageView->currentImage()->name(), "排行榜 已关注");
  cell.showData("3", "", "Al", "分数：1", "排行榜 未关注", "0");
  // The third fill uses the short name again and must bring back the first layout exactly.
  EXPECT_EQ(cell.nameLabel->frame(), shortName);
  EXPECT_DOUBLE_EQ(cell.seatImageView->frame().origin.x, shortBadge);
  EXPECT_EQ(cell.seatImageView->image->name(), "place");
  EXPECT_EQ(cell.rankingLabel->text(), "3");
  EXPECT_EQ(cell.fractionLabel->text(), "分数：1");
  EXPECT_EQ(cell.addImageView->currentImage()->name(), "排行榜 未关注");
  // The second fill named a head picture; the third must show the placeholder and nothing of that
  // host.
  EXPECT_EQ(cell.headerButton->backgroundImageForState(UIControlStateNormal)->name(),
            "morentouxiang");
}

TEST(RankingListViewTableViewCell, AHostsPartMadeBeforehandShowsTheSameRow) {
  const struct {
    const char* head;
    const char* name;
    const char* flag;
  } cases[] = {{"", "Al", "0"}, {"http://127.0.0.1:1/head.png", "Alexandra Montgomery", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RankingListViewTableViewCell byTexts(UITableViewCellStyleDefault, "1");
    RankingListViewTableViewCell byPart(UITableViewCellStyleDefault, "1");
    byTexts.showData("7", c.head, c.name, "分数：5", "排行榜 已关注", c.flag);
    // The braces build a Host from the same head picture, name, score text and flag that the first
    // cell gets as texts.
    byPart.showData("7", {c.head, c.name, "分数：5", c.flag}, "排行榜 已关注");
    // These three are compared by frame because their places come from the host's part: the
    // badge's position depends on the name width worked out beforehand.
    for (auto [a, b] :
         {std::pair<UIView*, UIView*>{byTexts.nameLabel.get(), byPart.nameLabel.get()},
          {byTexts.seatImageView.get(), byPart.seatImageView.get()},
          {byTexts.fractionLabel.get(), byPart.fractionLabel.get()}}) {
      EXPECT_EQ(a->frame(), b->frame());
    }
    EXPECT_EQ(byTexts.nameLabel->text(), byPart.nameLabel->text());
    EXPECT_EQ(byTexts.fractionLabel->text(), byPart.fractionLabel->text());
    // The images are compared as pointers: both cells must hold the same image object, or both
    // none.
    EXPECT_EQ(byTexts.seatImageView->image, byPart.seatImageView->image);
    EXPECT_EQ(byTexts.headerButton->backgroundImageForState(UIControlStateNormal),
              byPart.headerButton->backgroundImageForState(UIControlStateNormal));
  }
}

}  // namespace
