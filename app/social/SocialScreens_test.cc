/*
 * Tests four screens: followed hosts, the blacklist, reporting and invites. A test shows its
 * screen on the home tab, acts through TestUser or the refresh controls, then checks the requests
 * the server received, the screen's own data and in places the drawn pixels. Request counts add up
 * over a test. Replies are held where the state between request and answer has to be seen, and
 * settle comes before the checks that nothing was sent.
 */
#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/social/HMDViewController.h"
#include "app/social/MineGuanZhuViewController.h"
#include "app/social/ReportViewController.h"
#include "app/social/YaoQingMyFriendViewController.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

// 0xRRGGBB of the window's pixel at the centre of `view`, offset by `dx`.
uint32_t colourAt(UIWindow& window, UIView& view, CGFloat dx = 0) {
  // A null target means window coordinates in UIKit, the space the window's picture is drawn in.
  // The mask at the end drops the bits above the 24 of the colour.
  const CGRect onScreen = view.convertRectToView(view.bounds(), nullptr);
  auto drawn = platform::uikit::Snapshot::imageOfView(window);
  return drawn->pixelAt(static_cast<int64_t>(CGRectGetMidX(onScreen) + dx),
                        static_cast<int64_t>(CGRectGetMidY(onScreen))) &
         0xFFFFFF;
}

// Compares channel by channel, and one channel out of range is enough to fail. Against 0x4AC2FA
// with the default slack, the red 0x4A = 74 may lie from 62 to 86.
bool near(uint32_t rgb, uint32_t expected, int slack = 12) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) -
                 static_cast<int>((expected >> shift) & 0xFF)) > slack) {
      return false;
    }
  }
  return true;
}

// ---- Followed hosts

json hosts(int64_t first, int64_t count) {
  // orderFlg follows the id's parity: 2001 gets 1 and 2002 gets 0, so a page holds rows with and
  // without the \"place\" picture.
  json rows = json::array();
  for (int64_t id = first; id < first + count; ++id) {
    rows.push_back({{"userId", id},
                    {"nickName", "Host " + std::to_string(id)},
                    {"headPic", ""},
                    {"orderFlg", id % 2}});
  }
  return rows;
}

class FollowedTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    signIn(1001);
  }
  // Scrolls first, because the table has cells only for rows on screen. A later scroll may hand
  // the cell to another row, so the reference is good only until the next call.
  MineGuanZhuTableViewCell& rowOf(int64_t row) {
    screen->tableView->scrollToRowAtIndexPath({0, row}, UITableViewScrollPositionBottom, false);
    auto cell = std::dynamic_pointer_cast<MineGuanZhuTableViewCell>(
        screen->tableView->cellForRowAtIndexPath({0, row}));
    if (!cell) throw std::runtime_error("no row " + std::to_string(row));
    return *cell;
  }
  std::shared_ptr<MineGuanZhuViewController> screen = std::make_shared<MineGuanZhuViewController>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(FollowedTest, BlockedHostsAreLeftOutAndTheNextPageStillAdvances) {
  // 2002 and 2005 fall in the first page; 2013 is blocked ahead of the second.
  for (int64_t id : {2002, 2005, 2013}) BlockedUsers::block(id, "Blocked", "");
  answer(MineGuanZhuViewController::kPath, {{"success", true}, {"rows", hosts(2001, 10)}});
  nav = showOnHomeTab(screen);
  ASSERT_TRUE(awaitRequests(MineGuanZhuViewController::kPath, 1));
  const auto first = requestsTo(MineGuanZhuViewController::kPath)[0];
  EXPECT_EQ(first.field("userId"), "1001");
  EXPECT_EQ(first.field("page"), "1");
  EXPECT_EQ(first.field("pageSize"), "10");
  EXPECT_EQ(screen->imageArr.size(), 8u);
  // The page advances although only 8 of the 10 rows were kept; judged by the kept rows, a full
  // page would look like the last one.
  EXPECT_EQ(screen->page, 2);

  answer(MineGuanZhuViewController::kPath, {{"success", true}, {"rows", hosts(2011, 10)}});
  // With 2013 from before, three of the ids 2011 to 2020 are now blocked, so 7 rows join the 8
  // already there.
  for (int64_t id : {2011, 2017}) BlockedUsers::block(id, "Blocked", "");
  UIScrollViewMJRefresh::mj_footer(*screen->tableView)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(MineGuanZhuViewController::kPath, 2));
  EXPECT_EQ(requestsTo(MineGuanZhuViewController::kPath)[1].field("page"), "2");
  EXPECT_EQ(screen->imageArr.size(), 15u) << "10 rows with 3 blocked add 7";
  EXPECT_EQ(screen->page, 3);
  UIScrollViewMJRefresh::mj_footer(*screen->tableView)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(MineGuanZhuViewController::kPath, 3));
  EXPECT_EQ(requestsTo(MineGuanZhuViewController::kPath)[2].field("page"), "3");

  // "place" right after the name's measured width for orderFlg 0, none for 1, in reused cells.
  const double s = UIScreen::mainScreen()->bounds().size.width / 375;
  // After filtering, rows 0, 1 and 13 are hosts 2001, 2003 and 2019 with flag 1, and row 14 is
  // 2020 with flag 0. Jumping between the two ends lets a cell pass from one kind to the other,
  // where a picture left behind would show.
  for (int64_t row : {0, 1, 14, 13, 0, 1}) {
    SCOPED_TRACE(row);
    MineGuanZhuTableViewCell& cell = rowOf(row);
    const UserInformation& host = *screen->imageArr[row];
    const bool seat = host.orderFlg == 0;
    EXPECT_EQ(cell.messImage->image ? cell.messImage->image->name() : "", seat ? "place" : "");
    EXPECT_DOUBLE_EQ(cell.nameLabel->frame().size.width,
                     Helper::textWidthFromTextString(cell.nameLabel->text(), 12 * s, 17 * s));
    EXPECT_DOUBLE_EQ(cell.messImage->frame().origin.x,
                     CGRectGetMaxX(cell.nameLabel->frame()) + 10 * s);
  }
  screen->tableView->setContentOffset(CGPointZero, false);
  drainRunLoop();
  platform::uikit::Snapshot::writePNG(*window, artifactPath("followed_hosts.png"));

  ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, 2}));
  ASSERT_EQ(screens->hostPageIds.size(), 1u);
  // Row numbers count the kept hosts: row 2 is 2004, while the served page has 2003 in third
  // place.
  EXPECT_EQ(screens->hostPageIds[0], screen->imageArr[2]->userId);
}

TEST_F(FollowedTest, APullDownEmptiesTheTableAtOnceAndARefusalSaysNothingOnlyOnTheFirstLoad) {
  answer(MineGuanZhuViewController::kPath, {{"success", true}, {"rows", hosts(2001, 4)}});
  nav = showOnHomeTab(screen);
  ASSERT_TRUE(awaitRequests(MineGuanZhuViewController::kPath, 1));
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 4);

  // Holding the reply opens a gap between the request and its answer, in which the emptied table
  // can be examined.
  server.holdReplies();
  UIScrollViewMJRefresh::mj_header(*screen->tableView)->beginRefreshing();
  ASSERT_TRUE(runUntil([&] { return requestsTo(MineGuanZhuViewController::kPath).size() == 2; }));
  EXPECT_TRUE(screen->imageArr.empty());
  // Checked apart from imageArr, because a table that is not reloaded keeps its old row count and
  // could ask for rows the array no longer has.
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0) << "the table forgot the rows";
  EXPECT_TRUE(screen->tableView->visibleCells().empty());
  // Set only after the table was seen empty, so the refusal cannot be what emptied it.
  answer(MineGuanZhuViewController::kPath, {{"success", false}});
  server.releaseReplies();
  settle();
  EXPECT_TRUE(screen->imageArr.empty());
  EXPECT_FALSE(screen->view()->viewWithTag(BaseViewController::kNothingViewTag))
      << "a refused pull-down shows nothing";
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_header(*screen->tableView)->isRefreshing());

  // A fresh screen meets the same refusal on its first load, and there the placeholder view must
  // appear.
  auto again = std::make_shared<MineGuanZhuViewController>();
  nav->pushViewController(again, false);
  ASSERT_TRUE(awaitRequests(MineGuanZhuViewController::kPath, 3));
  auto nothing = again->view()->viewWithTag(BaseViewController::kNothingViewTag);
  ASSERT_TRUE(nothing);
  const auto texts = TestUser::textsIn(*nothing);
  EXPECT_NE(std::find(texts.begin(), texts.end(), MineGuanZhuViewController::kNothingText),
            texts.end());
}

// ---- Blacklist

class BlacklistTest : public AppScreenTest {
 protected:
  std::shared_ptr<UIButton> releaseButton(int64_t row) {
    auto cell = std::dynamic_pointer_cast<HMDTableViewCell>(
        screen->tableView->cellForRowAtIndexPath({0, row}));
    return cell ? cell->cancelButton : nullptr;
  }
  std::shared_ptr<HMDViewController> screen = std::make_shared<HMDViewController>();
};

TEST_F(BlacklistTest, ReleasingTheMiddleRowRetagsTheRestAndTheLastLeavesAnEmptyList) {
  BlockedUsers::block(57, "Ann", " ");
  BlockedUsers::block(58, "Bob", "http://127.0.0.1:1/bob.png");
  BlockedUsers::block(59, "Cy", "");
  showOnHomeTab(screen);
  ASSERT_EQ(screen->dataArray.size(), 3u);
  // A row holds the name, the head picture and the id in that order, the id as a string.
  EXPECT_EQ(screen->dataArray[0], (json{"Ann", " ", "57"}));
  auto first =
      std::dynamic_pointer_cast<HMDTableViewCell>(screen->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->headImage->image->name(), "morentouxiang") << "a blank head picture";
  EXPECT_EQ(first->nameLabel->text(), "Ann");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("blacklist.png"));
  // The blue "解除", beside its title.
  auto button = releaseButton(1);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->currentTitle(), HMDViewController::kReleaseTitle);
  // Samples 3 points inside the button's right edge: for a width of 60, the offset from the centre
  // is 30 - 3 = 27.
  EXPECT_TRUE(near(colourAt(*window, *button, button->bounds().size.width / 2 - 3), 0x4AC2FA))
      << std::hex << colourAt(*window, *button, button->bounds().size.width / 2 - 3);

  ASSERT_TRUE(TestUser::tap(*releaseButton(1)));
  // Cy was blocked with an empty picture but is stored with a single space, the same blank form
  // that Ann has.
  EXPECT_EQ(BlockedUsers::list(), (json{{"57", {"Ann", " "}}, {"59", {"Cy", " "}}}));
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 2);
  // Cy has moved up from row 2 to row 1. A button still carrying its old row would point past the
  // end of the two-row list.
  ASSERT_TRUE(TestUser::tap(*releaseButton(1)));
  EXPECT_EQ(BlockedUsers::list(), (json{{"57", {"Ann", " "}}})) << "the former third user";
  ASSERT_TRUE(TestUser::tap(*releaseButton(0)));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPbDict), json::object());
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(screen->dataArray.empty());
}

// ---- Report

class ReportTest : public AppScreenTest {
 protected:
  void open() {
    // The screen only reads this field, so whoever opens it has to name the user to report.
    screen->picUserId = 2001;
    nav = showOnHomeTab(screen);
  }
  bool report() {
    return TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem());
  }
  // Finds the mark by its tag inside the cell; the result is null when the row has no cell or the
  // tagged view is not an image view.
  std::shared_ptr<UIImageView> checkOf(int64_t row) {
    auto cell = screen->tableView->cellForRowAtIndexPath({0, row});
    return cell ? std::dynamic_pointer_cast<UIImageView>(
                      cell->viewWithTag(ReportViewController::kCheckTag))
                : nullptr;
  }
  std::shared_ptr<ReportViewController> screen = std::make_shared<ReportViewController>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(ReportTest, OneReasonIsChosenAtATimeAndTheReportCarriesItThenCloses) {
  signIn(1001);
  open();
  ASSERT_TRUE(report());
  EXPECT_EQ(alertMessage(), ReportViewController::kNoReasonText);
  // Gives a request sent by mistake time to arrive; an empty list right after the tap would prove
  // little.
  settle();
  EXPECT_TRUE(requestsTo(ReportViewController::kPath).empty());
  // Closes this alert; left open, it would upset the later check that a refusal shows none.
  TestUser::tap(*shownAlert()->viewWithTag(MyAlertView::kSingleButtonTag));
  drainRunLoop();

  ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, 2}));
  ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, 5}));
  for (int64_t row = 0; row < 6; ++row) {
    EXPECT_EQ(checkOf(row)->image->name(), row == 5 ? ReportViewController::kCheckedImage
                                                    : ReportViewController::kUncheckedImage);
  }
  drainRunLoop();
  platform::uikit::Snapshot::writePNG(*window, artifactPath("report.png"));
  // The chosen mark is filled; the others are rings, white inside.
  EXPECT_FALSE(near(colourAt(*window, *checkOf(5)), 0xFFFFFF, 40));
  // near needs all three channels to be close, so its negation for the chosen mark asks for at
  // least one channel more than 40 away from white.
  EXPECT_TRUE(near(colourAt(*window, *checkOf(4)), 0xFFFFFF, 10));

  answer(ReportViewController::kPath, {{"success", false}});
  ASSERT_TRUE(report());
  ASSERT_TRUE(awaitRequests(ReportViewController::kPath, 1));
  EXPECT_FALSE(shownAlert()) << "a refusal is silent";
  // The choice outlives the refusal, which is why the next report goes out without selecting a row
  // again.
  EXPECT_EQ(screen->click, 5);

  answer(ReportViewController::kPath, {{"success", true}});
  ASSERT_TRUE(report());
  ASSERT_TRUE(awaitRequests(ReportViewController::kPath, 2));
  const auto sent = requestsTo(ReportViewController::kPath)[1];
  EXPECT_EQ(sent.field("informContent"), "其他");
  EXPECT_EQ(sent.field("informer"), "1001");
  EXPECT_EQ(sent.field("informeder"), "2001");
  EXPECT_EQ(alertMessage(), ReportViewController::kDoneText);
  // The pop hangs on this tap: the alert's callback does it, not the server's reply.
  TestUser::tap(*shownAlert()->viewWithTag(MyAlertView::kSingleButtonTag));
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), screen) << "confirming pops the screen";
}

TEST_F(ReportTest, SignedOutOpensTheLoginEvenWithAReason) {
  open();
  // With a reason chosen, the missing-reason alert cannot be what stops the report, which leaves
  // the login check.
  ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, 0}));
  ASSERT_TRUE(report());
  drainRunLoop();
  EXPECT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()));
  settle();
  EXPECT_TRUE(requestsTo(ReportViewController::kPath).empty());
}

// ---- Invites

class InviteTest : public AppScreenTest {};

TEST_F(InviteTest, InvitesGoToWeChatQQAndWeiboWithTheSiteHostName) {
  using Service = platform::SocialClient::Service;
  // The host name is a setting, so the test supplies its own value and looks for it as the text of
  // each post.
  settings.set(YaoQingMyFriendViewController::kSiteHostSetting, "palvor.example");
  auto screen = std::make_shared<YaoQingMyFriendViewController>();
  showOnHomeTab(screen);
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 3);
  EXPECT_FALSE(screen->tableView->scrollEnabled);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("invites.png"));
  auto& social = platform::SocialClient::shared();
  // Row 2 is tapped twice to show that one invite does not block the next to the same service.
  for (int64_t row : {0, 1, 2, 2}) ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, row}));
  ASSERT_EQ(social.posts().size(), 4u);
  const Service expected[] = {Service::kWeChat, Service::kQQ, Service::kSina, Service::kSina};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(social.posts()[i].target, expected[i]);
    EXPECT_EQ(social.posts()[i].text, "palvor.example");
    EXPECT_EQ(social.posts()[i].presenter.lock(), screen);
  }
  // Whatever the service answers, the screen stays as it was.
  EXPECT_TRUE(social.answerPost(200));
  EXPECT_TRUE(social.answerPost(-1));
  drainRunLoop();
  EXPECT_FALSE(shownAlert());
  EXPECT_EQ(TestUser::topViewController(), screen);
}

}  // namespace
