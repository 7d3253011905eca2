/*
 * Shows one child controller at a time inside a container view whose layout callback sizes the
 * page to fill it. Program changes and user turns both end in showPage, which swaps the children,
 * their views and their appearance state in a fixed order. A page may be set before the view is
 * loaded; loadView then attaches it. Only user turns consult the data source and tell the
 * delegate.
 */
#include "platform/uikit/UIPageViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/ContainerView.h"

using platform::uikit::ContainerView;

UIPageViewController::UIPageViewController(UIPageViewControllerTransitionStyle style,
                                           UIPageViewControllerNavigationOrientation orientation)
    : style_(style), orientation_(orientation) {}

void UIPageViewController::loadView() {
  setView(
      std::make_shared<ContainerView>(UIScreen::mainScreen()->bounds(), [this] { layoutPage(); }));
  // Picks up a page set earlier, for which showPage skipped the view work.
  if (!pages_.empty()) view()->addSubview(pages_.front()->view());
}

void UIPageViewController::layoutPage() {
  // Asking for the page's view here could load it, so layout leaves an unloaded page alone.
  if (pages_.empty() || !pages_.front()->isViewLoaded()) return;
  pages_.front()->view()->setFrame(view()->bounds());
}

std::vector<UIViewController*> UIPageViewController::appearanceChildren() const {
  if (pages_.empty()) return {};
  return {pages_.front().get()};
}

void UIPageViewController::showPage(const std::shared_ptr<UIViewController>& page,
                                    std::vector<std::shared_ptr<UIViewController>>* given) {
  // Holds this controller until the end, in case a callback below releases its last outside
  // reference.
  std::shared_ptr<UIResponder> keep = weak_from_this().lock();
  std::shared_ptr<UIViewController> old = pages_.empty() ? nullptr : pages_.front();
  if (page == old) return;
  // Read once, so that each appearance transition begun below is also ended, whatever the
  // callbacks change.
  bool onScreen = isAppearingOrAppeared();
  if (page->parentViewController().get() != this) addChildViewController(page);
  if (isViewLoaded()) page->loadViewIfNeeded();
  // The old page is told while pages_ still holds it; the new one is told after the switch.
  if (onScreen && old) old->beginAppearanceTransition(false, true);
  if (given && given->size() == 1) {
    // The caller's list is the kept one; swapping leaves `page` in place, now in pages_.
    pages_.swap(*given);
  } else {
    pages_ = {page};
  }
  if (onScreen) page->beginAppearanceTransition(true, true);
  if (isViewLoaded()) {
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    view()->addSubview(page->view());
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
  }
  if (onScreen && old) old->endAppearanceTransition();
  if (onScreen) page->endAppearanceTransition();
  page->didMoveToParentViewController(this);
  // The old page stays a child until its view is out and its disappearance has ended.
  if (old) {
    old->willMoveToParentViewController(nullptr);
    old->removeFromParentViewController();
  }
}

void UIPageViewController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> controllers,
    UIPageViewControllerNavigationDirection, bool, std::function<void(bool)> completion) {
  if (!controllers.empty() && controllers.front()) showPage(controllers.front(), &controllers);
  if (completion) {
    // Posted even when the list was empty or the page was already showing, so a caller can rely on
    // being called back.
    platform::RunLoop::main().post([completion = std::move(completion)] { completion(true); });
  }
}

bool UIPageViewController::userTurnPage(UIPageViewControllerNavigationDirection direction) {
  std::shared_ptr<UIPageViewControllerDataSource> source = dataSource();
  if (!source || pages_.empty()) return false;
  std::shared_ptr<UIViewController> current = pages_.front();
  std::shared_ptr<UIViewController> next =
      direction == UIPageViewControllerNavigationDirectionForward
          ? source->pageViewControllerViewControllerAfterViewController(*this, *current)
          : source->pageViewControllerViewControllerBeforeViewController(*this, *current);
  if (!next) return false;
  // Copied because showPage replaces pages_, and the delegate is told the earlier page afterwards.
  std::vector<std::shared_ptr<UIViewController>> previous = pages_;
  if (auto d = delegate()) d->pageViewControllerWillTransitionToViewControllers(*this, {next});
  showPage(next);
  // Locked afresh, since the delegate is held weakly and may have gone during the turn.
  if (auto d = delegate()) {
    d->pageViewControllerDidFinishAnimating(*this, /*finished=*/true, previous, /*completed=*/true);
  }
  return true;
}
