/*
 * Keeps a process-wide list of windows and one key window slot, both plain pointers that own
 * nothing: construction adds a window to the list, destruction takes it out and empties the slot
 * if it held it. Root controllers hear of appearing only while the window shows, so a root set on
 * a hidden window gets its transition later, from makeKeyAndVisible. Frame changes and layout
 * passes both stretch a loaded root view to the bounds.
 */
#include "platform/uikit/UIWindow.h"

#include <algorithm>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/internal/WindowRegistry.h"

namespace {

// Never destroyed: windows held by other statics (the application's delegate) go at exit after it.
std::vector<UIWindow*>& registry() {
  static auto* windows = new std::vector<UIWindow*>();
  return *windows;
}

UIWindow*& keyWindowSlot() {
  static UIWindow* window = nullptr;
  return window;
}

}  // namespace

UIWindow* platform::uikit::liveWindow(const UIView* view) {
  // Only addresses are compared and the view is never dereferenced; null or a view that is no
  // listed window gives null.
  for (UIWindow* window : registry()) {
    if (window == view) return window;
  }
  return nullptr;
}

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen()->bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
  hidden = true;
  registry().push_back(this);
}

std::shared_ptr<UIScreen> UIWindow::screen() const { return UIScreen::mainScreen(); }

UIWindow::~UIWindow() {
  auto& windows = registry();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  if (keyWindowSlot() == this) keyWindowSlot() = nullptr;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (controller == rootViewController_) return;
  std::shared_ptr<UIViewController> old = rootViewController_;
  bool visible = !hidden;
  // Starts while the old view is still in the window; the matching end comes after the swap and
  // the layout.
  if (old && visible) old->beginAppearanceTransition(false, false);
  rootViewController_ = controller;
  if (controller) {
    std::shared_ptr<UIView> view = controller->view();
    view->setFrame(bounds());
    // Index 0 puts the root's view beneath whatever subviews the window already has.
    insertSubview(view, 0);
    if (visible) controller->beginAppearanceTransition(true, false);
  }
  // Asking isViewLoaded first avoids loading a view just to remove it.
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  layoutIfNeeded();
  if (old && visible) old->endAppearanceTransition();
  if (controller && visible) controller->endAppearanceTransition();
}

std::shared_ptr<UIViewController> UIWindow::topViewController() const {
  std::shared_ptr<UIViewController> top = rootViewController_;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void UIWindow::makeKeyAndVisible() {
  bool wasHidden = hidden;
  hidden = false;
  makeKeyWindow();
  // A window already visible gets no second appearance transition.
  if (wasHidden && rootViewController_) {
    rootViewController_->beginAppearanceTransition(true, false);
    layoutIfNeeded();
    rootViewController_->endAppearanceTransition();
  }
}

void UIWindow::makeKeyWindow() { keyWindowSlot() = this; }

bool UIWindow::isKeyWindow() const { return keyWindowSlot() == this; }

UIWindow* UIWindow::keyWindow() { return keyWindowSlot(); }

std::vector<UIWindow*> UIWindow::windows() { return registry(); }

void UIWindow::layoutAllWindows() {
  // Loops over a copy, since a window created during layout would grow the registry and invalidate
  // its iterators.
  for (UIWindow* window : std::vector<UIWindow*>(registry())) {
    if (!window->hidden) window->layoutIfNeeded();
  }
}

void UIWindow::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    rootViewController_->view()->setFrame(bounds());
  }
}

void UIWindow::layoutSubviews() {
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    rootViewController_->view()->setFrame(bounds());
  }
}

UIResponder* UIWindow::nextResponder() const { return UIApplication::sharedApplication().get(); }
