/*
 * Drives the search screen as a user would, by tapping, typing and pulling up, and checks both the
 * requests that reach the test server and what the screen then shows. SetUp installs the app
 * delegate and a fixed set of hosts and tags, and every test but the last then calls open() before
 * it searches. The helpers that search take the number of search requests expected so far in that
 * test, so a test must pass 1, 2, 3 and so on. The replies depend on the seeded hosts, so changing
 * those changes the expected ids and sizes below.
 */
#include "app/feed/SearchViewController.h"

#include <gtest/gtest.h>

#include "app/feed/SearchCollectionViewCell.h"
#include "app/feed/SearchTableViewCell.h"
#include "app/feed/SearchUserModel.h"
#include "app/feed/USAFreindViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Interesting.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using SearchViewControllerFault = testbed::AppServer::Fault;
using Search = SearchViewController;

// The place in this list plus one is the tag's id on the server: "摄影", at index 4, has id 5.
const char* const kTagNames[] = {"旅行", "美食", "音乐", "电影", "摄影", "篮球", "读书"};

// 23 hosts 2001-2023 named "Host <n>" and one user 1001. Host 2001 has all seven tags, host
// 2002 only "旅行", the rest "美食".
std::shared_ptr<testbed::ScenarioStore> searchViewControllerHosts() {
  // The extra outer braces make an array holding one object, so that the loop can push the hosts
  // onto it.
  json accounts = {{{"userId", 1001}, {"mobile", "13800138001"}, {"nickName", "Lin Wei"}}};
  for (int i = 1; i <= 23; ++i) {
    accounts.push_back(
        {{"userId", 2000 + i},
         {"mobile", "host" + std::to_string(i) + "@palvor.test"},
         {"password", "secret"},
         {"nickName", "Host " + std::to_string(i)},
         {"interestIds", i == 1 ? json{1, 2, 3, 4, 5, 6, 7} : json{i == 2 ? 1 : 2}}});
  }
  json interests = json::array();
  for (int i = 0; i < 7; ++i) {
    interests.push_back(
        {{"interestId", i + 1}, {"interestLabel", kTagNames[i]}, {"interestIcon", ""}});
  }
  return std::make_shared<testbed::ScenarioStore>(
      json{{"accounts", accounts}, {"interests", interests}});
}

class SearchTest : public AppScreenTest {
 protected:
  // The base SetUp comes first. The delegate has to be in place before a follow, since the follow
  // test reads the ranking flags from its loginArr.
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
    server.setScenario(searchViewControllerHosts());
  }
  // An ASSERT that fails in a helper ends only the helper, not the test that called it. Waiting
  // for the tags here means that chooseTag finds them in the grid.
  void open() {
    nav = showOnHomeTab(search);
    ASSERT_TRUE(awaitRequests(Search::kInterestsPath, 1));
  }
  // Searches the nickname `text` with the keyboard's search key; waits for request `count`.
  void searchFor(const std::string& text, size_t count) {
    // Clearing the bar first keeps the text of an earlier search out of this one; an empty `text`
    // skips the typing and searches with the bar blank.
    search->_searchBar->setText("");
    if (!text.empty()) {
      ASSERT_TRUE(TestUser::type(*search->_searchBar, text));
    }
    ASSERT_TRUE(TestUser::pressSearch(*search->_searchBar));
    ASSERT_TRUE(awaitRequests(Search::kSearchPath, count));
  }
  // `item` counts from 0 while tag ids count from 1, so item 1 asks for interest 2.
  void chooseTag(int64_t item, size_t count) {
    ASSERT_TRUE(TestUser::selectItem(*search->_collectionView, {0, item}));
    ASSERT_TRUE(awaitRequests(Search::kSearchPath, count));
  }
  void pullUp(size_t count) {
    UIScrollViewMJRefresh::mj_footer(*search->tableView)->beginRefreshing();
    ASSERT_TRUE(awaitRequests(Search::kSearchPath, count));
  }
  // A table has cells only for rows in view, hence the scroll. It throws because ASSERT needs a
  // function returning void. The reference stays good only while the table, or another owner,
  // still holds the cell.
  SearchTableViewCell& rowOf(int64_t row) {
    search->tableView->scrollToRowAtIndexPath({0, row}, UITableViewScrollPositionBottom,
                                              /*animated=*/false);
    auto cell = std::dynamic_pointer_cast<SearchTableViewCell>(
        search->tableView->cellForRowAtIndexPath({0, row}));
    if (!cell) throw std::runtime_error("no row " + std::to_string(row));
    return *cell;
  }
  // The ids in list order, so that comparing them checks the order and any duplicates as well. A
  // null or text id makes get throw and fails the test.
  std::vector<int64_t> hostIds() const {
    std::vector<int64_t> ids;
    for (const auto& row : search->tableViewArr) ids.push_back(row->userId.get<int64_t>());
    return ids;
  }
  // Needs at least one search request to have arrived, since back() on an empty list is undefined;
  // call it after a helper that waits.
  testbed::AppServerRequest lastSearch() const { return requestsTo(Search::kSearchPath).back(); }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<Search> search = std::make_shared<Search>();
  std::shared_ptr<UINavigationController> nav;
};

// Stays signed out throughout, which is why each search is expected to carry user id 0.
TEST_F(SearchTest, OpensOnTheTagGridAndSendsOnlyTheFiltersThatAreNotBlank) {
  open();
  const auto tags = requestsTo(Search::kInterestsPath)[0];
  EXPECT_EQ(tags.field("page"), "1");
  EXPECT_EQ(tags.field("pageSize"), "100");
  ASSERT_EQ(search->interestArray.size(), 7u);
  EXPECT_TRUE(search->tableView->hidden);
  EXPECT_FALSE(search->_collectionView->hidden);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  auto tile = std::dynamic_pointer_cast<SearchCollectionViewCell>(
      search->_collectionView->cellForItemAtIndexPath({0, 4}));
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->label->text(), "摄影");
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("search-tags.png")));

  // One search and the filters it must send. nullopt means that the field must be absent, not sent
  // blank; field() alone cannot tell these apart, so hasField is checked too.
  struct Step {
    const char* what;
    std::function<void(size_t count)> act;
    std::optional<std::string> nickName;
    std::optional<std::string> interestsId;
  };
  // The order matters: the tag chosen in the first step has to persist through the two nickname
  // searches after it.
  const Step steps[] = {
      {"a tag", [&](size_t n) { chooseTag(1, n); }, std::nullopt, "2"},
      {"a nickname with the tag", [&](size_t n) { searchFor("Host 1", n); }, "Host 1", "2"},
      {"spaces with the tag", [&](size_t n) { searchFor("  ", n); }, std::nullopt, "2"},
  };
  size_t count = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Raised before the call, so the three steps wait for requests 1, 2 and 3.
    step.act(++count);
    const auto request = lastSearch();
    EXPECT_EQ(request.field("page"), "1");
    EXPECT_EQ(request.field("pageSize"), "20");
    EXPECT_EQ(request.field("userId"), "0") << "signed out";
    EXPECT_EQ(request.hasField("nickName"), step.nickName.has_value());
    EXPECT_EQ(request.field("nickName"), step.nickName.value_or(""));
    EXPECT_EQ(request.hasField("interestsId"), step.interestsId.has_value());
    EXPECT_EQ(request.field("interestsId"), step.interestsId.value_or(""));
  }
  EXPECT_TRUE(search->_collectionView->hidden);
  EXPECT_TRUE(search->tipsLab->hidden);
  // The last search filtered by tag 2 alone. Host 2002 lacks that tag, which leaves 22 matches;
  // the first page of twenty ends at 2021, with 2022 and 2023 left for page 2.
  EXPECT_EQ(hostIds(),
            (std::vector<int64_t>{2001, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011,
                                  2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2020, 2021}));
}

TEST_F(SearchTest, ARowShowsFiveOfSevenTagsAndAReusedRowClearsTheRest) {
  signIn(1001);
  open();
  searchFor("Host 1", 1);
  // "Host 1" is also part of "Host 10" to "Host 19". A second row is needed because its host,
  // having a single tag, refills the cell at the end.
  ASSERT_GE(search->tableViewArr.size(), 2u);
  ASSERT_EQ(search->tableViewArr[0]->userId, 2001);
  EXPECT_EQ(lastSearch().field("userId"), "1001");
  SearchTableViewCell& first = rowOf(0);
  std::vector<std::string> shown;
  for (const auto& label : first.tagLabels()) {
    EXPECT_FALSE(label->hidden);
    shown.push_back(label->text());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"旅行", "美食", "音乐", "电影", "摄影"}));
  // The five labels make two lines: 1 to 3 start under the nickname, 4 and 5 sit 4 points below
  // them, with 4 back at the nickname's left edge.
  const double nameX = first.nameLabel->frame().origin.x;
  EXPECT_DOUBLE_EQ(first.label1->frame().origin.x, nameX);
  EXPECT_DOUBLE_EQ(first.label2->frame().origin.y, first.label1->frame().origin.y);
  EXPECT_DOUBLE_EQ(first.label3->frame().origin.x, CGRectGetMaxX(first.label2->frame()) + 5);
  EXPECT_DOUBLE_EQ(first.label4->frame().origin.x, nameX);
  EXPECT_DOUBLE_EQ(first.label4->frame().origin.y, CGRectGetMaxY(first.label1->frame()) + 4);
  EXPECT_DOUBLE_EQ(first.label5->frame().origin.y, first.label4->frame().origin.y);
  EXPECT_DOUBLE_EQ(first.label1->frame().size.height, 17);
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("search-results.png")));

  // The same cell filled again for a host of one tag.
  SearchTableViewCell* reused = &first;
  // Filling the cell directly goes from five tags to one without depending on which cell the table
  // would reuse.
  reused->showBiaoQian(search->tableViewArr[1]->interestTags);
  EXPECT_EQ(reused->label1->text(), search->tableViewArr[1]->interestTags[0]->interestLabel);
  for (const auto& label : {reused->label2, reused->label3, reused->label4, reused->label5}) {
    EXPECT_TRUE(label->hidden);
    EXPECT_EQ(label->text(), "");
  }
}

TEST_F(SearchTest, BlockedHostsAreNeverListedAndAFailedPullUpKeepsItsPage) {
  // One blocked host falls on each page: 2003 among 2001 to 2020, 2022 among 2021 to 2023. So the
  // list should grow from 20 - 1 = 19 rows to 19 + 2 = 21.
  BlockedUsers::block(2003, "Host 3", "");
  BlockedUsers::block(2022, "Host 22", "");
  open();
  searchFor("   ", 1);
  EXPECT_FALSE(lastSearch().hasField("nickName")) << "spaces only";
  EXPECT_FALSE(lastSearch().hasField("interestsId"));
  EXPECT_EQ(lastSearch().field("userId"), "0") << "signed out";
  EXPECT_EQ(search->tableViewArr.size(), 19u);
  // Closing the connection is a failure in transport, unlike the refusal with a message used
  // further down. The page goes from 1 to 2 for the request and must return to 1.
  server.setFault(Search::kSearchPath, SearchViewControllerFault::kClose);
  pullUp(2);
  EXPECT_EQ(lastSearch().field("page"), "2");
  EXPECT_EQ(search->page, 1) << "the failed page is asked again";
  EXPECT_EQ(search->tableViewArr.size(), 19u);
  server.setFault(Search::kSearchPath, SearchViewControllerFault::kNone);
  // Asks for page 2 once more; had the failed attempt kept its page, this would ask for page 3 and
  // hosts 2021 and 2023 would be missed.
  pullUp(3);
  EXPECT_EQ(lastSearch().field("page"), "2");
  EXPECT_EQ(search->page, 2);
  const auto ids = hostIds();
  ASSERT_EQ(ids.size(), 21u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 2003) + std::count(ids.begin(), ids.end(), 2022), 0);
  EXPECT_EQ(ids.back(), 2023);
  // A page with no rows leaves the list and ends the animations.
  pullUp(4);
  // This was page 3, and the 23 hosts fill only two pages of twenty.
  EXPECT_EQ(search->tableViewArr.size(), 21u);
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_footer(*search->tableView)->isRefreshing());
}

TEST_F(SearchTest, AFollowFlipsAtOnceAndSuccessRaisesBothRankingFlags) {
  signIn(1001);
  open();
  searchFor("Host 5", 1);
  ASSERT_EQ(hostIds(), (std::vector<int64_t>{2005}));
  EXPECT_EQ(rowOf(0).pingLunImage->currentImage()->name(), "排行榜 未关注");
  // Holding the reply opens a gap between the tap and the answer, so the checks can tell what
  // changes at once from what waits for success.
  server.holdReplies();
  ASSERT_TRUE(TestUser::tap(*rowOf(0).pingLunImage));
  EXPECT_EQ(search->tableViewArr[0]->isAttention, 1);
  EXPECT_EQ(rowOf(0).pingLunImage->currentImage()->name(), "排行榜 已关注");
  ASSERT_TRUE(runUntil([&] { return requestsTo("attention/attentionUser.do").size() == 1; }));
  // The sum is 0 only while neither flag is up; both must wait for the server's answer.
  EXPECT_EQ(delegate->loginArr[1] + delegate->loginArr[2], 0);
  server.releaseReplies();
  settle();
  EXPECT_EQ(delegate->loginArr[1], 1);
  EXPECT_EQ(delegate->loginArr[2], 1);
  EXPECT_TRUE(server.scenario()->feed().follows(1001, 2005));

  // The host page's report changes the row while it holds the host the page was opened for.
  ASSERT_TRUE(TestUser::tap(*rowOf(0).headImage));
  ASSERT_EQ(screens->hostPageIds.back(), 2005);
  // Kept as a copy so that it can be called again after the page is gone and the list has changed.
  const auto report = screens->hostPageBlocks.back();
  report({{"locationAllSortView", {{"section", 0}, {"row", 0}}}, {"guanZhuAllSortView", 0}});
  EXPECT_EQ(search->tableViewArr[0]->isAttention, 0);
  nav->popViewControllerAnimated(false);
  // Puts host 2006 in row 0. The old report still names row 0 but belongs to 2005, so going by the
  // row alone would mark the wrong host as followed.
  searchFor("Host 6", 2);
  report({{"locationAllSortView", {{"section", 0}, {"row", 0}}}, {"guanZhuAllSortView", 1}});
  EXPECT_EQ(search->tableViewArr[0]->isAttention, 0) << "row 0 holds another host now";

  // Signed out: the login opens and nothing is sent.
  AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
  ASSERT_TRUE(TestUser::tap(*rowOf(0).pingLunImage));
  drainRunLoop();
  EXPECT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()));
  // The single request is the one from the first tap.
  EXPECT_EQ(requestsTo("attention/attentionUser.do").size(), 1u);
}

// The server answers here, but with a refusal, so no rows arrive and the table stays hidden along
// with the grid.
TEST_F(SearchTest, ARefusalShowsItsMessageAndAFailedTagSearchLeavesOnlyTheTopBar) {
  open();
  server.setFault(Search::kSearchPath, SearchViewControllerFault::kRefuse);
  chooseTag(0, 1);
  EXPECT_EQ(alertMessage(), std::string(testbed::AppServer::kFaultMessage));
  EXPECT_TRUE(search->_collectionView->hidden);
  EXPECT_TRUE(search->tipsLab->hidden);
  EXPECT_TRUE(search->tableView->hidden);
  // The alert goes first so that the picture shows the screen beneath it.
  shownAlert()->dismissAlert();
  drainRunLoop();
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("search-failed-tag.png")));
  // Editing the bar brings the (empty) table back.
  ASSERT_TRUE(search->_searchBar->becomeFirstResponder());
  EXPECT_FALSE(search->tableView->hidden);
  EXPECT_TRUE(search->tableViewArr.empty());
}

// The same screen is reached by two routes: the button on the circle screen must set isUserSearch,
// the one that searchIcon() adds to a plain base screen must not.
TEST_F(SearchTest, TheBaseSearchButtonOpensTheSearchAndTheCircleAsAUserSearch) {
  Search::installAsSearchScreen();
  signIn(1001);
  auto circle = std::make_shared<USAFreindViewController>();
  nav = showOnHomeTab(circle);
  settle();
  auto item = circle->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *item));
  auto opened = std::dynamic_pointer_cast<Search>(nav->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->isUserSearch);
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  auto plain = std::make_shared<BaseViewController>();
  nav->pushViewController(plain, false);
  plain->searchIcon();
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *plain->navigationItem()->rightBarButtonItem()));
  opened = std::dynamic_pointer_cast<Search>(nav->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->isUserSearch);
  // The maker is static and would outlive this test, so an empty one is put back.
  BaseViewController::setSearchViewControllerMaker({});
}

}  // namespace
