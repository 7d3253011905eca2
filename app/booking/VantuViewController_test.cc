/*
 * Drives the booking tab on a simulated phone against the loopback server, with one list reply per
 * "state" and a test clock standing in a known week of March 2016. A test sets its replies, opens
 * the tab or makes it appear again, waits for the requests to reach the server, and then reads the
 * tab's lists, tables and views. Request counts add up over a whole test, so expected totals
 * include those of opening. The tests cover the hourglass's weekly rule, the order and look of the
 * cards, the filter pair with its no-results view, and the countdown popup.
 */
#include "app/booking/VantuViewController.h"

#include <gtest/gtest.h>

#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;
using namespace std::chrono_literals;
using Tab = VantuViewController;

// One host row as the server sends it; place is the number of free places, so 0 makes a full card.
json host(int64_t userId, int64_t place, const std::string& name) {
  return {{"userId", userId},
          {"nickName", name},
          {"headPic", ""},
          {"followCount", 12},
          {"place", place}};
}

// Wraps both host groups in a success envelope. The parameters are plain JSON, not vectors, so
// that a test can pass a malformed group such as a string.
json lists(json isOk, json isNo) {
  return {{"success", 1}, {"rows", {{"isOk", std::move(isOk)}, {"isNo", std::move(isNo)}}}};
}

// Reduces a list to its user ids in list order, so one comparison checks content, order and
// omissions together.
std::vector<int64_t> ids(const std::vector<std::shared_ptr<VantuModel>>& list) {
  std::vector<int64_t> out;
  for (const auto& model : list) out.push_back(model->userId.get<int64_t>());
  return out;
}

// Takes one 8-bit channel out of a packed colour: 0xFFF2D7F2 with shift 8 gives 0xD7. Shifts 0, 8
// and 16 cover the three colours and leave out alpha.
int vantuViewControllerChannel(uint32_t argb, int shift) {
  return static_cast<int>((argb >> shift) & 0xff);
}

class BookingTabTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The zone has to be set before setDate, which turns calendar fields into an instant by the
    // default zone.
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::timeZoneForSecondsFromGMT(8 * 3600));
    setDate(7, 12, 0);  // Monday noon
    // Each state answers its own list; a missing one fails in transport (status 500).
    server.setHandler(Tab::kListPath, [this](const testbed::AppServerRequest& request) {
      // Guards replies, which the server's handler reads while a test may be changing it through
      // reply().
      std::lock_guard<std::mutex> hold(listsLock);
      auto found = replies.find(request.field("state"));
      if (found == replies.end()) return testbed::AppServerReply{500, "text/plain", ""};
      return testbed::AppServerReply::json(found->second);
    });
  }
  // The zone is process-wide, so it is put back here; otherwise later tests would inherit +8.
  void TearDown() override {
    AppScreenTest::TearDown();
    platform::TimeZone::resetDefaultTimeZone();
  }
  // March 2016 in the phone's zone (+8): the 7th is a Monday.
  void setDate(int day, int hour, int minute) {
    platform::DateComponents c;
    c.year = 2016;
    c.month = 3;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    clock.clock().setDate(platform::Calendar::currentCalendar().dateFromComponents(c).timePoint());
  }
  // Sets what the next requests for this state get; nullopt removes the entry, which the handler
  // turns into status 500.
  void reply(const std::string& state, std::optional<json> envelope) {
    std::lock_guard<std::mutex> hold(listsLock);
    if (envelope) {
      replies[state] = *envelope;
    } else {
      replies.erase(state);
    }
  }
  // Returns once both list requests, one per state, have reached the server. Tests that look at
  // the resulting lists call settle() afterwards.
  void open() {
    showOnHomeTab(tab);
    ASSERT_TRUE(awaitRequests(Tab::kListPath, 2));
  }
  void appear() {
    // Counted before the appearance, since the total includes earlier requests and the wait is for
    // two more.
    const size_t before = requestsTo(Tab::kListPath).size();
    tab->viewWillAppear(false);
    ASSERT_TRUE(awaitRequests(Tab::kListPath, before + 2));
  }
  // Hands sxBlock the pair directly in place of a choice made on screen, then settles, so callers
  // can check lists and requests at once. The pair travels as the fields "sex" and "isPlace".
  void filter(int64_t sex, int64_t place) {
    tab->shaixuanButtonClick();
    tab->sxBlock(sex, place);
    settle();
  }
  // Null when the row has no cell or one of another class, hence the assertion on the result
  // before use.
  std::shared_ptr<VantuTableViewCell> card(UITableView& table, int64_t row) {
    return std::dynamic_pointer_cast<VantuTableViewCell>(table.cellForRowAtIndexPath({0, row}));
  }
  double hourglassY() { return tab->scrollView->viewWithTag(Tab::kHourglassTag)->frame().origin.y; }
  // Reads the popup's time back from its picture names: "home_countdown0", "1", "0", "2" endings
  // give "0102". A missing view or picture shows as "?", so a closed popup fails the comparison
  // instead of crashing.
  std::string digits() {
    std::string out;
    for (const auto& view : {tab->hours1, tab->hours2, tab->minutes1, tab->minutes2}) {
      out += view && view->image ? view->image->name().substr(strlen("home_countdown")) : "?";
    }
    return out;
  }

  std::mutex listsLock;
  std::map<std::string, json> replies;
  std::shared_ptr<Tab> tab = std::make_shared<Tab>();
};

TEST_F(BookingTabTest, TheHourglassMarksTheNextOpeningByTheCalendarInThePhonesZone) {
  struct Case {
    int day, hour, minute;
    bool monday;
  };
  // Pairs on both sides of the two switches: Monday 22:00 turns the mark to Friday (y 254), Friday
  // 22:00 turns it back to Monday (y 0). The 11th is a Friday, and the weekend up to the 14th
  // belongs to Monday.
  const Case cases[] = {
      {7, 21, 59, true}, {7, 22, 0, false}, {9, 12, 0, false},  {11, 21, 59, false},
      {11, 22, 0, true}, {12, 3, 0, true},  {13, 23, 59, true}, {14, 0, 0, true},
  };
  reply("1", lists(json::array(), json::array()));
  reply("2", lists(json::array(), json::array()));
  open();
  for (const Case& c : cases) {
    setDate(c.day, c.hour, c.minute);
    appear();
    EXPECT_EQ(hourglassY(), c.monday ? 0 : 254) << c.day << " " << c.hour << ":" << c.minute;
  }
  // Monday 14:30 by UTC is 22:30 in the phone's zone: the Friday opening is next.
  platform::TimeZone::setDefaultTimeZone(platform::TimeZone::GMT());
  // Set while the default zone is GMT, so 14:30 is UTC; the zone goes back to +8 before the tab
  // reads the clock.
  setDate(7, 14, 30);
  platform::TimeZone::setDefaultTimeZone(platform::TimeZone::timeZoneForSecondsFromGMT(8 * 3600));
  appear();
  EXPECT_EQ(hourglassY(), 254);
  // Every weekday and hour against the rule.
  for (int64_t d = 1; d <= 7; ++d) {
    for (int64_t h = 0; h < 24; ++h) {
      // Days here run from 1 Monday to 7 Sunday. Monday is next all weekend, on Monday until 22:00
      // and on Friday from 22:00.
      const bool monday = d >= 6 || (d == 1 && h < 22) || (d == 5 && h >= 22);
      EXPECT_EQ(Tab::marksMonday(d, h), monday) << d << " " << h;
    }
  }
}

TEST_F(BookingTabTest, HostsWithPlacesComeFirstBlockedOnesAreLeftOutAndFullCardsAreVeiled) {
  // John has a free place, so his absence below can come from the block alone.
  BlockedUsers::block(2002, "John", "");
  reply("1", lists({host(2001, 3, "Anna"), host(2002, 1, "John")}, {host(2003, 0, "Mia")}));
  // A group that is not an array counts as empty and must not cost the other group its hosts.
  reply("2", lists("not an array", {host(2004, 0, "Zoe")}));
  open();
  settle();
  EXPECT_EQ(ids(tab->fakeData1), (std::vector<int64_t>{2001, 2003}));
  EXPECT_EQ(ids(tab->fakeData2), (std::vector<int64_t>{2004}));
  EXPECT_EQ(tab->tableView1->numberOfRowsInSection(0), 2);
  ASSERT_TRUE(tab->tableView1->tableHeaderView());
  EXPECT_EQ(tab->tableView1->tableHeaderView()->frame().size.height, 24);
  const std::vector<std::string> captions = TestUser::textsIn(*tab->scrollView);
  EXPECT_NE(std::find(captions.begin(), captions.end(), Tab::kMondayCaption), captions.end());

  // From here on open names a card and hides the fixture's open().
  auto open = card(*tab->tableView1, 0);
  auto full = card(*tab->tableView1, 1);
  ASSERT_TRUE(open && full);
  EXPECT_EQ(open->nullLabel->text(), "还有3个空位");
  EXPECT_EQ(open->nameLabel->textColor, Helper::colorWithHexString("#00BBFE", 1));
  EXPECT_EQ(open->img->image->name(), "follow");
  EXPECT_TRUE(open->gView->hidden);
  EXPECT_EQ(open->followLabel->text(), "12 followers");
  EXPECT_EQ(full->nullLabel->text(), "抢完了");
  EXPECT_EQ(full->img->image->name(), "follow 灰色");
  EXPECT_EQ(full->bgView->backgroundColor, Helper::colorWithHexString("#F2F2F2", 1));
  EXPECT_FALSE(full->gView->hidden);
  // The followers line is centred as one group.
  EXPECT_NEAR(open->img->frame().origin.x + CGRectGetMaxX(open->followLabel->frame()), 188, 0.01);

  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("booking-tab.png")));
  auto drawn = Snapshot::imageOfView(*window);
  auto pixelOf = [&](UIView& view, CGPoint local) {
    // A null target view converts to window coordinates, the ones in which the snapshot's pixels
    // are addressed.
    const CGPoint at = view.convertPointToView(local, nullptr);
    return drawn->pixelAt(static_cast<int64_t>(at.x), static_cast<int64_t>(at.y));
  };
  // #F2F2F2 under the #D7D7D7 veil at half strength; the open card white.
  const uint32_t veiled = pixelOf(*full->bgView, CGPointMake(10, 150));
  // Half of 242 plus 215 is 228 in whole numbers; the tolerance of 2 absorbs blending and
  // rounding.
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(vantuViewControllerChannel(veiled, shift), (0xF2 + 0xD7) / 2, 2);
  const uint32_t white = pixelOf(*open->bgView, CGPointMake(10, 150));
  for (int shift : {0, 8, 16}) EXPECT_EQ(vantuViewControllerChannel(white, shift), 0xFF);

  // A card opens its host's page.
  ASSERT_TRUE(TestUser::selectRow(*tab->tableView1, {0, 1}));
  // Row 1 is Mia, because the blocked John takes up no row.
  EXPECT_EQ(screens->hostPageIds, (std::vector<json>{2003}));
}

TEST_F(BookingTabTest, AFilterPairRedrawsBothTablesEvenWhenOneReplyFails) {
  reply("1", lists({host(2001, 3, "Anna"), host(2002, 2, "John")}, json::array()));
  reply("2", lists({host(2003, 1, "Mia")}, json::array()));
  open();
  settle();
  ASSERT_EQ(tab->tableView1->numberOfRowsInSection(0), 2);

  // Unchanged: nothing is sent.
  filter(2, 0);
  // The pair 2, 0 is the tab's starting choice, so the count stays at the two requests of opening.
  EXPECT_EQ(requestsTo(Tab::kListPath).size(), 2u);

  // Both lists empty: the no-results view, over the lists.
  reply("1", lists(json::array(), json::array()));
  reply("2", lists(json::array(), json::array()));
  filter(1, 1);
  const auto sent = requestsTo(Tab::kListPath);
  // Two from opening and two from the filter, so index 2 is the first request of the new pair.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].field("sex"), "1");
  EXPECT_EQ(sent[2].field("isPlace"), "1");
  ASSERT_TRUE(tab->noHaveImageView);
  EXPECT_EQ(tab->noHaveImageView->superview(), tab->view());
  const auto texts = TestUser::textsIn(*tab->noHaveImageView);
  EXPECT_EQ(texts, (std::vector<std::string>{Tab::kNoResultsText}));
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("no-results.png")));

  // One reply of a pair fails: the other list is replaced and both tables follow their lists.
  reply("1", lists({host(2005, 1, "Eve")}, json::array()));
  reply("2", std::nullopt);
  filter(0, 0);
  EXPECT_EQ(ids(tab->fakeData1), (std::vector<int64_t>{2005}));
  EXPECT_EQ(tab->tableView1->numberOfRowsInSection(0), 1);
  // List 2 was already empty from the step before; its failed reply leaves it so, and one host in
  // list 1 is enough to remove the no-results view.
  EXPECT_EQ(tab->tableView2->numberOfRowsInSection(0), 0);
  EXPECT_FALSE(tab->noHaveImageView);

  // Empty again, then the next appearance's good reply takes the view away.
  reply("1", lists(json::array(), json::array()));
  reply("2", lists(json::array(), json::array()));
  filter(1, 0);
  ASSERT_TRUE(tab->noHaveImageView);
  reply("1", lists({host(2001, 3, "Anna")}, json::array()));
  appear();
  settle();
  EXPECT_FALSE(tab->noHaveImageView);
  // The filter had been 1, 0; appearing again puts the starting choice back.
  EXPECT_EQ(tab->chooseSex, 2);
  EXPECT_EQ(tab->chooseYuYue, 0);
}

TEST_F(BookingTabTest, TheCountdownPopupCountsDownAndCancelsOnlyItsOwnRequest) {
  struct Case {
    int64_t seconds;
    std::string digits;
  };
  // Hours and minutes with seconds dropped: 3725 is 1 h 2 min 5 s, so "0102". Below a minute and
  // below zero both read "0000", and 36000 fills the tens of hours.
  for (const Case& c : std::vector<Case>{
           {3725, "0102"}, {3665, "0101"}, {59, "0000"}, {36000, "1000"}, {-60, "0000"}}) {
    const auto d = Tab::digitsOf(c.seconds);
    EXPECT_EQ(d[0] + d[1] + d[2] + d[3], c.digits) << c.seconds;
  }

  reply("1", lists(json::array(), json::array()));
  reply("2", lists(json::array(), json::array()));
  answer(Tab::kCountdownPath, {{"success", true}, {"rows", {{"scTimeLen", 3725}}}});
  open();
  settle();
  // Taken before the tap, as the reference for how much the cover darkens the same pixel.
  auto before = Snapshot::imageOfView(*window);
  auto hourglass =
      std::dynamic_pointer_cast<UIButton>(tab->scrollView->viewWithTag(Tab::kHourglassTag));
  ASSERT_TRUE(TestUser::tap(*hourglass));
  // Set by the tap itself, before the reply, which is what makes a second tap cancel.
  EXPECT_TRUE(tab->isShow);
  ASSERT_TRUE(awaitRequests(Tab::kCountdownPath, 1));
  ASSERT_TRUE(tab->navigarView && tab->vi);
  EXPECT_EQ(digits(), "0102");
  ASSERT_TRUE(Snapshot::writePNG(*window, artifactPath("countdown.png")));
  // The cover darkens the screen by half.
  auto after = Snapshot::imageOfView(*window);
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(vantuViewControllerChannel(after->pixelAt(5, 30), shift),
                vantuViewControllerChannel(before->pixelAt(5, 30), shift) / 2, 2);
  }
  // 3725 less 60 is 3665 seconds, 1 h 1 min 5 s.
  clock.advanceAndRun(60s);
  EXPECT_EQ(digits(), "0101");
  ASSERT_TRUE(TestUser::tapAt(*window, CGPointMake(5, 5)));  // the cover beside the panel
  EXPECT_FALSE(tab->isShow);
  EXPECT_FALSE(tab->navigarView);
  // The single subview left is the root screen's, so cover and panel are both gone from the
  // window.
  EXPECT_EQ(window->subviews().size(), 1u);

  // The hourglass again while asking ends that request only: another screen's request, held at
  // the server like it, still completes.
  server.setFault(Tab::kCountdownPath, testbed::AppServer::Fault::kSilent);
  server.setFault("order/queryFistByChinaUser.do", testbed::AppServer::Fault::kSilent);
  answer("order/queryFistByChinaUser.do", {{"success", false}, {"message", "暂无预约"}});
  bool otherAnswered = false;
  // The callback writes to a local by reference, so the test waits for it below before going on.
  PostDataRequest::sharedInstance().postDataRequest(
      "order/queryFistByChinaUser.do", {{"userId", 1001}},
      [&](const std::string&) { otherAnswered = true; }, nullptr);
  ASSERT_TRUE(TestUser::tap(*hourglass));
  ASSERT_TRUE(runUntil([&] { return requestsTo(Tab::kCountdownPath).size() == 2; }));
  ASSERT_TRUE(TestUser::tap(*hourglass));
  EXPECT_FALSE(tab->isShow);
  server.setFault(Tab::kCountdownPath, testbed::AppServer::Fault::kNone);
  server.setFault("order/queryFistByChinaUser.do", testbed::AppServer::Fault::kNone);
  ASSERT_TRUE(runUntil([&] { return otherAnswered; }));
  settle();
  // Checked after the server answers again and everything has settled, when a late reply would
  // have had its chance.
  EXPECT_FALSE(tab->navigarView) << "the dropped reply opens no popup";

  // A transport failure lets the next tap ask again; so does a reply without "rows".
  server.setFault(Tab::kCountdownPath, testbed::AppServer::Fault::kClose);
  ASSERT_TRUE(TestUser::tap(*hourglass));
  ASSERT_TRUE(awaitRequests(Tab::kCountdownPath, 3));
  settle();
  // isShow must fall back to false here, or the next tap would count as a cancel and send nothing.
  EXPECT_FALSE(tab->isShow);
  server.setFault(Tab::kCountdownPath, testbed::AppServer::Fault::kNone);
  answer(Tab::kCountdownPath, {{"success", true}, {"rows", nullptr}});
  ASSERT_TRUE(TestUser::tap(*hourglass));
  ASSERT_TRUE(awaitRequests(Tab::kCountdownPath, 4));
  settle();
  EXPECT_FALSE(tab->isShow);
  EXPECT_FALSE(tab->navigarView);
}

}  // namespace
