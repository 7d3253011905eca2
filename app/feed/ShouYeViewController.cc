/*
 * Runs a two-page screen with a floating button that opens a panel over it. viewDidLoad builds the
 * title, fills array with the two pages, then sets up the pager, the guide if wanted and the
 * button. A title tap and a finished swipe meet in the same two steps: coverViewAnimate slides the
 * underline, then clickWho takes the new index, so clickWho names the page on show. A tap on the
 * floating button fetches three counters, sets isSend from them and lets createBgView build the
 * panel. isShow records that a panel is wanted, and cancelButtonClick withdraws it.
 */
#include "app/feed/ShouYeViewController.h"

#include <memory>
#include <optional>

#include "app/feed/AmericaViewController.h"
#include "app/feed/ChinaViewController.h"
#include "app/feed/PageSwitch.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kLogSubject = "home";
// Bar heights in points. The layout below uses them unscaled, while most other sizes are
// multiplied by s.
constexpr double kNavigationBarHeight = 64;
constexpr double kTabBarHeight = 49;
constexpr double kStatusBarHeight = 20;
constexpr const char* kAccent = "00BBFE";
constexpr const char* kTitleColour = "333333";

// The screen's fixed colours, read from their codes once.
const UIColor& accentColour() {
  // Built on the first call rather than at program start, so the result does not depend on the
  // order in which static objects of different files are initialised.
  static const UIColor colour = Helper::colorWithHexString(kAccent, 1);
  return colour;
}

const UIColor& titleColour() {
  static const UIColor colour = Helper::colorWithHexString(kTitleColour, 1);
  return colour;
}

// The title buttons' and the post button's pictures, kept from one launch to the next while the
// pictures by name stay the same.
enum OwnPicture { kAmericaPicture, kChinaPicture, kPostPicture };
const KeptNamedImages<3>::Kept& ownPictures() {
  static KeptNamedImages<3> kept;
  // The order of these names must match OwnPicture, whose values index the result: kPostPicture is
  // 2 and so picks "发照片". A further picture needs an enumerator, a name and a larger template
  // argument together.
  return kept.get({"汉堡", "饺子", "发照片"});
}

// Holds one maker for the whole process. It starts empty, so sendButtonClick tests it before the
// call.
std::function<std::shared_ptr<UIViewController>()>& issueTrendsMaker() {
  static std::function<std::shared_ptr<UIViewController>()> maker;
  return maker;
}

// Reads a count that may arrive as a number or as text. A missing key, another type or rows that
// are no object give 0, which keeps posting locked.
int64_t counter(const nlohmann::json& rows, const char* key) {
  if (!rows.is_object()) return 0;
  const nlohmann::json value = rows.value(key, nlohmann::json());
  if (value.is_number()) return value.get<int64_t>();
  // atoll reads the leading digits and ignores the rest: "100" gives 100, "12x" gives 12 and "abc"
  // gives 0.
  if (value.is_string()) return std::atoll(value.get<std::string>().c_str());
  return 0;
}

std::shared_ptr<UILabel> centredLabel(CGRect frame, const std::string& text, double s) {
  auto label = std::make_shared<UILabel>(frame);
  label->font = UIFont::systemFontOfSize(14 * s);
  label->textColor = Helper::colorWithHexString("666666", 1);
  NSTextAttributes attributes;
  NSParagraphStyle paragraph;
  paragraph.lineSpacing = 5 * s;
  paragraph.alignment = NSTextAlignmentCenter;
  attributes.paragraphStyle = paragraph;
  label->setAttributedText(NSAttributedString(text, attributes));
  // Zero lifts the limit on lines. The panel texts contain line breaks, and with a label's usual
  // limit of one line the rest would be cut off.
  label->numberOfLines = 0;
  label->textAlignment = NSTextAlignmentCenter;
  return label;
}

}  // namespace

// Replaces the maker for all instances of the screen. It is called anew for each tap on the
// unlocked panel's button.
void ShouYeViewController::setIssueTrendsMaker(
    std::function<std::shared_ptr<UIViewController>()> maker) {
  issueTrendsMaker() = std::move(maker);
}

ShouYeViewController::~ShouYeViewController() {
  // Undoes the registration made in viewDidLoad. That block holds a weak pointer, so it does not
  // keep the screen alive and this destructor can run.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void ShouYeViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // Looked up once for every block and page below.
  const std::shared_ptr<ShouYeViewController> shared = sharedAs<ShouYeViewController>();
  // The handlers are stored in objects that the screen itself owns. A shared pointer captured
  // there would form a cycle, and the screen would not be freed.
  const std::weak_ptr<ShouYeViewController> weak = shared;
  auto search =
      std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemSearch, [weak](UIBarButtonItem& item) {
        if (auto self = weak.lock()) self->searchClickAction(item);
      });
  search->tintColor = UIColor::blackColor();
  navigationItem()->setRightBarButtonItem(search);
  makeTitleView();
  requestNotification();

  auto america = std::make_shared<AmericaViewController>();
  auto china = std::make_shared<ChinaViewController>();
  america->setControllerView(shared);
  china->setControllerView(shared);
  // The position in this list is the page's index everywhere: a title's tag less kAmericaTag, the
  // value of clickWho and the underline's place. It must be filled before makePager, which reads
  // array[0].
  array = {america, china};

  view()->insertSubview(std::make_shared<UILabel>(CGRectMake(0, 0, 1, 1)), 0);
  makePager();
  // The guide is due while nothing is stored under the key. The test is for null alone, so what
  // matters about the value written afterwards is that it is not null.
  if (AppUserDefaults::testObjectForKey(
          kYinDaoKey, [](const nlohmann::json& shown) { return shown.is_null(); })) {
    scrollerAndUIPageControl();
    AppUserDefaults::setObject(kYinDaoValue, kYinDaoKey);
  }
  // Comes after makePager because later subviews lie on top; added earlier, the button would be
  // covered by the pager.
  timeDao();

  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->logingClick();
      },
      AppDelegate::kLoginWantedNotification);
}

// Lays out two halves, each 120 * s wide, in a title view of 240 * s. Both buttons share one
// handler and differ for it by their tag.
void ShouYeViewController::makeTitleView() {
  const double s = BaseViewController::s();
  auto title = std::make_shared<UIView>(CGRectMake(0, 0, 240 * s, 44));
  const std::weak_ptr<ShouYeViewController> weak = sharedAs<ShouYeViewController>();
  const KeptNamedImages<3>::Kept& pictures = ownPictures();
  auto makeTitle = [&](const char* text, const std::shared_ptr<UIImage>& image, double x,
                       int64_t tag) {
    auto button = std::make_shared<UIButton>(CGRectMake(x, 0, 120 * s, 44));
    // The colour first: the title then shows in it without a second refresh of its label.
    button->setTitleColor(titleColour(), UIControlStateNormal);
    // The selected state shows the normal image by the button's own fallback.
    button->setImage(image, UIControlStateNormal);
    button->setTitle(text, UIControlStateNormal);
    // Equal and opposite insets move the picture 5 points to the left without changing its size,
    // which leaves a gap before the title.
    button->imageEdgeInsets = UIEdgeInsetsMake(0, -5, 0, 5);
    button->tag = tag;
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->americaButtonClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    title->addSubview(button);
    return button;
  };
  americabutton = makeTitle("汉堡", pictures[kAmericaPicture], 0, kAmericaTag);
  chinaButton = makeTitle("饺子", pictures[kChinaPicture], 120 * s, kChinaTag);
  // Two points high at y 42, so it ends at the lower edge of the 44-point title. It starts under
  // the first half, in line with clickWho being 0.
  lineImageView = std::make_shared<UIImageView>(CGRectMake(0, 42, 120 * s, 2));
  lineImageView->backgroundColor = accentColour();
  title->addSubview(lineImageView);
  navigationItem()->titleView = title;
}

// Needs array to be filled. The first page is set without animation, so no turn is reported for it
// and clickWho simply keeps its initial 0.
void ShouYeViewController::makePager() {
  const CGRect screen = UIScreen::mainScreen()->bounds();
  pageViewController =
      std::make_shared<UIPageViewController>(UIPageViewControllerTransitionStyleScroll,
                                             UIPageViewControllerNavigationOrientationHorizontal);
  pageViewController->setViewControllers({array[0]}, UIPageViewControllerNavigationDirectionForward,
                                         /*animated=*/false);
  const std::shared_ptr<UIView> pager = pageViewController->view();
  // The pager ends where the tab bar begins, so the bar does not cover the foot of a page.
  pager->setFrame(CGRectMake(0, 0, screen.size.width, screen.size.height - kTabBarHeight));
  const std::shared_ptr<ShouYeViewController> shared = sharedAs<ShouYeViewController>();
  pageViewController->setDelegate(shared);
  pageViewController->setDataSource(shared);
  addChildViewController(pageViewController);
  view()->addSubview(pager);
}

void ShouYeViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Repeated on each appearance, because a screen pushed from here may have left the bars hidden,
  // as the login screen does with the tab bar.
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    // With an opaque bar the view starts below it. The frames in timeDao and createBgView rely on
    // this when they subtract the navigation bar's height from the screen's.
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);
}

void ShouYeViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  navigationItem()->hidesBackButton = true;
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);
}

void ShouYeViewController::americaButtonClick(UIButton& sender) {
  // Turns the tag into an index into array: 100 gives 0 and 101 gives 1.
  const int64_t index = sender.tag - kAmericaTag;
  // When the switch reports false, the underline and clickWho both stay as they are. clickWho is
  // changed last because the calls before it are given the old index.
  if (!PageSwitch::show(*pageViewController, array, index, clickWho)) return;
  coverViewAnimate(index, clickWho);
  clickWho = index;
}

std::shared_ptr<UIViewController>
ShouYeViewController::pageViewControllerViewControllerBeforeViewController(
    UIPageViewController&, UIViewController& viewController) {
  return PageSwitch::before(array, viewController);
}

std::shared_ptr<UIViewController>
ShouYeViewController::pageViewControllerViewControllerAfterViewController(
    UIPageViewController&, UIViewController& viewController) {
  return PageSwitch::after(array, viewController);
}

void ShouYeViewController::pageViewControllerDidFinishAnimating(
    UIPageViewController& pager, bool, const std::vector<std::shared_ptr<UIViewController>>&,
    bool) {
  // Handles page changes made by swiping. The condition asks whether there is an index, not what
  // it is, so a turn back to page 0 passes too.
  if (auto index = PageSwitch::turnedTo(pager, array, clickWho)) {
    coverViewAnimate(*index, clickWho);
    clickWho = *index;
  }
}

// Moves the underline to the given half: with s at 1, index 0 puts it at x 0 and index 1 at x 120.
// The block holds its own pointer to the line, so it does not depend on the screen still existing.
void ShouYeViewController::coverViewAnimate(int64_t index, int64_t /*oldIndex*/) {
  const double s = BaseViewController::s();
  auto line = lineImageView;
  UIView::animateWithDuration(kUnderlineSeconds, [line, index, s] {
    line->setFrame(CGRectMake(120 * s * index, 42, 120 * s, 2));
  });
}

// Lays the guide over the root controller's view instead of this screen's, so that it covers the
// bars as well. Without a root controller nothing is built.
void ShouYeViewController::scrollerAndUIPageControl() {
  auto top = appRootViewController();
  if (!top) return;
  const double s = BaseViewController::s();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  const double w = screen.size.width;
  const double h = screen.size.height;
  scrollView = std::make_shared<UIScrollView>(screen);
  scrollView->pagingEnabled = true;
  scrollView->showsHorizontalScrollIndicator = false;
  // Three screen widths side by side, 1125 points on a 375-point screen. The height of 0 leaves
  // nothing to scroll vertically.
  scrollView->contentSize = CGSizeMake(w * kGuidePages, 0);
  scrollView->setDelegate(sharedAs<ShouYeViewController>());
  top->view()->addSubview(scrollView);

  pageControl = std::make_shared<UIPageControl>(
      CGRectMake(w / 2 - 15 * s, scrollView->frame().size.height - 70 * s, 30 * s, 10 * s));
  pageControl->setNumberOfPages(kGuidePages);
  // A sibling of the scroll view, not its child: the dots stay in place while the pages slide
  // beneath them.
  top->view()->addSubview(pageControl);

  // Screens of 320 by 480 points have their own set of pictures, named with the suffix "_4s".
  const bool small = w == 320 && h == 480;
  for (int64_t i = 0; i < kGuidePages; ++i) {
    auto page = std::make_shared<UIImageView>(CGRectMake(i * w, 0, w, h));
    // An image view ignores touches by default, and the button inside the last page would then get
    // none.
    page->userInteractionEnabled = true;
    // The file numbers start at 1, so i = 0 loads guide_01, or guide_01_4s on the small screen.
    page->image = UIImage::imageNamed(
        platform::StringFormat::stringWithFormat(small ? "guide_0%ld_4s" : "guide_0%ld", i + 1));
    scrollView->addSubview(page);
    // Only the last page, i = 2, goes on to receive the button that closes the guide.
    if (i + 1 < kGuidePages) continue;
    auto into = std::make_shared<UIButton>(
        CGRectMake(w / 2 - 86 * s, pageControl->frame().origin.y - 73 * s, 172 * s, 53 * s));
    into->setImage(UIImage::imageNamed("进入icon"), UIControlStateNormal);
    into->addTarget(weakAction(&ShouYeViewController::intoIcon), UIControlEventTouchUpInside);
    page->addSubview(into);
  }
}

void ShouYeViewController::scrollViewDidScroll(UIScrollView& scroll) {
  // Lets through just the guide's own scroll view, and a positive width, since the next step
  // divides by it.
  if (&scroll != scrollView.get() || scroll.frame().size.width <= 0) return;
  // The cast drops the fraction, so the dot changes when a page has fully arrived: at a width of
  // 375, offset 374 gives page 0 and 375 gives page 1. A slight pull past the left edge also gives
  // 0.
  pageControl->setCurrentPage(
      static_cast<int64_t>(scroll.contentOffset().x / scroll.frame().size.width));
}

void ShouYeViewController::intoIcon() {
  // The guide's two views are the last two of the top screen's view.
  pageControl->removeFromSuperview();
  // Both views leave the screen but remain held by their members.
  scrollView->removeFromSuperview();
}

void ShouYeViewController::timeDao() {
  // Makes the button once; a further call would otherwise stack a second one over the first.
  if (timeButton) return;
  const double s = BaseViewController::s();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  // Leaves 30 * s to the right edge. On a 375 by 667 screen with s at 1 the button stands at x 295
  // and y 472, in the coordinates of a view that starts under the navigation bar.
  timeButton = std::make_shared<UIButton>(
      CGRectMake(screen.size.width - 80 * s, screen.size.height - 131 * s - kNavigationBarHeight,
                 50 * s, 50 * s));
  // Original rendering keeps the picture's own colours, where a template image would be painted in
  // the tint colour.
  timeButton->setImage(
      ownPictures()[kPostPicture]->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal),
      UIControlStateNormal);
  // A sender's action in place: a plain block would be wrapped in a second callable.
  const std::weak_ptr<ShouYeViewController> weak = sharedAs<ShouYeViewController>();
  timeButton->addTarget(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->timeClickAction();
      },
      UIControlEventTouchUpInside);
  view()->addSubview(timeButton);
}

// Works as a switch. With a panel wanted, a tap withdraws it, even while the query is still
// running.
void ShouYeViewController::timeClickAction() {
  if (isShow) {
    cancelButtonClick();
    return;
  }
  const nlohmann::json userId = inquireUserId();
  // Set before the query goes out, so that a second tap during the wait reaches cancelButtonClick.
  // The answer then finds isShow false and opens nothing.
  isShow = true;
  // With user id 0 there is nobody to query for, so the locked panel opens at once.
  if (userId == 0) {
    isSend = false;
    createBgView();
    return;
  }
  std::weak_ptr<ShouYeViewController> weak = sharedAs<ShouYeViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kQueryLikePath, {{"userId", userId}, {"lookUId", userId}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (!self || !reply || !reply->success) return;
        // All three counts must reach their limits: 100, 66 and 100 unlock posting, while 300, 65
        // and 300 do not.
        self->isSend = counter(reply->rows, "dzCount") >= kLikesGivenToPost &&
                       counter(reply->rows, "bdzCount") >= kLikesReceivedToPost &&
                       counter(reply->rows, "commentCount") >= kCommentsToPost;
        if (self->isShow) self->createBgView();
      },
      [weak](const platform::HTTPError&) {
        // A failed request drops the wish for a panel, so the next tap asks again instead of being
        // taken as a cancel.
        if (auto self = weak.lock()) self->isShow = false;
      });
}

// Dims the screen in three pieces, because the view does not reach under the bars. On a 375 by 667
// screen the window pieces cover 0 to 64 and 598 to 667, and the view's own piece is 534 high from
// 64 down, so they meet without a gap or overlap. A tap on any of them closes the panel.
void ShouYeViewController::createBgView() {
  const double s = BaseViewController::s();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  const double w = screen.size.width;
  const double h = screen.size.height;
  auto dimmer = [this](CGRect frame) {
    auto button = std::make_shared<UIButton>(frame);
    button->backgroundColor = UIColor(0, 0, 0, kDimAlpha);
    button->addTarget(weakAction(&ShouYeViewController::cancelButtonClick),
                      UIControlEventTouchUpInside);
    return button;
  };
  bgButton =
      dimmer(CGRectMake(0, 0, w, h - kTabBarHeight - kNavigationBarHeight - kStatusBarHeight));
  view()->addSubview(bgButton);
  navigarButton = dimmer(CGRectMake(0, 0, w, kNavigationBarHeight));
  tabBarButton = dimmer(
      CGRectMake(0, h - kTabBarHeight - kStatusBarHeight, w, kTabBarHeight + kStatusBarHeight));
  // The two bar pieces go into the window, above the bars, which also keeps the bars from being
  // tapped while the panel is open.
  if (UIWindow* window = appWindow()) {
    window->addSubview(navigarButton);
    window->addSubview(tabBarButton);
  }
  // Lifts the floating button back over the dimming, so that it stays bright and a tap on it can
  // close the panel.
  view()->bringSubviewToFront(timeButton.get());

  const double panelHeight = 360 * s;
  // With s at 1 the panel spans x 40 to 335, which leaves 40 points on both sides of a 375-point
  // screen. On one 667 points high its top is (534 + 20 - 360) / 2 = 97.
  bgView = std::make_shared<UIView>(
      CGRectMake(40 * s, (bgButton->frame().size.height + kStatusBarHeight - panelHeight) / 2,
                 295 * s, panelHeight));
  bgView->backgroundColor = UIColor::whiteColor();
  bgView->layer().cornerRadius = 5 * s;
  bgView->setClipsToBounds(true);
  view()->addSubview(bgView);
  addPanelContent(panelHeight);
}

// Fills bgView, which must exist already, in one of two forms chosen by isSend. The button is
// placed from the panel's foot and is common to both.
void ShouYeViewController::addPanelContent(double panelHeight) {
  const double s = BaseViewController::s();
  auto send = std::make_shared<UIButton>(CGRectMake(67 * s, panelHeight - 85 * s, 160 * s, 45 * s));
  send->setTitle("发照片", UIControlStateNormal);
  // Half of the button's height of 45 * s, which makes its ends round.
  send->layer().cornerRadius = 22.5 * s;
  send->setClipsToBounds(true);
  send->titleLabel()->font = UIFont::systemFontOfSize(16 * s);
  if (isSend) {
    auto picture = std::make_shared<UIImageView>(CGRectMake(67 * s, 52 * s, 160 * s, 108 * s));
    picture->image = UIImage::imageNamed("可发");
    bgView->addSubview(picture);
    // Stacked under the picture: with s at 1 the text starts at 52 + 108 + 36 = 196 and ends at
    // 240, clear of the button at 275.
    const double top = picture->frame().origin.y + picture->frame().size.height + 36 * s;
    bgView->addSubview(centredLabel(CGRectMake(24 * s, top, 247 * s, 44 * s), kUnlockedText, s));
    send->backgroundColor = UIColor::whiteColor();
    send->layer().borderWidth = 1 * s;
    send->layer().borderColor = accentColour();
    send->setTitleColor(accentColour(), UIControlStateNormal);
    send->addTarget(weakAction(&ShouYeViewController::sendButtonClick),
                    UIControlEventTouchUpInside);
  } else {
    auto picture = std::make_shared<UIImageView>(CGRectMake(84 * s, 42 * s, 126 * s, 130 * s));
    picture->image = UIImage::imageNamed("不可发");
    bgView->addSubview(picture);
    // The locked text has three lines, so it gets 64 points in place of 44: it runs from 42 + 130
    // + 18 = 190 to 254, still above the button.
    const double top = picture->frame().origin.y + picture->frame().size.height + 18 * s;
    bgView->addSubview(centredLabel(CGRectMake(24 * s, top, 247 * s, 64 * s), kLockedText, s));
    // Grey marks the locked form. No action is attached in this branch, so a tap on the button
    // does nothing.
    send->backgroundColor = Helper::colorWithHexString("DCE4E7", 1);
    send->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  }
  bgView->addSubview(send);
}

void ShouYeViewController::sendButtonClick() {
  auto navigation = navigationController();
  // Both an unset maker and one that returns null end in the logged line.
  auto picker = issueTrendsMaker() ? issueTrendsMaker()() : nullptr;
  if (!picker) {
    platform::Log::info(kLogSubject, "no photo picker to post with yet");
  } else if (navigation) {
    navigation->pushViewController(picker, /*animated=*/true);
  }
  // Runs whether or not a picker was pushed. The window pieces are not part of this screen's view
  // and would stay over the pushed one.
  cancelButtonClick();
}

// May be called with no panel open: before the first panel the pointers are null and skipped.
// Afterwards they keep the removed views until createBgView replaces them.
void ShouYeViewController::cancelButtonClick() {
  isShow = false;
  for (const std::shared_ptr<UIView>& view :
       {std::shared_ptr<UIView>(bgButton), std::shared_ptr<UIView>(navigarButton),
        std::shared_ptr<UIView>(tabBarButton), bgView}) {
    if (view) view->removeFromSuperview();
  }
}

void ShouYeViewController::logingClick() {
  auto navigation = navigationController();
  if (!navigation) return;
  hidesBottomBarWhenPushed = true;
  auto login = std::make_shared<DengLuViewController>();
  // Set before the push, so the login screen has it by the time it appears. The tab bar comes back
  // through this screen's viewWillAppear.
  login->pushWithoutTabBar = true;
  navigation->pushViewController(login, /*animated=*/true);
}
