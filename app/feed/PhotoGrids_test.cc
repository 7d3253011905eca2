/*
 * Drives the photo grids, the liked photos and the home tab by taps and pulls against a loopback
 * server, then checks the screens' fields and the requests the server recorded. The scenario,
 * blocked users and sign-in come before a screen is shown, because showing it starts its first
 * load. Photo ids count up from 1 and are listed from the highest down, 24 to a page, so the
 * expected ids and counts can be worked out by hand. The home tab's fixture builds on the grids'
 * fixture and adds a tab bar whose first root is the real home screen.
 */
#include <gtest/gtest.h>

#include "app/feed/AmericaViewController.h"
#include "app/feed/ChinaViewController.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/feed/ShouYeViewController.h"
#include "app/feed/ZanPicViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using testbed::AppServer;

constexpr int64_t kHost = 2001;
constexpr int64_t kBlockedHost = 2002;
constexpr int64_t kUser = 1001;

json accounts() {
  return {{{"userId", kUser}, {"mobile", "13800138001"}, {"password", "p"}, {"nickName", "Lin"}},
          {{"userId", kHost}, {"mobile", "anna@palvor.test"}, {"password", "p"}},
          {{"userId", kBlockedHost}, {"mobile", "john@palvor.test"}, {"password", "p"}}};
}

// Photos 1..count by the hosts; those in `blockedOnes` are kBlockedHost's.
json scenarioOf(int64_t count, const std::set<int64_t>& blockedOnes) {
  json scenario = {{"accounts", accounts()}, {"photos", json::array()}, {"likes", json::array()}};
  for (int64_t id = 1; id <= count; ++id) {
    scenario["photos"].push_back({{"picId", id},
                                  {"userId", blockedOnes.count(id) ? kBlockedHost : kHost},
                                  {"colour", "#3366CC"}});
    // The user likes each photo, so the liked list has the same ids and page borders as the hosts'
    // grid would for the same count.
    scenario["likes"].push_back({{"userId", kUser}, {"picId", id}});
  }
  return scenario;
}

class PhotoGridsTest : public AppScreenTest {
 protected:
  void useScenario(const json& scenario) {
    store = std::make_shared<testbed::ScenarioStore>(scenario);
    server.setScenario(store);
  }
  // Keeps the order of the requests, repeats included, so a test can compare the whole sequence
  // and see a page asked for twice.
  std::vector<std::string> pagesAskedOf(const std::string& path) {
    std::vector<std::string> pages;
    for (const auto& request : requestsTo(path)) pages.push_back(request.field("page"));
    return pages;
  }
  // Pulls a refresh control and waits for its reply.
  void pull(UIScrollView& scroll, bool down, const std::string& path) {
    // Counted before the pull, so that the wait is for one request more than there were. A failed
    // ASSERT here ends this helper only; the calling test goes on to its next check.
    const size_t before = requestsTo(path).size();
    if (down) {
      UIScrollViewMJRefresh::mj_header(scroll)->beginRefreshing();
    } else {
      UIScrollViewMJRefresh::mj_footer(scroll)->beginRefreshing();
    }
    ASSERT_TRUE(awaitRequests(path, before + 1));
  }

  std::shared_ptr<testbed::ScenarioStore> store;
};

TEST_F(PhotoGridsTest, HostsGridSkipsBlockedPostersPagesOnAndRetriesAFailedFirstLoad) {
  const std::string path = AmericaViewController::kPath;
  // Page 2 (photos 36 ... 13) holds five photos of a blocked host.
  useScenario(scenarioOf(60, {36, 30, 25, 20, 14}));
  // Blocked before the grid is shown, because the filter works while a page is read; rows already
  // in the array would stay.
  BlockedUsers::block(kBlockedHost, "John", "");
  signIn(kUser);
  // Set before the grid is shown, since showing it sends the first request, and that is the one
  // that has to fail.
  server.setFault(path, AppServer::Fault::kClose);
  auto grid = std::make_shared<AmericaViewController>();
  showOnHomeTab(grid);
  ASSERT_TRUE(awaitRequests(path, 1));
  ASSERT_TRUE(grid->failButton && grid->failButton->superview()) << "the failure view";
  // Still 0, as a failed first load does not touch it.
  EXPECT_EQ(grid->page, 0);

  server.setFault(path, AppServer::Fault::kNone);
  // The button's action is collectionViewData again, so the retry asks for page 1 a second time,
  // and its reply takes the failure view down.
  ASSERT_TRUE(TestUser::tap(*grid->failButton));
  ASSERT_TRUE(awaitRequests(path, 2));
  EXPECT_FALSE(grid->failButton->superview());
  EXPECT_EQ(grid->collectionArr.size(), 24u);
  EXPECT_EQ(grid->page, 2);

  pull(*grid->collectionView, /*down=*/false, path);
  // Page 2 brings 24 rows, five of them left out: 24 + 19 = 43.
  EXPECT_EQ(grid->collectionArr.size(), 43u) << "24 rows, 5 of them blocked";
  // Index 24 is the first entry from page 2. That page starts with photo 36, which is blocked, so
  // 35 stands there.
  EXPECT_EQ(grid->collectionArr[24]->picId, 35);
  // The 60 photos fill pages of 24, 24 and 12. This pull asks for page 3 and the next for page 4,
  // which has no rows but is accepted, so `page` ends at 5.
  pull(*grid->collectionView, /*down=*/false, path);
  pull(*grid->collectionView, /*down=*/false, path);
  EXPECT_EQ(pagesAskedOf(path), (std::vector<std::string>{"1", "1", "2", "3", "4"}))
      << "an empty page still moves on";
  // The grid sends user id 0 although kUser is signed in.
  for (const auto& request : requestsTo(path)) EXPECT_EQ(request.field("userId"), "0");

  // A failed pull-up keeps the page; a pull-down starts over from the first page.
  server.setFault(path, AppServer::Fault::kClose);
  pull(*grid->collectionView, /*down=*/false, path);
  EXPECT_EQ(grid->page, 5);
  server.setFault(path, AppServer::Fault::kNone);
  pull(*grid->collectionView, /*down=*/true, path);
  EXPECT_EQ(grid->collectionArr.size(), 24u);
  EXPECT_EQ(grid->page, 2);
  // Unlike kClose, this fault lets a reply arrive: loadNewData clears the array, and then readRows
  // turns the reply down.
  server.setFault(path, AppServer::Fault::kRefuse);
  pull(*grid->collectionView, /*down=*/true, path);
  EXPECT_TRUE(grid->collectionArr.empty()) << "a refused pull-down empties the grid";

  // A tap opens the photo's details on the navigation controller.
  server.setFault(path, AppServer::Fault::kNone);
  // Fills the emptied grid again, so that there is a photo to tap.
  pull(*grid->collectionView, /*down=*/true, path);
  ASSERT_TRUE(TestUser::selectItem(*grid->collectionView, {0, 3}));
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(
      grid->navigationController()->topViewController());
  ASSERT_TRUE(details);
  // Page 1 holds photos 60 to 37, none of them blocked, so row 3 is 60 - 3 = 57.
  EXPECT_EQ(details->picId, 57);
  EXPECT_FALSE(details->block1) << "the hosts' grid drops nothing";
}

TEST_F(PhotoGridsTest, GridCellShowsItsPhotoAndTheChinaGridDropsADeletedPhoto) {
  // Starts with the accounts and no photos, so the five added below, posted by kUser, are the
  // whole list.
  json scenario = scenarioOf(0, {});
  for (int64_t id = 1; id <= 5; ++id) {
    scenario["photos"].push_back({{"picId", id}, {"userId", kUser}, {"colour", "#CC3300"}});
  }
  useScenario(scenario);
  auto grid = std::make_shared<ChinaViewController>();
  showOnHomeTab(grid);
  ASSERT_TRUE(awaitRequests(ChinaViewController::kPath, 1));
  ASSERT_EQ(grid->collectionArr.size(), 5u);
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      grid->collectionView->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // The default picture shows until the photo arrives.
  const std::shared_ptr<UIImage> waiting = UIImage::imageNamed("morentupian");
  ASSERT_TRUE(runUntil([&] { return cell->image->image && cell->image->image != waiting; }));
  auto drawn = platform::uikit::Snapshot::imageOfView(*cell);
  // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest eight, to be
  // compared with the scenario's #CC3300. The margin of 8 leaves room for small shifts from coding
  // and scaling.
  const uint32_t centre = drawn->pixelAt(drawn->pixelWidth() / 2, drawn->pixelHeight() / 2);
  EXPECT_NEAR((centre >> 16) & 0xFF, 0xCC, 8);
  EXPECT_NEAR((centre >> 8) & 0xFF, 0x33, 8);
  EXPECT_NEAR(centre & 0xFF, 0x00, 8);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("china_grid.png"));

  // Photos 5 to 1 are listed from the highest, so row 1 is photo 4, the one that must be missing
  // at the end.
  ASSERT_TRUE(TestUser::selectItem(*grid->collectionView, {0, 1}));
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(
      grid->navigationController()->topViewController());
  // This grid's settings have removesDeletedPhotos on, so the details get a callback; the hosts'
  // grid in the test above leaves it empty.
  ASSERT_TRUE(details && details->block1);
  // The grid reloaded meanwhile: the deletion still removes that photo, found by its id.
  grid->loadNewData();
  ASSERT_TRUE(awaitRequests(ChinaViewController::kPath, 2));
  // Called directly, in place of a deletion in the details screen. The reload has read the rows
  // anew, so the match rests on the id 4 held by the callback, and four of the five photos stay.
  details->block1();
  ASSERT_EQ(grid->collectionArr.size(), 4u);
  for (const auto& photo : grid->collectionArr) EXPECT_NE(photo->picId, 4);
}

class HomeTabTest : public PhotoGridsTest {
 protected:
  void SetUp() override {
    PhotoGridsTest::SetUp();
    useScenario(scenarioOf(3, {}));
    // Only the first tab gets a real screen; the others are plain controllers that send no
    // requests to disturb the counts. The factory also hands the home screen to the test, so
    // `home` is null until the tab bar has asked for its first root.
    screens->makeRoot = [this](int64_t index) -> std::shared_ptr<UIViewController> {
      if (index != 0) return std::make_shared<UIViewController>();
      home = std::make_shared<ShouYeViewController>();
      return home;
    };
  }
  void showHome() {
    tabs = std::make_shared<TabBarController>();
    show(tabs);
    drainRunLoop();
    ASSERT_TRUE(home);
  }
  // Sets the reply to the count query, one row with the three counts. It has to be in place before
  // the tap that sends the query.
  void answerCounts(int64_t given, int64_t received, int64_t written) {
    answer(ShouYeViewController::kQueryLikePath,
           {{"success", 1},
            {"rows", {{"dzCount", given}, {"bdzCount", received}, {"commentCount", written}}}});
  }

  std::shared_ptr<ShouYeViewController> home;
};

TEST_F(HomeTabTest, PostingUnlocksAtTheThreeCountsAndALateReplyOpensNothing) {
  // Marks the guide as seen, so that it does not come up over the screen whose button is tapped.
  AppUserDefaults::setObject(ShouYeViewController::kYinDaoValue, ShouYeViewController::kYinDaoKey);
  signIn(kUser);
  showHome();
  struct Case {
    int64_t given, received, written;
    bool unlocked;
  };
  // The first case sits exactly on the limits of 100, 66 and 100, and the next three are one short
  // in one count each. A strict comparison would fail the first, and a forgotten condition one of
  // the others.
  const Case cases[] = {{100, 66, 100, true},
                        {99, 66, 100, false},
                        {100, 65, 100, false},
                        {100, 66, 99, false},
                        {500, 500, 500, true}};
  // Runs on over the cases: an opening tap sends one query and the closing tap sends none, so the
  // third case waits for the third query.
  size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given << "/" << c.received << "/" << c.written);
    answerCounts(c.given, c.received, c.written);
    ASSERT_TRUE(TestUser::tap(*home->timeButton));
    ASSERT_TRUE(awaitRequests(ShouYeViewController::kQueryLikePath, ++asked));
    ASSERT_TRUE(home->bgView && home->bgView->superview());
    EXPECT_EQ(home->isSend, c.unlocked);
    const auto texts = TestUser::textsIn(*home->bgView);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        c.unlocked ? ShouYeViewController::kUnlockedText
                                   : ShouYeViewController::kLockedText),
              texts.end());
    // The posting button is on the panel in both states; what differs is isSend and the text.
    EXPECT_TRUE(button("发照片"));
    if (c.unlocked) platform::uikit::Snapshot::writePNG(*window, artifactPath("unlocked.png"));
    // The button toggles the panel, so it has to be closed here or the next case's tap would close
    // it instead of asking.
    ASSERT_TRUE(TestUser::tap(*home->timeButton)) << "a second tap withdraws the panel";
    EXPECT_FALSE(home->bgView->superview());
    EXPECT_FALSE(home->navigarButton->superview());
  }
  const auto request = requestsTo(ShouYeViewController::kQueryLikePath).back();
  // Both ids are the signed-in user's: the counts asked for are the user's own.
  EXPECT_EQ(request.field("userId"), "1001");
  EXPECT_EQ(request.field("lookUId"), "1001");

  // Withdrawn while the query runs: the late reply opens nothing.
  answerCounts(100, 66, 100);
  // With the replies held, the second tap falls between the query and its answer.
  server.holdReplies();
  const size_t received = server.requests().size();
  ASSERT_TRUE(TestUser::tap(*home->timeButton));
  // Waits until the query has reached the server, as its reply is still held. Without this the
  // second tap could come before there was a query to be late.
  ASSERT_TRUE(server.waitForRequests(received + 1, std::chrono::seconds(5)));
  ASSERT_TRUE(TestUser::tap(*home->timeButton));
  server.releaseReplies();
  settle();
  // The panel object is left over from the cases above, so its superview, not the pointer, tells
  // whether it is up.
  EXPECT_FALSE(home->bgView->superview());
  EXPECT_FALSE(home->isShow);

  // A failed query clears the wish; the next tap asks again.
  server.setFault(ShouYeViewController::kQueryLikePath, AppServer::Fault::kClose);
  ASSERT_TRUE(TestUser::tap(*home->timeButton));
  settle();
  EXPECT_FALSE(home->isShow);
}

TEST_F(HomeTabTest, SignedOutSeesTheLockedPanelAtOnceDimmingBothBars) {
  AppUserDefaults::setObject(ShouYeViewController::kYinDaoValue, ShouYeViewController::kYinDaoKey);
  // Nobody signs in here, so the tap has no user to ask the counts for and must open the panel
  // without a query.
  showHome();
  ASSERT_TRUE(TestUser::tap(*home->timeButton));
  EXPECT_TRUE(requestsTo(ShouYeViewController::kQueryLikePath).empty());
  ASSERT_TRUE(home->bgView && home->bgView->superview());
  EXPECT_FALSE(home->isSend);
  // The covers hang on the window because both bars lie outside the home screen's own view; a
  // cover inside that view could not dim them.
  EXPECT_EQ(home->navigarButton->superview().get(), window.get());
  EXPECT_EQ(home->tabBarButton->superview().get(), window.get());
  drainRunLoop();
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("locked.png"));
  // White under a black cover of alpha 0.5, on the navigation bar and on the tab bar.
  for (double y : {30.0, UIScreen::mainScreen()->bounds().size.height - 20}) {
    const uint32_t pixel = drawn->pixelAt(5, static_cast<int64_t>(y));
    SCOPED_TRACE(y);
    // White at half strength is 0x7F or 0x80, depending on rounding. The upper bound fails when a
    // cover is missing, which leaves 0xFF, and the lower one when two covers overlap, which gives
    // about 0x40.
    EXPECT_LE(pixel & 0xFF, 0x80 + 8);
    EXPECT_GE(pixel & 0xFF, 0x70);
  }
}

TEST_F(HomeTabTest, HomeSitsUnderItsOpaqueBarAgainWhenAPushedScreenReturns) {
  AppUserDefaults::setObject(ShouYeViewController::kYinDaoValue, ShouYeViewController::kYinDaoKey);
  showHome();
  auto navigation = home->navigationController();
  ASSERT_TRUE(navigation);
  EXPECT_FALSE(navigation->navigationBar()->translucent);
  // An opaque bar pushes the content below it: 20 points of status bar and 44 of navigation bar.
  EXPECT_EQ(home->view()->frame().origin.y, 64);
  // A pushed screen makes the shared bar translucent; the home screen makes it opaque again as
  // it reappears, and lies below it.
  navigation->pushViewController(std::make_shared<BaseViewController>(), false);
  drainRunLoop();
  EXPECT_TRUE(navigation->navigationBar()->translucent);
  // Popped without animation, like the push, so draining the run loop is enough for the home
  // screen to have reappeared.
  navigation->popViewControllerAnimated(false);
  drainRunLoop();
  EXPECT_FALSE(navigation->navigationBar()->translucent);
  EXPECT_EQ(home->view()->frame().origin.y, 64);
  // The height must shrink along with the shift, or the bottom of the view would run off the
  // screen: 667 points leave 603.
  EXPECT_EQ(home->view()->frame().size.height, UIScreen::mainScreen()->bounds().size.height - 64);
}

TEST_F(HomeTabTest, GuideShowsOnceTitlesAndSwipesMoveTheUnderlineAndLogingOpensTheLogin) {
  // Set before the home screen is built, because the guide's pictures and the underline's place
  // both depend on the screen size. The screen object is shared, so the last line of the test puts
  // 375 by 667 back.
  UIScreen::mainScreen()->setBounds(CGSizeMake(320, 480));
  showHome();
  ASSERT_TRUE(home->scrollView && home->scrollView->superview());
  // The mark is stored as soon as the guide is shown, before the user has closed it.
  EXPECT_EQ(AppUserDefaults::objectForKey(ShouYeViewController::kYinDaoKey), "eew");
  std::vector<std::string> names;
  for (const auto& view : home->scrollView->subviews()) {
    if (auto image = std::dynamic_pointer_cast<UIImageView>(view); image && image->image) {
      names.push_back(image->image->name());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"guide_01_4s", "guide_02_4s", "guide_03_4s"}));
  // Three pages of 320 points each: an offset of 640 is page 2, the last, counted from 0.
  home->scrollView->setContentOffset(CGPointMake(640, 0));
  EXPECT_EQ(home->pageControl->currentPage(), 2);
  // Looked up by the name of its picture, among the buttons inside the guide.
  auto into = TestUser::find<UIButton>(*home->scrollView, [](UIButton& candidate) {
    auto image = candidate.currentImage();
    return image && image->name() == "进入icon";
  });
  ASSERT_TRUE(into);
  ASSERT_TRUE(TestUser::tap(*into));
  EXPECT_FALSE(home->scrollView->superview());

  // A second home tab (a new launch) shows no guide.
  auto again = std::make_shared<ShouYeViewController>();
  // Asking for the view loads it, which is when a guide would be built. The mark stored by the
  // first home screen keeps it away.
  again->view();
  EXPECT_FALSE(again->scrollView);

  ASSERT_TRUE(TestUser::tap(*home->chinaButton));
  drainRunLoop();
  EXPECT_EQ(home->clickWho, 1);
  EXPECT_EQ(home->pageViewController->viewControllers()[0], home->array[1]);
  // 120 points on a width of 375, scaled to this screen: 120 * 320 / 375 = 102.4.
  EXPECT_DOUBLE_EQ(home->lineImageView->frame().origin.x, 120 * 320 / 375.0);
  ASSERT_TRUE(TestUser::tap(*home->chinaButton));
  EXPECT_EQ(home->clickWho, 1) << "the title of the page shown does nothing";
  // The swipe goes from page 1 back to page 0, and both clickWho and the underline have to follow
  // it as they follow a tap.
  ASSERT_TRUE(TestUser::turnPage(*home->pageViewController, /*forward=*/false));
  drainRunLoop();
  EXPECT_EQ(home->clickWho, 0);
  EXPECT_EQ(home->lineImageView->frame().origin.x, 0);
  // Page 0 has none before it, so there is nothing to turn back to.
  EXPECT_FALSE(TestUser::turnPage(*home->pageViewController, /*forward=*/false));

  // A signed-out user picking another tab lands on the login screen.
  TestUser::tapTab(*tabs, 3);
  drainRunLoop();
  // The selection stays on the home tab, and the login screen lies on that tab's navigation
  // controller.
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(
      home->navigationController()->topViewController()));
  platform::uikit::Snapshot::writePNG(*window, artifactPath("home.png"));
  UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667));
}

TEST_F(PhotoGridsTest, LikedPhotosSkipBlockedPostersReloadCleanlyAndKeepTheirPage) {
  const std::string path = ZanPicViewController::kPath;
  // The first page (photos 30 ... 7) holds three photos of a blocked host.
  useScenario(scenarioOf(30, {29, 20, 8}));
  BlockedUsers::block(kBlockedHost, "John", "");
  signIn(kUser);
  auto liked = std::make_shared<ZanPicViewController>();
  showOnHomeTab(liked);
  ASSERT_TRUE(awaitRequests(path, 1));
  // The three blocked photos all fall on page 1, so 24 - 3 = 21 are left.
  EXPECT_EQ(liked->imagesPicIdArray.size(), 21u);
  // Ids and picture URLs are kept in two arrays, so a blocked photo has to be missing from both;
  // otherwise a tap would open another photo than the one shown.
  EXPECT_EQ(liked->imagesUrlArray.size(), 21u);
  EXPECT_EQ(requestsTo(path)[0].field("pageSize"), "24");
  // Unlike the hosts' grid, this list sends the signed-in user's id.
  EXPECT_EQ(requestsTo(path)[0].field("userId"), "1001");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("liked.png"));

  // A pull-up that fails keeps the page: the next one asks for page 2 again.
  server.setFault(path, AppServer::Fault::kClose);
  pull(*liked->collectionView, /*down=*/false, path);
  server.setFault(path, AppServer::Fault::kNone);
  pull(*liked->collectionView, /*down=*/false, path);
  pull(*liked->collectionView, /*down=*/false, path);
  EXPECT_EQ(pagesAskedOf(path), (std::vector<std::string>{"1", "2", "2", "3"}));
  // Page 2 holds photos 6 to 1, none of them blocked, and page 3 is empty: 21 + 6 = 27.
  EXPECT_EQ(liked->imagesPicIdArray.size(), 27u);

  // While a pull-down waits, the grid shows nothing the lists do not hold.
  server.holdReplies();
  // Started by hand, because the pull helper would wait for a reply that is still held.
  UIScrollViewMJRefresh::mj_header(*liked->collectionView)->beginRefreshing();
  drainRunLoop();
  // This screen drops its old rows when the pull-down starts, so the collection view has to report
  // 0 at once; with the old count a tap could reach past the end of the emptied lists.
  EXPECT_EQ(liked->collectionView->numberOfItemsInSection(0), 0);
  EXPECT_FALSE(TestUser::selectItem(*liked->collectionView, {0, 0}));
  server.releaseReplies();
  // Four requests went before, so the pull-down's is the fifth.
  ASSERT_TRUE(awaitRequests(path, 5));
  EXPECT_EQ(liked->imagesPicIdArray.size(), 21u);
  ASSERT_TRUE(TestUser::selectItem(*liked->collectionView, {0, 1}));
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(
      liked->navigationController()->topViewController());
  ASSERT_TRUE(details);
  // Photo 30 is in row 0 and 29 is blocked, so row 1 holds 28.
  EXPECT_EQ(details->picId, 28);
}

TEST_F(PhotoGridsTest, LikedPhotosSayWhenThereAreNone) {
  // The scenario adds one like for each photo, so no photos means no likes either.
  useScenario(scenarioOf(0, {}));
  signIn(kUser);
  auto liked = std::make_shared<ZanPicViewController>();
  showOnHomeTab(liked);
  ASSERT_TRUE(awaitRequests(ZanPicViewController::kPath, 1));
  auto nothing = liked->view()->viewWithTag(BaseViewController::kNothingViewTag);
  // The view must be there and not hidden; finding it by its tag alone would not show that the
  // user sees it.
  ASSERT_TRUE(nothing && !nothing->hidden);
  const auto texts = TestUser::textsIn(*nothing);
  EXPECT_NE(std::find(texts.begin(), texts.end(), ZanPicViewController::kNothingText), texts.end());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("liked_none.png"));
}

}  // namespace
