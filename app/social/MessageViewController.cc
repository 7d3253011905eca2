#include "app/social/MessageViewController.h"

#include "app/feed/FeedValues.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UITabBarBadge.h"
#include "app/social/CommentsViewController.h"
#include "app/social/NotesViewController.h"
#include "app/social/NotificationViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kTopHeight = 64;
constexpr double kTabBarHeight = 49;
const UIColor kSelected(0.29, 0.76, 0.98, 1);
const UIColor kPlain(0.6, 0.61, 0.61, 1);
const char* const kTitles[] = {"评论", "小纸条", "系统"};
const std::string_view kCountKeys[] = {AppUserDefaults::kPicCommentCount,
                                       AppUserDefaults::kPaperCount, AppUserDefaults::kMessCount};

int64_t storedCount(std::string_view key) {
  return feed::integerOf(AppUserDefaults::objectForKey(key));
}

// The comment notices page, opening photos through the centre's navigation.
std::shared_ptr<BaseViewController> makeCommentsPage(
    const std::shared_ptr<UIViewController>& centre) {
  auto page = std::make_shared<CommentsViewController>();
  page->setControllerView(centre);
  return page;
}

}  // namespace

void MessageViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText(kTitle);
  view()->backgroundColor = UIColor::whiteColor();
  requestNotification();
  if (pageViewController) return;
  buildTabs();
  clickWho = 0;
  const double s = BaseViewController::s();
  const CGSize size = view()->bounds().size;
  pageViewController =
      std::make_shared<UIPageViewController>(UIPageViewControllerTransitionStyleScroll,
                                             UIPageViewControllerNavigationOrientationHorizontal);
  pageViewController->setDataSource(sharedAs<MessageViewController>());
  pageViewController->setDelegate(sharedAs<MessageViewController>());
  addChildViewController(pageViewController);
  view()->addSubview(pageViewController->view());
  pageViewController->view()->setFrame(CGRectMake(
      0, kTopHeight + 40 * s, size.width, size.height - kTopHeight - 40 * s - kTabBarHeight));

  auto centre = sharedAs<UIViewController>();
  auto notes = std::make_shared<NotesViewController>();
  notes->controllerView = centre;
  auto system = std::make_shared<NotificationViewController>();
  system->controllerView = centre;
  array = {makeCommentsPage(centre), notes, system};
  coverViewAnimate(0, 0);
  pageViewController->setViewControllers({array[0]}, UIPageViewControllerNavigationDirectionForward,
                                         false);
}

void MessageViewController::buildTabs() {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width / 3;
  std::shared_ptr<UIButton>* buttons[] = {&buton1, &button2, &button3};
  for (int64_t i = 0; i < 3; ++i) {
    auto button = std::make_shared<UIButton>(CGRectMake(width * i, kTopHeight, width, 40 * s));
    button->tag = kTabTag + i;
    button->setTitle(kTitles[i], UIControlStateNormal);
    button->setTitleColor(i == 0 ? kSelected : kPlain, UIControlStateNormal);
    button->titleLabel()->font = UIFont::systemFontOfSize(15 * s);
    std::weak_ptr<MessageViewController> weak = sharedAs<MessageViewController>();
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->buton1ClickAction(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    auto dot = std::make_shared<UIImageView>(
        CGRectMake(width - (i == 1 ? 40 : 43) * s, 10 * s, 10 * s, 10 * s));
    dot->tag = kDotTag + i;
    button->addSubview(dot);
    view()->addSubview(button);
    *buttons[i] = button;
  }
  const double bottom = kTopHeight + 40 * s;
  huaDongLineImageView =
      std::make_shared<UIImageView>(CGRectMake(width * 0.5 - 50 * s, bottom - 3 * s, 100 * s, 3));
  huaDongLineImageView->image = UIImage::imageNamed("blue_bg");
  auto line = std::make_shared<UIView>(CGRectMake(
      0, CGRectGetMaxY(huaDongLineImageView->frame()) - 1, view()->bounds().size.width, 1));
  line->backgroundColor = UIColor(0.93, 0.93, 0.94, 1);
  view()->addSubview(line);
  view()->addSubview(huaDongLineImageView);
  setDots();
}

std::shared_ptr<UIImageView> MessageViewController::dotOf(int64_t index) const {
  const std::shared_ptr<UIButton>* buttons[] = {&buton1, &button2, &button3};
  if (index < 0 || index > 2 || !*buttons[index]) return nullptr;
  return std::dynamic_pointer_cast<UIImageView>((*buttons[index])->viewWithTag(kDotTag + index));
}

void MessageViewController::setDots() {
  for (int64_t i = 0; i < 3; ++i) {
    if (auto dot = dotOf(i)) {
      dot->image = storedCount(kCountKeys[i]) >= 1 ? UIImage::imageNamed(kDotImage) : nullptr;
    }
  }
}

void MessageViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = false;
  if (feed::integerOf(inquireUserId()) == 0) {
    auto login = std::make_shared<DengLuViewController>();
    login->pushWithoutTabBar = true;
    if (auto navigation = navigationController()) navigation->pushViewController(login, true);
    return;
  }
  queryCounts();
}

void MessageViewController::queryCounts() {
  std::weak_ptr<MessageViewController> weak = sharedAs<MessageViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kCountPath, {{"userId", inquireUserId()}, {"type", 0}},
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->readCounts(bytes);
      },
      nullptr);
}

void MessageViewController::readCounts(const std::string& bytes) {
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (!reply) return;
  const nlohmann::json rows = reply->rows.is_object() ? reply->rows : nlohmann::json::object();
  auto tabs = tabBarController();
  if (feed::integerOf(rows.value("sumCount", nlohmann::json())) < 1) {
    for (int64_t i = 0; i < 3; ++i) {
      if (auto dot = dotOf(i)) dot->image = nullptr;
    }
    if (tabs) UITabBarBadge::hideBadgeOnItemIndex(*tabs->tabBar(), kMessagesTab);
    return;
  }
  if (tabs) {
    UITabBarBadge::hideBadgeOnItemIndex(*tabs->tabBar(), kMessagesTab);
    UITabBarBadge::showBadgeOnItemIndex(*tabs->tabBar(), kMessagesTab);
  }
  AppUserDefaults::setObject(rows.value("sumCount", nlohmann::json()), "sumCount");
  for (std::string_view key : kCountKeys) {
    AppUserDefaults::setObject(rows.value(std::string(key), nlohmann::json()), key);
  }
  AppUserDefaults::synchronize();
  setDots();
}

void MessageViewController::seenAllMess() {
  std::weak_ptr<MessageViewController> weak = sharedAs<MessageViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kSeenAllPath, {{"uId", inquireUserId()}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Only a notice list the server marked seen loses its count and dots.
        if (!self || !reply || !reply->success) return;
        AppUserDefaults::setObject("0", AppUserDefaults::kMessCount);
        AppUserDefaults::synchronize();
        self->setDots();
        if (storedCount(AppUserDefaults::kPicCommentCount) == 0 &&
            storedCount(AppUserDefaults::kPaperCount) == 0) {
          if (auto tabs = self->tabBarController()) {
            UITabBarBadge::hideBadgeOnItemIndex(*tabs->tabBar(), kMessagesTab);
          }
        }
      },
      nullptr);
}

void MessageViewController::buton1ClickAction(UIButton& sender) {
  const int64_t index = sender.tag - kTabTag;
  if (index == clickWho || index < 0 || index > 2) return;
  pageViewController->setViewControllers({array[index]},
                                         index < clickWho
                                             ? UIPageViewControllerNavigationDirectionReverse
                                             : UIPageViewControllerNavigationDirectionForward,
                                         true);
  coverViewAnimate(index, clickWho);
  clickWho = index;
  if (index == kSystemPage) seenAllMess();
}

void MessageViewController::coverViewAnimate(int64_t n, int64_t o) {
  const std::shared_ptr<UIButton>* buttons[] = {&buton1, &button2, &button3};
  if (o >= 0 && o <= 2) (*buttons[o])->setTitleColor(kPlain, UIControlStateNormal);
  if (n >= 0 && n <= 2) (*buttons[n])->setTitleColor(kSelected, UIControlStateNormal);
  const double s = BaseViewController::s();
  const double width = buton1->frame().size.width;
  std::weak_ptr<MessageViewController> weak = sharedAs<MessageViewController>();
  UIView::animateWithDuration(0.25, [weak, width, n, s] {
    if (auto self = weak.lock()) {
      CGRect frame = self->huaDongLineImageView->frame();
      frame.origin.x = width * 0.5 - 50 * s + width * n;
      self->huaDongLineImageView->setFrame(frame);
    }
  });
}

int64_t MessageViewController::indexOf(const UIViewController& page) const {
  for (size_t i = 0; i < array.size(); ++i) {
    if (array[i].get() == &page) return static_cast<int64_t>(i);
  }
  return -1;
}

std::shared_ptr<UIViewController>
MessageViewController::pageViewControllerViewControllerBeforeViewController(
    UIPageViewController&, UIViewController& viewController) {
  const int64_t index = indexOf(viewController);
  return index > 0 ? array[index - 1] : nullptr;
}

std::shared_ptr<UIViewController>
MessageViewController::pageViewControllerViewControllerAfterViewController(
    UIPageViewController&, UIViewController& viewController) {
  const int64_t index = indexOf(viewController);
  if (index == kSystemPage) {
    // Asked while the system page is on show or being dragged.
    seenAllMess();
    return nullptr;
  }
  return index >= 0 && index < kSystemPage ? array[index + 1] : nullptr;
}

void MessageViewController::pageViewControllerDidFinishAnimating(
    UIPageViewController& pager, bool, const std::vector<std::shared_ptr<UIViewController>>&,
    bool) {
  if (pager.viewControllers().empty()) return;
  const int64_t index = indexOf(*pager.viewControllers()[0]);
  if (index < 0 || index == clickWho) return;
  coverViewAnimate(index, clickWho);
  clickWho = index;
}
