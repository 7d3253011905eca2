/*
 * Drives the booking screen as a user would, against a local test server, and checks both what it
 * shows and what it asks for. The fixture signs a user in, fixes the time zone and answers the
 * list path with one of two stored replies, chosen by the `orderState` field of the request. A
 * test stores its replies with `set` before it calls `open`, because opening the screen sends both
 * list requests at once. It then taps, selects or pulls, waits for the requests to arrive, and
 * reads the controller's lists, its rows or the drawn pixels.
 */
#include "app/booking/MIneYuYueViewController.h"

#include <gtest/gtest.h>

#include "app/booking/YuYueDingDan.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/TimeZone.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;
using Mine = MIneYuYueViewController;

// A null host leaves the "ordereder" key out altogether, so `order(6002, nullptr)` is a booking
// without a host. `orderState` stays 0 even in rows used as records, since the handler picks its
// reply by the request and not by the rows.
json order(int64_t orderId, json host, const std::string& startTime = "2016-03-02 20:00") {
  json row = {{"orderId", orderId}, {"startTime", startTime}, {"orderState", 0}};
  if (!host.is_null()) row["ordereder"] = std::move(host);
  return row;
}

json ok(json rows) { return {{"success", true}, {"rows", std::move(rows)}}; }

// Cuts one colour channel out of a packed pixel: for 0xff4ac2fa, shift 16 gives 0x4a = 74, shift 8
// gives 194 and shift 0 gives 250.
int mineYuYueViewControllerChannel(uint32_t argb, int shift) {
  return static_cast<int>((argb >> shift) & 0xff);
}

class MyBookingsTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The default zone is process-wide state: it is fixed at GMT+8 so that dates don't follow the
    // machine's zone, and `TearDown` resets it for the tests that run afterwards.
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::timeZoneForSecondsFromGMT(8 * 3600));
    signIn(1001);
    // The current booking (orderState 0) and the records (1) answer apart.
    server.setHandler(Mine::kListPath, [this](const testbed::AppServerRequest& request) {
      // Guards the two replies against `set`, which takes the same lock to replace them.
      std::lock_guard<std::mutex> hold(lock);
      return testbed::AppServerReply::json(request.field("orderState") == "0" ? current : records);
    });
  }
  void TearDown() override {
    AppScreenTest::TearDown();
    platform::TimeZone::resetDefaultTimeZone();
  }
  void set(json currentReply, json recordsReply) {
    std::lock_guard<std::mutex> hold(lock);
    current = std::move(currentReply);
    records = std::move(recordsReply);
  }
  // Counts the requests already made and waits for two more, one for the current booking and one
  // for the records. Counting from `before` lets a single test open several screens in turn.
  void open() {
    const size_t before = requestsTo(Mine::kListPath).size();
    mine = std::make_shared<Mine>();
    nav = showOnHomeTab(mine);
    ASSERT_TRUE(awaitRequests(Mine::kListPath, before + 2));
    settle();
  }
  // Lays the table out first, so that its rows exist when they are looked up. The result is null
  // if the cell is missing or of another class.
  std::shared_ptr<MineYuYueTableViewCell> row(int64_t section, int64_t index) {
    mine->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<MineYuYueTableViewCell>(
        mine->tableView->cellForRowAtIndexPath({section, index}));
  }
  // Leaves out the requests for the current booking, so the list shows only how the records were
  // paged, in the order asked.
  std::vector<std::string> pagesAsked() {
    std::vector<std::string> pages;
    for (const auto& request : requestsTo(Mine::kListPath)) {
      if (request.field("orderState") == "1") pages.push_back(request.field("page"));
    }
    return pages;
  }
  void pullUp() {
    const size_t before = requestsTo(Mine::kListPath).size();
    UIScrollViewMJRefresh::mj_footer(*mine->tableView)->beginRefreshing();
    ASSERT_TRUE(awaitRequests(Mine::kListPath, before + 1));
    settle();
  }
  // Draws the whole window rather than the view alone, then reads the point 3 in from the view's
  // top left corner. On the cancel button this point shows the fill colour, which is what the
  // colour checks compare.
  uint32_t pixelOf(UIView& view) {
    auto drawn = Snapshot::imageOfView(*window);
    const CGPoint at = view.convertPointToView(CGPointMake(3, 3), nullptr);
    return drawn->pixelAt(static_cast<int64_t>(at.x), static_cast<int64_t>(at.y));
  }

  std::mutex lock;
  json current = ok(json::array());
  json records = ok(json::array());
  std::shared_ptr<Mine> mine;
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(MyBookingsTest, WeekdaysComeFromTheDateOfTheBooking) {
  const std::vector<std::pair<int64_t, std::string>> names = {
      {1, "周日"}, {2, "周一"}, {3, "周二"}, {4, "周三"}, {5, "周四"},
      {6, "周五"}, {7, "周六"}, {0, "周六"}, {9, "周六"}};
  for (const auto& [number, name] : names) EXPECT_EQ(Mine::weekDate(number), name) << number;
  // 2016-03-02 was a Wednesday and 2016-02-29, a leap day, a Monday. The last two starts yield no
  // weekday, yet the space and the time remain.
  const std::vector<std::pair<std::string, std::string>> times = {
      {"2016-03-02 20:00", "周三 20:00"},
      {"2016-03-06 09:30", "周日 09:30"},
      {"2016-02-29 00:00", "周一 00:00"},
      {"4032-03-02 20:00", " 20:00"},
      {"20:00", " 20:00"}};
  for (const auto& [start, text] : times) EXPECT_EQ(Mine::timeText(start), text) << start;
}

// Record 6002 has no host and stands in the middle on purpose: the hosts are matched to bookings
// by index, so dropping its entry would move Mia from index 2 to index 1.
TEST_F(MyBookingsTest, RowsKeepTheirHostsAndACancelAsksThenGreysTheButtonOnce) {
  set(ok({order(7001, {{"userId", 2001}, {"nickName", "Anna"}, {"headPic", ""}})}),
      ok({order(6001, {{"userId", 2002}, {"nickName", "John"}, {"orderFlg", 1}}),
          order(6002, nullptr), order(6003, {{"userId", 2003}, {"nickName", "Mia"}})}));
  open();
  auto sent = requestsTo(Mine::kListPath);
  ASSERT_EQ(sent.size(), 2u);
  // The two run at once and may arrive in either order.
  if (sent[0].field("orderState") != "0") std::swap(sent[0], sent[1]);
  EXPECT_EQ(sent[0].field("userId"), "1001");
  EXPECT_EQ(sent[0].field("orderState"), "0");
  EXPECT_EQ(sent[0].field("page"), "1");
  EXPECT_EQ(sent[0].field("pageSize"), "1");
  EXPECT_EQ(sent[1].field("orderState"), "1");
  EXPECT_EQ(sent[1].field("pageSize"), "8");
  EXPECT_EQ(mine->titleLabel->text(), "我的预约");
  ASSERT_EQ(mine->ordereder1Arr.size(), 3u);
  EXPECT_TRUE(mine->ordereder1Arr[1]->userId.is_null()) << "an empty host";
  EXPECT_EQ(mine->ordereder1Arr[2]->nickName, "Mia");
  ASSERT_EQ(mine->tableView->numberOfSections(), 2);

  auto currentRow = row(0, 0);
  ASSERT_TRUE(currentRow);
  EXPECT_EQ(currentRow->timeLabel->text(), "周三 20:00");
  EXPECT_EQ(currentRow->yuYueButton->currentTitle(), "取消预约");
  EXPECT_FALSE(currentRow->yuYueButton->hidden);
  EXPECT_TRUE(currentRow->messImage->hidden);
  // Record 6001 carries `orderFlg` 1 and gets no image, while 6003 has no such field and gets
  // "place".
  EXPECT_FALSE(row(1, 0)->messImage->image) << "orderFlg 1: no badge";
  EXPECT_EQ(row(1, 2)->messImage->image->name(), "place");
  EXPECT_TRUE(row(1, 2)->yuYueButton->hidden);
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("my-bookings.png")));
  const uint32_t blue = pixelOf(*currentRow->yuYueButton);
  EXPECT_NEAR(mineYuYueViewControllerChannel(blue, 16), 74, 2);
  EXPECT_NEAR(mineYuYueViewControllerChannel(blue, 8), 194, 2);
  EXPECT_NEAR(mineYuYueViewControllerChannel(blue, 0), 250, 2);

  // A refusal toasts its message and changes nothing.
  answer(Mine::kCancelPath, {{"success", false}, {"message", "聊天已开始"}});
  ASSERT_TRUE(TestUser::tap(*currentRow->yuYueButton));
  ASSERT_TRUE(shownAlert());
  auto sure = TestUser::find<UIButton>(
      *shownAlert(), [](UIButton& b) { return b.tag == MyAlertView::kSureButtonTag; });
  ASSERT_TRUE(sure && TestUser::tap(*sure));
  ASSERT_TRUE(awaitRequests(Mine::kCancelPath, 1));
  EXPECT_EQ(requestsTo(Mine::kCancelPath)[0].field("orderId"), "7001");
  const auto texts = TestUser::textsIn(*mine->view());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "聊天已开始"), texts.end());
  EXPECT_FALSE(mine->isYuYue);

  // A success greys the button; after it the button asks nothing.
  clock.advanceAndRun(std::chrono::seconds(2));
  answer(Mine::kCancelPath, {{"success", true}});
  ASSERT_TRUE(TestUser::tap(*currentRow->yuYueButton));
  sure = TestUser::find<UIButton>(*shownAlert(),
                                  [](UIButton& b) { return b.tag == MyAlertView::kSureButtonTag; });
  ASSERT_TRUE(sure && TestUser::tap(*sure));
  ASSERT_TRUE(awaitRequests(Mine::kCancelPath, 2));
  // The flag turns true only with the successful reply; the refusal above left it false.
  EXPECT_TRUE(mine->isYuYue);
  const uint32_t grey = pixelOf(*currentRow->yuYueButton);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(mineYuYueViewControllerChannel(grey, shift), 173, 2);
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("cancelled.png")));
  ASSERT_TRUE(TestUser::tap(*currentRow->yuYueButton));
  EXPECT_FALSE(shownAlert());

  // A record opens its host's page; the current booking does not.
  ASSERT_TRUE(TestUser::selectRow(*mine->tableView, {0, 0}));
  ASSERT_TRUE(TestUser::selectRow(*mine->tableView, {1, 2}));
  // Row {0, 0} was selected first, so a single id in the list proves that the current booking
  // opened nothing.
  EXPECT_EQ(screens->hostPageIds, (std::vector<json>{2003}));
}

// Runs the four combinations of accepted and refused first replies, each on a new screen. An
// accepted reply without rows is not a failure, so only the last case shows the empty view; the
// table has no sections in any of them.
TEST_F(MyBookingsTest, TheEmptyStateShowsOnlyWhenBothFirstRepliesFail) {
  const json refused = {{"success", false}, {"rows", nullptr}};
  struct Case {
    json current, records;
    bool empty;
  };
  for (const Case& c : std::vector<Case>{{ok(json::array()), ok(json::array()), false},
                                         {refused, ok(json::array()), false},
                                         {ok(json::array()), refused, false},
                                         {refused, refused, true}}) {
    set(c.current, c.records);
    open();
    auto nothing = mine->view()->viewWithTag(BaseViewController::kNothingViewTag);
    EXPECT_EQ(nothing && !nothing->hidden, c.empty) << c.current << c.records;
    if (c.empty) {
      const auto texts = TestUser::textsIn(*nothing);
      EXPECT_NE(std::find(texts.begin(), texts.end(), Mine::kNothingText), texts.end());
    }
    EXPECT_EQ(mine->tableView->numberOfSections(), 0);
  }
}

// Each records reply holds eight rows, a full page, so the size of the list tells how many pages
// were added.
TEST_F(MyBookingsTest, PullUpsPageOnAPullDownStartsAgainAndATransportFailureKeepsThePage) {
  json page = json::array();
  for (int i = 0; i < 8; ++i) page.push_back(order(6000 + i, {{"userId", 2001}}));
  set(ok({order(7001, {{"userId", 2001}})}), ok(page));
  open();
  pullUp();
  pullUp();
  EXPECT_EQ(mine->nameArr.size(), 24u);
  EXPECT_EQ(mine->ordereder1Arr.size(), 24u);
  // Opening loads page 1 and the two pull-ups load 2 and 3, giving 3 x 8 = 24 rows and 4 as the
  // next page.
  EXPECT_EQ(mine->page, 4);
  UIScrollViewMJRefresh::mj_header(*mine->tableView)->beginRefreshing();
  // Opening sent two requests and the pull-ups one each; the pull-down asks for both lists again,
  // which makes six.
  ASSERT_TRUE(awaitRequests(Mine::kListPath, 6));
  settle();
  EXPECT_EQ(mine->nameArr.size(), 8u);
  EXPECT_EQ(mine->imageArr.size(), 1u);
  EXPECT_EQ(mine->page, 2);
  pullUp();
  server.setFault(Mine::kListPath, testbed::AppServer::Fault::kClose);
  pullUp();
  server.setFault(Mine::kListPath, testbed::AppServer::Fault::kNone);
  pullUp();
  // After the pull-down come 1 and 2, then 3 fails on the closed connection and is asked again,
  // because a failure doesn't advance the page.
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "3", "1", "2", "3", "3"}));
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_footer(*mine->tableView)->isRefreshing());
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_header(*mine->tableView)->isRefreshing());
}

}  // namespace
