/*
 * Keeps a stack of view controllers, shows the last one's view under a navigation bar and feeds
 * the bar the stack's navigation items. Pushing, popping and replacing the stack each build a new
 * stack and hand it to one transition routine, which relinks parents, runs the appearance and
 * delegate calls in order and swaps the views. The container's layout callback then places the bar
 * and the top view and adjusts a scroll view's insets. The bar's back button leads back into the
 * same pop path.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/ContainerView.h"

namespace {
constexpr CGFloat kStatusBarHeight = 20;
}

using platform::uikit::ContainerView;

UINavigationController::UINavigationController() {
  asNavigation_ = this;
  // Made here rather than in loadView, so that navigationBar() has a bar to give before the view
  // loads.
  bar_ = std::make_shared<UINavigationBar>();
}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root)
    : UINavigationController() {
  // The root is linked directly, without a transition: no view is loaded and no delegate is told.
  // A null root leaves the stack empty.
  if (root) {
    root->willMoveToParentViewController(this);
    stack_.push_back(root);
    adoptChild(root);
  }
}

UINavigationController::~UINavigationController() = default;

void UINavigationController::loadView() {
  setView(std::make_shared<ContainerView>(UIScreen::mainScreen()->bounds(),
                                          [this] { layoutContainer(); }));
  std::shared_ptr<UIView> container = view();
  if (auto top = topViewController()) container->addSubview(top->view());
  // Added after the top view, so that the bar is drawn over it.
  container->addSubview(bar_);
  std::vector<std::shared_ptr<UINavigationItem>> items;
  for (const auto& c : stack_) items.push_back(c->navigationItem());
  bar_->setItems(items, false);
  // The controller owns the bar and the bar owns this action, so a strong pointer here would be a
  // cycle that keeps both alive.
  std::weak_ptr<UINavigationController> weak = sharedAs<UINavigationController>();
  bar_->backAction = [weak] {
    if (auto navigation = weak.lock()) navigation->popViewControllerAnimated(true);
  };
  container->setNeedsLayout();
}

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() { return bar_; }

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
  std::shared_ptr<UIViewController> top = topViewController();
  if (presentedViewController()) return presentedViewController();
  return top;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
  const bool changed = hidden != barHidden_;
  barHidden_ = hidden;
  // Before the view loads only the flag is kept; layoutContainer reads it at the first layout.
  // Afterwards a real change is laid out at once, while a repeated value only marks the view.
  if (!isViewLoaded()) return;
  view()->setNeedsLayout();
  if (changed) view()->layoutIfNeeded();
}

std::vector<UIViewController*> UINavigationController::appearanceChildren() const {
  if (stack_.empty()) return {};
  return {stack_.back().get()};
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller,
                                                bool animated) {
  // A null controller, one that already has a parent and one already on the stack are ignored
  // without a transition.
  if (!controller || controller->parentViewController() ||
      std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
    return;
  }
  // Works on a copy, because transition compares the new stack with stack_ to find what leaves.
  std::vector<std::shared_ptr<UIViewController>> stack = stack_;
  stack.push_back(controller);
  transition(std::move(stack), animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
  // The root is not popped: a stack of one or none gives null and stays as it is.
  if (stack_.size() < 2) return nullptr;
  std::shared_ptr<UIViewController> popped = stack_.back();
  std::vector<std::shared_ptr<UIViewController>> stack(stack_.begin(), stack_.end() - 1);
  transition(std::move(stack), animated);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const UIViewController* controller, bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(),
                         [&](const auto& c) { return c.get() == controller; });
  if (it == stack_.end()) return {};
  // With A, B, C, D and a pop to B, this holds C and D in stack order and A, B becomes the new
  // stack. Popping to the current top leaves it empty, and nothing happens.
  std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
  if (popped.empty()) return {};
  transition(std::vector<std::shared_ptr<UIViewController>>(stack_.begin(), it + 1), animated);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>>
UINavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> controllers, bool animated) {
  std::vector<std::shared_ptr<UIViewController>> stack;
  for (auto& c : controllers) {
    // Skips nulls and repeats, keeping the first occurrence: A, null, B, A becomes A, B.
    // Controllers belonging to another parent are dropped too, while this controller's own
    // children may stay.
    if (!c || std::find(stack.begin(), stack.end(), c) != stack.end()) continue;
    if (c->parent_ && c->parent_ != this) continue;
    stack.push_back(c);
  }
  transition(std::move(stack), animated);
}

void UINavigationController::transition(std::vector<std::shared_ptr<UIViewController>> stack,
                                        bool animated) {
  // Keeps this controller alive to the end, even if a callback or the delegate drops its last
  // other owner.
  std::shared_ptr<UINavigationController> keep = sharedAs<UINavigationController>();
  std::shared_ptr<UIViewController> from = topViewController();
  std::shared_ptr<UIViewController> to = stack.empty() ? nullptr : stack.back();
  std::vector<std::shared_ptr<UIViewController>> old = stack_;
  // True when the new top was not on the old stack. Going from A, B to A gives false, as A was
  // there before.
  bool pushing = to && std::find(old.begin(), old.end(), to) == old.end();
  // Read once, so that the begin and end appearance calls below stay paired whatever the callbacks
  // do.
  bool onScreen = isAppearingOrAppeared();

  // Links first, so that the arriving screen finds its navigation controller when it loads.
  for (const auto& c : stack) {
    if (c->parent_ != this) {
      c->willMoveToParentViewController(this);
      adoptChild(c);
    }
  }
  stack_ = std::move(stack);
  std::vector<std::shared_ptr<UIViewController>> removed;
  // From A, B, C to A, D this collects B and C. `old` and `removed` own them until the closing
  // callbacks have run.
  for (const auto& c : old) {
    if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) removed.push_back(c);
  }
  for (const auto& c : removed) c->willMoveToParentViewController(nullptr);

  // The same top stays, so there is no view swap and no appearance or delegate call; the
  // controllers that left are released right away.
  if (from == to) {
    for (const auto& c : removed) {
      releaseChild(c.get());
      c->didMoveToParentViewController(nullptr);
    }
    if (isViewLoaded()) view()->setNeedsLayout();
    return;
  }

  // Loaded before the delegate hears of it, so that it finds the arriving view ready.
  if (to && isViewLoaded()) to->loadViewIfNeeded();
  if (auto d = delegate(); d && to)
    d->navigationControllerWillShowViewController(*this, *to, animated);
  if (to) to->setMovingToParent(pushing);
  if (from) {
    // True only when the old top leaves the stack; under a push it stays and gets false. Both
    // flags hold through the appearance calls and are reset after them.
    from->setMovingFromParent(std::find(removed.begin(), removed.end(), from) != removed.end());
  }
  if (onScreen && from) from->beginAppearanceTransition(false, animated);
  // Also covers the case where the container's view is not loaded and the earlier load was
  // skipped.
  if (to) to->loadViewIfNeeded();
  if (onScreen && to) to->beginAppearanceTransition(true, animated);

  if (isViewLoaded()) {
    std::shared_ptr<UIView> container = view();
    // The check avoids loading a view just to remove it.
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (to) container->insertSubviewBelow(to->view(), bar_.get());
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (const auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(items, animated);
    // Comes before the layout, which reads whether the tab bar is hidden to choose the bottom
    // inset.
    updateBottomBar();
    container->setNeedsLayout();
    // Lays out now, so that frames and insets are set before the appearance transitions end.
    container->layoutIfNeeded();
  }

  if (onScreen && from) from->endAppearanceTransition();
  if (onScreen && to) to->endAppearanceTransition();
  if (from) from->setMovingFromParent(false);
  if (to) to->setMovingToParent(false);
  for (const auto& c : removed) {
    releaseChild(c.get());
    c->didMoveToParentViewController(nullptr);
  }
  if (to && pushing) to->didMoveToParentViewController(this);
  if (auto d = delegate(); d && to)
    d->navigationControllerDidShowViewController(*this, *to, animated);
}

void UINavigationController::updateBottomBar() {
  std::shared_ptr<UITabBarController> tabs = tabBarController();
  if (!tabs) return;
  // One flagged controller anywhere on the stack is enough: with B flagged, A, B, C keeps the tab
  // bar hidden while C is on top. Back at A alone the size test fails and the bar returns.
  bool hide = stack_.size() > 1 && std::any_of(stack_.begin(), stack_.end(), [](const auto& c) {
                return c->hidesBottomBarWhenPushed;
              });
  if (hide) {
    tabs->tabBar()->hidden = true;
    hidBottomBar_ = true;
  } else if (hidBottomBar_) {
    // Shown again only if this controller hid it, so a tab bar hidden elsewhere is left alone.
    tabs->tabBar()->hidden = false;
    hidBottomBar_ = false;
  }
}

void UINavigationController::layoutContainer() {
  if (!isViewLoaded()) return;
  CGRect b = view()->bounds();
  bar_->hidden = barHidden_;
  bar_->setFrame(CGRectMake(0, kStatusBarHeight, b.size.width, UINavigationBar::kHeight));
  std::shared_ptr<UIViewController> top = topViewController();
  if (!top || !top->isViewLoaded()) return;
  CGFloat barBottom = kStatusBarHeight + UINavigationBar::kHeight;
  bool underBar = true;
  if (!barHidden_) {
    // A visible bar lets the view extend under it only if the view's top edge may extend and the
    // bar is translucent or opaque bars are accepted.
    underBar = (top->edgesForExtendedLayout & UIRectEdgeTop) &&
               (bar_->translucent || top->extendedLayoutIncludesOpaqueBars);
  }
  CGFloat y = underBar ? 0 : barBottom;
  // For a container 667 high, a view under the bar gets y 0, the full height and a top inset of
  // 64; otherwise it starts at 64, is 603 high and has no top inset.
  top->view()->setFrame(CGRectMake(0, y, b.size.width, b.size.height - y));
  adjustScrollViewInsets(*top, underBar && !barHidden_ ? barBottom : 0);
}

void UINavigationController::adjustScrollViewInsets(UIViewController& top, CGFloat topInset) {
  if (!top.automaticallyAdjustsScrollViewInsets) return;
  // The scroll view the platform adjusts: the screen's view, or the first of its subviews.
  std::shared_ptr<UIView> root = top.view();
  auto* scroll = dynamic_cast<UIScrollView*>(root.get());
  if (!scroll && !root->subviews().empty()) {
    scroll = dynamic_cast<UIScrollView*>(root->subviews().front().get());
  }
  if (!scroll) return;
  CGFloat bottomInset = 0;
  if (std::shared_ptr<UITabBarController> tabs = tabBarController()) {
    std::shared_ptr<UITabBar> bar = tabs->tabBar();
    if (!bar->hidden && bar->translucent) bottomInset = UITabBar::kHeight;
  }
  UIEdgeInsets insets = scroll->contentInset;
  if (insets.top == topInset && insets.bottom == bottomInset) return;
  CGFloat shift = topInset - insets.top;
  // Taken before the insets change: content at rest sits at minus the old top inset.
  bool atTop = scroll->contentOffset().y == -insets.top;
  insets.top = topInset;
  insets.bottom = bottomInset;
  scroll->contentInset = insets;
  scroll->scrollIndicatorInsets = insets;
  // Content resting at the top follows the inset: going from 0 to 64 moves the offset from 0 to
  // -64, so its start stays clear of the bar. Content scrolled elsewhere keeps its offset.
  if (atTop && shift != 0) {
    scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, -topInset));
  }
}
