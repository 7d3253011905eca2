/*
 * Keeps a two-button switch and a page view in step. A tap and a swipe arrive by different methods
 * but end alike: coverViewAnimate recolours the buttons and slides the underline, then clickWho
 * takes the new index. That order matters, because the animation needs the old index to find the
 * button to grey out. One index ties it all together: the position in the array, the button's tag
 * less kButtonTag, and the underline's place counted in button widths.
 */
#include "app/feed/RankingListViewController.h"

#include "app/feed/PageSwitch.h"
#include "app/feed/allSortViewController.h"
#include "app/feed/weekSortViewController.h"
#include "app/shell/UIViewChangeFrame.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kBars = 64;
constexpr double kTabBarHeight = 49;
const UIColor kSelectedTitle(0.29, 0.76, 0.98, 1);
const UIColor kUnselectedTitle(0.60, 0.61, 0.61, 1);
const UIColor kThinLine(0.93, 0.93, 0.94, 1);

}  // namespace

void RankingListViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText(kTitle);
  requestNotification();
  searchIcon();
  view()->backgroundColor = UIColor::whiteColor();
  array.clear();
  segmentControl();
  // Agrees with the rest of the starting state: the overall page is first in the array, is the one
  // handed to the pager, and its button is made in the selected colour.
  clickWho = 0;

  auto weekly = std::make_shared<weekSortViewController>();
  auto overall = std::make_shared<allSortViewController>();
  weekly->setControllerView(sharedAs<RankingListViewController>());
  overall->setControllerView(sharedAs<RankingListViewController>());
  // The order is the index used by the switch: 0 goes with tag kButtonTag, 1 with kButtonTag + 1.
  // Swapping the pages here means swapping the buttons too.
  array = {overall, weekly};

  const CGRect screen = UIScreen::mainScreen()->bounds();
  // The pager fills what the bars and the switch leave: with s() at 1 on a 375 by 667 screen it
  // starts at 64 + 40 = 104 and is 667 - 104 - 49 = 514 high.
  const double top = kBars + kSwitchHeight * s();
  pageViewController =
      std::make_shared<UIPageViewController>(UIPageViewControllerTransitionStyleScroll,
                                             UIPageViewControllerNavigationOrientationHorizontal);
  pageViewController->setViewControllers({overall}, UIPageViewControllerNavigationDirectionForward,
                                         /*animated=*/false);
  pageViewController->view()->setFrame(
      CGRectMake(0, top, screen.size.width, screen.size.height - top - kTabBarHeight));
  pageViewController->setDelegate(sharedAs<RankingListViewController>());
  pageViewController->setDataSource(sharedAs<RankingListViewController>());
  addChildViewController(pageViewController);
  view()->addSubview(pageViewController->view());
}

void RankingListViewController::segmentControl() {
  // The qualified name is needed: the local s hides the method of the same name, even within its
  // own initialiser.
  const double s = BaseViewController::s();
  const double half = view()->bounds().size.width / 2;
  auto makeButton = [&](const char* title, double x, const UIColor& colour, int64_t tag) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(x, kBars, half, kSwitchHeight * s));
    button->titleLabel()->font = UIFont::systemFontOfSize(15 * s);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(colour, UIControlStateNormal);
    button->tag = tag;
    // The controller holds the button and the button holds this handler, so a strong capture would
    // form a cycle and neither would be freed.
    std::weak_ptr<RankingListViewController> weak = sharedAs<RankingListViewController>();
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->buton1ClickAction(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    view()->addSubview(button);
    return button;
  };
  buton1 = makeButton(kOverallTitle, 0, kSelectedTitle, kButtonTag);
  button2 = makeButton(kWeeklyTitle, half, kUnselectedTitle, kButtonTag + 1);

  const double bottom = kBars + kSwitchHeight * s;
  // Centred under the first button: with s at 1 and half at 187.5, x is 93.75 - 50 = 43.75 and y
  // is 104 - 3 = 101.
  huaDongLineImageView = std::make_shared<UIImageView>(
      CGRectMake(half / 2 - kUnderlineWidth / 2 * s, bottom - 3 * s, kUnderlineWidth * s, 3));
  huaDongLineImageView->image = UIImage::imageNamed("blue_bg");
  view()->addSubview(huaDongLineImageView);
  // Lies over the last point of the underline, at y = 101 + 3 - 1 = 103 when s is 1, and is added
  // after it so that it draws on top.
  auto line = std::make_shared<UIView>(CGRectMake(
      0, CGRectGetMaxY(huaDongLineImageView->frame()) - 1, view()->bounds().size.width, 1));
  line->backgroundColor = kThinLine;
  view()->addSubview(line);
}

void RankingListViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Runs at each appearance, so the bars come back even if another screen hid them in the
  // meantime.
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = true;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);
}

void RankingListViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  navigationItem()->hidesBackButton = true;
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);
}

void RankingListViewController::buton1ClickAction(UIButton& sender) {
  const int64_t index = sender.tag - kButtonTag;
  // When show returns false, the colours, the underline and clickWho all stay as they were.
  if (!PageSwitch::show(*pageViewController, array, index, clickWho)) return;
  coverViewAnimate(index, clickWho);
  clickWho = index;
}

void RankingListViewController::coverViewAnimate(int64_t index, int64_t oldIndex) {
  // The buttons by their index: the rows' head buttons below carry tags of the same range.
  for (const auto& button : {buton1, button2}) {
    // The old button is greyed before the new one is coloured, so if both indexes are the same the
    // button still ends up selected.
    if (button->tag == kButtonTag + oldIndex)
      button->setTitleColor(kUnselectedTitle, UIControlStateNormal);
    if (button->tag == kButtonTag + index)
      button->setTitleColor(kSelectedTitle, UIControlStateNormal);
  }
  const double s = BaseViewController::s();
  const double buttonWidth = buton1->frame().size.width;
  auto line = huaDongLineImageView;
  // Captures copies and a shared pointer to the line, not this, so the block does not depend on
  // the controller staying alive.
  UIView::animateWithDuration(kUnderlineSeconds, [line, index, s, buttonWidth] {
    // The same centring as in segmentControl, moved by whole buttons: with a width of 187.5 and s
    // at 1, index 0 gives 43.75 and index 1 gives 231.25.
    UIViewChangeFrame::changeFrameX(
        *line, buttonWidth / 2 - kUnderlineWidth / 2 * s + buttonWidth * index);
  });
}

std::shared_ptr<UIViewController>
RankingListViewController::pageViewControllerViewControllerBeforeViewController(
    UIPageViewController&, UIViewController& viewController) {
  return PageSwitch::before(array, viewController);
}

std::shared_ptr<UIViewController>
RankingListViewController::pageViewControllerViewControllerAfterViewController(
    UIPageViewController&, UIViewController& viewController) {
  return PageSwitch::after(array, viewController);
}

void RankingListViewController::pageViewControllerDidFinishAnimating(
    UIPageViewController& pager, bool, const std::vector<std::shared_ptr<UIViewController>>&,
    bool) {
  // The pager's flags and previous pages are ignored; turnedTo alone decides, and an empty answer
  // leaves the switch untouched.
  if (auto index = PageSwitch::turnedTo(pager, array, clickWho)) {
    coverViewAnimate(*index, clickWho);
    clickWho = *index;
  }
}
