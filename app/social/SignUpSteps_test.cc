/*
 * Drives the sign-up steps against a test server, above all choosing interest tags and following
 * recommended hosts. The first three tests centre on a single screen with canned replies; the last
 * walks the whole registration against a scenario store and reads the outcome back from it. Canned
 * answers are set before the action that asks for them. Request counts add up within a test, so
 * waiting for request 3 means the third to that path since the start.
 */
#include <gtest/gtest.h>

#include "app/feed/SearchCollectionViewCell.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/IphoneZhuCeViewController.h"
#include "app/shell/MineMessageViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/social/InterestingSelectViewController.h"
#include "app/social/TuiJianUSA.h"
#include "app/social/TuiJianUSAFreindViewController.h"
#include "platform/foundation/Log.h"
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
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using namespace std::chrono_literals;
using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Interests = InterestingSelectViewController;
using Hosts = TuiJianUSAFreindViewController;

// Rows keep the order of the ids given, which lets the tests work out a tag's id from its tile's
// position.
json tags(std::initializer_list<int64_t> ids) {
  json rows = json::array();
  for (int64_t id : ids) {
    rows.push_back(
        {{"interestId", id}, {"interestLabel", "标签" + std::to_string(id)}, {"interestIcon", ""}});
  }
  return rows;
}

// Ids run from first to first + count - 1, so (2001, 10) gives 2001 to 2010. passWord and
// weChatKey get recognisable values, which the host test looks for in the model and in the log.
json hostRows(int64_t first, int64_t count) {
  json rows = json::array();
  for (int64_t id = first; id < first + count; ++id) {
    rows.push_back({{"userId", id},
                    {"nickName", "Host " + std::to_string(id)},
                    {"headPic", ""},
                    {"passWord", "pw-" + std::to_string(id)},
                    {"weChatKey", "wx-" + std::to_string(id)},
                    {"interests", tags({7, 2})}});
  }
  return rows;
}

// The app's screens with the real interest selection behind the profile step.
class SignUpScreens : public app::test::TestAppScreens {
 public:
  std::shared_ptr<UIViewController> makeInterestingSelectViewController() override {
    return std::make_shared<InterestingSelectViewController>();
  }
};

class SignUpTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
  }
  // Returns false when the screen is in no navigation stack or has no right item, so the caller's
  // assertion fails before a null is dereferenced.
  bool tapRightBarButton(const std::shared_ptr<UIViewController>& screen) {
    auto navigation = screen->navigationController();
    auto item = screen->navigationItem()->rightBarButtonItem();
    return navigation && item && TestUser::tapBarButton(*navigation, *item);
  }
  // Throws when the tile is missing or of another class, since a reference cannot be null; gtest
  // reports the exception as a failure of the running test.
  SearchCollectionViewCell& tileOf(Interests& screen, int64_t item) {
    auto tile = std::dynamic_pointer_cast<SearchCollectionViewCell>(
        screen.collectionView->cellForItemAtIndexPath({0, item}));
    if (!tile) throw std::runtime_error("no tile " + std::to_string(item));
    return *tile;
  }
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(SignUpTest, TagsToggleInTheScreensOwnListAndSaveInTheOrderChosenOnce) {
  signIn(1003);
  // Eleven tags are served although the screen asks for nine, so the count below shows that the
  // screen itself cuts the surplus.
  answer(Interests::kTagsPath,
         {{"success", true}, {"rows", tags({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}});
  auto screen = std::make_shared<Interests>();
  auto nav = showOnHomeTab(screen);
  ASSERT_TRUE(awaitRequests(Interests::kTagsPath, 1));
  EXPECT_EQ(requestsTo(Interests::kTagsPath)[0].field("page"), "1");
  EXPECT_EQ(requestsTo(Interests::kTagsPath)[0].field("pageSize"), "9");
  EXPECT_EQ(screen->collectionView->numberOfItemsInSection(0), 9) << "never more than nine";
  EXPECT_TRUE(screen->navigationItem()->hidesBackButton);

  // Nothing chosen: the alert and no request.
  ASSERT_TRUE(tapRightBarButton(screen));
  EXPECT_EQ(alertMessage(), Interests::kNoTagText);
  shownAlert()->dismissAlert();

  // 7, 2, 5; 4 chosen and taken back; reloads keep the marks without doubling an id.
  for (int64_t item : {6, 1, 3, 4, 3}) {
    // A tag's id is its item index plus one: items 6, 1, 3 and 4 choose 7, 2, 4 and 5, and the
    // second tap on item 3 takes 4 back out, leaving 7, 2, 5.
    ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, item}));
  }
  screen->collectionView->reloadData();
  drainRunLoop();
  EXPECT_TRUE(tileOf(*screen, 6).isSelected);
  EXPECT_FALSE(tileOf(*screen, 3).isSelected);
  EXPECT_EQ(tileOf(*screen, 1).selectedImageView->image->name(), Interests::kSelectedImage);
  EXPECT_FALSE(tileOf(*screen, 3).selectedImageView->image);
  EXPECT_EQ(Interests::joinedIds(screen->interestinArr), "7,2,5");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("interests.png"));

  // Two quick taps send one save and push one screen.
  answer(Interests::kSavePath, {{"success", true}});
  // The host screen asks for its list once it is pushed, so this reply has to be ready before the
  // save succeeds.
  answer(Hosts::kPath, {{"success", true}, {"rows", json::array()}});
  // Holding replies keeps the first save unanswered while the second tap lands, which is when a
  // duplicate could be sent.
  server.holdReplies();
  ASSERT_TRUE(tapRightBarButton(screen));
  ASSERT_TRUE(tapRightBarButton(screen));
  ASSERT_TRUE(runUntil([&] { return requestsTo(Interests::kSavePath).size() == 1; }));
  server.releaseReplies();
  ASSERT_TRUE(awaitRequests(Hosts::kPath, 1));
  const auto saved = requestsTo(Interests::kSavePath);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].field("interestids"), "7,2,5");
  EXPECT_EQ(saved[0].field("userId"), "1003");
  // The tab's root, the interest screen and one host screen; a second push would make it four.
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<Hosts>(nav->topViewController()));

  // A refused save stays; a later tap saves again.
  nav->popViewControllerAnimated(false);
  answer(Interests::kSavePath, {{"success", false}});
  ASSERT_TRUE(tapRightBarButton(screen));
  ASSERT_TRUE(awaitRequests(Interests::kSavePath, 2));
  EXPECT_EQ(nav->topViewController(), screen);
  // The third save loses its connection instead of getting a reply. The fourth can go out only if
  // the guard against double taps is lifted on failure as well.
  server.setFault(Interests::kSavePath, testbed::AppServer::Fault::kClose);
  ASSERT_TRUE(tapRightBarButton(screen));
  ASSERT_TRUE(awaitRequests(Interests::kSavePath, 3));
  ASSERT_TRUE(tapRightBarButton(screen));
  ASSERT_TRUE(awaitRequests(Interests::kSavePath, 4)) << "a failed save frees the button";
}

TEST_F(SignUpTest, RefusedTagsSayTheQueryFailed) {
  answer(Interests::kTagsPath, {{"success", false}});
  auto screen = std::make_shared<Interests>();
  showOnHomeTab(screen);
  ASSERT_TRUE(awaitRequests(Interests::kTagsPath, 1));
  EXPECT_EQ(alertMessage(), Interests::kLoadFailedText);
  EXPECT_EQ(screen->collectionView->numberOfItemsInSection(0), 0);
}

TEST_F(SignUpTest, HostsPageUpTrimBackFollowWithTheServersMessageAndKeepNoSecrets) {
  signIn(1003);
  std::vector<std::string> logged;
  auto previousSink = platform::Log::setSink(
      [&](platform::Log::Level, const std::string& line) { logged.push_back(line); });
  answer(Hosts::kPath, {{"success", true}, {"rows", hostRows(2001, 10)}});
  auto screen = std::make_shared<Hosts>();
  auto nav = showOnHomeTab(screen);
  ASSERT_TRUE(awaitRequests(Hosts::kPath, 1));
  EXPECT_EQ(requestsTo(Hosts::kPath)[0].field("page"), "1");
  EXPECT_EQ(requestsTo(Hosts::kPath)[0].field("pageSize"), "10");
  ASSERT_EQ(screen->tableViewArr.size(), 10u);
  // The length of the first page, which is also the size a pull-down cuts the list back to further
  // on.
  EXPECT_EQ(screen->dataFirstNum, 10);
  EXPECT_EQ(screen->biaoQianArr[0].size(), 2u);
  // The served row had both fields filled, so a null here means they were dropped on the way into
  // the model.
  EXPECT_TRUE(screen->tableViewArr[0]->valueForKey("passWord").is_null());
  EXPECT_TRUE(screen->tableViewArr[0]->valueForKey("weChatKey").is_null());

  for (int64_t first : {2011, 2021}) {
    answer(Hosts::kPath, {{"success", true}, {"rows", hostRows(first, 10)}});
    UIScrollViewMJRefresh::mj_footer(*screen->tableView)->beginRefreshing();
    // The count includes the first load, so the page starting at 2011 is request 2 and the one
    // starting at 2021 is request 3.
    ASSERT_TRUE(awaitRequests(Hosts::kPath, first == 2011 ? 2 : 3));
  }
  EXPECT_EQ(requestsTo(Hosts::kPath)[2].field("page"), "3");
  ASSERT_EQ(screen->tableViewArr.size(), 30u);
  // `page` names the page to ask for next: after three loaded pages it stands at 4.
  EXPECT_EQ(screen->page, 4);

  // Follow row 1 twice: the image flips each time with the server's message as a toast.
  answer(Hosts::kFollowPath, {{"success", true}, {"message", "关注成功"}});
  // Looks the button up anew on each call, because a follow may have the cell rebuilt. Buttons are
  // tagged kFollowTag plus the row, so row 1 is found under kFollowTag + 1.
  auto followButton = [&] {
    auto cell = screen->tableView->cellForRowAtIndexPath({0, 1});
    auto button = std::dynamic_pointer_cast<UIButton>(cell->viewWithTag(Hosts::kFollowTag + 1));
    if (!button) throw std::runtime_error("no follow button");
    return button;
  };
  // The pull-ups may have left the table scrolled down, and cellForRowAtIndexPath gives a cell
  // only for a row on screen.
  screen->tableView->setContentOffset(CGPointZero, false);
  drainRunLoop();
  ASSERT_TRUE(TestUser::tap(*followButton()));
  ASSERT_TRUE(awaitRequests(Hosts::kFollowPath, 1));
  EXPECT_EQ(requestsTo(Hosts::kFollowPath)[0].field("attentioneder"), "2002");
  EXPECT_EQ(requestsTo(Hosts::kFollowPath)[0].field("attentioner"), "1003");
  EXPECT_EQ(screen->guanZhuArr[1], 1);
  EXPECT_EQ(followButton()->currentImage()->name(), Hosts::kFollowedImage);
  const auto texts = TestUser::textsIn(*window);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "关注成功"), texts.end());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("recommended_hosts.png"));
  clock.advanceAndRun(2s);
  ASSERT_TRUE(TestUser::tap(*followButton()));
  ASSERT_TRUE(awaitRequests(Hosts::kFollowPath, 2));
  EXPECT_EQ(followButton()->currentImage()->name(), Hosts::kUnfollowedImage);
  // The second tap brought the mark back to 0, so if this refused third tap flipped it anyway, the
  // check below would read 1.
  answer(Hosts::kFollowPath, {{"success", false}, {"message", "关注失败"}});
  clock.advanceAndRun(2s);
  ASSERT_TRUE(TestUser::tap(*followButton()));
  ASSERT_TRUE(awaitRequests(Hosts::kFollowPath, 3));
  EXPECT_EQ(screen->guanZhuArr[1], 0) << "a refusal changes nothing";

  // A pull-down trims to the first page without a request; the next pull-up asks page 2.
  screen->guanZhuArr[25] = 1;
  // The mark just set on row 25 lies past the first page. The three arrays run in step by row, so
  // each has to be cut to 10, or rows loaded later would pick up old marks and tags.
  UIScrollViewMJRefresh::mj_header(*screen->tableView)->beginRefreshing();
  drainRunLoop();
  EXPECT_EQ(screen->tableViewArr.size(), 10u);
  EXPECT_EQ(screen->biaoQianArr.size(), 10u);
  EXPECT_EQ(screen->guanZhuArr.size(), 10u);
  // Still the three page loads from before, so the trim worked on data already held.
  EXPECT_EQ(requestsTo(Hosts::kPath).size(), 3u);
  // With no request there is no reply to end the spinner; it stops once the clock has moved on by
  // a second.
  EXPECT_TRUE(UIScrollViewMJRefresh::mj_header(*screen->tableView)->isRefreshing());
  clock.advanceAndRun(1s);
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_header(*screen->tableView)->isRefreshing());
  answer(Hosts::kPath, {{"success", true}, {"rows", json::array()}});
  UIScrollViewMJRefresh::mj_footer(*screen->tableView)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Hosts::kPath, 4));
  // The trim set the next page back to 2; asking for 4 would have skipped hosts 2011 to 2030.
  EXPECT_EQ(requestsTo(Hosts::kPath)[3].field("page"), "2");
  EXPECT_EQ(screen->page, 2) << "an empty page leaves the page";
  platform::Log::setSink(previousSink);
  // The served values ran from pw-2001 to pw-2030 and from wx-2001 to wx-2030, so these two
  // prefixes match every one of them.
  for (const std::string& line : logged) {
    EXPECT_EQ(line.find("pw-20"), std::string::npos) << line;
    EXPECT_EQ(line.find("wx-20"), std::string::npos) << line;
  }
}

// A newcomer registers through the phone screens, picks tags 7, 2 and 5, follows a recommended
// host and finishes: signed in, every reload flag up, back at the root.
TEST_F(SignUpTest, RegistrationThroughInterestsAndRecommendedHostsEndsSignedInAtTheRoot) {
  auto store = std::make_shared<testbed::ScenarioStore>(json{{"interests", tags({2, 5, 7})},
                                                             {"accounts",
                                                              {{{"userId", 2001},
                                                                {"mobile", "anna@palvor.test"},
                                                                {"password", "p"},
                                                                {"nickName", "Anna"},
                                                                {"weChatKey", "wx-anna"},
                                                                {"interests", {7, 2}}},
                                                               {{"userId", 2002},
                                                                {"mobile", "john@palvor.test"},
                                                                {"password", "p"},
                                                                {"nickName", "John"}}}}});
  server.setScenario(store);
  auto signUp = std::make_shared<SignUpScreens>();
  AppScreens::install(signUp);
  // Served in id order, so items 6, 1 and 4 below stand for tags 7, 2 and 5, the three that the
  // store lists.
  answer(Interests::kTagsPath, {{"success", true}, {"rows", tags({1, 2, 3, 4, 5, 6, 7})}});
  // Cleared first, so flags found at 1 in the end must have been raised during this sign-up.
  delegate->loginArr.fill(0);

  auto phone = std::make_shared<IphoneZhuCeViewController>();
  auto home = showOnHomeTab(phone);
  field(IphoneZhuCeViewController::kPhoneTag)->setText("13911112222");
  ASSERT_TRUE(TestUser::tap(*phone->_yanZhengLablel));
  ASSERT_TRUE(awaitRequests("valid/queryByMobileCode.do", 1));
  // The store stands in for the text message: it is asked for the code once the request for one
  // has been made.
  const std::optional<std::string> code = store->lastCode("13911112222");
  ASSERT_TRUE(code);
  field(IphoneZhuCeViewController::kCodeTag)->setText(*code);
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests("valid/checkValidCode.do", 1));
  ASSERT_TRUE(std::dynamic_pointer_cast<MineMessageViewController>(home->topViewController()));
  field(MineMessageViewController::kGivenNameTag)->setText("名  Anna");
  field(MineMessageViewController::kSurnameTag)->setText("姓  Lee");
  field(MineMessageViewController::kPasswordTag)->setText("secret1");
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests("user/regist.do", 1));
  // This request shows that the interest screen opened after registering; the cast below relies on
  // it being on top.
  ASSERT_TRUE(awaitRequests(Interests::kTagsPath, 1));
  auto interests = std::dynamic_pointer_cast<Interests>(home->topViewController());
  ASSERT_TRUE(interests);
  // Registration stored this id. get throws on null, so a missing id stops the test here and not
  // in a later comparison.
  const int64_t userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId).get<int64_t>();

  for (int64_t item : {6, 1, 4}) {
    ASSERT_TRUE(TestUser::selectItem(*interests->collectionView, {0, item}));
  }
  ASSERT_TRUE(tapRightBarButton(interests));
  ASSERT_TRUE(awaitRequests(Interests::kSavePath, 1));
  ASSERT_TRUE(awaitRequests(Hosts::kPath, 1));
  // Read from the server's side and compared as a sequence, so the order of the taps has to
  // survive the save.
  EXPECT_EQ(store->social().interestsOf(userId), (std::vector<int64_t>{7, 2, 5}));
  auto hosts = std::dynamic_pointer_cast<Hosts>(home->topViewController());
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->tableViewArr.size(), 2u);
  EXPECT_EQ(hosts->biaoQianArr[0].size(), 2u);

  auto cell = hosts->tableView->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  ASSERT_TRUE(TestUser::tap(*cell->viewWithTag(Hosts::kFollowTag)));
  ASSERT_TRUE(awaitRequests(Hosts::kFollowPath, 1));
  // The store and the screen's own mark are checked separately, since either could change without
  // the other.
  EXPECT_TRUE(store->feed().follows(userId, 2001));
  EXPECT_EQ(hosts->guanZhuArr[0], 1);
  clock.advanceAndRun(2s);

  ASSERT_TRUE(tapRightBarButton(hosts));
  drainRunLoop();
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 1);
  for (int64_t flag : delegate->loginArr) EXPECT_EQ(flag, 1);
  EXPECT_EQ(home->viewControllers().size(), 1u) << "back at the root";
  EXPECT_FALSE(tabs->tabBar()->hidden);
}

}  // namespace
