/*
 * Exercises the user card that a screen lays over the window: levels and gauges worked out from
 * three counts, layout, the like button's round trip to a server, and the gauge timers. The
 * fixture points the request code at a local server before showing the screen, so likes travel as
 * requests while a test runs the main loop. Tests build a card from a JSON record, act through
 * TestUser, and read the result from tagged labels and the card's fields. Time is a manual clock
 * that tests advance themselves. Requests must be finished when a test ends, because TearDown
 * checks for leftovers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/CommentView.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/PraiseView.h"
#include "app/shell/SmallCardView.h"
#include "app/shell/likedView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "testing/appserver/AppServer.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;
using testbed::AppServerReply;
using testbed::AppServerRequest;

// Expected frames are worked out from this width and height: the close button, 57 wide, has to
// start at (375 - 57) / 2 = 159.
constexpr double BaseViewControllerSmallCardW = 375;
constexpr double BaseViewControllerSmallCardH = 667;
// Arrives at the server as likeUserId. likeButton() looks for the same number as a tag, so change
// the two together.
constexpr const char* kShownUser = "42";

// A screen that lets the test read the card's state.
class CardScreen : public BaseViewController {
 public:
  using BaseViewController::_comment;
  using BaseViewController::_isZan;
  using BaseViewController::_liked;
  using BaseViewController::_praise;
  using BaseViewController::_praiseNumber;
  using BaseViewController::_smallCardView;
};

// Describes a user the viewer has not liked yet. Tests overwrite or erase single fields to get
// their special cases.
json record(int64_t given, int64_t received, int64_t comments) {
  return {{"dzCount", given},
          {"bdzCount", received},
          {"commentCount", comments},
          {"headPic", "http://127.0.0.1:9/head.png"},
          {"nickName", "Emma"},
          {"sex", 0},
          {"introduction", "Hi from Boston"},
          {"isZan", 0}};
}

class SmallCardTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform::Settings::set(PostDataRequest::kBaseURLSetting, server.baseURL());
    screen = std::make_shared<CardScreen>();
    show(std::make_shared<UINavigationController>(screen));
  }
  void TearDown() override {
    // A request left running is answered into a later test's main loop, or never.
    EXPECT_EQ(app::test::pendingRequests(), "") << "requests left running";
    // Comes after the check above, so that the check sees what the test itself left running.
    PostDataRequest::sharedInstance().colseRequst();
    ScreenTest::TearDown();
    // This server ends with the fixture, so a later test must not inherit its URL.
    platform::Settings::clear(PostDataRequest::kBaseURLSetting);
  }

  // The card has a like button only for a viewer with a stored id, so tests call this before they
  // create the card.
  void signIn() { AppUserDefaults::setObject(7, AppUserDefaults::kUserId); }
  // Runs the main loop until the like requests sent so far were answered.
  bool settle() {
    return runUntil([] { return PostDataRequest::sharedInstance().requestCount() == 0; });
  }

  std::shared_ptr<UILabel> label(int64_t tag) {
    return std::dynamic_pointer_cast<UILabel>(screen->_smallCardView->viewWithTag(tag));
  }
  std::string text(int64_t tag) {
    auto l = label(tag);
    return l ? l->text() : "<none>";
  }
  std::shared_ptr<UIButton> likeButton() {
    return TestUser::find<UIButton>(*screen->_smallCardView,
                                    [](UIButton& b) { return b.tag == 42; });
  }
  std::shared_ptr<UIButton> closeButton() {
    // Searches the window and not the card, because the close button is the card's sibling there.
    // Buttons without an image are passed over before a name is read.
    return TestUser::find<UIButton>(*window, [](UIButton& b) {
      return b.currentImage() && b.currentImage()->name() == "关闭icon";
    });
  }
  bool isTopCard() {
    const SmallCardView& card = *screen->_smallCardView;
    // True needs all six numbers and a visible badge. False says only that at least one of them
    // differs.
    return card.float1 == 255 && card.float2 == 237 && card.float3 == 151 && card.float4 == 253 &&
           card.float5 == 152 && card.float6 == 122 &&
           !screen->_smallCardView->viewWithTag(BaseViewController::kBadgeTag)->hidden;
  }
  // These members exist before SetUp runs, which is why the server can already give its URL there.
  // They are destroyed in reverse order after TearDown, the server before the clock and the home.
  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  testbed::AppServer server;
  std::shared_ptr<CardScreen> screen;
};

TEST_F(SmallCardTest, LevelsAndColoursFollowTheCounts) {
  struct Case {
    const char* what;
    int64_t given, received, comments;
    bool top;
    const char* levels[3];
    double values[3];
  };
  // The level is the count divided by a step, 100 for given likes and comments and 66 for received
  // likes; the gauge shows the remainder over the step. 250 gives level 2 and 50 / 100 = 0.5, 140
  // gives level 2 and 8 / 66, 131 gives level 1 and 65 / 66. One count below level 2 keeps the
  // card plain.
  const Case cases[] = {
      {"all three at level 2", 250, 140, 200, true, {"lv2", "lv2", "lv2"}, {0.5, 8.0 / 66, 0}},
      {"131 likes received is level 1",
       250,
       131,
       200,
       false,
       {"lv2", "lv1", "lv2"},
       {0.5, 65.0 / 66, 0}},
      {"a fresh user", 0, 0, 0, false, {"lv0", "lv0", "lv0"}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One screen serves all the cases, so the plain card that follows a top one also shows that
    // the earlier look does not carry over.
    screen->createSmallCardWithUserInfo(record(c.given, c.received, c.comments), kShownUser);
    EXPECT_EQ(isTopCard(), c.top);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(text(BaseViewController::kNickNameTag + 3 + i), c.levels[i]);
    }
    EXPECT_NEAR(screen->_praise->value, c.values[0], 1e-12);
    EXPECT_NEAR(screen->_liked->value, c.values[1], 1e-12);
    EXPECT_NEAR(screen->_comment->value, c.values[2], 1e-12);
    EXPECT_EQ(text(BaseViewController::kPraiseCountTag), std::to_string(c.received));
    const UIColor textColor =
        c.top ? UIColor::whiteColor() : Helper::colorWithHexString("666666", 1);
    for (int64_t tag = BaseViewController::kNickNameTag;
         tag < BaseViewController::kNickNameTag + 12; ++tag) {
      EXPECT_EQ(label(tag)->textColor, textColor) << tag;
    }
  }
  EXPECT_EQ(TestUser::find<PraiseView>(*window)->waveColor(),
            Helper::colorWithHexString("FF8F8F", 1));
  EXPECT_EQ(TestUser::find<likedView>(*window)->amplitude(), 2.3);
  EXPECT_EQ(TestUser::find<CommentView>(*window)->phaseOffset(), -10);
}

TEST_F(SmallCardTest, CountsReadAsIntegersWhateverTheirJsonKind) {
  json user = record(0, 0, 0);
  // Text is parsed as a number and the fraction of 200.7 is dropped, so these two counts become
  // 250 and 200, both level 2.
  user["dzCount"] = "250";
  user["bdzCount"] = 1e300;  // beyond 64 bits: the largest count, never a negative one
  user["commentCount"] = 200.7;
  screen->createSmallCardWithUserInfo(user, kShownUser);
  EXPECT_EQ(text(BaseViewController::kNickNameTag + 3), "lv2");
  EXPECT_EQ(text(BaseViewController::kPraiseLevelTag),
            "lv" + std::to_string(INT64_MAX / BaseViewController::kReceivedLikeStep));
  EXPECT_EQ(text(BaseViewController::kNickNameTag + 5), "lv2");
  EXPECT_EQ(text(BaseViewController::kNickNameTag + 11), "200");
}

TEST_F(SmallCardTest, SignedOutViewerGetsNoLikeButtonAndAShorterCard) {
  json user = record(250, 140, 200);
  user["sex"] = 2;
  user["nickName"] = "";
  // signIn() was not called and the home is a fresh one, so the viewer counts as signed out.
  screen->createSmallCardWithUserInfo(user, kShownUser);
  EXPECT_FALSE(likeButton());
  EXPECT_EQ(text(BaseViewController::kSexTag), "保密");
  EXPECT_EQ(text(BaseViewController::kNickNameTag), " ");
  // e is the card's difference from a height of 394. The 68 equals the 24 that a signed-in card
  // without a text loses plus the 44 points of the absent like button.
  const double e = Helper::textHeightFromTextString("Hi from Boston", 183, 14) - 68;
  EXPECT_EQ(screen->_smallCardView->frame(),
            CGRectMake(48, (BaseViewControllerSmallCardH - 394 - e) / 2, 279, e + 394));
  EXPECT_EQ(closeButton()->frame(),
            CGRectMake((BaseViewControllerSmallCardW - 57) / 2,
                       CGRectGetMaxY(screen->_smallCardView->frame()), 57, 56));
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("top-card-signed-out.png")));
}

TEST_F(SmallCardTest, LikedPlainCardShowsTheUnlikeButton) {
  signIn();
  json user = record(10, 131, 300);
  // A boolean is accepted here, while record() and other tests give the flag as 0 or 1.
  user["isZan"] = true;
  user.erase("introduction");
  screen->createSmallCardWithUserInfo(user, kShownUser);
  auto button = likeButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(*button->currentTitle(), "取消赞");
  // A liked button has this blue on a plain card but F4A17A on a top one; an unliked button is
  // dce4ef on both.
  EXPECT_EQ(button->backgroundColor, UIColor(58 / 255.0, 172 / 255.0, 250 / 255.0, 1));
  EXPECT_EQ(button->currentTitleColor(), UIColor::whiteColor());
  EXPECT_FALSE(screen->_smallCardView->viewWithTag(BaseViewController::kIntroductionTag));
  // With no text height to add, the card is 394 - 24 = 370 high and the button starts at 318 - 24
  // = 294.
  const double e = -24;
  EXPECT_EQ(button->frame(), CGRectMake(83.5, e + 318, 122, 44));
  EXPECT_EQ(screen->_smallCardView->frame().size.height, e + 394);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("plain-card-liked.png")));
}

TEST_F(SmallCardTest, LikeToggleGoesThroughTheServer) {
  signIn();
  server.setHandler(BaseViewController::kLikePath, [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}, {"message", "ok"}});
  });
  screen->createSmallCardWithUserInfo(record(250, 131, 200), kShownUser);
  ASSERT_FALSE(isTopCard());
  auto button = likeButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(*button->currentTitle(), "赞");
  EXPECT_EQ(button->backgroundColor, Helper::colorWithHexString("dce4ef", 1));

  ASSERT_TRUE(TestUser::tap(*button));
  // The card changes at once: 132 likes received is level 2, and the card turns top.
  EXPECT_EQ(text(BaseViewController::kPraiseCountTag), "132");
  EXPECT_EQ(text(BaseViewController::kPraiseLevelTag), "lv2");
  EXPECT_EQ(*button->currentTitle(), "取消赞");
  EXPECT_TRUE(isTopCard());
  EXPECT_EQ(button->backgroundColor, Helper::colorWithHexString("F4A17A", 1));
  // 132 is exactly 2 * 66, so the remainder, and with it the gauge, falls to 0.
  EXPECT_NEAR(screen->_liked->value, 0, 1e-12);
  // The server toggles: a second tap before the answer to the first is not taken.
  EXPECT_TRUE(TestUser::tap(*button));
  EXPECT_EQ(*button->currentTitle(), "取消赞");
  // Taps have no effect until the first answer is in, so this goes on tapping while the main loop
  // runs. The accepted tap changes the title at once, which ends the loop after exactly one more
  // request.
  ASSERT_TRUE(runUntil([&] {
    TestUser::tap(*button);
    return *button->currentTitle() == "赞";
  }));
  // The title changes before the request has reached the server, so the second request must be
  // waited for.
  ASSERT_TRUE(server.waitForRequests(2, std::chrono::milliseconds(10000)));
  std::vector<AppServerRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const AppServerRequest& request : requests) {
    EXPECT_EQ(request.path, "userLike/saveOrCancel.do");
    EXPECT_EQ(request.field("userId"), "7");
    EXPECT_EQ(request.field("likeUserId"), "42");
    EXPECT_EQ(request.signatureValid, std::optional<bool>(true));
  }
  // Unliked: 131 is level 1 again, yet the card stays top (131 % 66 is not 0).
  EXPECT_EQ(text(BaseViewController::kPraiseCountTag), "131");
  EXPECT_EQ(text(BaseViewController::kPraiseLevelTag), "lv1");
  EXPECT_TRUE(isTopCard());
  EXPECT_EQ(button->backgroundColor, Helper::colorWithHexString("dce4ef", 1));
  // The accepted answer leaves the card as it is.
  ASSERT_TRUE(runUntil([&] {
    TestUser::tap(*button);
    return *button->currentTitle() == "取消赞";
  }));
  ASSERT_TRUE(settle());
  // Three accepted taps make three requests. A count of 132 and not 133 shows that the success
  // answer does not add the like again.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(text(BaseViewController::kPraiseCountTag), "132");
  EXPECT_EQ(*button->currentTitle(), "取消赞");
}

TEST_F(SmallCardTest, LikeAtTheEndOfTheCountRangeKeepsTheCount) {
  signIn();
  server.setHandler(BaseViewController::kLikePath, [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}});
  });
  struct Case {
    const char* what;
    int64_t received;
    bool liked;
  };
  // One more than INT64_MAX or one less than INT64_MIN would overflow, so the count stays where it
  // is while the liked flag still flips.
  const Case cases[] = {{"like at the top", INT64_MAX, false},
                        {"unlike at the bottom", INT64_MIN, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json user = record(0, c.received, 0);
    user["isZan"] = c.liked ? 1 : 0;
    screen->createSmallCardWithUserInfo(user, kShownUser);
    ASSERT_TRUE(TestUser::tap(*likeButton()));
    EXPECT_EQ(text(BaseViewController::kPraiseCountTag), std::to_string(c.received));
    EXPECT_EQ(screen->_isZan, !c.liked);
    // The accepted answer keeps both.
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(BaseViewController::kPraiseCountTag), std::to_string(c.received));
    EXPECT_EQ(screen->_isZan, !c.liked);
  }
}

TEST_F(SmallCardTest, RefusedOrFailedLikeLeavesTheCardAsTheServerHasIt) {
  signIn();
  struct Case {
    const char* what;
    AppServerReply reply;
  };
  // The last reply has status 200 and a success body, yet its content type alone makes it count as
  // a failure.
  const Case cases[] = {
      {"refused", AppServerReply::json({{"success", false}, {"message", "请稍后再试"}})},
      {"server error", AppServerReply{500, "text/html", "oops"}},
      {"not the server's content type",
       AppServerReply{200, "application/json", "{\"success\":true}"}},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler gets its own copy of the reply because the server outlives the local array of
    // cases.
    server.setHandler(BaseViewController::kLikePath,
                      [reply = c.reply](const AppServerRequest&) { return reply; });
    screen->createSmallCardWithUserInfo(record(250, 131, 200), kShownUser);
    auto button = likeButton();
    ASSERT_TRUE(TestUser::tap(*button));
    EXPECT_EQ(text(BaseViewController::kPraiseCountTag), "132");
    // The label reads 132 after the tap, so 131 means the like was undone. The server's list also
    // holds the earlier cases' requests, hence sent + 1.
    ASSERT_TRUE(runUntil([&] {
      return server.requests().size() == sent + 1 &&
             text(BaseViewController::kPraiseCountTag) == "131";
    }));
    ++sent;
    EXPECT_EQ(text(BaseViewController::kPraiseLevelTag), "lv1");
    EXPECT_EQ(*button->currentTitle(), "赞");
    EXPECT_FALSE(screen->_isZan);
    // Undoing a failed like brings the plain look back, unlike a tap that takes a like away, after
    // which the card stays top at 131.
    EXPECT_FALSE(isTopCard());
    EXPECT_EQ(button->backgroundColor, Helper::colorWithHexString("dce4ef", 1));
    EXPECT_NEAR(screen->_liked->value, 65.0 / 66, 1e-12);
  }
}

TEST_F(SmallCardTest, GaugesWaveEveryTwoHundredthsOfASecondUntilClosed) {
  screen->createSmallCardWithUserInfo(record(150, 33, 20), kShownUser);
  const double step = 2 * std::numbers::pi / 100;
  // Holding the gauges here keeps them readable after the card has been closed.
  std::shared_ptr<WaveGaugeView> gauges[] = {screen->_praise, screen->_liked, screen->_comment};
  for (const auto& gauge : gauges) {
    EXPECT_NEAR(gauge->t, step, 1e-12);  // fired once at once
    ASSERT_TRUE(gauge->timer);
  }
  clock.advanceAndRun(20ms);
  EXPECT_NEAR(screen->_praise->t, 2 * step, 1e-12);
  // One second holds 1000 / 20 = 50 timer steps, and the immediate first one makes 51. The wider
  // tolerance allows for the rounding of that many additions.
  clock.advanceAndRun(980ms);
  EXPECT_NEAR(screen->_liked->t, 51 * step, 1e-9);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("plain-card-waves.png")));

  ASSERT_TRUE(TestUser::tap(*closeButton()));
  EXPECT_FALSE(screen->_smallCardView->window());
  EXPECT_FALSE(closeButton());
  for (const auto& gauge : gauges) EXPECT_FALSE(gauge->timer);
  // A timer still running would carry t on to 101 steps during this second.
  clock.advanceAndRun(1s);
  EXPECT_NEAR(screen->_comment->t, 51 * step, 1e-9);
  // Only the screen is left on the window.
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(SmallCardTest, ASecondCardReplacesTheFirstAndStopsItsGauges) {
  screen->createSmallCardWithUserInfo(record(1, 2, 3), kShownUser);
  std::shared_ptr<WaveGaugeView> first = screen->_praise;
  std::shared_ptr<UIView> firstCard = screen->_smallCardView;
  screen->createSmallCardWithUserInfo(record(4, 5, 6), kShownUser);
  EXPECT_FALSE(firstCard->window());
  EXPECT_FALSE(first->timer);
  // Had the first card stayed there would be seven: the screen and two sets of three.
  EXPECT_EQ(window->subviews().size(), 4u);  // screen, background, card, close button
}

}  // namespace
