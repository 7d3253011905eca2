/*
 * Shows one of several child controllers above a tab bar and moves between them. Taps come from
 * the bar through itemPicked to userSelectedIndex(), which consults the delegate and then calls
 * select(); the program's setters reach select() directly. tabs_ and selectedIndex_ are the source
 * of truth, and syncTabBar() copies them into the bar. A change of screen on display is wrapped in
 * begin and end appearance calls, with the view swap between them.
 */
#include "platform/uikit/UITabBarController.h"

#include <algorithm>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/ContainerView.h"

using platform::uikit::ContainerView;

UITabBarController::UITabBarController() {
  asTabBar_ = this;
  // Made here rather than in loadView(), so tabBar() can be set up before the view exists.
  tabBar_ = std::make_shared<UITabBar>();
}

UITabBarController::~UITabBarController() = default;

void UITabBarController::loadView() {
  setView(std::make_shared<ContainerView>(UIScreen::mainScreen()->bounds(),
                                          [this] { layoutContainer(); }));
  std::shared_ptr<UIView> container = view();
  // Added before the bar, which therefore lies over it.
  if (auto selected = selectedViewController()) container->addSubview(selected->view());
  container->addSubview(tabBar_);
  // The controller owns the bar and the bar owns this closure; a weak reference avoids a cycle.
  std::weak_ptr<UITabBarController> weak = sharedAs<UITabBarController>();
  tabBar_->itemPicked = [weak](int64_t index) {
    if (auto tabs = weak.lock()) tabs->userSelectedIndex(index);
  };
  syncTabBar();
  container->setNeedsLayout();
}

// Replaces the tabs in two halves: the old screen leaves and the old children are released, then
// the new ones are adopted and the first is shown. If the view is not loaded, the work ends once
// the bar's items are in step.
void UITabBarController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> controllers, bool) {
  std::shared_ptr<UIViewController> old = selectedViewController();
  // Read once, so that the begin and end calls below stay paired.
  bool onScreen = isAppearingOrAppeared();
  if (onScreen && old) old->beginAppearanceTransition(false, false);
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  if (onScreen && old) old->endAppearanceTransition();
  for (const auto& c : tabs_) {
    c->willMoveToParentViewController(nullptr);
    releaseChild(c.get());
    c->didMoveToParentViewController(nullptr);
  }
  tabs_.clear();
  for (const auto& c : controllers) {
    // Null entries and controllers that already have a parent are passed over, so tabs_ can be
    // shorter than the list given and its indexes can differ.
    if (!c || c->parentViewController()) continue;
    addChildViewController(c);
    tabs_.push_back(c);
    c->didMoveToParentViewController(this);
  }
  selectedIndex_ = 0;
  syncTabBar();
  std::shared_ptr<UIViewController> selected = selectedViewController();
  if (!selected || !isViewLoaded()) return;
  if (onScreen) selected->beginAppearanceTransition(true, false);
  view()->insertSubviewBelow(selected->view(), tabBar_.get());
  view()->setNeedsLayout();
  if (view()->window()) {
    view()->layoutIfNeeded();
  } else {
    // Off screen (children set while the view loads) the window lays the tree out when it
    // takes the view, and a pass now would be done again there: only the bar and the selected
    // screen take their frames now, the bar's items being in step already.
    placeBarAndSelected();
  }
  if (onScreen) selected->endAppearanceTransition();
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= int64_t(tabs_.size())) return nullptr;
  return tabs_[size_t(selectedIndex_)];
}

void UITabBarController::setSelectedIndex(int64_t index) { select(index); }

// A controller that is not one of the tabs is ignored.
void UITabBarController::setSelectedViewController(
    const std::shared_ptr<UIViewController>& controller) {
  auto it = std::find(tabs_.begin(), tabs_.end(), controller);
  if (it != tabs_.end()) select(int64_t(it - tabs_.begin()));
}

bool UITabBarController::userSelectedIndex(int64_t index) {
  if (index < 0 || index >= int64_t(tabs_.size())) return false;
  std::shared_ptr<UITabBarController> keep = sharedAs<UITabBarController>();
  // Held by shared pointer, as the delegate may replace the tabs before did-select is sent.
  std::shared_ptr<UIViewController> picked = tabs_[size_t(index)];
  if (!picked->tabBarItem()->enabled) return false;
  if (auto d = delegate(); d && !d->tabBarControllerShouldSelectViewController(*this, *picked)) {
    return false;
  }
  if (index == selectedIndex_) {
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(picked)) {
      navigation->popToRootViewControllerAnimated(true);
    }
  } else {
    select(index);
  }
  // Looked up again, since the delegate may have gone or been changed meanwhile. Tapping the tab
  // that shows is reported too.
  if (auto d = delegate()) d->tabBarControllerDidSelectViewController(*this, *picked);
  return true;
}

// Does nothing for an index out of range or already selected. The index changes between the old
// screen's begin call and the new one's, and both end calls wait until the new view has been laid
// out.
void UITabBarController::select(int64_t index) {
  if (index < 0 || index >= int64_t(tabs_.size()) || index == selectedIndex_) return;
  std::shared_ptr<UIViewController> from = selectedViewController();
  std::shared_ptr<UIViewController> to = tabs_[size_t(index)];
  bool onScreen = isAppearingOrAppeared();
  if (isViewLoaded()) to->loadViewIfNeeded();
  if (onScreen && from) from->beginAppearanceTransition(false, false);
  selectedIndex_ = index;
  // The bar shows unless the new tab's stack holds a screen that hides it.
  bool hideBar = false;
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(to)) {
    const auto& stack = navigation->viewControllers();
    // The root counts here, but not while it is alone: a stack of root and detail hides the bar if
    // either has the flag, a lone root does not.
    hideBar = stack.size() > 1 && std::any_of(stack.begin(), stack.end(), [](const auto& c) {
                return c->hidesBottomBarWhenPushed;
              });
  }
  // Set before the layout below, because placeBarAndSelected() reads it to size the screen.
  tabBar_->hidden = hideBar;
  if (onScreen) to->beginAppearanceTransition(true, false);
  if (isViewLoaded()) {
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    view()->insertSubviewBelow(to->view(), tabBar_.get());
    syncTabBar();
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
  }
  if (onScreen && from) from->endAppearanceTransition();
  if (onScreen) to->endAppearanceTransition();
}

// At most the selected controller; the raw pointer stays good as long as tabs_ holds it.
std::vector<UIViewController*> UITabBarController::appearanceChildren() const {
  std::shared_ptr<UIViewController> selected = selectedViewController();
  if (!selected) return {};
  return {selected.get()};
}

// Runs on each container layout too, which picks up a tab whose item object was replaced. Items go
// first: setItems() drops a selection that is not in its list.
void UITabBarController::syncTabBar() {
  std::vector<std::shared_ptr<UITabBarItem>> items;
  items.reserve(tabs_.size());
  for (const auto& c : tabs_) items.push_back(c->tabBarItem());
  tabBar_->setItems(std::move(items), false);
  std::shared_ptr<UIViewController> selected = selectedViewController();
  tabBar_->setSelectedItem(selected ? selected->tabBarItem() : nullptr);
}

void UITabBarController::layoutContainer() {
  if (!isViewLoaded()) return;
  syncTabBar();
  placeBarAndSelected();
}

// In a 320 x 480 container the bar starts at y = 431. The screen is 431 high when the bar is
// opaque and showing, and 480 when it is translucent or hidden.
void UITabBarController::placeBarAndSelected() {
  CGRect b = view()->bounds();
  tabBar_->setFrame(
      CGRectMake(0, b.size.height - UITabBar::kHeight, b.size.width, UITabBar::kHeight));
  std::shared_ptr<UIViewController> selected = selectedViewController();
  if (!selected || !selected->isViewLoaded()) return;
  bool aboveBar = !tabBar_->hidden && !tabBar_->translucent;
  CGFloat height = aboveBar ? b.size.height - UITabBar::kHeight : b.size.height;
  selected->view()->setFrame(CGRectMake(0, 0, b.size.width, height));
}
