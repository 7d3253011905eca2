/*
 * Exercises the photo details screen, first through its static text and ranking rules and then as
 * a live screen on the home tab whose requests a scenario store answers. A typical case fills the
 * store, signs in, opens the screen, acts through TestUser, and compares the screen's fields, its
 * views and the store's contents. Sign-in has to come before opening wherever the composer is
 * needed, because a screen opened signed out has none. Fixture helpers write to the store
 * directly, so their likes and comments are not counted among the requests that the tests count.
 * Replies can be held, silenced or replaced for a path, which lets a case fix the order in which
 * answers arrive.
 */
#include "app/feed/PicDetailsViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/feed/CommentDetailModel.h"
#include "app/feed/CommentModel.h"
#include "app/feed/PicDetailCells.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/SmallCardView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;
using Screen = PicDetailsViewController;

// The tests sign in as kMe, and kOther acts as another client. kHost owns kPhoto, so it is also
// the default person a comment made by the fixture is addressed to.
constexpr int64_t kMe = 1001;
constexpr int64_t kOther = 1002;
constexpr int64_t kHost = 2001;
constexpr int64_t kPhoto = 88;

// The screen with its state readable.
class Details : public PicDetailsViewController {
 public:
  using PicDetailsViewController::_bgView;
  using PicDetailsViewController::_blackButton;
  using PicDetailsViewController::_commentArray;
  using PicDetailsViewController::_commentCount;
  using PicDetailsViewController::_expression;
  using PicDetailsViewController::_expression1;
  using PicDetailsViewController::_expression2;
  using PicDetailsViewController::_expression3;
  using PicDetailsViewController::_expression4;
  using PicDetailsViewController::_expression5;
  using PicDetailsViewController::_isDianZan;
  using PicDetailsViewController::_isFirstMake;
  using PicDetailsViewController::_noLabel;
  using PicDetailsViewController::_page;
  using PicDetailsViewController::_pic;
  using PicDetailsViewController::_picImage;
  using PicDetailsViewController::_smallCardView;
  using PicDetailsViewController::_tableView;
  using PicDetailsViewController::_textField;
  using PicDetailsViewController::_totalTime;
  using PicDetailsViewController::_vi;
};

// Builds a new value on each call, so a table-driven case can start from a store that holds only
// these three accounts and one photo, with no likes or comments left by an earlier row.
json scenario() {
  return {{"accounts",
           {{{"userId", kMe},
             {"mobile", "13800138001"},
             {"password", "p"},
             {"nickName", "Lin Wei"},
             {"weChatKey", "wx-me"}},
            {{"userId", kOther},
             {"mobile", "13800138002"},
             {"password", "p"},
             {"nickName", "Chen"},
             {"headPic", ""},
             {"qqKey", "qq-secret"}},
            {{"userId", kHost},
             {"mobile", "anna@palvor.test"},
             {"password", "p"},
             {"nickName", "Anna"},
             {"headPic", ""},
             {"twitterKey", "tw-secret"}}}},
          {"photos",
           {{{"picId", kPhoto},
             {"userId", kHost},
             {"picUrl", ""},
             {"picDesc", "Boston harbour"},
             {"createTime", "2016-05-01 08:00:00"}}}}};
}

// The fixture keeps the store in a shared pointer because the server answers from it while tests
// add likes, comments and photos behind the screen's back. A test that replaces the store must
// also pass the new one to setScenario, or the server would go on answering from the old one.
class PicDetailsTest : public app::test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    store = std::make_shared<testbed::ScenarioStore>(scenario());
    server.setScenario(store);
  }

  // Opens photo `picId` on the home tab and waits for both load replies.
  std::shared_ptr<Details> open(int64_t picId = kPhoto, bool loaded = true) {
    auto screen = std::make_shared<Details>();
    // The id must be in place before the screen is shown, since showing it starts the photo and
    // comment requests for that id.
    screen->picId = picId;
    navigation = showOnHomeTab(screen);
    // A caller that blocks one of the two replies passes false. Waiting here would stall before
    // that caller could release the reply.
    if (loaded) {
      awaitRequests(Screen::kPhotoPath, 1);
      awaitRequests(Screen::kCommentPagePath, 1);
    }
    return screen;
  }

  // Runs the main loop until the photo's picture has replaced its placeholder: a picture still
  // loading changes the screen between two looks the test compares.
  bool awaitPhoto(Details& screen) {
    // The view and its image are checked for null before the name is read, because the loop may
    // look before either exists. The result is false if the picture never arrives, so callers
    // assert it.
    return runUntil([&] {
      return screen._picImage && screen._picImage->image &&
             screen._picImage->image->name() != "morentupian";
    });
  }

  // Comments stored through the server's own path, as another client would.
  int64_t comment(int64_t writer, const std::string& content, int64_t father = 0,
                  int64_t answered = kHost, int64_t picId = kPhoto) {
    // Goes straight to the store instead of through the server, so requestsTo(kSendPath) still
    // counts only what the screen sends. A father of 0 makes a comment on the photo itself, and
    // the returned id can be passed as the father of a reply. An answer without a numeric
    // commentId makes the JSON conversion throw, which stops the test at once.
    testbed::AppServerRequest request;
    request.path = Screen::kSendPath;
    request.fields = {{"commentContent", content},
                      {"commenterId", std::to_string(writer)},
                      {"pcId", std::to_string(picId)},
                      {"fatherCommentId", std::to_string(father)},
                      {"commentederId", std::to_string(answered)}};
    return json::parse(store->answer(request)->body)["rows"]["commentId"].get<int64_t>();
  }

  // A tap on a row, scrolled into view first.
  bool select(Details& screen, const NSIndexPath& path) {
    // The row needs a laid-out cell before it can be tapped, so the run loop is drained between
    // scrolling and selecting.
    screen._tableView->scrollToRowAtIndexPath(path, UITableViewScrollPositionTop, false);
    drainRunLoop();
    return TestUser::selectRow(*screen._tableView, path);
  }

  // The like button, the counts, the reaction summary and the menu button live in the header of
  // section 0. The table keeps that section even with no comments, so the bar can be reached on a
  // photo nobody has commented on. Tests fetch it again after a change instead of holding on to
  // the view.
  std::shared_ptr<UIView> bar(Details& screen) {
    return screen._tableView->headerViewForSection(0);
  }
  // A missing view, a view of another type and a hidden label all read as "<hidden>", so one
  // comparison covers each way of showing nothing.
  std::string labelText(UIView& in, int64_t tag) {
    auto label = std::dynamic_pointer_cast<UILabel>(in.viewWithTag(tag));
    return label && !label->hidden ? label->text() : "<hidden>";
  }
  // As with the labels, but an image view that has no image also reads as "<hidden>".
  std::string iconName(UIView& in, int64_t tag) {
    auto icon = std::dynamic_pointer_cast<UIImageView>(in.viewWithTag(tag));
    return icon && !icon->hidden && icon->image ? icon->image->name() : "<hidden>";
  }

  std::shared_ptr<testbed::ScenarioStore> store;
  std::shared_ptr<UINavigationController> navigation;
};

// ---- Pure rules ----

TEST(PicDetailsRules, CountTextsRankingAndSmallSummary) {
  // The values sit on both sides of each step and show that the division truncates: 1500 becomes
  // "1k", and 999999 becomes "999k", not "1m".
  const std::pair<int64_t, const char*> texts[] = {
      {0, "0"},         {999, "999"},    {1000, "1k"},     {1500, "1k"},
      {999999, "999k"}, {1000000, "1m"}, {25000000, "25m"}};
  for (auto [n, shown] : texts) EXPECT_EQ(Screen::returnExpressionNumber(n), shown) << n;

  struct Case {
    std::array<int64_t, 5> counts;
    bool small;
    std::vector<std::string> rank;
  };
  // Kinds are ranked by falling count, but ties do not keep their kind order. In 1200, 0, 0, 0, 7
  // kind 5 trades places with kind 2, which gives 1, 5, 3, 4, 2; in 1, 2, 2, 3, 0 kind 3 comes out
  // ahead of kind 2. Replacing the ranking with a stable sort would change these results and the
  // icons the summary shows. The small cases here have at most two kinds above zero.
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, true, {"1", "2", "3", "4", "5"}},
      {{3, 0, 5, 0, 0}, true, {"3", "1", "2", "4", "5"}},
      {{1, 2, 2, 3, 0}, false, {"4", "3", "2", "1", "5"}},
      {{5, 5, 5, 5, 5}, false, {"1", "2", "3", "4", "5"}},
      {{1200, 0, 0, 0, 7}, true, {"1", "5", "3", "4", "2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen::isSmall(c.counts), c.small);
    EXPECT_EQ(Screen::returnSmallExpressionrank(c.counts), c.rank);
  }
  // The small summary leaves out kinds with a zero count and keeps the rest in kind order, not by
  // size: kind 1 with 3 comes before kind 3 with 5.
  EXPECT_EQ(Screen::returnSmallExpressiontypeRank({3, 0, 5, 0, 0}),
            (std::vector<std::pair<std::string, int64_t>>{{"1", 3}, {"3", 5}}));
}

TEST(PicDetailsRules, ReplyLinesAndTheirGreyRange) {
  struct Case {
    json writer, answered;
    const char* text;
    size_t grey;
  };
  // The grey range covers the writer's name and is measured in UTF-16 units. The last name has two
  // characters of one unit each and an emoji of two, so it gives 4, where UTF-8 bytes would give
  // 10 and code points 3. A null or blank name becomes empty and the separator stays, so a blank
  // writer has a grey length of 0.
  const Case cases[] = {
      {"Anna", "Chen", "Anna 回复 Chen", 4},
      {"", "Chen", " 回复 Chen", 0},
      {"  ", "Chen", " 回复 Chen", 0},
      {"Anna", nullptr, "Anna 回复 ", 4},
      {nullptr, "", " 回复 ", 0},
      {"林伟😀", "Chen", "林伟😀 回复 Chen", 4},
  };
  for (const Case& c : cases) {
    const Screen::ReplyLine line = Screen::replyLine(c.writer, c.answered);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.grey, c.grey) << c.text;
  }
}

TEST(PicDetailsRules, VoiceFileNamesComeFromThePhotoIdAlone) {
  // Slashes, dots and bytes that are not plain letters or digits are dropped from the id, so
  // "../../etc/passwd" shrinks to "etcpasswd" and the name cannot leave its folder. When nothing
  // is left, "0" takes the id's place. The explicit length of 5 in the last case keeps the leading
  // zero byte, which would otherwise end the string.
  const std::pair<std::string, std::string> cases[] = {
      {"88", "voice_88.wav"},
      {"../../etc/passwd", "voice_etcpasswd.wav"},
      {"/tmp/x.wav", "voice_tmpxwav.wav"},
      {"", "voice_0.wav"},
      {std::string("\0\xff/..", 5), "voice_0.wav"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(Screen::voiceCaptionFileName(id), name);
}

// ---- Load sequence ----

TEST_F(PicDetailsTest, EitherLoadOrderBuildsTheTableOnceAfterTheSecondReply) {
  // Each pass holds back one of the two replies, so both arrival orders are covered: comments held
  // in the first pass, the photo in the second.
  for (const char* first : {Screen::kPhotoPath, Screen::kCommentPagePath}) {
    const std::string second =
        first == std::string(Screen::kPhotoPath) ? Screen::kCommentPagePath : Screen::kPhotoPath;
    std::promise<void> gate;
    std::shared_future<void> released = gate.get_future().share();
    // The handler blocks until the gate opens, so it depends on running off the thread that drives
    // the main loop. It captures a shared_future because that can be copied along with the handler
    // and waited on more than once, which a plain future does not allow.
    server.setHandler(second, [this, released](const testbed::AppServerRequest& request) {
      released.wait();
      return *store->answer(request);
    });
    auto screen = open(kPhoto, /*loaded=*/false);
    const bool photoFirst = first == std::string(Screen::kPhotoPath);
    // Each reply leaves its own trace: the photo reply fills in _pic, and the first comment page
    // moves _page on to 2. Waiting for that trace proves the first reply was handled, so the
    // missing table below means the screen is waiting for the second one.
    ASSERT_TRUE(
        runUntil([&] { return photoFirst ? screen->_pic->picId == kPhoto : screen->_page == 2; }));
    drainRunLoop();
    EXPECT_EQ(screen->_tableView, nullptr) << "after " << first << " alone";
    gate.set_value();
    settle();
    ASSERT_NE(screen->_tableView, nullptr) << first;
    // Counts the tables among the subviews, because a second build would leave two tables on the
    // view even though _tableView points to just one.
    size_t tables = 0;
    for (const auto& view : screen->view()->subviews()) {
      tables += dynamic_cast<UITableView*>(view.get()) != nullptr;
    }
    EXPECT_EQ(tables, 1u);
    EXPECT_EQ(screen->titleLabel->text(), "照片详情");
    // The path held in this pass is the one that must answer first in the next, so its handler has
    // to go before the loop continues.
    server.removeHandler(second);
  }
}

TEST_F(PicDetailsTest, SignedOutThereIsNoComposerAndTheTableReachesTheBottom) {
  auto screen = open();
  ASSERT_NE(screen->_tableView, nullptr);
  EXPECT_EQ(screen->_vi, nullptr);
  EXPECT_EQ(CGRectGetMaxY(screen->_tableView->frame()), screen->view()->bounds().size.height);
  EXPECT_EQ(screen->_tableView->numberOfSections(), 1);
  EXPECT_EQ(screen->_tableView->numberOfRowsInSection(0), 0);
  // With no comments the table still reports one section with zero rows, and that section's header
  // carries the bar at its full height.
  EXPECT_EQ(screen->_tableView->rectForHeaderInSection(0).size.height, 126);

  signIn(kMe);
  auto signedIn = open();
  ASSERT_NE(signedIn->_vi, nullptr);
  // The composer is 49 high and sits on the bottom edge, and the table ends exactly where it
  // begins, so the last comment is not covered.
  EXPECT_EQ(signedIn->_vi->frame().origin.y, signedIn->view()->bounds().size.height - 49);
  EXPECT_EQ(CGRectGetMaxY(signedIn->_tableView->frame()), signedIn->_vi->frame().origin.y);
}

TEST_F(PicDetailsTest, ARefusedPhotoSaysSoAndPopsAFailedOneKeepsLoading) {
  // No photo in the scenario has the id 999, so the store refuses the request. The screen reports
  // this in an alert and goes back to the root only once the alert is confirmed.
  auto missing = open(999);
  ASSERT_NE(shownAlert(), nullptr);
  EXPECT_EQ(alertMessage(), "照片不存在");
  ASSERT_TRUE(tapButton("确定"));
  drainRunLoop();
  EXPECT_EQ(navigation->topViewController(), navigation->viewControllers().front());

  // A server error takes another path than a refusal: no table is built, and the loading view
  // stays visible.
  server.setHandler(Screen::kPhotoPath, [](const testbed::AppServerRequest&) {
    testbed::AppServerReply reply;
    reply.status = 500;
    return reply;
  });
  auto failed = open();
  EXPECT_EQ(failed->_tableView, nullptr);
  ASSERT_NE(failed->baseLoadingView, nullptr);
  EXPECT_FALSE(failed->baseLoadingView->hidden);
}

TEST_F(PicDetailsTest, OpenedForCommentingAShortListGetsAFooterAndScrollsThePhotoAway) {
  auto screen = std::make_shared<Details>();
  screen->picId = kPhoto;
  // Has to be set before the screen is pushed, since it shapes both the footer given to the table
  // and the scrolling on a later appearance.
  screen->isTableViewUpConoffest = true;
  navigation = showOnHomeTab(std::make_shared<UIViewController>());
  awaitRequests(Screen::kPhotoPath, 0);
  navigation->pushViewController(screen, false);
  awaitRequests(Screen::kPhotoPath, 1);
  awaitRequests(Screen::kCommentPagePath, 1);
  // The table came after the first appearance; the next one scrolls.
  navigation->popViewControllerAnimated(false);
  navigation->pushViewController(screen, false);
  drainRunLoop();
  // This photo has no comments, so the rows alone are too short to scroll the picture out of
  // sight. The footer supplies the missing height, and the offset can then reach 375, the height
  // of the photo at rest.
  ASSERT_NE(screen->_tableView->tableFooterView(), nullptr);
  EXPECT_GT(screen->_tableView->tableFooterView()->frame().size.height, 0);
  EXPECT_EQ(screen->_tableView->contentOffset().y, 375);
}

TEST_F(PicDetailsTest, LeavingReportsTheLikeAndTheLocationToTheOpener) {
  signIn(kMe);
  auto screen = open();
  std::vector<json> answers;
  // The callback runs when the screen leaves, so it is set before the pop. One pop must give
  // exactly one answer, carrying the like as it stands then and the location the opener had
  // stored.
  screen->block = [&](const json& answer) { answers.push_back(answer); };
  screen->selectLocation = NSIndexPath{0, 5};
  ASSERT_TRUE(TestUser::tap(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag)));
  navigation->popViewControllerAnimated(false);
  drainRunLoop();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["DianZanUSAFreind"], true);
  EXPECT_EQ(answers[0]["locationUSAFreind"]["row"], 5);
}

TEST_F(PicDetailsTest, TheKeyboardLiftsTheComposerWhileTheScreenShows) {
  signIn(kMe);
  auto screen = std::make_shared<Details>();
  screen->picId = kPhoto;
  navigation = showOnHomeTab(std::make_shared<UIViewController>());
  navigation->pushViewController(screen, false);
  awaitRequests(Screen::kCommentPagePath, 1);
  // A screen that shows again observes the keyboard once, not twice.
  navigation->popViewControllerAnimated(false);
  navigation->pushViewController(screen, false);
  drainRunLoop();
  const double height = screen->view()->bounds().size.height;
  // The list fills what is left between the top 64 and the composer's 49. The keyboard should take
  // its height from the list's bottom and leave the list's origin where it was.
  const double list = height - 49 - 64;
  platform::UserInfo keyboard;
  // Only the frame's height matters to the expected positions. The half point in 216.5 would
  // expose any rounding, as the comparisons below are exact.
  keyboard[UIKeyboardFrameEndUserInfoKey] = CGRectMake(0, 400, 375, 216.5);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.postNotificationName(UIKeyboardWillShowNotification, keyboard);
  EXPECT_DOUBLE_EQ(screen->_vi->frame().origin.y, height - 49 - 216.5);
  EXPECT_DOUBLE_EQ(screen->_tableView->frame().origin.y, 64);
  EXPECT_DOUBLE_EQ(screen->_tableView->frame().size.height, list - 216.5);
  center.postNotificationName(UIKeyboardWillHideNotification, keyboard);
  EXPECT_DOUBLE_EQ(screen->_vi->frame().origin.y, height - 49);
  EXPECT_DOUBLE_EQ(screen->_tableView->frame().size.height, list);

  // Once popped, the screen must no longer react to the notification. Otherwise a keyboard opened
  // on another screen would move this composer too.
  navigation->popViewControllerAnimated(false);
  center.postNotificationName(UIKeyboardWillShowNotification, keyboard);
  EXPECT_DOUBLE_EQ(screen->_vi->frame().origin.y, height - 49) << "gone, it stays put";
}

// ---- Likes and reactions ----

// Likes `picId` for `userId` in the store, as another client would.
void storeLike(testbed::ScenarioStore& store, int64_t userId, int64_t kind = 0,
               int64_t picId = kPhoto) {
  // The like path works as a switch, so calling this twice for the same user would take the like
  // back. A kind from 1 to 5 adds a reaction in a second request, which reuses the user and photo
  // fields and appends likeState. Kind 0 leaves a plain like.
  testbed::AppServerRequest request;
  request.path = Screen::kLikePath;
  request.fields = {{"userId", std::to_string(userId)}, {"pcId", std::to_string(picId)}};
  store.answer(request);
  if (kind == 0) return;
  request.path = Screen::kReactionPath;
  request.fields.emplace_back("likeState", std::to_string(kind));
  store.answer(request);
}

TEST_F(PicDetailsTest, TapDoubleTapAndLongPressAsTheUserStands) {
  enum Gesture { kTap, kDoubleTap, kLongPress };
  struct Case {
    const char* what;
    bool signedIn, liked;
    Gesture gesture;
    int64_t likes;
    bool likedAfter;
    size_t likeRequests;
    bool login, panel;
  };
  // Another user's like is stored first, so each row starts at 1, or at 2 when the signed-in user
  // has liked the photo as well. A tap switches the like either way, while a double tap and a long
  // press only ever add one: on a liked photo they send no request. A long press also opens the
  // reaction panel. Signed out, a tap leads to the login screen and the other two gestures do
  // nothing.
  const Case cases[] = {
      {"signed out tap", false, false, kTap, 1, false, 0, true, false},
      {"signed out double tap", false, false, kDoubleTap, 1, false, 0, false, false},
      {"signed out long press", false, false, kLongPress, 1, false, 0, false, false},
      {"tap", true, false, kTap, 2, true, 1, false, false},
      {"double tap", true, false, kDoubleTap, 2, true, 1, false, false},
      {"long press", true, false, kLongPress, 2, true, 1, false, true},
      {"tap on a liked photo", true, true, kTap, 1, false, 1, false, false},
      {"double tap on a liked photo", true, true, kDoubleTap, 2, true, 0, false, false},
      {"long press on a liked photo", true, true, kLongPress, 2, true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets its own store, because likes from the row before would shift the counts.
    store = std::make_shared<testbed::ScenarioStore>(scenario());
    server.setScenario(store);
    storeLike(*store, kOther);
    if (c.liked) storeLike(*store, kMe);
    // The signed-in user outlives a row, so the stored id is removed before the rows that run
    // signed out.
    AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
    if (c.signedIn) signIn(kMe);
    auto screen = open();
    // The server's record of requests grows across the rows, so each row compares the difference
    // from here and not the total.
    const size_t before = requestsTo(Screen::kLikePath).size();
    auto like = bar(*screen)->viewWithTag(Screen::kLikeButtonTag);
    ASSERT_NE(like, nullptr);
    switch (c.gesture) {
      case kTap:
        EXPECT_TRUE(TestUser::tap(*like));
        break;
      case kDoubleTap:
        TestUser::doubleTap(*screen->_picImage);
        break;
      case kLongPress:
        TestUser::longPress(*like);
        break;
    }
    // Rows that expect a request wait for it. The settle that follows runs for all rows, so a
    // request that should not have been sent has time to show up in the count.
    if (c.likeRequests) awaitRequests(Screen::kLikePath, before + c.likeRequests);
    settle();
    EXPECT_EQ(requestsTo(Screen::kLikePath).size() - before, c.likeRequests);
    EXPECT_EQ(labelText(*bar(*screen), Screen::kLikeCountTag), std::to_string(c.likes));
    EXPECT_EQ(iconName(*bar(*screen), Screen::kLikeIconTag),
              c.likedAfter ? "点击 点赞 切图" : "resizeApi");
    EXPECT_EQ(screen->_isDianZan, c.likedAfter);
    EXPECT_EQ(store->feed().likers(kPhoto).size(), static_cast<size_t>(c.likes));
    EXPECT_EQ(dynamic_cast<DengLuViewController*>(navigation->topViewController().get()) != nullptr,
              c.login);
    EXPECT_EQ(screen->view()->viewWithTag(Screen::kPanelButtonTag) != nullptr, c.panel);
  }
}

TEST_F(PicDetailsTest, TheSummaryShowsEachKindOrTheTopThreeWithATotal) {
  struct Case {
    std::array<int64_t, 5> counts;
    std::vector<std::string> icons, labels;
  };
  // Up to two kinds appear in kind order, each with its own shortened count. With more kinds the
  // three icons follow the ranking, and the first label holds the sum of all five counts, as 1 + 2
  // + 2 + 3 gives "8". That sum is not shortened: 1000 + 497 + 1 + 1 + 1 shows as "1500", although
  // a single kind with 1000 shows as "1k".
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, {"<hidden>", "<hidden>", "<hidden>"}, {"<hidden>", "<hidden>", "<hidden>"}},
      {{3, 0, 5, 0, 0}, {"小表情1", "小表情3", "<hidden>"}, {"3", "5", "<hidden>"}},
      {{1200, 0, 0, 0, 7}, {"小表情1", "小表情5", "<hidden>"}, {"1k", "7", "<hidden>"}},
      {{1, 2, 2, 3, 0}, {"小表情4", "小表情3", "小表情2"}, {"8", "<hidden>", "<hidden>"}},
      {{5, 5, 5, 5, 5}, {"小表情1", "小表情2", "小表情3"}, {"25", "<hidden>", "<hidden>"}},
      {{1000, 500, 0, 0, 0}, {"小表情1", "小表情2", "<hidden>"}, {"1k", "500", "<hidden>"}},
      {{1000, 497, 1, 1, 1}, {"小表情1", "小表情2", "小表情3"}, {"1500", "<hidden>", "<hidden>"}},
  };
  signIn(kMe);
  auto screen = open();
  for (const Case& c : cases) {
    // The five counts are set on the screen directly and a new header is built from them, so no
    // likes are needed in the store for these numbers.
    screen->_expression1 = c.counts[0];
    screen->_expression2 = c.counts[1];
    screen->_expression3 = c.counts[2];
    screen->_expression4 = c.counts[3];
    screen->_expression5 = c.counts[4];
    auto made = screen->createHeaderView();
    std::vector<std::string> icons, labels;
    for (int slot = 0; slot < 3; ++slot) {
      icons.push_back(iconName(*made, Screen::kSummaryIconTag + slot));
      labels.push_back(labelText(*made, Screen::kSummaryLabelTag + slot));
    }
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ(labels, c.labels);
  }
  // Four kinds: each icon overlaps the one before by 4.
  auto made = screen->createHeaderView();
  const double x0 = made->viewWithTag(Screen::kSummaryIconTag)->frame().origin.x;
  EXPECT_EQ(made->viewWithTag(Screen::kSummaryIconTag + 1)->frame().origin.x, x0 + 12);
}

TEST_F(PicDetailsTest, ReactionsMoveTheCountsAndTakingTheLikeBackTakesTheReaction) {
  // Both users react with kind 2, so the screen opens with a count of 2 for that kind, while
  // _expression holds the signed-in user's own kind.
  storeLike(*store, kOther, 2);
  storeLike(*store, kMe, 2);
  signIn(kMe);
  auto screen = open();
  EXPECT_EQ(screen->_expression, 2);
  EXPECT_EQ(screen->_expression2, 2);

  // The same kind again: nothing moves, the request still goes.
  TestUser::longPress(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag));
  // Panel buttons count from 0 and kinds from 1, so offset 1 is kind 2 and, further down, offset 4
  // is kind 5.
  ASSERT_TRUE(TestUser::tap(*screen->view()->viewWithTag(Screen::kPanelButtonTag + 1)));
  awaitRequests(Screen::kReactionPath, 1);
  EXPECT_EQ(screen->_expression2, 2);
  // Another kind moves one count.
  TestUser::longPress(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag));
  drainRunLoop();
  ASSERT_TRUE(TestUser::tap(*screen->view()->viewWithTag(Screen::kPanelButtonTag + 4)));
  awaitRequests(Screen::kReactionPath, 2);
  EXPECT_EQ(screen->_expression, 5);
  // Changing from kind 2 to kind 5 takes one from the old count and adds one to the new: 2 and 0
  // become 1 and 1.
  EXPECT_EQ((std::array{screen->_expression2, screen->_expression5}),
            (std::array<int64_t, 2>{1, 1}));
  EXPECT_EQ(store->feed().reactions(kPhoto), (std::map<int64_t, int64_t>{{kMe, 5}, {kOther, 2}}));
  EXPECT_EQ(requestsTo(Screen::kReactionPath).back().field("likeState"), "5");

  // Taking the like back takes the reaction with it, on the screen and in the store.
  ASSERT_TRUE(TestUser::tap(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag)));
  awaitRequests(Screen::kLikePath, 1);
  EXPECT_EQ(screen->_expression, 0);
  EXPECT_EQ(screen->_expression5, 0);
  EXPECT_EQ(labelText(*bar(*screen), Screen::kLikeCountTag), "1");
  EXPECT_EQ(labelText(*bar(*screen), Screen::kSummaryLabelTag), "1");
  EXPECT_EQ(iconName(*bar(*screen), Screen::kSummaryIconTag), "小表情2");
  EXPECT_EQ(store->feed().reactions(kPhoto), (std::map<int64_t, int64_t>{{kOther, 2}}));
  // Still two reaction requests: the like request alone removes the reaction, so the screen has to
  // lower its own counts to stay in step with the store.
  EXPECT_EQ(requestsTo(Screen::kReactionPath).size(), 2u);

  // Reopened, the photo shows what the store holds.
  auto again = open();
  EXPECT_FALSE(again->_isDianZan);
  EXPECT_EQ(labelText(*bar(*again), Screen::kLikeCountTag), "1");
  EXPECT_EQ(again->_expression2, 1);
}

TEST_F(PicDetailsTest, TheLongPressHintShowsOncePerInstallation) {
  signIn(kMe);
  auto hints = [&](Details& screen) {
    return TestUser::find<UILabel>(*bar(screen),
                                   [](UILabel& label) { return label.text() == "长按试试"; });
  };
  auto screen = open();
  ASSERT_TRUE(TestUser::tap(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag)));
  EXPECT_NE(hints(*screen), nullptr);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kLongpress), "1");
  // The hint takes itself away on a timer, and the test clock moves past it without real waiting.
  clock.advanceAndRun(3s);
  EXPECT_EQ(hints(*screen), nullptr);
  // The first of these taps takes the like back and the second likes again. That second tap
  // repeats the action that showed the hint, so only the remembered flag keeps it from appearing.
  ASSERT_TRUE(TestUser::tap(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag)));
  ASSERT_TRUE(TestUser::tap(*bar(*screen)->viewWithTag(Screen::kLikeButtonTag)));
  EXPECT_EQ(hints(*screen), nullptr);
  awaitRequests(Screen::kLikePath, 3);
}

// ---- Voice caption ----

// A mono 16-bit WAVE file of `milliseconds` at 8 kHz.
std::string wave(uint32_t milliseconds) {
  // 8000 samples a second at 2 bytes each make 16 bytes a millisecond, so 7200 ms need 115200
  // bytes.
  const uint32_t bytes = milliseconds * 16;
  // WAVE numbers are little-endian, so the lowest byte goes first: 8000, or 0x1F40, is written in
  // four bytes as 40 1F 00 00.
  auto put = [](std::string& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
  };
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make 36, and the samples come on top.
  put(out, 36 + bytes, 4);
  out += "WAVEfmt ";
  // The format chunk in its fixed order: its size of 16, format 1 for PCM, one channel, the sample
  // rate, the bytes per second, the bytes per frame and the bits per sample. These must agree with
  // the bytes-per-millisecond figure above, or the player would work out another duration.
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, 8000, 4);
  put(out, 16000, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out += "data";
  put(out, bytes, 4);
  return out + std::string(bytes, '\0');
}

// A download that yields no sound starts neither a player nor a timer, so downloading_ is the one
// sign that such an attempt has ended.
class VoiceScreen : public Details {
 public:
  using PicDetailsViewController::downloading_;
};

TEST_F(PicDetailsTest, AVoiceCaptionPlaysWithACountdownAndLandsInThePhotosOwnFile) {
  // The length of 7.2 seconds is rounded up for the countdown, so the label starts at 8, while the
  // sound itself ends after 7.2.
  const int64_t picId = store->feed().addPhoto({{"picId", 89},
                                                {"userId", kHost},
                                                {"voiceUrl", server.baseURL() + "voice/89"},
                                                {"voiceLen", 7.2}});
  signIn(kMe);
  auto screen = std::make_shared<VoiceScreen>();
  screen->picId = picId;
  navigation = showOnHomeTab(screen);
  awaitRequests(Screen::kPhotoPath, 1);
  awaitRequests(Screen::kCommentPagePath, 1);
  ASSERT_NE(screen->voiceButton, nullptr);
  EXPECT_EQ(screen->voiceLabel->text(), "8");
  EXPECT_EQ(screen->_totalTime, 8);

  const std::filesystem::path documents = platform::Folders::documents();
  const std::filesystem::path own = documents / "voice_89.wav";
  // Whatever name comes with the sound, the bytes must land in the file named after the photo id.
  // A relative name that climbs out of the folder and an absolute path are tried as well as a
  // plain name.
  for (const char* name : {"plain.wav", "../x.wav", "/tmp/palvor-voice-abs.wav"}) {
    SCOPED_TRACE(name);
    // A file left by an earlier run would make the check below fail for no reason, so it is
    // removed first.
    std::filesystem::remove("/tmp/palvor-voice-abs.wav");
    store->feed().setVoiceFile(picId, {wave(7200), name});
    // The journal gathers the calls of all players, so it is cleared to let each pass compare only
    // its own open, loop, play and finish entries.
    platform::AVAudioPlayer::clearJournal();
    ASSERT_TRUE(TestUser::tap(*screen->voiceButton));
    ASSERT_TRUE(runUntil([&] { return screen->timer != nullptr; }));
    EXPECT_TRUE(std::filesystem::exists(own));
    EXPECT_FALSE(std::filesystem::exists(documents / "plain.wav"));
    EXPECT_FALSE(std::filesystem::exists(documents.parent_path() / "x.wav"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/palvor-voice-abs.wav"));
    EXPECT_FALSE(screen->voiceButton->isEnabled());
    // A press while it plays starts nothing more.
    TestUser::tap(*screen->voiceButton);
    std::vector<std::string> frames;
    // Seven whole seconds pass, and each tick changes the picture in the order 02, 01, 03. The
    // button is disabled meanwhile, so the picture is read from its disabled state.
    for (int second = 0; second < 7; ++second) {
      clock.advanceAndRun(1s);
      auto image = screen->voiceButton->imageForState(UIControlStateDisabled);
      frames.push_back(image ? image->name() : "");
    }
    EXPECT_EQ(frames,
              (std::vector<std::string>{"recording02", "recording01", "recording03", "recording02",
                                        "recording01", "recording03", "recording02"}));
    // Brings the clock to 7.3 seconds, just past the end of the sound at 7.2. Finishing stops the
    // timer, enables the button and puts the countdown back to 8, which lets the next pass start
    // from the same state.
    clock.advanceAndRun(300ms);
    EXPECT_EQ(screen->timer, nullptr);
    EXPECT_TRUE(screen->voiceButton->isEnabled());
    EXPECT_EQ(screen->voiceLabel->text(), "8");
    EXPECT_EQ(screen->_totalTime, 8);
    EXPECT_EQ(platform::AVAudioPlayer::journal(),
              (std::vector<std::string>{"open voice_89.wav", "loops 0", "play voice_89.wav",
                                        "finish voice_89.wav"}));
  }

  // Not found, or empty: no player, the button stays.
  for (const std::string& bytes : {std::string("missing"), std::string()}) {
    if (bytes.empty()) {
      store->feed().setVoiceFile(picId, {"", "empty.wav"});
    } else {
      store = std::make_shared<testbed::ScenarioStore>(scenario());
      server.setScenario(store);
    }
    // The player from the last good pass is dropped, so a null player afterwards shows that none
    // was created.
    screen->player.reset();
    ASSERT_TRUE(TestUser::tap(*screen->voiceButton));
    ASSERT_TRUE(runUntil([&] { return !screen->downloading_; }));
    drainRunLoop();
    EXPECT_EQ(screen->player, nullptr);
    EXPECT_EQ(screen->timer, nullptr);
    EXPECT_TRUE(screen->voiceButton->isEnabled());
  }
}

// ---- Photo menu ----

class MenuTest : public PicDetailsTest {
 protected:
  // The menu button is recognised by its image. The result is null when the button is not there or
  // cannot be tapped, so callers can assert the menu before choosing from it.
  std::shared_ptr<UIAlertController> openMenu(Details& screen) {
    auto menu = TestUser::find<UIButton>(*bar(screen), [](UIButton& button) {
      return button.currentImage() && button.currentImage()->name() == "更多";
    });
    if (!menu || !TestUser::tap(*menu)) return nullptr;
    return TestUser::presentedAlert();
  }
  std::vector<std::string> titles(const UIAlertController& alert) {
    std::vector<std::string> found;
    for (const auto& action : alert.actions()) found.push_back(action->title());
    return found;
  }
};

TEST_F(MenuTest, AnotherUsersPhotoHasThreeEntriesOnesOwnFour) {
  const int64_t own = store->feed().addPhoto({{"picId", 91}, {"userId", kMe}});
  for (bool signedIn : {false, true}) {
    if (signedIn) signIn(kMe);
    auto screen = open();
    auto menu = openMenu(*screen);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"举报", "屏蔽", "取消"}));
    // The menu is dismissed before the next pass, which looks for a newly presented alert.
    TestUser::chooseAction(*menu, "取消");
  }
  auto mine = open(own);
  auto menu = openMenu(*mine);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"举报", "屏蔽", "删除", "取消"}));
  TestUser::chooseAction(*menu, "举报");
  drainRunLoop();
  // The report screen receives the id of the photo's author, not the photo's own id, which is 91
  // here.
  EXPECT_EQ(screens->reportedIds, std::vector<json>{kMe});
  EXPECT_EQ(navigation->topViewController()->title(), "举报");
}

TEST_F(MenuTest, BlockingRemembersTheAuthorAndGoesBackToTheRoot) {
  signIn(kMe);
  auto screen = open();
  auto menu = openMenu(*screen);
  ASSERT_NE(menu, nullptr);
  TestUser::chooseAction(*menu, "屏蔽");
  drainRunLoop();
  // Blocked users are stored under the author's id as text, so the number 2001 becomes the key
  // "2001".
  EXPECT_EQ(BlockedUsers::list(), (json{{"2001", {"Anna", " "}}}));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kHavePB), "1");
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(MenuTest, DeletingOnesPhotoTellsTheOpenerFirstAndARefusalChangesNothing) {
  const int64_t own = store->feed().addPhoto({{"picId", 91}, {"userId", kMe}});
  signIn(kMe);
  // This fixed refusal replaces the store's answer for the delete path until the handler is
  // removed, so the first attempt leaves the photo in the store.
  answer(Screen::kDeletePhotoPath, {{"success", 0}, {"message", "busy"}});
  auto screen = open(own);
  int told = 0;
  // The check inside the callback proves the order: the opener hears of the deletion while this
  // screen is still on top, and the pop comes after.
  screen->block1 = [&] {
    ++told;
    EXPECT_EQ(navigation->topViewController(), screen);
  };
  TestUser::chooseAction(*openMenu(*screen), "删除");
  awaitRequests(Screen::kDeletePhotoPath, 1);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(navigation->topViewController(), screen);

  server.removeHandler(Screen::kDeletePhotoPath);
  TestUser::chooseAction(*openMenu(*screen), "删除");
  awaitRequests(Screen::kDeletePhotoPath, 2);
  EXPECT_EQ(told, 1);
  EXPECT_NE(navigation->topViewController(), screen);
  EXPECT_FALSE(store->feed().hasPhoto(own));
}

// ---- Comments ----

TEST_F(PicDetailsTest, ThreadsShowThreeRepliesThenAMoreRowThatOpensAndCloses) {
  const int64_t three = comment(kOther, "first");
  for (int i = 0; i < 3; ++i) comment(kHost, "r" + std::to_string(i), three, kOther);
  const int64_t four = comment(kOther, "second");
  for (int i = 0; i < 4; ++i) comment(kHost, "r" + std::to_string(i), four, kOther);
  comment(kOther, "third, no replies");
  signIn(kMe);
  auto screen = open();
  UITableView& table = *screen->_tableView;
  ASSERT_EQ(table.numberOfSections(), 3);
  EXPECT_EQ(screen->_commentCount, 3);
  EXPECT_EQ(table.numberOfRowsInSection(0), 1);  // newest first
  // A section has one row for the comment, up to three for replies and one for "more" if there are
  // further replies. Four replies give 1 + 3 + 1 = 5 rows and three give 1 + 3 = 4. Opened, the
  // thread has 1 + 4 + 1 = 6, because the last row stays to close it again.
  EXPECT_EQ(table.numberOfRowsInSection(1), 5);
  EXPECT_EQ(table.numberOfRowsInSection(2), 4);
  // Asks the screen for the last row's cell directly, so the text can be read even when that row
  // is scrolled out of view.
  auto moreText = [&] {
    auto more = std::dynamic_pointer_cast<PicDetailMoreTableViewCell>(
        screen->tableViewCellForRowAtIndexPath(table,
                                               NSIndexPath{1, table.numberOfRowsInSection(1) - 1}));
    return more ? more->moreLabel->text() : "<no more row>";
  };
  EXPECT_EQ(moreText(), "显示更多");
  table.scrollToRowAtIndexPath({1, 4}, UITableViewScrollPositionBottom, false);
  ASSERT_TRUE(TestUser::selectRow(table, {1, 4}));
  EXPECT_EQ(table.numberOfRowsInSection(1), 6);
  EXPECT_EQ(moreText(), "收起评论");
  table.scrollToRowAtIndexPath({1, 5}, UITableViewScrollPositionBottom, false);
  ASSERT_TRUE(TestUser::selectRow(table, {1, 5}));
  EXPECT_EQ(table.numberOfRowsInSection(1), 5);

  // Heights: a comment without replies and the last reply of a thread are 16 taller.
  const auto height = [&](int64_t section, int64_t row) {
    return screen->tableViewHeightForRowAtIndexPath(table, NSIndexPath{section, row});
  };
  // Row height depends on the text, so both comments get the same one and what remains is the
  // spacing alone.
  screen->_commentArray[0]->commentContent = "same";
  screen->_commentArray[2]->commentContent = "same";
  EXPECT_EQ(height(0, 0) - height(2, 0), 16);
  EXPECT_EQ(height(2, 3) - height(2, 2), 16);
  EXPECT_EQ(height(1, 3), height(1, 2));  // collapsed: the third reply is not the last
  EXPECT_EQ(height(1, 4), 35);
}

TEST_F(PicDetailsTest, PagesAdvanceEvenWhenEmptyAndAFailedPageChangesNothing) {
  for (int i = 0; i < 12; ++i) comment(kOther, "c" + std::to_string(i));
  auto screen = open();
  EXPECT_EQ(screen->_commentArray.size(), 10u);
  auto footer = UIScrollViewMJRefresh::mj_footer(*screen->_tableView);
  ASSERT_NE(footer, nullptr);
  // Twelve comments in pages of ten: the first load brings 10, page 2 the other 2, and page 3 is
  // empty. The page number still moves on after the empty page, so the next pull asks for page 4.
  const std::vector<std::pair<int64_t, size_t>> pulls = {{2, 12}, {3, 12}};
  for (const auto& [page, comments] : pulls) {
    footer->beginRefreshing();
    awaitRequests(Screen::kCommentPagePath, static_cast<size_t>(page));
    EXPECT_EQ(requestsTo(Screen::kCommentPagePath).back().field("page"), std::to_string(page));
    EXPECT_EQ(screen->_commentArray.size(), comments);
    EXPECT_EQ(screen->_page, page + 1);
    EXPECT_FALSE(footer->isRefreshing());
  }
  answer(Screen::kCommentPagePath, {{"success", false}, {"message", "busy"}});
  footer->beginRefreshing();
  awaitRequests(Screen::kCommentPagePath, 4);
  // A refused page leaves _page at 4, so the number is not skipped and no comments are lost.
  EXPECT_EQ(screen->_page, 4);
  EXPECT_TRUE(footer->isRefreshing());
}

TEST_F(PicDetailsTest, PullingDownStretchesThePhotoAndScrollingPastItPinsTheBar) {
  for (int i = 0; i < 12; ++i) comment(kOther, "a longer comment " + std::to_string(i));
  auto screen = open();
  UITableView& table = *screen->_tableView;
  table.setContentOffset(CGPointMake(0, -50));
  // Pulled down by 50, the photo starts at -50 and grows from 375 to 425, which keeps its foot
  // against the bar. It also shifts left by 50 * 0.5 * 425 / 375, about 28.3, as it widens.
  const CGRect photo = screen->_picImage->frame();
  EXPECT_EQ(photo.origin.y, -50);
  EXPECT_EQ(photo.size.height, 425);
  EXPECT_NEAR(photo.origin.x, -50 * 0.5 * 425 / 375, 1e-9);
  table.setContentOffset(CGPointMake(0, 0));
  EXPECT_EQ(screen->_picImage->frame().size.height, 375);

  // The bar is pinned only once the offset is greater than 375: at 376 the copy is there, and at
  // exactly 375 it is gone and the flag is back to 0.
  table.setContentOffset(CGPointMake(0, 376));
  EXPECT_EQ(screen->_isFirstMake, 1);
  ASSERT_NE(screen->view()->viewWithTag(Screen::kPinnedBarTag), nullptr);
  table.setContentOffset(CGPointMake(0, 375));
  EXPECT_EQ(screen->_isFirstMake, 0);
  EXPECT_EQ(screen->view()->viewWithTag(Screen::kPinnedBarTag), nullptr);
}

// ---- Composer ----

TEST_F(PicDetailsTest, TheComposerRefusesEmptyChineseAndSecondSendsAndCutsAt140Units) {
  signIn(kMe);
  auto screen = open();
  UITextView& field = *screen->_textField;
  ASSERT_TRUE(field.becomeFirstResponder());
  drainRunLoop();
  EXPECT_LT(screen->_vi->frame().origin.y, screen->view()->bounds().size.height - 49);
  ASSERT_TRUE(tapButton("发送"));
  // Nothing was typed yet, so the send button must not produce a request.
  EXPECT_TRUE(requestsTo(Screen::kSendPath).empty());

  ASSERT_TRUE(TestUser::type(field, "nice 照片"));
  ASSERT_TRUE(tapButton("发送"));
  EXPECT_EQ(alertMessage(), "不要打中文哦！\n用英文才可以更好的跟老美沟通！");
  ASSERT_TRUE(tapButton("确定"));
  // The refused text stays in the field to be corrected, while the composer returns to the bottom
  // of the screen.
  EXPECT_EQ(field.text(), "nice 照片");
  EXPECT_EQ(screen->_vi->frame().origin.y, screen->view()->bounds().size.height - 49);
  settle();
  EXPECT_TRUE(requestsTo(Screen::kSendPath).empty());

  // Typing the last character past 140 units cuts the text; an emoji is never split.
  const std::tuple<std::string, std::string, std::string> cuts[] = {
      {std::string(140, 'a'), "a", std::string(140, 'a')},
      {std::string(139, 'b'), "😀", std::string(139, 'b')},
  };
  for (const auto& [start, typed, kept] : cuts) {
    field.becomeFirstResponder();
    field.setText(start);
    TestUser::type(field, typed);
    EXPECT_EQ(field.text(), kept);
  }

  // With replies held, the first send stays unanswered while the second is tried. The field is
  // emptied as soon as the first one goes out, and the second must not reach the server.
  server.holdReplies();
  field.setText("first");
  ASSERT_TRUE(tapButton("发送"));
  EXPECT_EQ(field.text(), "");
  field.setText("second");
  ASSERT_TRUE(tapButton("发送"));
  server.releaseReplies();
  awaitRequests(Screen::kSendPath, 1);
  EXPECT_EQ(requestsTo(Screen::kSendPath).size(), 1u);
}

TEST_F(PicDetailsTest, CommentsAndRepliesReachTheStoreWithTheirTargets) {
  const int64_t theirs = comment(kOther, "hi there");
  const int64_t reply = comment(kHost, "hello back", theirs, kOther);
  AppUserDefaults::setObject("", AppUserDefaults::kHeadPic);
  signIn(kMe);
  auto screen = open();
  UITextView& field = *screen->_textField;
  // The count is the running total of send requests in this test, so each call passes one more
  // than the last.
  auto send = [&](const std::string& content, size_t count) {
    field.setText(content);
    EXPECT_TRUE(tapButton("发送"));
    awaitRequests(Screen::kSendPath, count);
  };
  // A reply to the reply, then to the comment, then a comment on the photo.
  ASSERT_TRUE(select(*screen, {0, 1}));
  ASSERT_TRUE(tapButton("回复"));
  drainRunLoop();
  EXPECT_EQ(screen->_noLabel->text(), "回复Anna");
  send("to the reply", 1);
  ASSERT_TRUE(select(*screen, {0, 0}));
  ASSERT_TRUE(tapButton("回复"));
  send("to the comment", 2);
  // No row is chosen before this send. It must go to the photo, which shows that a finished send
  // clears the reply target.
  send("on the photo", 3);

  const auto stored = store->feed().comments(kPhoto);
  ASSERT_EQ(stored.size(), 5u);
  // Each entry lists the father, the person answered and the text. A reply to a reply names that
  // reply as its father, not the comment at the head of the thread, and a comment on the photo has
  // father 0. The first two stored comments were made at the start, so the new ones begin at index
  // 2.
  const std::tuple<int64_t, int64_t, const char*> expected[] = {{reply, kHost, "to the reply"},
                                                                {theirs, kOther, "to the comment"},
                                                                {0, kHost, "on the photo"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[2 + i].fatherCommentId, std::get<0>(expected[i]));
    EXPECT_EQ(stored[2 + i].commentederId, std::get<1>(expected[i]));
    EXPECT_EQ(stored[2 + i].commentContent, std::get<2>(expected[i]));
    EXPECT_EQ(stored[2 + i].commenterId, kMe);
  }
  // The new comment heads the list; the replies joined the thread.
  ASSERT_EQ(screen->_commentArray.size(), 2u);
  EXPECT_EQ(screen->_commentArray[0]->commentContent, "on the photo");
  EXPECT_EQ(screen->_commentArray[0]->user->nickName, "Lin Wei");
  EXPECT_TRUE(screen->_commentArray[0]->user->headPic.is_null());
  // The thread is one flat list: the reply made at the start, then the answer to that reply, then
  // the answer to the comment itself.
  EXPECT_EQ(screen->_commentArray[1]->tuserPicComments.size(), 3u);
  EXPECT_EQ(screen->_commentArray[1]->tuserPicComments[2]->commentedNickName, "Chen");

  // A refused send gives the text back to the empty composer.
  answer(Screen::kSendPath, {{"success", false}, {"message", "busy"}});
  send("once more", 4);
  EXPECT_EQ(field.text(), "once more");
}

TEST_F(PicDetailsTest, AReplyWhoseCommentIsDeletedBeforeTheAnswerIsAddedNowhere) {
  const int64_t mine = comment(kMe, "mine");
  comment(kOther, "theirs", mine, kMe);
  comment(kOther, "another");
  signIn(kMe);
  auto screen = open();
  ASSERT_EQ(screen->_commentArray.size(), 2u);
  // A reply to the other user's reply under one's own comment waits for its answer while the
  // comment is deleted.
  ASSERT_TRUE(select(*screen, {1, 1}));
  ASSERT_TRUE(tapButton("回复"));
  drainRunLoop();
  // The send reaches the server but gets no answer for now, which leaves time to delete the
  // comment it belongs to.
  server.setFault(Screen::kSendPath, testbed::AppServer::Fault::kSilent);
  screen->_textField->setText("too late");
  ASSERT_TRUE(tapButton("发送"));
  runUntil([&] { return requestsTo(Screen::kSendPath).size() == 1; });
  ASSERT_EQ(TestUser::swipeToDelete(*screen->_tableView, {1, 0}), "删除");
  auto confirm = TestUser::presentedAlert();
  ASSERT_NE(confirm, nullptr);
  TestUser::chooseAction(*confirm, "确定");
  ASSERT_TRUE(runUntil([&] { return screen->_commentArray.size() == 1; }));
  server.setFault(Screen::kSendPath, testbed::AppServer::Fault::kNone);
  settle();
  // The thread was section 1, and after the deletion the list has a single entry. An answer placed
  // by its old position would point past the end of the list, so the screen has to look for the
  // comment itself and drop the reply when it is gone.
  ASSERT_EQ(screen->_commentArray.size(), 1u);
  EXPECT_EQ(screen->_commentArray[0]->commentContent, "another");
  EXPECT_TRUE(screen->_commentArray[0]->tuserPicComments.empty());
  EXPECT_EQ(screen->_tableView->numberOfRowsInSection(0), 1);
}

// ---- Comment actions ----

TEST_F(PicDetailsTest, ThePopupRepliesCopiesOrCancelsAndOnlyOthersRowsOpenIt) {
  comment(kMe, "mine");
  comment(kOther, "copy me");
  signIn(kMe);
  auto screen = open();
  ASSERT_TRUE(select(*screen, {1, 0}));  // one's own
  EXPECT_EQ(screen->_bgView, nullptr);
  ASSERT_TRUE(select(*screen, {0, 0}));
  ASSERT_NE(screen->_bgView, nullptr);
  EXPECT_EQ(screen->_blackButton->alpha, 0.5);
  ASSERT_TRUE(tapButton("复制"));
  drainRunLoop();
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string, "copy me");
  // The popup view is taken off the screen after a choice, but the field still holds it, so its
  // superview is what tells whether it is showing.
  EXPECT_EQ(screen->_bgView->superview(), nullptr);
  ASSERT_TRUE(select(*screen, {0, 0}));
  ASSERT_TRUE(tapButton("取消"));
  drainRunLoop();
  EXPECT_FALSE(screen->_textField->isFirstResponder());
  ASSERT_TRUE(select(*screen, {0, 0}));
  ASSERT_TRUE(tapButton("回复"));
  drainRunLoop();
  EXPECT_TRUE(screen->_textField->isFirstResponder());
  EXPECT_EQ(screen->_noLabel->text(), "回复Chen");
}

TEST_F(PicDetailsTest, OnlyOnesOwnRowsDeleteAfterConfirmingAndTheRightOneGoes) {
  const int64_t mine = comment(kMe, "mine");
  comment(kOther, "theirs", mine, kMe);
  signIn(kMe);
  auto screen = open();
  UITableView& table = *screen->_tableView;
  // The signed-in user wrote the comment above this reply but not the reply, so the row offers no
  // deletion. The writer of each row decides, not the owner of the thread.
  EXPECT_EQ(TestUser::swipeToDelete(table, {0, 1}), std::nullopt);
  ASSERT_EQ(TestUser::swipeToDelete(table, {0, 0}), "删除");
  auto confirm = TestUser::presentedAlert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->message, "是否删除本条评论");
  // A comment sent before the deletion is answered moves the row down; the deletion still
  // takes the comment it was confirmed for.
  server.holdReplies();
  TestUser::chooseAction(*confirm, "确定");
  runUntil([&] { return requestsTo(Screen::kDeleteCommentPath).size() == 1; });
  screen->_textField->setText("new on top");
  ASSERT_TRUE(tapButton("发送"));
  runUntil([&] { return requestsTo(Screen::kSendPath).size() == 1; });
  server.releaseReplies();
  settle();
  ASSERT_EQ(screen->_commentArray.size(), 1u);
  EXPECT_EQ(screen->_commentArray[0]->commentContent, "new on top");
  EXPECT_EQ(requestsTo(Screen::kDeleteCommentPath)[0].field("commentId"), std::to_string(mine));
  // The store started with the comment and one reply and then gained the new comment. One is left,
  // so deleting a comment also removes its replies.
  EXPECT_EQ(store->feed().comments(kPhoto).size(), 1u);
}

TEST_F(PicDetailsTest, AHostsHeadOpensTheHostPageAnotherUsersTheCard) {
  comment(kOther, "from a user");
  comment(kHost, "from the host");
  auto screen = open();
  // Returns the head button of a comment's cell. If there is no cell it gives a button that is in
  // no window, so the caller's tap reports a failure instead of following a null pointer.
  auto head = [&](int64_t section) {
    screen->_tableView->scrollToRowAtIndexPath({section, 0}, UITableViewScrollPositionTop, false);
    screen->_tableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<PicDetailTableViewCell>(
        screen->_tableView->cellForRowAtIndexPath({section, 0}));
    return cell ? cell->button : std::make_shared<UIButton>();
  };
  ASSERT_TRUE(TestUser::tap(*head(0)));  // signed out: nothing
  EXPECT_TRUE(screens->hostPageIds.empty());

  signIn(kMe);
  screen = open();
  ASSERT_TRUE(TestUser::tap(*head(0)));
  drainRunLoop();
  EXPECT_EQ(screens->hostPageIds, std::vector<json>{kHost});
  EXPECT_TRUE(requestsTo(Screen::kUserCardPath).empty());
  // The host page covers the photo, so it is popped before the next head can be tapped.
  navigation->popViewControllerAnimated(false);
  drainRunLoop();
  ASSERT_TRUE(TestUser::tap(*head(1)));
  awaitRequests(Screen::kUserCardPath, 1);
  EXPECT_EQ(requestsTo(Screen::kUserCardPath)[0].field("lookUId"), std::to_string(kOther));
  EXPECT_NE(screen->_smallCardView, nullptr);
}

TEST_F(PicDetailsTest, HeadButtonsPastTheThousandthRowStillFindTheirWriter) {
  // Row 1000 of the first thread and row 0 of the second would share a code of section and row.
  comment(kHost, "from the host");
  const int64_t thread = comment(kOther, "a long thread");
  // With the comment itself in row 0, the replies fill rows 1 to 1000, so the row tapped below is
  // the last reply. The host wrote the first row of the second section, so a mix-up of the two
  // rows would open the host page and not the card.
  for (int i = 0; i < 1000; ++i) comment(kOther, "r" + std::to_string(i), thread, kOther);
  signIn(kMe);
  auto screen = open();
  ASSERT_EQ(screen->_commentArray.size(), 2u);
  ASSERT_EQ(screen->_commentArray[0]->tuserPicComments.size(), 1000u);
  ASSERT_TRUE(select(*screen, {0, 4}));  // "more" opens the thread
  const NSIndexPath far{0, 1000};
  screen->_tableView->scrollToRowAtIndexPath(far, UITableViewScrollPositionTop, false);
  screen->_tableView->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<PicDetail1TableViewCell>(
      screen->_tableView->cellForRowAtIndexPath(far));
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(TestUser::tap(*cell->button));
  awaitRequests(Screen::kUserCardPath, 1);
  EXPECT_TRUE(screens->hostPageIds.empty());
  EXPECT_EQ(requestsTo(Screen::kUserCardPath)[0].field("lookUId"), std::to_string(kOther));
}

// ---- The screen drawn ----

int brightness(uint32_t argb) {
  // Adds red, green and blue and ignores alpha, so the result runs from 0 for black to 765 for
  // white.
  return ((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff);
}

TEST_F(PicDetailsTest, DrawnTheShadeDarkensDownwardAndThePopupDimsByHalf) {
  const int64_t picId = store->feed().addPhoto({{"picId", 89},
                                                {"userId", kHost},
                                                {"picDesc", "Boston harbour at dusk"},
                                                {"voiceUrl", server.baseURL() + "voice/89"},
                                                {"voiceLen", 7.2},
                                                {"createTime", "2016-05-01 08:00:00"}});
  storeLike(*store, kOther, 1, picId);
  storeLike(*store, kHost, 3, picId);
  const int64_t first = comment(kOther, "What a view, where exactly is this?", 0, kHost, picId);
  comment(kHost, "Long Wharf, just after sunset.", first, kOther, picId);
  signIn(kMe);
  auto screen = open(picId);
  // The snapshots below are compared pixel by pixel, so the real picture has to be in place before
  // the first one is taken.
  ASSERT_TRUE(awaitPhoto(*screen));
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("details.png")));

  // The shade over the photo's foot: darker at its bottom than at its top.
  auto before = platform::uikit::Snapshot::imageOfView(*window);
  // The column lies 10 pixels in from the right edge. The photo begins 64 below the window's top
  // and is 375 high, so one sample is taken just above the voice button and the other just above
  // the photo's foot. Points are used as pixel positions, which relies on a snapshot with one
  // pixel per point.
  const int64_t x = before->pixelWidth() - 10;
  const int64_t top = 64 + static_cast<int64_t>(screen->voiceButton->frame().origin.y) - 2;
  const int64_t bottom = 64 + 375 - 2;
  EXPECT_GT(brightness(before->pixelAt(x, top)), brightness(before->pixelAt(x, bottom)) + 100);
  EXPECT_GT(brightness(before->pixelAt(x, top - 20)), brightness(before->pixelAt(x, top)));

  // The popup's background dims what lies under it to half.
  screen->_tableView->scrollToRowAtIndexPath({0, 1}, UITableViewScrollPositionTop, false);
  drainRunLoop();
  // The first picture is taken again after scrolling, so that the popup is the only difference
  // between the two that are compared.
  before = platform::uikit::Snapshot::imageOfView(*window);
  ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 1}));
  drainRunLoop();
  auto after = platform::uikit::Snapshot::imageOfView(*window);
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("details-popup.png")));
  // The second point lies above 64, outside the table, so the dimming has to cover the top of the
  // window as well as the list.
  for (const auto& [px, py] : {std::pair<int64_t, int64_t>{20, 100}, {300, 30}}) {
    const uint32_t under = before->pixelAt(px, py);
    const uint32_t dimmed = after->pixelAt(px, py);
    for (int shift : {0, 8, 16}) {
      // Black at half opacity halves each channel, so 200 becomes 100. The tolerance of 2 allows
      // for rounding while drawing.
      EXPECT_NEAR(static_cast<int>((dimmed >> shift) & 0xff),
                  static_cast<int>((under >> shift) & 0xff) / 2.0, 2)
          << px << "," << py;
    }
  }
}

}  // namespace
