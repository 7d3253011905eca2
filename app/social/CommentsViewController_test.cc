/*
 * Runs the comment-notice screen against a scripted server and checks what it asks for, what its
 * rows show and how it handles refusals and broken connections. A test signs in, scripts a reply
 * per path with answer(), then calls open(), whose appearance sends the first request, so replies
 * and faults must be in place before it. Later steps scroll, pull or tap, wait for a request count
 * on a path and compare the page's lists and page counter. The last test lays out a single row
 * cell without a screen or server.
 */
#include "app/social/CommentsViewController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/feed/PicDetailsViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/social/PingLun.h"
#include "app/social/PingLunTableViewCell.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Page = CommentsViewController;

// Notice `id`: a like when `like`, else a comment of `text`.
json commentsViewControllerNotice(int64_t id, bool like, const std::string& text = "",
                                  json extra = json::object()) {
  // The photo id is derived from the notice id, so notice 2 leads to photo 802, the value the tap
  // test expects.
  json row = {{"commentId", id},
              {"commentContent", like ? "" : text},
              {"pcId", 800 + id},
              {"createTime", "2016-05-01 08:00"},
              {"picUrl", ""},
              {"type", like ? 1 : 2},
              {"commenterName", "Anna " + std::to_string(id)},
              {"seenFlg", 0}};
  // Keys in extra win over the defaults above, because update overwrites what is already there.
  row.update(extra);
  return row;
}

// Ids run from first to first + count - 1. Even ids are likes and odd ids are comments, so
// rowsOf(1, 9) puts comment 1 in row 0 and like 2 in row 1: row and id differ by one.
json rowsOf(int64_t first, int64_t count) {
  json rows = json::array();
  for (int64_t id = first; id < first + count; ++id) {
    rows.push_back(commentsViewControllerNotice(
        id, id % 2 == 0, "Comment " + std::to_string(id) + " on the harbour"));
  }
  return rows;
}

// gtest builds a new fixture for each test, so the page, its rows and its page counter start fresh
// each time.
class CommentsTest : public AppScreenTest {
 protected:
  void open() {
    page->setControllerView(page);
    nav = showOnHomeTab(page);
    ASSERT_TRUE(awaitRequests(Page::kFirstPath, 1));
  }
  // Scrolls first, because a table returns no cell for a row that is off screen. It throws rather
  // than asserts, since the ASSERT macros need a function that returns void.
  PingLunTableViewCell& rowOf(int64_t row) {
    page->tableView1->scrollToRowAtIndexPath({0, row}, UITableViewScrollPositionBottom, false);
    auto cell = std::dynamic_pointer_cast<PingLunTableViewCell>(
        page->tableView1->cellForRowAtIndexPath({0, row}));
    if (!cell) throw std::runtime_error("no row " + std::to_string(row));
    return *cell;
  }
  std::shared_ptr<Page> page = std::make_shared<Page>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(CommentsTest, LikeAndCommentRowsInReusedCellsWithDotsAndHeadPicturesFromTheUser) {
  signIn(1001);
  json rows = rowsOf(1, 9);
  // Row 0 is the one seen notice. Row 1 loses its flag altogether and is expected below to show
  // the dot, so a missing flag counts as unread.
  rows[0]["seenFlg"] = 1;
  rows[1].erase("seenFlg");
  // The head picture is nested in a user object here, and the model must lift it out into its own
  // headPic.
  rows[2]["user"] = {{"headPic", "http://127.0.0.1:1/anna.png"}, {"passWord", "x"}};
  // Row 3 holds id 4, built as a like with no text. Without a type it must be drawn as a comment
  // whose label is visible but empty.
  rows[3]["type"] = nullptr;
  // An entry that is not an object is dropped while the rest are kept: ten entries go in and nine
  // rows come out.
  rows.push_back("not a row");
  answer(Page::kFirstPath, {{"success", true}, {"rows", rows}});
  open();
  const auto first = requestsTo(Page::kFirstPath)[0];
  EXPECT_EQ(first.field("userId"), "1001");
  EXPECT_EQ(first.field("page"), "1");
  EXPECT_EQ(first.field("pageSize"), "9");
  ASSERT_EQ(page->tableView1Arr1.size(), 9u);
  // The counter holds the page to ask for next, so it reads 2 once page 1 has arrived.
  EXPECT_EQ(page->page1, 2);
  EXPECT_EQ(page->tableView1Arr1[2]->headPic, "http://127.0.0.1:1/anna.png");
  EXPECT_EQ(page->tableView1Arr1[3]->type, nullptr) << "no type is a comment";

  // Sizes are given for a screen 375 points wide and scaled by its real width.
  const double s = UIScreen::mainScreen()->bounds().size.width / 375;
  EXPECT_EQ(page->tableView1CellHeightArr3[1], 0) << "a like measures nothing";
  EXPECT_EQ(page->tableView1->rectForRowAtIndexPath({0, 1}).size.height, 61 * s);
  // A comment's height is its text measured 209 wide at font size 15, both scaled. The other
  // figures of the row are not part of this value.
  EXPECT_DOUBLE_EQ(page->tableView1CellHeightArr3[0],
                   Helper::textHeightFromTextString(rows[0]["commentContent"], 209 * s, 15 * s));

  struct Case {
    int64_t row;
    bool like;
    bool dot;
  };
  // The order switches between likes and comments and ends at row 0 again, so a reused cell must
  // drop the like picture, the old text and the dot of the row it showed before.
  for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{3, false, true},
                        Case{8, false, true}, Case{7, true, true}, Case{0, false, false}}) {
    PingLunTableViewCell& cell = rowOf(c.row);
    SCOPED_TRACE(c.row);
    EXPECT_EQ(cell.dianZanImageView->hidden, !c.like);
    EXPECT_EQ(cell.pingLunLabel->hidden, c.like);
    EXPECT_EQ(cell.dianZanImageView->image ? cell.dianZanImageView->image->name() : "",
              c.like ? Page::kLikeImage : "");
    EXPECT_EQ(cell.pingLunLabel->text(),
              c.like ? "" : rows[c.row]["commentContent"].get<std::string>());
    EXPECT_EQ(cell.yellowPiontImage->image != nullptr, c.dot);
    EXPECT_EQ(cell.nameLabel->text(), rows[c.row]["commenterName"]);
  }
  // The checks above leave the table scrolled, so it goes back to the top before the picture is
  // taken.
  page->tableView1->setContentOffset(CGPointZero, false);
  drainRunLoop();
  platform::uikit::Snapshot::writePNG(*window, artifactPath("comment_notices.png"));
}

// The first page holds 9 rows and later pages 10, and they come from different paths. Ids 10 to 19
// follow ids 1 to 9, which makes 19 rows.
TEST_F(CommentsTest, PullUpAsksTheOtherPathForPage2Of10AndMeasuresTheWholeList) {
  signIn(1001);
  answer(Page::kFirstPath, {{"success", true}, {"rows", rowsOf(1, 9)}});
  answer(Page::kNextPath, {{"success", true}, {"rows", rowsOf(10, 10)}});
  open();
  // Starting the footer by hand stands for the user's pull-up and runs the same refresh action.
  UIScrollViewMJRefresh::mj_footer(*page->tableView1)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Page::kNextPath, 1));
  const auto next = requestsTo(Page::kNextPath)[0];
  EXPECT_EQ(next.field("page"), "2");
  EXPECT_EQ(next.field("pageSize"), "10");
  ASSERT_EQ(page->tableView1Arr1.size(), 19u);
  // Heights are looked up by row, so after an append the list must equal a fresh measurement of
  // all 19 notices, not just cover the new ones.
  EXPECT_EQ(page->tableView1CellHeightArr3, Page::measureAll(page->tableView1Arr1));
  EXPECT_EQ(page->page1, 3);
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_footer(*page->tableView1)->isRefreshing());

  // A refused next page changes nothing and ends the footer; a failed one too.
  answer(Page::kNextPath, {{"success", false}});
  UIScrollViewMJRefresh::mj_footer(*page->tableView1)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Page::kNextPath, 2));
  // The refused reply is still scripted, but the closed connection now ends the request before a
  // reply can arrive.
  server.setFault(Page::kNextPath, testbed::AppServer::Fault::kClose);
  UIScrollViewMJRefresh::mj_footer(*page->tableView1)->beginRefreshing();
  ASSERT_TRUE(awaitRequests(Page::kNextPath, 3));
  EXPECT_EQ(page->tableView1Arr1.size(), 19u);
  EXPECT_EQ(page->page1, 3);
  // The requests to this path ask for pages 2, 3 and 3. The counter moves on after a successful
  // reply alone, so the pull-up after the refusal asks for the same page again.
  EXPECT_EQ(requestsTo(Page::kNextPath)[2].field("page"), "3");
  EXPECT_FALSE(UIScrollViewMJRefresh::mj_footer(*page->tableView1)->isRefreshing());

  // Every appearance reloads the first page from 1.
  page->viewWillAppear(false);
  // The first page replaces the list rather than adding to it, which takes 19 rows back to 9 and
  // the counter from 3 to 2.
  ASSERT_TRUE(awaitRequests(Page::kFirstPath, 2));
  EXPECT_EQ(page->tableView1Arr1.size(), 9u);
  EXPECT_EQ(page->page1, 2);
}

TEST_F(CommentsTest, ATapMarksTheNoticeSeenAndOpensThePhotoEvenWhenThatFails) {
  signIn(1001);
  json rows = rowsOf(1, 3);
  // The tapped notice is already seen, yet the tap is still expected to send the seen request.
  rows[1]["seenFlg"] = 1;
  answer(Page::kFirstPath, {{"success", true}, {"rows", rows}});
  server.setFault(Page::kSeenPath, testbed::AppServer::Fault::kClose);
  open();
  ASSERT_TRUE(TestUser::selectRow(*page->tableView1, {0, 1}));
  ASSERT_TRUE(awaitRequests(Page::kSeenPath, 1));
  const auto seen = requestsTo(Page::kSeenPath)[0];
  EXPECT_EQ(seen.field("userId"), "1001");
  EXPECT_EQ(seen.field("type"), "1");
  // Row 1 holds notice 2, and its commentId is what goes out as messId.
  EXPECT_EQ(seen.field("messId"), "2");
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(nav->topViewController());
  ASSERT_TRUE(details) << "the details open although the request failed";
  EXPECT_EQ(details->picId, 802);
  EXPECT_EQ(page->tableView1Arr1[1]->seenFlg, 1) << "nothing changes locally";
}

TEST_F(CommentsTest, ARefusalSaysNothingYetAndATransportFailureOffersARetry) {
  signIn(1001);
  answer(Page::kFirstPath, {{"success", false}});
  open();
  // The view is looked up by tag and kept in a variable, so the checks further down follow the
  // same view as it moves and hides.
  auto nothing = page->view()->viewWithTag(BaseViewController::kNothingViewTag);
  ASSERT_TRUE(nothing && !nothing->hidden);
  const auto texts = TestUser::textsIn(*nothing);
  EXPECT_NE(std::find(texts.begin(), texts.end(), Page::kNothingText), texts.end());

  // The empty-state view follows a pull-down.
  page->tableView1->setContentOffset(CGPointMake(0, -30), false);
  // A content offset of -30 means the list is pulled down by 30 points, so the view has to sit at
  // y = 30 to stay with it.
  EXPECT_EQ(nothing->frame().origin.y, 30);

  answer(Page::kFirstPath, {{"success", true}, {"rows", rowsOf(1, 2)}});
  // The fault takes precedence over the good reply scripted just before. That reply is served once
  // the fault is lifted, which is what lets the retry succeed.
  server.setFault(Page::kFirstPath, testbed::AppServer::Fault::kClose);
  page->headerRefreshing1();
  ASSERT_TRUE(awaitRequests(Page::kFirstPath, 2));
  ASSERT_TRUE(page->failButton);
  server.setFault(Page::kFirstPath, testbed::AppServer::Fault::kNone);
  // The tap must repeat the first-page request, which makes it the third one on this path after
  // the refusal and the closed connection.
  ASSERT_TRUE(TestUser::tap(*page->failButton));
  ASSERT_TRUE(awaitRequests(Page::kFirstPath, 3));
  EXPECT_EQ(page->tableView1Arr1.size(), 2u);
  EXPECT_FALSE(page->failButton) << "a reply removes the failure view";
  EXPECT_TRUE(nothing->hidden);
}

}  // namespace

namespace {

// A comment row puts the time 10 under its text's whole-point bottom; a like row under the like
// picture, which sits 8 under the name. The unread dot shows only when asked.
TEST(PingLunCell, TimeFollowsTheTextOrTheLikePicture) {
  const double s = UIScreen::mainScreen()->bounds().size.width / 375;
  PingLunTableViewCell cell(UITableViewCellStyleDefault, Page::kCellIdentifier);
  struct Case {
    const char* like;
    double textHeight;
    bool dot;
  };
  // The height 37.6 gives the text a fractional bottom on a 375-point screen, so the rounding
  // matters: a bottom at 67.6 would put the time at 77, not 77.6. The like case passes no text
  // height, since its time hangs from the picture.
  for (const Case& c : {Case{"", 37.6, true}, Case{Page::kLikeImage, 0, false}}) {
    SCOPED_TRACE(c.like);
    // The dot is a field and not an argument of showData, so it is set ahead of the call. The
    // second case turns it off on the same cell and must find the image gone.
    cell.isYellowPiont = c.dot;
    cell.showData("", "Anna", c.like, "A comment", c.textHeight, "08:00", "");
    const CGRect name = cell.nameLabel->frame();
    EXPECT_DOUBLE_EQ(name.origin.x, 71 * s);
    // An empty picture name marks a comment, so testing the first character is enough to choose
    // the view the time hangs from.
    const double bottom = *c.like ? CGRectGetMaxY(cell.dianZanImageView->frame())
                                  : CGRectGetMaxY(cell.pingLunLabel->frame());
    if (*c.like) {
      EXPECT_DOUBLE_EQ(cell.dianZanImageView->frame().origin.y, CGRectGetMaxY(name) + 8 * s);
    }
    EXPECT_DOUBLE_EQ(cell.timeLabel->frame().origin.y, std::floor(bottom) + 10 * s);
    EXPECT_EQ(cell.yellowPiontImage->image != nullptr, c.dot);
    EXPECT_EQ(cell.pingLunPeopleImageView->frame(), CGRectMake(302 * s, 9 * s, 61 * s, 61 * s));
  }
}

}  // namespace
