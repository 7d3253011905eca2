/*
 * Exercises what the common base screen offers its subclasses: the shared look, bar buttons,
 * toast, loading overlay, empty and failure views, transitions, and shared pointers to itself. The
 * fixture shows one screen inside a navigation controller, so bars, pushes and touches work on a
 * real window. Tests call a helper, then inspect the view tree or tap through TestUser. A manual
 * clock drives the toast's timing without real waiting. The last test needs no window and looks at
 * ownership alone: who keeps a screen alive, and what its callbacks do once it is gone.
 */
#include "app/shell/BaseViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using namespace std::chrono_literals;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;

// Frames are checked against this size: the toast's box, for one, is 375 / 2 = 187.5 wide and
// starts at 375 / 4 = 93.75.
constexpr double BaseViewControllerW = 375;
constexpr double BaseViewControllerH = 667;

class BaseViewControllerTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = std::make_shared<BaseViewController>();
    // The navigation controller is the window's root. The tests for bar buttons, pushes and the
    // root controller rely on that.
    navigation = std::make_shared<UINavigationController>(screen);
    show(navigation);
  }
  void TearDown() override {
    // The maker belongs to the class and not to a screen, so it would outlast the test. The one
    // set in the button test refers to a local variable of that test and must not be called later.
    BaseViewController::setSearchViewControllerMaker({});
    ScreenTest::TearDown();
  }

  // The views on the screen's view whose frame is its whole bounds and which have no colour:
  // the toast's covers and the loading overlay.
  int covers() {
    int count = 0;
    for (const auto& view : screen->view()->subviews()) {
      // Hidden views are counted too, so after a hide and a second show the number tells whether
      // the overlay was reused or built again. The toast's box is left out because it is smaller
      // and has a colour.
      if (view->frame() == screen->view()->bounds() && !view->backgroundColor) ++count;
    }
    return count;
  }

  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  std::shared_ptr<BaseViewController> screen;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(BaseViewControllerTest, GivesEveryScreenTheSameLook) {
  std::shared_ptr<UIView> root = screen->view();
  EXPECT_EQ(root->backgroundColor, UIColor(249 / 255.0, 249 / 255.0, 249 / 255.0, 1));
  auto bar = navigation->navigationBar();
  EXPECT_EQ(bar->backgroundImageForBarMetrics(UIBarMetricsDefault)->name(), "白");
  EXPECT_TRUE(bar->translucent);
  ASSERT_TRUE(screen->titleLabel);
  // The title label is the bar's title view itself, the same object, so a change to the label
  // shows in the bar.
  EXPECT_EQ(screen->navigationItem()->titleView, screen->titleLabel);
  EXPECT_EQ(screen->titleLabel->frame().size, CGSizeMake(240, 44));
  EXPECT_EQ(screen->titleLabel->font.pointSize(), 17);
  EXPECT_EQ(screen->titleLabel->textColor, Helper::colorWithHexString("333333", 1));
  EXPECT_EQ(screen->titleLabel->textAlignment, NSTextAlignmentCenter);
}

TEST_F(BaseViewControllerTest, BackAndSearchButtons) {
  auto pushed = std::make_shared<BaseViewController>();
  // A second screen is pushed because the back button needs one underneath to return to.
  navigation->pushViewController(pushed, false);
  pushed->backIcon();
  pushed->searchIcon();
  auto back = pushed->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->image->name(), "Back搜索");
  EXPECT_EQ(back->tintColor, Helper::colorWithHexString("333333", 1));
  auto search = pushed->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(search);
  EXPECT_EQ(search->systemItem, UIBarButtonSystemItemSearch);

  // Without the photo feed's search screen the button does nothing.
  ASSERT_TRUE(TestUser::tapBarButton(*navigation, *search));
  EXPECT_EQ(navigation->topViewController(), pushed);
  auto searchScreen = std::make_shared<UIViewController>();
  // The button asks for the maker when it is tapped, so setting one after searchIcon() still takes
  // effect.
  BaseViewController::setSearchViewControllerMaker([&] { return searchScreen; });
  ASSERT_TRUE(TestUser::tapBarButton(*navigation, *search));
  EXPECT_EQ(navigation->topViewController(), searchScreen);
  // Takes the search screen off again, so that the back button tapped next belongs to the screen
  // on top.
  navigation->popViewControllerAnimated(false);

  ASSERT_TRUE(TestUser::tapBarButton(*navigation, *back));
  EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(BaseViewControllerTest, ToastLastsOneSecondOfRunLoopTime) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(20, 100, 100, 40));
  int taps = 0;
  // The counter tells a touch that reached the button from one the toast swallowed. It must stand
  // at 1 at the end, from the tap made after both toasts are gone.
  button->addTarget([&] { ++taps; }, UIControlEventTouchUpInside);
  screen->view()->addSubview(button);

  screen->errorView("关注成功");
  ASSERT_EQ(covers(), 1);
  auto label =
      TestUser::find<UILabel>(*screen->view(), [](UILabel& l) { return l.text() == "关注成功"; });
  ASSERT_TRUE(label);
  // The text is measured at the label's width, half the screen less 14 on either side: 187.5 - 28
  // = 159.5. The box adds 10 above and 10 below, which is why an empty text still gives a box 20
  // high.
  const double h = Helper::textHeightFromTextString("关注成功", BaseViewControllerW / 2 - 28, 14);
  std::shared_ptr<UIView> box = label->superview();
  EXPECT_EQ(box->frame(), CGRectMake(BaseViewControllerW / 4, BaseViewControllerH * 2 / 3,
                                     BaseViewControllerW / 2, h + 20));
  EXPECT_EQ(box->layer().cornerRadius, h / 4);
  EXPECT_EQ(box->backgroundColor, UIColor(0.32, 0.32, 0.32, 0.95));
  EXPECT_EQ(label->frame(), CGRectMake(14, 10, BaseViewControllerW / 2 - 28, h));
  EXPECT_EQ(label->textColor, UIColor::whiteColor());
  // The toast takes every touch while it shows.
  EXPECT_FALSE(TestUser::tap(*button));
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("toast.png")));

  // The toasts run on separate timers. The first starts at 0 and ends at 1000 ms, the second
  // starts at 500 and ends at 1500; at 999 ms both are still there.
  clock.advanceAndRun(500ms);
  screen->errorView("");  // a second toast overlaps the first, its box 20 points high
  ASSERT_EQ(covers(), 2);
  auto empty =
      TestUser::find<UILabel>(*screen->view(), [](UILabel& l) { return l.text().empty(); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->superview()->frame().size.height, 20);

  clock.advanceAndRun(499ms);
  EXPECT_EQ(covers(), 2);
  clock.advanceAndRun(1ms);
  EXPECT_EQ(covers(), 1);
  EXPECT_FALSE(label->window());
  clock.advanceAndRun(500ms);
  EXPECT_EQ(covers(), 0);
  EXPECT_TRUE(TestUser::tap(*button));
  EXPECT_EQ(taps, 1);
}

TEST_F(BaseViewControllerTest, LoadingOverlayIsBuiltOnceAndHidden) {
  // Hiding does not build the overlay, so the pointer stays null until the first show.
  screen->hideLoadingPic();  // before the first show: nothing
  EXPECT_FALSE(screen->baseLoadingView);
  screen->showLoadingPic();
  // A second show without a hide in between must not stack another overlay, hence the single
  // cover.
  screen->showLoadingPic();
  EXPECT_EQ(covers(), 1);
  ASSERT_TRUE(screen->loadImage);
  EXPECT_EQ(screen->loadImage->frame(), CGRectMake(BaseViewControllerW / 2 - 45, 200, 90, 90));
  ASSERT_EQ(screen->loadImage->animationImages.size(), 21u);
  EXPECT_EQ(screen->loadImage->animationImages.front()->name(), "0");
  EXPECT_EQ(screen->loadImage->animationImages.back()->name(), "20");
  // For an image view a repeat count of 0 means the animation goes on until it is stopped.
  EXPECT_EQ(screen->loadImage->animationRepeatCount, 0);
  EXPECT_TRUE(screen->loadImage->isAnimating());
  // The last subview is drawn on top, so the overlay lies over the screen's content.
  EXPECT_EQ(screen->view()->subviews().back(), screen->baseLoadingView);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("loading.png")));

  screen->hideLoadingPic();
  EXPECT_TRUE(screen->baseLoadingView->hidden);
  EXPECT_TRUE(screen->loadImage->hidden);
  // Hiding has to stop the animation as well, and the next show has to start it again on the same
  // image view.
  EXPECT_FALSE(screen->loadImage->isAnimating());
  screen->showLoadingPic();
  EXPECT_FALSE(screen->baseLoadingView->hidden);
  EXPECT_TRUE(screen->loadImage->isAnimating());
  EXPECT_EQ(covers(), 1);
}

TEST_F(BaseViewControllerTest, EmptyStateViewKeepsItsFirstText) {
  auto table = std::make_shared<UITableView>(screen->view()->bounds());
  table->backgroundColor = UIColor::whiteColor();
  screen->view()->addSubview(table);
  screen->nothingData("～～什么都没有", table);
  // The list had a white background that would cover the empty view, which sits beneath it.
  EXPECT_EQ(table->backgroundColor, UIColor::clearColor());
  std::shared_ptr<UIView> empty = screen->view()->viewWithTag(BaseViewController::kNothingViewTag);
  ASSERT_TRUE(empty);
  // Directly under the list, showing through its clear background.
  const auto& subviews = screen->view()->subviews();
  auto at = std::find(subviews.begin(), subviews.end(), empty);
  ASSERT_NE(at, subviews.end());
  // Subviews are ordered from back to front, so the view directly behind the list comes one place
  // before it.
  EXPECT_EQ(*(at + 1), table);
  auto picture = TestUser::find<UIImageView>(*empty);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image->name(), "插图");
  // The picture is centred across the width, (375 - 223) / 2 = 76, and down what is left after 64,
  // 49 and 40 are taken off the height: (667 - 64 - 49 - 40 - 105) / 2 = 204.5.
  EXPECT_EQ(picture->frame(), CGRectMake((BaseViewControllerW - 223) / 2,
                                         (BaseViewControllerH - 64 - 49 - 40 - 105) / 2, 223, 105));
  EXPECT_EQ(TestUser::textsIn(*empty), std::vector<std::string>{"～～什么都没有"});
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("empty.png")));

  screen->nothingViewHide();
  EXPECT_TRUE(empty->hidden);
  // The view built by the first call is shown again as it was, and the new text is not taken over.
  screen->nothingData("另一段文字", table);
  EXPECT_FALSE(empty->hidden);
  EXPECT_EQ(TestUser::textsIn(*empty), std::vector<std::string>{"～～什么都没有"});
}

TEST_F(BaseViewControllerTest, FailureViewLaysOutByTypeAndRetries) {
  struct Case {
    int64_t type;
    CGRect frame;
    double pictureTop;
  };
  // Type 0 gives a height of 667 - 64 - 49 = 554. Type 1 takes off another 40 and its picture sits
  // 40 higher. Type 2 starts at 64 and is 603 high, and type 5 is laid out just like it.
  const Case cases[] = {
      {0, CGRectMake(0, 0, BaseViewControllerW, BaseViewControllerH - 64 - 49), 205},
      {1, CGRectMake(0, 0, BaseViewControllerW, BaseViewControllerH - 64 - 49 - 40), 165},
      {2, CGRectMake(0, 64, BaseViewControllerW, BaseViewControllerH - 64), 205},
      {5, CGRectMake(0, 64, BaseViewControllerW, BaseViewControllerH - 64), 205},
  };
  std::shared_ptr<UIButton> previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    screen->createFailViewWithType(c.type);
    ASSERT_TRUE(screen->failButton);
    // previous still owns the old button, so a new one cannot be given the same address and the
    // comparison is reliable.
    EXPECT_NE(screen->failButton, previous);
    if (previous) {
      // Creating the view again takes the old one off the screen, so failure views do not pile up.
      EXPECT_EQ(previous->superview(), nullptr);
    }
    previous = screen->failButton;
    EXPECT_EQ(screen->failButton->frame(), c.frame);
    auto picture = TestUser::find<UIImageView>(*screen->failButton, [](UIImageView& v) {
      return v.image && v.image->name() == "正在加载 切图";
    });
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->frame(), CGRectMake((BaseViewControllerW - 77) / 2, c.pictureTop, 77, 62.5));
    auto label = TestUser::find<UILabel>(*screen->failButton);
    ASSERT_TRUE(label);
    // The label starts 14 points below the picture: 62.5 + 14 = 76.5.
    EXPECT_EQ(label->frame(), CGRectMake(15, c.pictureTop + 76.5, BaseViewControllerW, 40));
    EXPECT_EQ(label->text(), BaseViewController::kFailText);
    ASSERT_TRUE(label->attributedText());
    EXPECT_EQ(label->attributedText()->attributesAtIndex(0, nullptr).paragraphStyle->lineSpacing,
              5);
  }
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("failure.png")));

  // No retry block: a tap does nothing.
  EXPECT_TRUE(TestUser::tap(*screen->failButton));
  int retries = 0;
  // Set after the view was built and still called, so the block is looked up at the time of the
  // tap.
  screen->failBlock = [&] { ++retries; };
  EXPECT_TRUE(TestUser::tap(*screen->failButton));
  EXPECT_EQ(retries, 1);
}

TEST_F(BaseViewControllerTest, InquireUserIdIsZeroWithoutASignedInUser) {
  // Without a stored id the answer is the number 0, not a null value, so callers get a number in
  // both cases.
  EXPECT_EQ(screen->inquireUserId(), nlohmann::json(0));
  AppUserDefaults::setObject(1234, AppUserDefaults::kUserId);
  EXPECT_EQ(screen->inquireUserId(), nlohmann::json(1234));
}

TEST_F(BaseViewControllerTest, RootViewControllerFollowsWhatIsPresented) {
  EXPECT_EQ(screen->appRootViewController(), navigation);
  auto modal = std::make_shared<UIViewController>();
  navigation->presentViewController(modal, false);
  auto alert = UIAlertController::alertControllerWithTitle("聊天结束", "你已经错过聊天",
                                                           UIAlertControllerStyleAlert);
  modal->presentViewController(alert, false);
  drainRunLoop();
  // The search follows the chain of presented controllers to its end: navigation presents modal,
  // modal presents alert, and the alert is the answer.
  EXPECT_EQ(screen->appRootViewController(), alert);
}

TEST_F(BaseViewControllerTest, TransitionIsAddedUnderItsKey) {
  auto view = std::make_shared<UIView>();
  screen->transitionWithType("fade", std::nullopt, *view);
  auto plain = std::dynamic_pointer_cast<CATransition>(view->layer().animationForKey("animation"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, "fade");
  EXPECT_EQ(plain->subtype, "");
  // 0.7f widened to double is about 0.69999999, so a comparison with the literal 0.7 would fail.
  EXPECT_EQ(plain->duration, static_cast<double>(0.7f));
  screen->transitionWithType("push", "fromRight", *view);
  auto pushed = std::dynamic_pointer_cast<CATransition>(view->layer().animationForKey("animation"));
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->subtype, "fromRight");
  // Both transitions use the key "animation", so the second replaces the first and they do not add
  // up.
  EXPECT_EQ(view->layer().animationKeys().size(), 1u);
}

TEST_F(BaseViewControllerTest, StopsHearingTheChatNoticesWhenItDisappears) {
  auto& center = platform::NotificationCenter::defaultCenter();
  int heard = 0;
  // Registered under the screen's own address, since the screen drops the observers held under
  // that address when it goes out of sight.
  center.addObserver(
      screen.get(), [&](const platform::Notification&) { ++heard; },
      BaseViewController::kChatStartNotification);
  center.postNotificationName(BaseViewController::kChatStartNotification);
  EXPECT_EQ(heard, 1);
  // The push covers the screen but leaves it alive, so the silence afterwards comes from
  // disappearing and not from destruction.
  navigation->pushViewController(std::make_shared<UIViewController>(), false);
  drainRunLoop();
  center.postNotificationName(BaseViewController::kChatStartNotification);
  EXPECT_EQ(heard, 1);
}

class PlainScreen : public BaseViewController {
 public:
  void tapped() { ++taps; }
  int taps = 0;
  // Hands out an action bound to a member function, so the test can hold it longer than the screen
  // exists.
  std::function<void()> tapAction() { return weakAction(&PlainScreen::tapped); }
};
// Adds nothing; it exists so that one object can be asked for a type above its own and another for
// a type below.
class DeeperScreen : public PlainScreen {};

TEST(BaseViewControllerSharing, SharesItselfAsItsTypeItsBasesAndItsSubclasses) {
  auto plain = std::make_shared<PlainScreen>();
  BaseViewController& base = *plain;
  EXPECT_EQ(base.sharedAs<PlainScreen>(), plain);
  EXPECT_EQ(base.sharedAs<UIViewController>().get(), plain.get());
  // The object is really a PlainScreen, so asking for a subclass gives null and not a wrongly
  // typed pointer.
  EXPECT_EQ(base.sharedAs<DeeperScreen>(), nullptr);
  EXPECT_EQ(std::as_const(base).sharedAs<PlainScreen>().get(), plain.get());
  // The shared pointers own the screen with its owner.
  std::weak_ptr<PlainScreen> weak = base.sharedAs<PlainScreen>();
  // The pointers handed out above are gone and a weak one does not count, so 1 also means that the
  // screen holds no owning pointer to itself.
  EXPECT_EQ(plain.use_count(), 1);

  auto deeper = std::make_shared<DeeperScreen>();
  BaseViewController& deeperBase = *deeper;
  // Asked twice: the second answer comes from the type found the first time.
  EXPECT_EQ(deeperBase.sharedAs<PlainScreen>().get(), deeper.get());
  EXPECT_EQ(deeperBase.sharedAs<PlainScreen>().get(), deeper.get());
  EXPECT_EQ(deeperBase.sharedAs<DeeperScreen>(), deeper);
  // Asked again after the other class was looked up, so an answer remembered for DeeperScreen must
  // not be applied to a PlainScreen.
  EXPECT_EQ(base.sharedAs<PlainScreen>(), plain);
  auto other = std::make_shared<BaseViewController>();
  EXPECT_EQ(other->sharedAs<PlainScreen>(), nullptr);

  // Lives on the stack with no shared pointer owning it. There is no ownership to share, so even
  // the types that fit give null.
  PlainScreen unowned;
  EXPECT_EQ(static_cast<BaseViewController&>(unowned).sharedAs<PlainScreen>(), nullptr);
  EXPECT_EQ(static_cast<BaseViewController&>(unowned).sharedAs<UIViewController>(), nullptr);

  // An action calls its screen while the screen lives, and nothing after.
  std::function<void()> action = plain->tapAction();
  action();
  EXPECT_EQ(plain->taps, 1);
  // Drops the only owner. The weak pointer expires although the action still exists, so the action
  // does not keep the screen alive.
  plain.reset();
  EXPECT_TRUE(weak.expired());
  action();
}

}  // namespace
