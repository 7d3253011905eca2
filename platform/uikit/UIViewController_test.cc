/*
 * Drives the container controllers (navigation stack, tab bar, pager) and modal presentation, and
 * checks which lifecycle calls reach which screens and in what order. Screens made by the fixture
 * append to one shared log; a test performs a step, and take() hands over what was logged since
 * the last call and empties the log. A step whose calls are not of interest therefore still needs
 * a take(), or its entries would turn up in the next comparison. Taps and page turns go through
 * TestUser, so they meet the same refusals a user would. Other tests here read bar pixels, insets,
 * frames or parent links instead of the log.
 */
#include "platform/uikit/UIViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;
using Log = std::vector<std::string>;

// Writes each lifecycle call as "name.call" into a shared log.
class Screen : public UIViewController {
 public:
  // The title is taken from name_, since name has already been moved from when the body runs. The
  // back button and bar title checks depend on it.
  Screen(std::string name, Log* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  // Borrowed from the fixture. A hook that ran after the log was gone would write through a
  // dangling pointer, so screens must not be shown beyond the test.
  Log* log_;
};

// The test framework builds a new fixture object for each test, so a log never carries over from
// one test to the next. Screens made through screen() share this object's log, which is what makes
// the order of calls between two screens visible.
class Controllers : public platform::uikit::test::ScreenTest {
 protected:
  std::shared_ptr<Screen> screen(const std::string& name) {
    return std::make_shared<Screen>(name, &log);
  }
  Log take() {
    Log taken = std::move(log);
    // A moved-from vector is valid but its contents are unspecified, so the clear is what
    // guarantees that the next step starts from an empty log.
    log.clear();
    return taken;
  }
  Log log;
};

// The stack goes A, then A B, then A B C, back to A B, up to A B C again, down to A, and finally A
// C. After the first showing of a screen its viewDidLoad must not come again, so later
// expectations leave it out.
TEST_F(Controllers, PushAndPopTellTheScreensInThePlatformsOrder) {
  auto a = screen("A");
  auto navigation = std::make_shared<UINavigationController>(a);
  show(navigation);
  EXPECT_EQ(take(), (Log{"A.viewDidLoad", "A.willAppear", "A.didAppear"}));

  auto b = screen("B");
  navigation->pushViewController(b, true);
  // The calls of the two screens interleave: both "will" calls come before both "did" calls, and
  // the leaving screen goes first in each pair. B's view loads before anyone is told of the
  // change.
  EXPECT_EQ(take(), (Log{"B.viewDidLoad", "A.willDisappear", "B.willAppear", "A.didDisappear",
                         "B.didAppear"}));
  EXPECT_EQ(b->navigationController(), navigation);
  EXPECT_EQ(navigation->topViewController(), b);

  auto c = screen("C");
  navigation->pushViewController(c, false);
  // Drops the calls of C's first push, so that the empty log below speaks for the repeated push
  // alone.
  take();
  navigation->pushViewController(c, false);  // already on the stack
  EXPECT_TRUE(take().empty());

  // The pop returns the screen it removed, and the test's own reference keeps C alive so it can be
  // asked for its navigation controller afterwards.
  EXPECT_EQ(navigation->popViewControllerAnimated(true), c);
  EXPECT_EQ(take(), (Log{"C.willDisappear", "B.willAppear", "C.didDisappear", "B.didAppear"}));
  EXPECT_EQ(c->navigationController(), nullptr);

  navigation->pushViewController(c, false);
  take();
  // Only the top screen leaves the screen; B, under it, hears nothing.
  auto popped = navigation->popToRootViewControllerAnimated(true);
  // The removed screens come back in stack order, lower one first, and the root is not among them.
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
  EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
  // The root cannot be popped: the call returns null and the stack keeps its one screen.
  EXPECT_EQ(navigation->popViewControllerAnimated(true), nullptr);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);

  // Replacing the list {A} by {A, C} changes the top from A to C, so the screens hear the same
  // calls as for a push. C was loaded earlier and gets no second viewDidLoad.
  navigation->setViewControllers({a, c}, false);
  EXPECT_EQ(take(), (Log{"A.willDisappear", "C.willAppear", "A.didDisappear", "C.didAppear"}));
  EXPECT_EQ(c->navigationController(), navigation);
}

// The back button carries the title of the screen below the top one, so the bar reads "< A" before
// the top screen's own title.
TEST_F(Controllers, BackButtonPopsAndTheBarShowsTheTopTitle) {
  auto a = screen("A");
  auto navigation = std::make_shared<UINavigationController>(a);
  show(navigation);
  auto b = screen("详情");
  navigation->pushViewController(b, true);
  // The bar's texts are read after a layout pass, so that they reflect the push just made.
  window->layoutIfNeeded();
  auto bar = navigation->navigationBar();
  EXPECT_EQ(TestUser::textsIn(*bar), (std::vector<std::string>{"< A", "详情"}));

  int tapped = 0;
  auto item = std::make_shared<UIBarButtonItem>("举报", UIBarButtonItemStylePlain,
                                                [&](UIBarButtonItem&) { ++tapped; });
  b->navigationItem()->setRightBarButtonItem(item);
  EXPECT_TRUE(TestUser::tapBarButton(*navigation, *item));
  EXPECT_EQ(tapped, 1);

  navigation->setNavigationBarHidden(true, false);
  // With the bar hidden there is no back button to tap, and the stack must stay at two screens.
  // Had this tap popped, the later one would find only the root and fail.
  EXPECT_FALSE(TestUser::tapBack(*navigation));
  navigation->setNavigationBarHidden(false, false);
  // The log still holds the calls from show() and the push; they go here so that the back tap's
  // calls stand alone.
  take();
  EXPECT_TRUE(TestUser::tapBack(*navigation));
  EXPECT_EQ(navigation->topViewController(), a);
  EXPECT_EQ(take(),
            (Log{"详情.willDisappear", "A.willAppear", "详情.didDisappear", "A.didAppear"}));
  // The test still owns the popped controller, but its view must have left the view tree.
  EXPECT_EQ(b->view()->superview(), nullptr);
}

// A asks for the presentation, but the navigation controller around it becomes the presenter, so
// the links run between B and the navigation controller and A's own link stays null. A, as the
// visible screen, still hears that it is covered and uncovered.
TEST_F(Controllers, PresentAndDismissTellThePresenterUnlessItStaysVisible) {
  auto a = screen("A");
  auto navigation = std::make_shared<UINavigationController>(a);
  show(navigation);
  take();

  auto b = screen("B");
  bool presented = false;
  a->presentViewController(b, true, [&] { presented = true; });
  // Unlike a push, a presentation tells the new screen didAppear before the old one hears
  // didDisappear.
  EXPECT_EQ(take(), (Log{"B.viewDidLoad", "A.willDisappear", "B.willAppear", "B.didAppear",
                         "A.didDisappear"}));
  EXPECT_EQ(navigation->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), navigation);
  EXPECT_EQ(a->presentingViewController(), nullptr);
  // The lifecycle calls have already come, but the completion block waits for the run loop. Code
  // that depends on it cannot assume it has run when presentViewController returns.
  EXPECT_FALSE(presented);
  drainRunLoop();
  EXPECT_TRUE(presented);
  EXPECT_EQ(TestUser::topViewController(), b);

  // A second presentation from the same stack is refused while B shows.
  a->presentViewController(screen("X"), false);
  EXPECT_EQ(navigation->presentedViewController(), b);
  // Whatever the refused attempt logged is outside this check, so it is dropped before the
  // dismissal.
  log.clear();

  b->dismissViewControllerAnimated(true);
  // On dismissal the order is that of a pop again: the leaving screen's didDisappear comes before
  // A's didAppear.
  EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
  EXPECT_EQ(b->view()->superview(), nullptr);
  // The presenter's view must be directly in the window after the dismissal, or the screen would
  // be left empty.
  EXPECT_EQ(navigation->view()->superview().get(), window.get());

  // An alert leaves the screen under it showing: nobody there is told.
  auto alert =
      UIAlertController::alertControllerWithTitle("提示", "清除成功", UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault));
  a->presentViewController(alert, true);
  alert->dismissViewControllerAnimated(true);
  // One check covers both the presentation and the dismissal of the alert, as the log was emptied
  // before them.
  EXPECT_TRUE(take().empty());
}

// A delegate that can veto a tap. It records each controller it is asked about before answering,
// so a refused tap still adds to asked, while selected grows only when a switch is reported.
class RefuseSecondTab : public UITabBarControllerDelegate {
 public:
  bool tabBarControllerShouldSelectViewController(UITabBarController& tabs,
                                                  UIViewController& controller) override {
    asked.push_back(&controller);
    // With refuse set, just the second tab is turned down; the first still gets true. The tab list
    // is read only while refuse is set, and it must then hold at least two controllers.
    return !refuse || tabs.viewControllers()[1].get() != &controller;
  }
  void tabBarControllerDidSelectViewController(UITabBarController&, UIViewController&) override {
    ++selected;
  }
  bool refuse = true;
  // Plain pointers that own nothing. The test only counts them, so they must not be followed after
  // the tabs are gone.
  std::vector<UIViewController*> asked;
  int selected = 0;
};

TEST_F(Controllers, TabBarAsksItsDelegateAndSwitchesInOrder) {
  auto a = screen("A");
  auto b = screen("B");
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers(
      {std::make_shared<UINavigationController>(a), std::make_shared<UINavigationController>(b)});
  auto gate = std::make_shared<RefuseSecondTab>();
  tabs->setDelegate(gate);
  show(tabs);
  // Only the selected tab's screen is loaded and told. B's missing viewDidLoad shows that an
  // unselected tab's view is left unloaded until it is needed.
  EXPECT_EQ(take(), (Log{"A.viewDidLoad", "A.willAppear", "A.didAppear"}));

  // The refusal has to leave everything as it was: the index stays at 0, no selection is reported
  // and no screen hears anything. Only the question itself is recorded.
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  EXPECT_EQ(gate->asked.size(), 1u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(gate->selected, 0);
  EXPECT_TRUE(take().empty());

  gate->refuse = false;
  EXPECT_TRUE(TestUser::tapTab(*tabs, 1));
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_EQ(gate->selected, 1);
  // A tab switch follows the order of a push, and B loads here because this is its first showing.
  EXPECT_EQ(take(), (Log{"B.viewDidLoad", "A.willDisappear", "B.willAppear", "A.didDisappear",
                         "B.didAppear"}));
  // The bar's highlighted item must follow the selected controller, which here is the navigation
  // controller and not screen B inside it.
  EXPECT_EQ(tabs->tabBar()->selectedItem(), tabs->viewControllers()[1]->tabBarItem());

  // Setting the index from the program asks nobody.
  gate->refuse = true;
  tabs->setSelectedIndex(0);
  // The two entries come from the two taps, the refused one and the allowed one; setSelectedIndex
  // added none.
  EXPECT_EQ(gate->asked.size(), 2u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
}

// The flag sits on the pushed screen, while the bar belongs to the tab controller two levels up,
// so the push has to carry its effect through the navigation controller. The pop must undo it.
TEST_F(Controllers, ScreenThatHidesTheBottomBarHidesItWhilePushed) {
  auto a = screen("A");
  auto navigation = std::make_shared<UINavigationController>(a);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({navigation, std::make_shared<UINavigationController>(screen("B"))});
  show(tabs);

  auto detail = screen("detail");
  detail->hidesBottomBarWhenPushed = true;
  navigation->pushViewController(detail, true);
  EXPECT_TRUE(tabs->tabBar()->hidden);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));  // a hidden bar cannot be tapped
  navigation->popViewControllerAnimated(true);
  EXPECT_FALSE(tabs->tabBar()->hidden);
  // Shows that the bar not only reports itself visible but takes taps again.
  EXPECT_TRUE(TestUser::tapTab(*tabs, 1));
}

// A screen that paints the navigation bar as its view loads.
class BarPainter : public UIViewController {
 public:
  explicit BarPainter(std::function<void(UINavigationBar&)> paint) : paint_(std::move(paint)) {}
  // The navigation controller is used without a null check, so this screen may only load its view
  // once it belongs to a stack. The stack must therefore link the screen before loading it.
  void viewDidLoad() override { paint_(*navigationController()->navigationBar()); }

 private:
  std::function<void(UINavigationBar&)> paint_;
};

// Bar appearance belongs to the stack's one bar and not to a screen, so what a screen sets in
// viewDidLoad stays for the others, above and below it, until something else changes it.
TEST_F(Controllers, TheStacksScreensShareOneBar) {
  // Four pixels for a 2 by 2 image. The second painter captures this pointer by reference, so it
  // is declared before the navigation controller and outlives it.
  const std::shared_ptr<UIImage> white =
      UIImage::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
  auto navigation = std::make_shared<UINavigationController>(
      std::make_shared<BarPainter>([](UINavigationBar& bar) {
        bar.setBarTintColor(UIColor::redColor());
        bar.tintColor = UIColor::whiteColor();
      }));
  show(navigation);
  auto bar = navigation->navigationBar();
  // The bar's ground at its right end.
  auto ground = [&] {
    window->layoutIfNeeded();
    // The point lies near the right edge of the 375 wide window, where these screens put no title
    // or button. The mask drops the top byte, so opaque red compares as 0xFF0000.
    return platform::uikit::Snapshot::imageOfView(*window)->pixelAt(370, 40) & 0xFFFFFF;
  };
  EXPECT_EQ(ground(), 0xFF0000u);
  // A pushed screen finds the bar as the one below left it.
  navigation->pushViewController(screen("plain"), false);
  EXPECT_EQ(ground(), 0xFF0000u);
  // One above it gives the bar a background image, which shows over the bar tint, and a black
  // tint; both stay when it is popped.
  navigation->pushViewController(std::make_shared<BarPainter>([&](UINavigationBar& bar) {
                                   bar.setBackgroundImage(white, UIBarMetricsDefault);
                                   bar.tintColor = UIColor::blackColor();
                                 }),
                                 false);
  EXPECT_EQ(ground(), 0xFFFFFFu);
  navigation->popToRootViewControllerAnimated(false);
  EXPECT_EQ(ground(), 0xFFFFFFu);
  // The background image covered the red tint without clearing it, so the colour is still there to
  // be read after the pop.
  EXPECT_EQ(bar->barTintColor(), UIColor::redColor());
  EXPECT_EQ(bar->tintColor, UIColor::blackColor());
}

// A screen whose view is a list, as the platform insets it under translucent bars.
class ListScreen : public UIViewController {
 public:
  // The table is the screen's view itself and not a subview of it. The casts of view() to
  // UITableView in the tests rely on this.
  void loadView() override { setView(std::make_shared<UITableView>(CGRectMake(0, 0, 375, 667))); }
};

TEST_F(Controllers, ScrollViewsUnderTranslucentBarsAreInsetUnlessSwitchedOff) {
  auto list = std::make_shared<ListScreen>();
  auto navigation = std::make_shared<UINavigationController>(list);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({navigation});
  show(tabs);
  auto table = std::static_pointer_cast<UITableView>(list->view());
  // The list keeps its full frame and is inset by 64 at the top for the navigation bar and 49 at
  // the bottom for the tab bar. The offset starts at -64, so the first row begins below the bar
  // and not behind it.
  EXPECT_EQ(table->contentInset, UIEdgeInsetsMake(64, 0, 49, 0));
  EXPECT_EQ(table->contentOffset().y, -64);

  auto plain = std::make_shared<ListScreen>();
  // Switched off before the push, as the push shows the screen and would otherwise inset its
  // table.
  plain->automaticallyAdjustsScrollViewInsets = false;
  navigation->pushViewController(plain, false);
  EXPECT_EQ(std::static_pointer_cast<UITableView>(plain->view())->contentInset, UIEdgeInsetsZero);

  navigation->navigationBar()->translucent = false;
  // The pop brings the list back under a bar that is now opaque. The same 64 points move from the
  // inset to the frame: the view starts at y 64 and the top inset falls to 0.
  navigation->popViewControllerAnimated(false);
  EXPECT_EQ(list->view()->frame().origin.y, 64);  // below the opaque bar, not under it
  EXPECT_EQ(table->contentInset.top, 0);
}

// Sets its tabs as its view loads, as an application's own tab screen does.
class TabsSetOnLoad : public UITabBarController {
 public:
  explicit TabsSetOnLoad(std::function<std::vector<std::shared_ptr<UIViewController>>()> make)
      : make_(std::move(make)) {}
  void viewDidLoad() override {
    // The base class runs first, so its own set-up is done before the tabs arrive. The tabs are
    // then set while the view is still loading, which is the case the test below is about.
    UITabBarController::viewDidLoad();
    setViewControllers(make_());
  }

 private:
  std::function<std::vector<std::shared_ptr<UIViewController>>()> make_;
};

// Two tab controllers get equal tabs, one before its view exists and one from viewDidLoad. What a
// layout pass gives the first is the measure for the second, so no bar sizes need to be written
// into the test.
TEST_F(Controllers, TabsSetAsTheViewLoadsShowAsTabsSetBeforehand) {
  // Builds new screens on each call, so the two tab controllers do not take children from each
  // other.
  auto make = [&] {
    return std::vector<std::shared_ptr<UIViewController>>{
        std::make_shared<UINavigationController>(std::make_shared<ListScreen>()),
        std::make_shared<UINavigationController>(screen("B"))};
  };
  // What a layout pass gives the tree: the bar's buttons, the top bar, the list's insets.
  struct Shown {
    CGRect bar;
    std::vector<CGRect> buttons;
    CGRect navigationBar;
    // A count of the bar's subviews, which tells a bar that was filled with its title from one
    // that merely has the right frame.
    size_t navigationBarViews;
    UIEdgeInsets inset;
    CGFloat offset;
  };
  auto shown = [&](const std::shared_ptr<UITabBarController>& tabs) {
    show(tabs);
    // Both casts depend on make(): the first tab is a navigation controller whose only screen is a
    // ListScreen.
    auto navigation = std::static_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
    auto table = std::static_pointer_cast<UITableView>(navigation->topViewController()->view());
    // The values follow the order of the fields in Shown. The empty braces leave buttons to the
    // loop below.
    Shown s{tabs->tabBar()->frame(),
            {},
            navigation->navigationBar()->frame(),
            navigation->navigationBar()->subviews().size(),
            table->contentInset,
            table->contentOffset().y};
    for (const auto& button : tabs->tabBar()->itemButtons()) {
      s.buttons.push_back(button->frame());
    }
    return s;
  };
  auto beforehand = std::make_shared<UITabBarController>();
  beforehand->setViewControllers(make());
  const Shown expected = shown(beforehand);
  // Stops the test if the reference has no buttons, since two empty lists would compare equal and
  // prove nothing.
  ASSERT_EQ(expected.buttons.size(), 2u);

  auto onLoad = std::make_shared<TabsSetOnLoad>(make);
  // Loads the view, and so sets the tabs, without putting the controller on screen; the two checks
  // that follow depend on it not having been shown yet.
  onLoad->loadViewIfNeeded();
  // Off screen the bar and the selected screen have their places already.
  EXPECT_EQ(onLoad->tabBar()->frame(), expected.bar);
  // The selected screen fills the whole 375 by 667 and runs behind the tab bar; room for the bar
  // comes from the insets.
  EXPECT_EQ(onLoad->selectedViewController()->view()->frame(), CGRectMake(0, 0, 375, 667));
  const Shown got = shown(onLoad);
  EXPECT_EQ(got.bar, expected.bar);
  EXPECT_EQ(got.buttons, expected.buttons);
  EXPECT_EQ(got.navigationBar, expected.navigationBar);
  EXPECT_EQ(got.navigationBarViews, expected.navigationBarViews);
  EXPECT_EQ(got.inset, expected.inset);
  EXPECT_EQ(got.offset, expected.offset);
  EXPECT_TRUE(TestUser::tapTab(*onLoad, 1));
  EXPECT_EQ(onLoad->selectedIndex(), 1);
}

// Serves as the pager's data source and its delegate. Pages are recognised by address, so pages
// must hold its two screens before the pager asks: before P1 comes P0, after P0 comes P1, and the
// other two questions get null, which marks an end.
class TwoPages : public UIPageViewControllerDataSource, public UIPageViewControllerDelegate {
 public:
  std::shared_ptr<UIViewController> pageViewControllerViewControllerBeforeViewController(
      UIPageViewController&, UIViewController& page) override {
    return &page == pages[1].get() ? pages[0] : nullptr;
  }
  std::shared_ptr<UIViewController> pageViewControllerViewControllerAfterViewController(
      UIPageViewController&, UIViewController& page) override {
    return &page == pages[0].get() ? pages[1] : nullptr;
  }
  void pageViewControllerDidFinishAnimating(UIPageViewController& pager, bool,
                                            const std::vector<std::shared_ptr<UIViewController>>&,
                                            bool) override {
    // The flags are ignored, so each finished turn adds an entry whatever its outcome, naming the
    // page the pager now holds. The list must not be empty, as front() reads it unchecked.
    shown.push_back(pager.viewControllers().front());
  }
  std::vector<std::shared_ptr<UIViewController>> pages;
  std::vector<std::shared_ptr<UIViewController>> shown;
};

TEST_F(Controllers, PagesTurnByTheDataSource) {
  auto pages = std::make_shared<TwoPages>();
  pages->pages = {screen("P0"), screen("P1")};
  auto pager =
      std::make_shared<UIPageViewController>(UIPageViewControllerTransitionStyleScroll,
                                             UIPageViewControllerNavigationOrientationHorizontal);
  pager->setDataSource(pages);
  pager->setDelegate(pages);
  pager->setViewControllers({pages->pages[0]}, UIPageViewControllerNavigationDirectionForward,
                            false);
  show(pager);
  take();
  // P0 has no page before it, so the turn fails.
  EXPECT_FALSE(TestUser::turnPage(*pager, /*forward=*/false));
  EXPECT_TRUE(TestUser::turnPage(*pager, /*forward=*/true));
  // One entry only: neither setting the first page from the program nor the failed backward turn
  // was reported to the delegate.
  EXPECT_EQ(pages->shown, (std::vector<std::shared_ptr<UIViewController>>{pages->pages[1]}));
  // P1 loads as it is turned to, not when P0 is shown.
  EXPECT_EQ(take(), (Log{"P1.viewDidLoad", "P0.willDisappear", "P1.willAppear", "P0.didDisappear",
                         "P1.didAppear"}));
  EXPECT_FALSE(TestUser::turnPage(*pager, /*forward=*/true));
}

TEST_F(Controllers, PagerKeepsOnlyTheShownPage) {
  using Pages = std::vector<std::shared_ptr<UIViewController>>;
  auto pager =
      std::make_shared<UIPageViewController>(UIPageViewControllerTransitionStyleScroll,
                                             UIPageViewControllerNavigationOrientationHorizontal);
  // The test holds the three screens itself, so a page the pager has dropped can still be asked
  // for its parent.
  auto a = screen("A"), b = screen("B"), c = screen("C");
  // Two pages are offered, but the pager takes the first and lets b go; b must not be left with a
  // parent link either.
  pager->setViewControllers({a, b}, UIPageViewControllerNavigationDirectionForward, false);
  EXPECT_EQ(pager->viewControllers(), (Pages{a}));
  pager->setViewControllers({c}, UIPageViewControllerNavigationDirectionForward, false);
  EXPECT_EQ(pager->viewControllers(), (Pages{c}));
  EXPECT_EQ(a->parentViewController(), nullptr);
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_EQ(c->parentViewController(), pager);
  // A page dropped earlier can be taken back, and the one it replaces loses its parent in turn.
  pager->setViewControllers({a}, UIPageViewControllerNavigationDirectionForward, false);
  EXPECT_EQ(pager->viewControllers(), (Pages{a}));
  EXPECT_EQ(c->parentViewController(), nullptr);
}

// Each container's view is kept while the controller dies. The view's link to its controller must
// then read null, and layout has to manage without it.
TEST_F(Controllers, ContainerViewOutlivingItsControllerLaysOutAlone) {
  // Factories and not ready-made controllers, so that the loop's variable is the only outside
  // owner and resetting it really destroys the container.
  std::vector<std::pair<const char*, std::function<std::shared_ptr<UIViewController>()>>> makers = {
      {"navigation", [&] { return std::make_shared<UINavigationController>(screen("N")); }},
      {"tabs",
       [&] {
         auto tabs = std::make_shared<UITabBarController>();
         tabs->setViewControllers({screen("T")}, false);
         return tabs;
       }},
      {"pages", [&] {
         auto pager = std::make_shared<UIPageViewController>(
             UIPageViewControllerTransitionStyleScroll,
             UIPageViewControllerNavigationOrientationHorizontal);
         pager->setViewControllers({screen("P")}, UIPageViewControllerNavigationDirectionForward,
                                   false);
         return pager;
       }}};
  for (auto& [what, make] : makers) {
    SCOPED_TRACE(what);
    std::shared_ptr<UIViewController> container = make();
    std::shared_ptr<UIView> kept = container->view();
    container.reset();
    EXPECT_EQ(kept->viewController(), nullptr);
    // The new size gives the layout pass work to do; without it, layoutIfNeeded could return at
    // once and test nothing.
    kept->setFrame(CGRectMake(0, 0, 200, 300));
    kept->layoutIfNeeded();  // must not call into the controller that is gone
  }
}

}  // namespace
