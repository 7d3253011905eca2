/*
 * Drives the host page inside a real window and navigation stack, with a local server giving the
 * replies. The helpers build slot, profile and photo replies; the fixture stores them with
 * `answer`, shows the page, waits for its requests, and then finds circles and their parts by tag.
 * The tests tap as a user would and check three things: the views, the fields of the requests
 * sent, and the page's own state. Replies must be set before the action that asks for them, and
 * the run loop must be drained before a pushed or popped screen is checked.
 */
#include "app/booking/USAMineViewController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/booking/USAMineViewTableViewCell.h"
#include "app/booking/YuYue.h"
#include "app/booking/YuYueDingDan.h"
#include "app/booking/YuYueSuceessAndFailViewController.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Page = USAMineViewController;

// A free, open slot; the fields in `extra` replace the defaults of the same name. weeky 4 is shown
// as "周三", because the numbering starts with 1 for Sunday.
json slot(int64_t stId, json extra = json::object()) {
  json made = {{"stId", stId},  {"weeky", 4},    {"startTime", "20:00"}, {"endTime", "20:30"},
               {"orderFlg", 0}, {"isActive", 0}, {"price", 30},          {"oldPrice", 50}};
  made.update(extra);
  return made;
}

// Days of `counts[d]` free slots each, opening "周二10:00".
json days(const std::vector<size_t>& counts) {
  // Slot ids run on from day to day: days({2, 2}) gives ids 1 and 2, then 3 and 4. A count of 0
  // still makes a row, with an empty slot list, so later days keep their index.
  json rows = json::array();
  int64_t stId = 1;
  for (size_t count : counts) {
    json slots = json::array();
    for (size_t i = 0; i < count; ++i) slots.push_back(slot(stId++));
    rows.push_back(
        {{"slt", slots}, {"scs", {{"scId", 1}, {"scName", 3}, {"scTime", "2016-03-01 10:00"}}}});
  }
  return {{"success", true}, {"rows", rows}};
}

// `extra` replaces whole top-level fields, so passing "interests" puts a new list in place of the
// empty one.
json profile(json extra = json::object()) {
  json rows = {{"userId", 2001},
               {"nickName", "Anna"},
               {"headPic", ""},
               {"backGroudPic", ""},
               {"introduction", "Jazz and coffee"},
               {"attentionCount", 12},
               {"isAttention", 0},
               {"mobile", "anna@palvor.test"},
               {"interests", json::array()}};
  rows.update(extra);
  return {{"success", true}, {"rows", rows}};
}

// Photo i has picId 100 + i, so a test can tell from the id which item was opened.
json photos(size_t count) {
  json rows = json::array();
  for (size_t i = 0; i < count; ++i) {
    rows.push_back({{"picId", 100 + i}, {"userId", 2001}, {"picUrl", ""}});
  }
  return {{"success", true}, {"rows", rows}};
}

// Reads the screen at each call, so expected sizes follow a change of the screen bounds made
// inside a test.
double s() { return UIScreen::mainScreen()->bounds().size.width / 375; }

class HostPageTest : public AppScreenTest {
 protected:
  // The stored key keeps the first-visit overlay off the page, where it would lie over the views
  // the tests tap. Tests that need another state, such as signed out or a first visit, undo these
  // settings before they call `open`.
  void SetUp() override {
    AppScreenTest::SetUp();
    AppUserDefaults::setObject("df", Page::kFirstVisitKey);
    signIn(1001);
    page->usaId = 2001;
  }
  // Sets both replies before the page is shown, because showing it sends the two requests. After
  // the profile request has been seen, `settle` and the drain let the replies reach the views
  // before the test looks at them.
  void open(const json& slots = days({3}), const json& host = profile()) {
    answer(Page::kSlotsPath, slots);
    answer(Page::kProfilePath, host);
    nav = showOnHomeTab(page);
    ASSERT_TRUE(awaitRequests(Page::kProfilePath, 1));
    settle();
    drainRunLoop();
  }
  // Looks through the direct children of the grid and returns the first match, or null. The tag is
  // 5000 + 50 x day + index, so it is unique only while a day has at most 50 slots: slot 60 of day
  // 0 and slot 10 of day 1 both give 5060.
  std::shared_ptr<UIView> circle(int64_t day, int64_t index) {
    for (const auto& view : page->bottomView->subviews()) {
      if (view->tag == Page::kCircleTag + 50 * day + index) return view;
    }
    return nullptr;
  }
  // A part of a circle by its tag base.
  template <class T>
  std::shared_ptr<T> part(int64_t day, int64_t index, int64_t base) {
    // The search stays inside one circle because the tag ranges overlap: the picture of slot 0 has
    // tag 5010, which is also the circle tag of slot 10. The result is null when the circle or the
    // part is absent, or when the view is not a T.
    auto found = circle(day, index);
    if (!found) return nullptr;
    for (const auto& view : found->subviews()) {
      if (view->tag == base + 50 * day + index) return std::dynamic_pointer_cast<T>(view);
    }
    return nullptr;
  }
  // Null when the table has no row, as with no slots and no photos.
  std::shared_ptr<UIScrollView> rowScrollView() {
    auto cell = std::dynamic_pointer_cast<USAMineViewTableViewCell>(
        page->tableView->cellForRowAtIndexPath({0, 0}));
    return cell ? cell->scrollView : nullptr;
  }
  // Taps the circle and confirms the booking alert.
  void book(int64_t day, int64_t index) {
    // Compares only the start of the message, which must name the host, so it needs a profile with
    // the name Anna. A missing alert reads as empty text and fails the check. The circle must be
    // where a tap can reach it, so scroll first when it lies low.
    ASSERT_TRUE(TestUser::tap(*circle(day, index)));
    ASSERT_EQ(alertMessage().value_or("").rfind("你是否要预约Anna吗?", 0), 0u);
    ASSERT_TRUE(tapButton("确定"));
  }

  std::shared_ptr<Page> page = std::make_shared<Page>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(HostPageTest, HeaderShowsTheProfileFiveCentredTagsAndFollowTogglesTheCount) {
  // Two more than the five tags the header has room for, so the last two must be dropped.
  json interests = json::array();
  for (const char* label : {"Jazz", "Hiking", "Coffee", "Movies", "Chess", "Sailing", "Go"}) {
    interests.push_back({{"interestId", 1}, {"interestLabel", label}});
  }
  open(days({3}), profile({{"interests", interests}}));
  EXPECT_EQ(page->titleLabel->text(), "Anna");
  EXPECT_EQ(page->guanZhuLabel->text(), "关注数：12");
  EXPECT_EQ(page->guanZhuButton->currentTitle(), "关注");
  EXPECT_EQ(page->tableView->tableHeaderView()->frame().size.height, 235 * s());
  // Seven interests: five tags, three over two, each row centred; the tag font from the toolkit.
  ASSERT_EQ(page->tagLabels.size(), 5u);
  const double width = page->view()->bounds().size.width;
  // Checks centring without knowing the gaps: the row's left margin must equal its right margin,
  // so the left edge of the first tag plus the right edge of the last gives the full width. The
  // pairs are the ends of the rows 0 to 2 and 3 to 4.
  for (auto [first, last] : {std::pair{0, 2}, std::pair{3, 4}}) {
    const CGRect left = page->tagLabels[first]->frame();
    const CGRect right = page->tagLabels[last]->frame();
    EXPECT_NEAR(left.origin.x + CGRectGetMaxX(right), width, 1e-6) << first;
    EXPECT_NEAR(left.size.width, Page::biaoQianWidth(page->tagLabels[first]->text()) + 25 * s(),
                1e-6);
  }
  EXPECT_EQ(page->tagLabels[0]->frame().origin.y, 60 * s());
  // First row at 60, plus a tag height of 30 and a gap of 20, puts the second row at 110 before
  // scaling.
  EXPECT_EQ(page->tagLabels[3]->frame().origin.y, (60 + 30 + 20) * s());
  EXPECT_EQ(page->tagLabels[4]->text(), "Chess");
  EXPECT_TRUE(UIFont::fontWithName(Page::kBoldFont, 14).isBold());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("host_header.png"));

  // The dots follow the header's pages.
  page->scrollView->setContentOffset(CGPointMake(width, 0));
  EXPECT_EQ(page->pageControl->currentPage(), 1);
  page->scrollView->setContentOffset(CGPointMake(0.3 * width, 0));
  EXPECT_EQ(page->pageControl->currentPage(), 0);

  // Follow and unfollow: two identical requests, the count back where it was.
  ASSERT_TRUE(TestUser::tap(*page->guanZhuButton));
  // Checked straight after the tap, before the test waits for a reply, so the page has to change
  // the label and the count by itself.
  EXPECT_EQ(page->guanZhuLabel->text(), "关注数：13");
  EXPECT_EQ(page->guanZhuButton->currentTitle(), "已关注");
  ASSERT_TRUE(TestUser::tap(*page->guanZhuButton));
  ASSERT_TRUE(awaitRequests(Page::kFollowPath, 2));
  const auto follows = requestsTo(Page::kFollowPath);
  // The request does not say whether it follows or unfollows, so the page and the server have to
  // toggle in step. Here `attentioneder` is the host and `attentioner` the signed-in user.
  EXPECT_EQ(follows[0].fields, follows[1].fields);
  EXPECT_EQ(follows[0].field("attentioneder"), "2001");
  EXPECT_EQ(follows[0].field("attentioner"), "1001");
  EXPECT_EQ(page->guanZhuLabel->text(), "关注数：12");
  const auto asked = requestsTo(Page::kProfilePath)[0];
  EXPECT_EQ(asked.field("nowUserId"), "1001");
  EXPECT_EQ(asked.field("userId"), "2001");
}

TEST_F(HostPageTest, SignedOutFollowAndBookingOpenTheLoginAndSendNothing) {
  // Undoes the sign-in of SetUp. It comes before `open` because the profile request already
  // carries the user id, which is "0" when nobody is signed in.
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
  open(days({1}), profile({{"isAttention", 1}}));
  EXPECT_EQ(requestsTo(Page::kProfilePath)[0].field("nowUserId"), "0");
  ASSERT_TRUE(TestUser::tap(*page->guanZhuButton));
  drainRunLoop();
  EXPECT_NE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()), nullptr);
  EXPECT_EQ(page->guanZhuLabel->text(), "关注数：12");
  // Back to the host page, since the circle tapped next is covered by the login screen.
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  book(0, 0);
  drainRunLoop();
  EXPECT_NE(std::dynamic_pointer_cast<DengLuViewController>(nav->topViewController()), nullptr);
  // Gives a request sent by mistake time to reach the server; without it the empty lists would
  // prove little.
  settle();
  EXPECT_TRUE(requestsTo(Page::kBookPath).empty());
  EXPECT_TRUE(requestsTo(Page::kFollowPath).empty());
}

TEST_F(HostPageTest, SlotsAsATableOfCirclesByDayWithTheirFootersAndLabels) {
  // Day 0 with three slots, day 1 empty, day 2 with a taken, a closed and a free slot.
  json reply = days({3, 0, 3});
  reply["rows"][2]["slt"][0].update({{"orderFlg", 2}});
  reply["rows"][2]["slt"][1].update({{"isActive", 1}});
  open(reply);
  ASSERT_NE(page->bottomView, nullptr);
  // Three circles need two rows of 135 (125 for the circle and 10 of space), with 24 for the day's
  // footer: 294 at s = 1. The total is cut to a whole number after each day, so 294 + 294 = 588,
  // and the view holding the grid is 12 taller, 600.
  const double day = std::trunc((24 + 270) * s());
  EXPECT_EQ(page->slotGridSum(), std::trunc(day + (24 + 270) * s()));
  EXPECT_EQ(page->bottomView->frame().size.height, page->slotGridSum() + 12 * s());
  // Day 0: two circles in the first row, one on the left of the second.
  EXPECT_EQ(circle(0, 0)->frame(), CGRectMake(43 * s(), 10 * s(), 125 * s(), 125 * s()));
  // The second column starts at 207, and the second row at 10 + 135 = 145, all before scaling.
  EXPECT_EQ(circle(0, 1)->frame().origin, CGPointMake(207 * s(), 10 * s()));
  EXPECT_EQ(circle(0, 2)->frame().origin, CGPointMake(43 * s(), 145 * s()));
  // Day 2 starts where day 0 ended, its tags from 5100.
  EXPECT_EQ(circle(2, 0)->tag, 5100);
  EXPECT_EQ(circle(2, 0)->frame().origin.y, day + 10 * s());
  // An empty day gets no circle, no height and no footer, yet it still uses up a day number, which
  // is why the next day's tags start at 5100 and not at 5050.
  EXPECT_EQ(circle(1, 0), nullptr);
  std::vector<std::string> footers;
  for (const auto& view : page->bottomView->subviews()) {
    // Footers are labels placed directly in the grid. The labels inside circles are one level
    // deeper and are not collected here.
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
      footers.push_back(label->text());
      EXPECT_TRUE(label->frame().origin.y == (12 + 270) * s() ||
                  label->frame().origin.y == day + (12 + 270) * s());
    }
  }
  // The weekday comes from scName 3, "周二" in the same numbering as the slots, and the hour from
  // the end of scTime. Two entries, not three, because day 1 is empty.
  EXPECT_EQ(footers, (std::vector<std::string>{"周二10:00开放预约", "周二10:00开放预约"}));
  // A free slot: blue labels, its place picture and grab icon, price meeting old price at the
  // centre; the old price struck through.
  const UIColor blue(0.27, 0.73, 0.98, 1);
  const UIColor grey(0.56, 0.56, 0.57, 1);
  EXPECT_EQ(part<UILabel>(0, 0, Page::kWeekdayTag)->text(), "周三");
  EXPECT_EQ(part<UILabel>(0, 0, Page::kWeekdayTag)->textColor, blue);
  EXPECT_EQ(part<UILabel>(0, 0, Page::kTimeTag)->text(), "20:00-20:30");
  EXPECT_NE(part<UIImageView>(0, 0, Page::kGrabTag)->image, nullptr);
  std::vector<std::shared_ptr<UILabel>> third;
  for (const auto& view : circle(0, 0)->subviews()) {
    // The weekday and time labels carry tags of their own, so tag 0 leaves the price and the old
    // price, in the order in which they were added.
    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && view->tag == 0) {
      third.push_back(label);
    }
  }
  ASSERT_EQ(third.size(), 2u);
  const double centre = 125 * s() / 2;
  EXPECT_EQ(third[0]->text(), "30元");
  EXPECT_EQ(third[0]->textAlignment, NSTextAlignmentRight);
  // The price ends where the old price begins, at 62.5 for s = 1, so the pair meets in the middle
  // whatever the length of either text.
  EXPECT_EQ(CGRectGetMaxX(third[0]->frame()), centre);
  EXPECT_EQ(third[0]->textColor, Helper::colorWithHexString("e12a6f", 1));
  EXPECT_EQ(third[1]->text(), " 50元");
  EXPECT_EQ(third[1]->frame().origin.x, centre);
  // The strike-through is a child view of the label, 1 point high and not scaled with the screen.
  ASSERT_EQ(third[1]->subviews().size(), 1u);
  EXPECT_EQ(third[1]->subviews()[0]->frame().size.height, 1);
  // Taken: grey labels, no grab icon, "被抢了"; closed but free: "未开放" under blue labels.
  EXPECT_EQ(part<UILabel>(2, 0, Page::kWeekdayTag)->textColor, grey);
  EXPECT_EQ(part<UIImageView>(2, 0, Page::kGrabTag)->image, nullptr);
  EXPECT_EQ(part<UIImageView>(2, 0, Page::kPictureTag)->image,
            UIImage::imageNamed("user_place_pre"));
  EXPECT_EQ(TestUser::textsIn(*circle(2, 0)).back(), "被抢了");
  EXPECT_EQ(TestUser::textsIn(*circle(2, 1)).back(), "未开放");
  EXPECT_EQ(part<UILabel>(2, 1, Page::kWeekdayTag)->textColor, blue);
  // Values outside 1 to 7 fall back to "周六" too, so a bad weekday from the server still gives a
  // label.
  EXPECT_EQ(Page::weekDate(0), "周六");
  EXPECT_EQ(Page::weekDate(8), "周六");
  EXPECT_EQ(Page::weekDate(1), "周日");

  // The taken slot ignores a tap; the closed free one still asks.
  page->tableView->setContentOffset(
      CGPointMake(0, page->tableView->contentSize.height - page->tableView->bounds().size.height));
  drainRunLoop();
  ASSERT_TRUE(TestUser::tap(*circle(2, 0)));
  EXPECT_EQ(shownAlert(), nullptr);
  ASSERT_TRUE(TestUser::tap(*circle(2, 1)));
  EXPECT_NE(shownAlert(), nullptr);
  ASSERT_TRUE(tapButton("取消"));
  // Both the ignored tap and the cancelled question must leave the server without a booking
  // request, so late ones are given time to arrive.
  settle();
  EXPECT_TRUE(requestsTo(Page::kBookPath).empty());
}

TEST_F(HostPageTest, ADayOfMoreThanFiftySlotsBooksTheSlotTapped) {
  // Day 0 has slots 0 to 60 with ids 1 to 61, and day 1 has one slot with id 62.
  open(days({61, 1}));
  // Slot 60 of day 0 has the tag day 1's slot 10 would have; its circle keeps its own place.
  std::shared_ptr<UIView> tapped;
  // Tag 5060 belongs to one circle here, because day 1 stops at slot 0, which has 5050. The page
  // must still not work out the place from the tag, which would give day 1, slot 10, a slot that
  // does not exist.
  for (const auto& view : page->bottomView->subviews()) {
    if (view->tag == Page::kCircleTag + 60) tapped = view;
  }
  ASSERT_NE(tapped, nullptr);
  // In the table's coordinates the circle's position counts from the top of the content, so this
  // offset leaves the circle 100 points below the top edge.
  const CGRect onTable = tapped->convertRectToView(tapped->bounds(), page->tableView.get());
  page->tableView->setContentOffset(CGPointMake(0, onTable.origin.y - 100));
  drainRunLoop();
  // A refusal with flg 1 ends in an alert, so the page stays on top and its circles can still be
  // checked afterwards.
  answer(Page::kBookPath, {{"success", false}, {"flg", 1}, {"message", "no"}});
  ASSERT_TRUE(TestUser::tap(*tapped));
  ASSERT_TRUE(tapButton("确定"));
  ASSERT_TRUE(awaitRequests(Page::kBookPath, 1));
  // Id 61 is slot 60 of day 0, which shows that the place came with the circle and not from its
  // tag.
  EXPECT_EQ(requestsTo(Page::kBookPath)[0].field("stutiId"), "61");
  ASSERT_TRUE(tapButton("确定"));
  // Marked booked, that circle turns grey; day 1's circle of the same tag stays free.
  page->markBooked({{Page::kBookedKey, {{"section", 0}, {"row", 60}}}});
  // Searches inside the tapped circle, as the same grab tag could belong to a slot of another day.
  EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(tapped->viewWithTag(Page::kGrabTag + 60))->image,
            nullptr);
  EXPECT_EQ(page->yuYueArr[0][60]->orderFlg, 1);
  EXPECT_EQ(page->yuYueArr[1][0]->orderFlg, 0);
  // Day 1's circle comes last but for its footer.
  auto dayOne = page->bottomView->subviews().end()[-2];
  EXPECT_EQ(dayOne->tag, Page::kCircleTag + 50);
  EXPECT_NE(std::dynamic_pointer_cast<UIImageView>(dayOne->viewWithTag(Page::kGrabTag + 50))->image,
            nullptr);
}

TEST_F(HostPageTest, FreeCircleIsWhiteWithBlueLabelsAndATakenOneGrey) {
  json reply = days({2});
  reply["rows"][0]["slt"][1].update({{"orderFlg", 1}});
  open(reply);
  // The pixel checks below all read this one picture, so a view changed after this point would not
  // show up in them.
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("host_slots.png"));
  auto rgb = [&](CGPoint p) {
    // A pixel is packed as alpha, red, green, blue from the highest byte down. Points are used
    // directly as pixel positions, with fractions cut off.
    const uint32_t argb = drawn->pixelAt(static_cast<int64_t>(p.x), static_cast<int64_t>(p.y));
    return std::array<int, 3>{int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff)};
  };
  // Counts the bluish pixels inside a label's frame on screen.
  auto bluePixels = [&](UIView& label) {
    // Converting to a null view gives window coordinates, which match the snapshot because the
    // picture is of the window.
    const CGRect frame = label.convertRectToView(label.bounds(), nullptr);
    int count = 0;
    for (int y = int(frame.origin.y); y < int(CGRectGetMaxY(frame)); ++y) {
      for (int x = int(frame.origin.x); x < int(CGRectGetMaxX(frame)); ++x) {
        auto [r, g, b] = rgb(CGPointMake(x, y));
        // The label blue is about (69, 186, 250), so it passes clearly. White fails on red, and
        // the grey of a taken slot, about (143, 143, 145), fails on blue. Edge pixels blended far
        // towards white fail as well, so the count is a lower bound.
        if (b > 200 && r < 180 && b - r > 60) ++count;
      }
    }
    return count;
  };
  for (int64_t index : {0, 1}) {
    auto whole = circle(0, index);
    const CGRect onScreen = whole->convertRectToView(whole->bounds(), nullptr);
    // Twelve points in from the left edge at half height, where the circle is widest, so the probe
    // lands inside the circle and not in a corner of its square. Both circles have a white ground;
    // being taken changes the labels.
    const auto ground = rgb(CGPointMake(onScreen.origin.x + 12, CGRectGetMidY(onScreen)));
    EXPECT_EQ(ground, (std::array<int, 3>{255, 255, 255})) << index;
  }
  EXPECT_GT(bluePixels(*part<UILabel>(0, 0, Page::kTimeTag)), 10);
  EXPECT_EQ(bluePixels(*part<UILabel>(0, 1, Page::kTimeTag)), 0);
  // The taken circle's label text is drawn in grey.
  auto label = part<UILabel>(0, 1, Page::kTimeTag);
  const CGRect frame = label->convertRectToView(label->bounds(), nullptr);
  int greyPixels = 0;
  for (int y = int(frame.origin.y); y < int(CGRectGetMaxY(frame)); ++y) {
    for (int x = int(frame.origin.x); x < int(CGRectGetMaxX(frame)); ++x) {
      auto [r, g, b] = rgb(CGPointMake(x, y));
      // Grey means three nearly equal channels, and the limit of 200 on red keeps out the white
      // ground and the palest edge pixels.
      if (r < 200 && std::abs(r - g) < 12 && std::abs(g - b) < 12) ++greyPixels;
    }
  }
  EXPECT_GT(greyPixels, 10);
}

TEST_F(HostPageTest, BookingRepliesOpenTheResultPagesOrTheAlertAndTheGuardHoldsOneRequest) {
  open(days({2, 2}));
  // Refused: the alert with the server's message; the guard is released.
  answer(Page::kBookPath, {{"success", false}, {"flg", 1}, {"message", "余额不足"}});
  book(1, 1);
  ASSERT_TRUE(awaitRequests(Page::kBookPath, 1));
  // Place (1, 1) is the fourth slot made by days({2, 2}), hence id 4.
  EXPECT_EQ(requestsTo(Page::kBookPath)[0].field("stutiId"), "4");
  EXPECT_EQ(requestsTo(Page::kBookPath)[0].field("userId"), "1001");
  EXPECT_EQ(alertMessage(), "余额不足");
  EXPECT_FALSE(page->isClickYuYue);
  ASSERT_TRUE(tapButton("确定"));

  // A second confirmation while the first is in flight asks nothing more.
  server.holdReplies();
  book(1, 1);
  // The count includes the refused request above, so 2 means that the new one has reached the
  // server.
  ASSERT_TRUE(runUntil([&] { return requestsTo(Page::kBookPath).size() == 2; }));
  book(0, 0);
  drainRunLoop();
  auto busy = TestUser::presentedAlert();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->title(), "提示");
  EXPECT_EQ(busy->message, Page::kBusyText);
  ASSERT_TRUE(TestUser::chooseAction(*busy, "确定"));
  // Taken meanwhile: the failure face, no location.
  answer(Page::kBookPath, {{"success", false}, {"flg", 5}, {"message", "taken"}});
  server.releaseReplies();
  ASSERT_TRUE(runUntil([&] { return !page->isClickYuYue; }));
  drainRunLoop();
  // Still 2: the confirmation of slot (0, 0) was turned away by the guard and not queued for
  // later.
  EXPECT_EQ(requestsTo(Page::kBookPath).size(), 2u);
  auto failed =
      std::dynamic_pointer_cast<YuYueSuceessAndFailViewController>(nav->topViewController());
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(failed->isSuccess);
  EXPECT_FALSE(failed->selectLocation.has_value());
  ASSERT_TRUE(failed->yuYueSuccess);
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  // The failure leaves the circle free, so the same slot can be booked again below. A circle is
  // marked through the result page's callback, not by the reply itself.
  EXPECT_NE(part<UIImageView>(1, 1, Page::kGrabTag)->image, nullptr);

  // Success: the result page with the order, the host and the slot's place.
  answer(Page::kBookPath,
         {{"success", true}, {"rows", {{"orderId", 7001}, {"stutiId", 4}, {"orderederId", 2001}}}});
  book(1, 1);
  // Third request in this test: the refusal, the failure and now the success.
  ASSERT_TRUE(awaitRequests(Page::kBookPath, 3));
  drainRunLoop();
  auto result =
      std::dynamic_pointer_cast<YuYueSuceessAndFailViewController>(nav->topViewController());
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->isSuccess);
  EXPECT_EQ(result->stutiId, 4);
  // The person to chat with is the host of the order, not the signed-in user 1001.
  EXPECT_EQ(result->chatPeopleId, 2001);
  EXPECT_EQ(result->chatPeopleName, "Anna");
  EXPECT_EQ(result->yuYueDian->orderId, 7001);
  // The section is the day and the row the slot, the same pair that comes back in the report
  // below.
  EXPECT_EQ(result->selectLocation, (NSIndexPath{1, 1}));
  // Its report marks exactly that circle, alike when it comes twice.
  const json booked = {{Page::kBookedKey, {{"section", 1}, {"row", 1}}}};
  for (int twice = 0; twice < 2; ++twice) {
    result->yuYueSuccess(booked);
    EXPECT_EQ(page->yuYueArr[1][1]->orderFlg, 1);
    EXPECT_EQ(part<UIImageView>(1, 1, Page::kGrabTag)->image, nullptr);
    EXPECT_EQ(part<UIImageView>(1, 1, Page::kPictureTag)->image,
              UIImage::imageNamed("user_place_pre"));
    EXPECT_EQ(part<UILabel>(1, 1, Page::kTimeTag)->textColor, UIColor(0.56, 0.56, 0.57, 1));
  }
  EXPECT_NE(part<UIImageView>(0, 1, Page::kGrabTag)->image, nullptr);
  EXPECT_NE(part<UIImageView>(1, 0, Page::kGrabTag)->image, nullptr);
  result->yuYueSuccess(json::object());  // no location: nothing changes
  EXPECT_EQ(page->yuYueArr[0][1]->orderFlg, 0);
}

TEST_F(HostPageTest, PhotoTabByTapAndSwipeLoadsTheGridAndPagesOnPullUp) {
  // Set before the page opens, because the photos are asked for as soon as the tab is chosen.
  answer(Page::kPhotosPath, photos(7));
  open(days({1}));
  EXPECT_TRUE(page->isYuYue);
  ASSERT_TRUE(TestUser::tap(*page->button2));
  ASSERT_TRUE(awaitRequests(Page::kPhotosPath, 1));
  drainRunLoop();
  EXPECT_FALSE(page->isYuYue);
  const auto asked = requestsTo(Page::kPhotosPath)[0];
  EXPECT_EQ(asked.field("userId"), "2001");
  EXPECT_EQ(asked.field("page"), "1");
  EXPECT_EQ(asked.field("pageSize"), "9");
  ASSERT_EQ(page->collectionArr.size(), 7u);
  ASSERT_NE(page->collectionView, nullptr);
  // Seven photos in three columns fill three rows, and 3 x 125.5 = 376.5 is cut to 376 at s = 1.
  const double height = std::trunc(3 * 125.5 * s());
  EXPECT_EQ(page->photoGridHeight(), height);
  EXPECT_EQ(page->collectionView->frame().size.height, height);
  // Three quarters of the width is the middle of the right half, and the line starts 50 points
  // left of it: 281.25 - 50 = 231.25 on a screen 375 wide.
  EXPECT_EQ(page->huaDongLineImageView->frame().origin.x,
            page->view()->bounds().size.width / 2 * 1.5 - 50 * s());
  EXPECT_EQ(page->button2->currentImage(), UIImage::imageNamed("user_photo_pre"));
  ASSERT_NE(UIScrollViewMJRefresh::mj_header(*page->tableView), nullptr);
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_header(*page->tableView)->hidden);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("host_photos.png"));

  // A swipe back to the first page chooses the slot tab; the refresh controls hide.
  auto row = rowScrollView();
  ASSERT_NE(row, nullptr);
  // An offset of 10 is well short of a full page and must count as the first one. The delegate
  // method is called by hand, since setting an offset is not a swipe that comes to rest.
  row->setContentOffset(CGPointMake(10, 0));
  page->scrollViewDidEndDecelerating(*row);
  EXPECT_TRUE(page->isYuYue);
  EXPECT_TRUE(UIScrollViewMJRefresh::mj_header(*page->tableView)->hidden);
  row->setContentOffset(CGPointMake(page->view()->bounds().size.width, 0));
  page->scrollViewDidEndDecelerating(*row);
  EXPECT_FALSE(page->isYuYue);
  // The header's pages do not change the tab.
  page->scrollViewDidEndDecelerating(*page->scrollView);
  EXPECT_FALSE(page->isYuYue);

  // Pull-up appends page 2 and moves on; a pull-down starts from page 1 again.
  answer(Page::kPhotosPath, photos(2));
  UIScrollViewMJRefresh::mj_footer(*page->tableView)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Page::kPhotosPath, 2));
  EXPECT_EQ(requestsTo(Page::kPhotosPath)[1].field("page"), "2");
  EXPECT_EQ(page->collectionArr.size(), 9u);
  // `page` holds the next page to ask for, so it is 3 once page 2 has arrived and goes back to 2
  // after a reload of page 1.
  EXPECT_EQ(page->page, 3);
  UIScrollViewMJRefresh::mj_header(*page->tableView)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Page::kPhotosPath, 3));
  EXPECT_EQ(requestsTo(Page::kPhotosPath)[2].field("page"), "1");
  EXPECT_EQ(page->collectionArr.size(), 2u);
  EXPECT_EQ(page->page, 2);
  // A photo opens its details from the host's page.
  ASSERT_TRUE(TestUser::selectItem(*page->collectionView, {0, 1}));
  drainRunLoop();
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(nav->topViewController());
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->picId, 101);
  EXPECT_TRUE(details->isHeadClick);
}

TEST_F(HostPageTest, WithoutAProfileThePhotosAskForTheHostAndABlockStoresAnEmptyName) {
  // The connection is closed in place of a reply, so the profile request fails while the slot
  // request is still answered.
  server.setFault(Page::kProfilePath, testbed::AppServer::Fault::kClose);
  answer(Page::kPhotosPath, photos(0));
  open(days({}));
  EXPECT_EQ(page->userInformation, nullptr);
  // The header is built from the profile, so there is none without it.
  EXPECT_EQ(page->tableView->tableHeaderView(), nullptr);
  // No slots and no photos: the bar, no row.
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 0);
  ASSERT_TRUE(TestUser::tap(*page->button2));
  ASSERT_TRUE(awaitRequests(Page::kPhotosPath, 1));
  // With no profile to take the id from, the request falls back to `usaId`.
  EXPECT_EQ(requestsTo(Page::kPhotosPath)[0].field("userId"), "2001");
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 0);
  // The menu came with the slot reply: "屏蔽" stores the host and returns to the root.
  auto menu = page->navigationItem()->rightBarButtonItem();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *menu));
  auto sheet = TestUser::presentedAlert();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(TestUser::chooseAction(*sheet, "屏蔽"));
  drainRunLoop();
  // The blocked list is keyed by the host's id as text, although `usaId` is a number here.
  EXPECT_EQ(BlockedUsers::list()["2001"], (json{"", " "}));
  EXPECT_EQ(AppUserDefaults::objectForKey("havePB"), "1");
  // One controller left means that the whole stack was popped to its root, not just this page.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(HostPageTest, ReportOpensTheReportScreenAndEveryDisappearanceReportsTheFollowState) {
  std::vector<json> reports;
  // Set before `open`, as the place and the callback belong to the screen that pushes this page.
  // The place comes back unchanged in each report.
  page->selectLocation = NSIndexPath{0, 3};
  page->block = [&](const json& dic) { reports.push_back(dic); };
  open(days({1}), profile({{"isAttention", 1}}));
  auto menu = page->navigationItem()->rightBarButtonItem();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *menu));
  ASSERT_TRUE(TestUser::chooseAction(*TestUser::presentedAlert(), "举报"));
  drainRunLoop();
  EXPECT_EQ(screens->reportedIds, (std::vector<json>{2001}));
  // Opening the report screen covers the page, and that already counts as a disappearance, though
  // the page stays on the stack.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (json{{"guanZhuAllSortView", 1},
                              {"locationAllSortView", {{"section", 0}, {"row", 3}}}}));
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  // The profile said followed, so one tap unfollows, and the report on leaving must carry 0
  // instead of the 1 loaded at first.
  ASSERT_TRUE(TestUser::tap(*page->guanZhuButton));
  nav->popViewControllerAnimated(false);
  drainRunLoop();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1]["guanZhuAllSortView"], 0);
}

TEST_F(HostPageTest, FirstVisitOverlayShowsOncePerInstallationWithTheScreenSizeImage) {
  // Takes back what SetUp stored, so that this counts as a first visit.
  AppUserDefaults::removeObjectForKey(Page::kFirstVisitKey);
  // The overlay has no member to reach it by, so it is recognised by its picture, the one chosen
  // for this screen size.
  auto isOverlay = [](UIButton& button) {
    return button.currentImage() == UIImage::imageNamed("750");
  };
  open(days({1}));
  auto overlay = TestUser::find<UIButton>(*window, isOverlay);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->frame(), overlay->superview()->bounds());
  // The key is stored when the overlay appears, not when it is tapped away, so leaving the page
  // without a tap still uses up the first visit.
  EXPECT_EQ(AppUserDefaults::objectForKey(Page::kFirstVisitKey), "df");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("host_overlay.png"));
  ASSERT_TRUE(TestUser::tap(*overlay));
  EXPECT_EQ(overlay->superview(), nullptr);
  // A second page: no overlay.
  auto second = std::make_shared<Page>();
  // Another host, to show that the key holds for the whole app and not for one host.
  second->usaId = 2002;
  nav->pushViewController(second, false);
  drainRunLoop();
  EXPECT_EQ(TestUser::find<UIButton>(*window, isOverlay), nullptr);
}

TEST_F(HostPageTest, SmallScreenHeaderIsFiftyShorter) {
  // Both sizes change before `open`, because the page works out its frames from the screen while
  // it is being built. From here s() is 320 / 375, about 0.853.
  UIScreen::mainScreen()->setBounds(CGSizeMake(320, 480));
  window->setFrame(CGRectMake(0, 0, 320, 480));
  open(days({1}));
  EXPECT_DOUBLE_EQ(page->tableView->tableHeaderView()->frame().size.height, (235 - 50) * s());
  EXPECT_DOUBLE_EQ(page->pageControl->frame().origin.y, (208 - 50) * s());
  // Circles are 100 wide on this screen instead of 125 even before scaling, which gives about 85.3
  // points.
  EXPECT_DOUBLE_EQ(circle(0, 0)->frame().size.width, 100 * s());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("host_small.png"));
  // The main screen is shared by the whole process, so the usual size is put back for the tests
  // that run after this one.
  UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667));
}

// The page against the scenario store: the booked slot is taken there and grey here.
TEST_F(HostPageTest, BookingThroughTheStoreTakesTheSlotAndPairsUserAndHost) {
  // No id is given: the store numbers the slot itself, and the last check finds it as slot 1.
  const json slots = json::array({{{"startsIn", 3600}, {"price", 30}, {"oldPrice", 50}}});
  const json host = {
      {"userId", 2001}, {"attentionCount", 3}, {"days", json::array({{{"slots", slots}}})}};
  const json accounts = json::array(
      {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}, {"nickName", "Lin"}},
       {{"userId", 2001},
        {"mobile", "anna@palvor.test"},
        {"password", "p"},
        {"nickName", "Anna"}}});
  auto store = std::make_shared<testbed::ScenarioStore>(
      json{{"accounts", accounts}, {"hosts", json::array({host})}});
  // With a scenario set, the replies come from the store and not from `answer`, so the page is
  // checked against a server that keeps state between requests.
  server.setScenario(store);
  nav = showOnHomeTab(page);
  ASSERT_TRUE(awaitRequests(Page::kProfilePath, 1));
  settle();
  drainRunLoop();
  EXPECT_EQ(page->guanZhuLabel->text(), "关注数：3");
  book(0, 0);
  ASSERT_TRUE(awaitRequests(Page::kBookPath, 1));
  drainRunLoop();
  auto result =
      std::dynamic_pointer_cast<YuYueSuceessAndFailViewController>(nav->topViewController());
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(store->booking().orders().size(), 1u);
  EXPECT_EQ(store->booking().orders()[0].user, 1001);
  EXPECT_EQ(store->booking().orders()[0].host, 2001);
  // The id on the result page must be that of the order the store has just made, which ties the
  // reply, the page and the stored order together.
  EXPECT_EQ(result->yuYueDian->orderId, store->booking().orders()[0].orderId);
  EXPECT_EQ(store->booking().slot(1)->orderFlg, 1);
}

}  // namespace
