/*
 * Runs a screen's life: lazy view loading, parent and child links, modal presentation and the
 * appearance calls. Presenting and dismissing act on the root of the parent chain and wrap their
 * view-tree changes and a layout pass in begin and end calls. The state in appearance_ drops
 * repeated begins and lets end pick the matching did call; both then pass on to the children whose
 * views show. Ownership runs downwards through shared pointers, while parent_ and presenting_ are
 * raw back links that must be cleared before their target goes.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ScreenSnapshots.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/ContainerView.h"
#include "platform/uikit/internal/Owned.h"

using platform::uikit::owned;

namespace {

// Detaches `view` from `controller`: a view can outlive its controller (kept by a window or a
// caller), and a container's view must then stop running the container's layout.
void releaseView(UIView& view, const UIViewController* controller) {
  // The view may already have been handed to another controller through that one's setView; its
  // newer link must then stay.
  if (view.viewController() != controller) return;
  view.setViewController(nullptr);
  if (auto* container = dynamic_cast<platform::uikit::ContainerView*>(&view)) container->forget();
}

void postCompletion(std::function<void()> completion) {
  if (!completion) return;
  platform::RunLoop::main().post(std::move(completion));
}

// Styles after which the presenter no longer shows.
bool hidesPresenter(UIModalPresentationStyle style) {
  return style == UIModalPresentationFullScreen || style == UIModalPresentationPageSheet ||
         style == UIModalPresentationFormSheet || style == UIModalPresentationCurrentContext;
}

}  // namespace

UIViewController::UIViewController() { assert(platform::RunLoop::isMainThread()); }

UIViewController::~UIViewController() {
  // Children, the presented controller and the view may be held elsewhere and live on, so their
  // raw links back here are cleared.
  if (view_) releaseView(*view_, this);
  for (const auto& child : children_) child->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
}

std::shared_ptr<UIView> UIViewController::view() {
  loadViewIfNeeded();
  return view_;
}

void UIViewController::loadViewIfNeeded() {
  if (view_) return;
  loadView();
  // Covers a loadView override that sets no view. Such an override must not call view() before
  // setView: view_ is still null then, and loading would start again.
  if (!view_) view_ = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  view_->setViewController(this);
  // Runs with view_ already set, so an override can call view() without loading a second time.
  viewDidLoad();
}

// Passing null unloads the view: the next view() loads a new one and viewDidLoad runs again.
void UIViewController::setView(std::shared_ptr<UIView> view) {
  if (view_ && view_ != view) releaseView(*view_, this);
  view_ = std::move(view);
  if (view_) view_->setViewController(this);
}

void UIViewController::loadView() {
  setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds()));
}

void UIViewController::setTitle(std::string title) {
  title_ = std::move(title);
  // Creates the navigation item if there is none. A tab bar item is only updated when it exists,
  // since tabBarItem() copies title_ when it makes one.
  navigationItem()->title = title_;
  if (tabBarItem_) tabBarItem_->title = title_;
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title_);
  return navigationItem_;
}

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() {
  if (!tabBarItem_) {
    tabBarItem_ = std::make_shared<UITabBarItem>();
    tabBarItem_->title = title_;
  }
  return tabBarItem_;
}

void UIViewController::setTabBarItem(std::shared_ptr<UITabBarItem> item) {
  tabBarItem_ = std::move(item);
}

std::shared_ptr<UIViewController> UIViewController::parentViewController() const {
  return parent_ ? owned(parent_) : nullptr;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  // The walk starts at this controller, so a navigation controller finds itself.
  for (const UIViewController* c = this; c; c = c->parent_) {
    if (c->asNavigation_) return owned(c->asNavigation_);
  }
  return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
  for (const UIViewController* c = this; c; c = c->parent_) {
    if (c->asTabBar_) return owned(c->asTabBar_);
  }
  return nullptr;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
  // Only the root of a presented tree carries presenting_, so a child inside it finds its
  // presenter through its ancestors.
  for (const UIViewController* c = this; c; c = c->parent_) {
    if (c->presenting_) return owned(c->presenting_);
  }
  return nullptr;
}

UIViewController* UIViewController::rootmostAncestor() {
  UIViewController* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
  if (!child || child.get() == this || child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  // A child with an old parent has left it by now and been told so with a null parent. Only the
  // will call is sent here, before the link is set.
  child->willMoveToParentViewController(this);
  adoptChild(child);
}

void UIViewController::removeFromParentViewController() {
  if (!parent_) return;
  // The parent's list may hold the last reference; without this one, the did call below could run
  // on a destroyed object.
  std::shared_ptr<UIViewController> keep = owned(this);
  parent_->releaseChild(this);
  didMoveToParentViewController(nullptr);
}

void UIViewController::adoptChild(const std::shared_ptr<UIViewController>& child) {
  // Leaving the old parent comes first because releaseChild nulls parent_, which would wipe out
  // the new link.
  if (child->parent_ && child->parent_ != this) child->parent_->releaseChild(child.get());
  if (std::find(children_.begin(), children_.end(), child) == children_.end()) {
    children_.push_back(child);
  }
  child->parent_ = this;
}

void UIViewController::releaseChild(const UIViewController* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  (*it)->parent_ = nullptr;
  // May destroy the child, so its parent link is cleared beforehand.
  children_.erase(it);
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller,
                                             bool animated, std::function<void()> completion) {
  UIViewController* presenter = rootmostAncestor();
  // A controller that already has a parent or a presenter is refused. On this return the
  // completion is not posted.
  if (!controller || presenter->presented_ || controller->presenting_ || controller->parent_ ||
      controller.get() == presenter) {
    return;
  }
  std::shared_ptr<UIViewController> keep = controller;
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  bool hides = hidesPresenter(controller->modalPresentationStyle);
  // Visibility and window are read before any callback can change them. Off screen, the links are
  // still made but no appearance calls are sent.
  bool onScreen = presenter->isAppearingOrAppeared();
  UIWindow* window = presenter->view_ ? presenter->view_->window() : nullptr;

  controller->beingPresented_ = true;
  // Loading happens here, so viewDidLoad runs before the presenter's viewWillDisappear and already
  // sees isBeingPresented() as true.
  std::shared_ptr<UIView> view = controller->view();
  if (onScreen && hides) presenter->beginAppearanceTransition(false, animated);
  view->setFrame(window ? window->bounds() : UIScreen::mainScreen()->bounds());
  if (window) window->addSubview(view);
  if (onScreen) controller->beginAppearanceTransition(true, animated);
  if (window) window->layoutIfNeeded();
  if (onScreen) controller->endAppearanceTransition();
  if (onScreen && hides) {
    presenter->endAppearanceTransition();
    // The presenter's view leaves the window only after its viewDidDisappear; finishDismissal puts
    // it back.
    if (presenter->view_ && window) presenter->view_->removeFromSuperview();
  }
  controller->beingPresented_ = false;
  postCompletion(std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated,
                                                     std::function<void()> completion) {
  UIViewController* root = rootmostAncestor();
  // If A presents B and B presents C, a call on B dismisses C and keeps B, while a call on C
  // reaches the same place through presenting_. With neither link nothing happens, and the
  // completion is not posted.
  if (root->presented_) {
    root->finishDismissal(animated, std::move(completion));
  } else if (root->presenting_) {
    root->presenting_->finishDismissal(animated, std::move(completion));
  }
}

// Runs on the presenter and needs presented_ to be set, as chain.back() requires a non-empty
// chain; both calls in dismissViewControllerAnimated check this first.
void UIViewController::finishDismissal(bool animated, std::function<void()> completion) {
  std::shared_ptr<UIViewController> target = presented_;
  std::shared_ptr<UIViewController> keepSelf = owned(this);
  // Everything presented above the target goes with it.
  std::vector<std::shared_ptr<UIViewController>> chain;
  // With A presenting B and B presenting C, a call on A gives the chain B, C: B is the target and
  // C the topmost, which gets the disappearance calls.
  for (auto c = target; c; c = c->presented_) chain.push_back(c);
  UIViewController* topmost = chain.back().get();
  bool hides = hidesPresenter(target->modalPresentationStyle);
  bool onScreen = topmost->isAppearingOrAppeared();
  UIWindow* window = target->view_ ? target->view_->window() : nullptr;

  target->beingDismissed_ = true;
  if (onScreen) topmost->beginAppearanceTransition(false, animated);
  // False when the target's style left the presenter showing, so a presenter under an alert gets
  // no second set of appear calls.
  bool presenterReturns = onScreen && hides && !isAppearingOrAppeared();
  if (presenterReturns) beginAppearanceTransition(true, animated);
  if (window && view_ && !view_->superview()) {
    // Uses the target's view as the position marker, so this must come before the loop that
    // removes the chain's views.
    window->insertSubviewBelow(view_, target->view_.get());
  }
  for (const auto& c : chain) {
    if (c->view_) c->view_->removeFromSuperview();
  }
  if (window) window->layoutIfNeeded();
  if (onScreen) topmost->endAppearanceTransition();
  if (presenterReturns) endAppearanceTransition();
  // The links last until the did calls are over, so those can still ask for the presenter. The
  // chain's own references keep each controller alive while presented_ is reset.
  for (const auto& c : chain) {
    c->presenting_ = nullptr;
    c->presented_.reset();
  }
  presented_.reset();
  target->beingDismissed_ = false;
  // Posted after the links are cut, so the completion can present something new from this
  // controller.
  postCompletion(std::move(completion));
}

std::vector<UIViewController*> UIViewController::appearanceChildren() const {
  std::vector<UIViewController*> shown;
  if (!view_) return shown;
  for (const auto& child : children_) {
    // Reads the view fields directly, so asking never loads a view; a child whose view is not
    // loaded is left out.
    if (child->view_ && child->view_->isDescendantOfView(view_.get())) shown.push_back(child.get());
  }
  return shown;
}

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  std::shared_ptr<UIViewController> keep = owned(this);
  animatedTransition_ = animated;
  if (isAppearing) {
    if (appearance_ == Appearance::kAppearing || appearance_ == Appearance::kAppeared) return;
    // Set before the callback, so a nested begin in the same direction returns early instead of
    // calling it twice.
    appearance_ = Appearance::kAppearing;
    loadViewIfNeeded();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::kDisappearing || appearance_ == Appearance::kDisappeared) return;
    appearance_ = Appearance::kDisappearing;
    viewWillDisappear(animated);
  }
  // Collected after this controller's own callback, so a child whose view was added in
  // viewWillAppear is included.
  for (UIViewController* child : appearanceChildren()) {
    child->beginAppearanceTransition(isAppearing, animated);
  }
}

void UIViewController::endAppearanceTransition() {
  std::shared_ptr<UIViewController> keep = owned(this);
  bool appeared = false;
  if (appearance_ == Appearance::kAppearing) {
    appearance_ = Appearance::kAppeared;
    viewDidAppear(animatedTransition_);
    appeared = true;
  } else if (appearance_ == Appearance::kDisappearing) {
    appearance_ = Appearance::kDisappeared;
    viewDidDisappear(animatedTransition_);
  } else {
    // Without an open begin there is nothing to finish. This also covers a child whose view was
    // added between begin and end: still disappeared, it gets no did call.
    return;
  }
  std::vector<UIViewController*> children = appearanceChildren();
  for (UIViewController* child : children) child->endAppearanceTransition();
  // Only a controller with no showing children reports its screen. For a container showing one
  // child, the child reports and the container does not.
  if (appeared && children.empty()) platform::uikit::ScreenSnapshots::screenDidAppear(*this);
}

UIResponder* UIViewController::nextResponder() const {
  // A view not placed in a tree, or not loaded, gives the parent controller instead, which may be
  // null.
  if (view_ && view_->superview()) return view_->superview().get();
  return parent_;
}
