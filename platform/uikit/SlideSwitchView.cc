/*
 * Builds a row of tab buttons above a paging scroll view and keeps the two in step. A tap and a
 * settled swipe both go through `selectTab`, which checks the index and decides whether the
 * delegate is told, then through `show`, which moves the highlight, shadow and page offset.
 * `buildUI` creates the bar and pages that `show` relies on, and can be called again to rebuild
 * them.
 */
#include "platform/uikit/SlideSwitchView.h"

#include <cmath>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"

SlideSwitchView::SlideSwitchView(CGRect frame) : UIView(frame) {}

void SlideSwitchView::buildUI() {
  // Walks a copy, because removing a view changes the list of subviews during the loop.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>(subviews())) {
    view->removeFromSuperview();
  }
  buttons_.clear();
  screens_.clear();
  selected_ = 0;
  auto delegate = slideSwitchViewDelegate.lock();
  // An expired delegate or a negative answer counts as zero tabs.
  const int64_t count = delegate ? std::max<int64_t>(0, delegate->numberOfTab(*this)) : 0;
  const CGSize size = bounds().size;

  bar_ = std::make_shared<UIView>(CGRectMake(0, 0, size.width, kTabBarHeight));
  bar_->backgroundColor = UIColor::whiteColor();
  addSubview(bar_);
  const double tabWidth = count > 0 ? size.width / count : size.width;
  shadow_ = std::make_shared<UIImageView>(CGRectMake(0, 0, tabWidth, kTabBarHeight));
  shadow_->image = shadowImage;
  bar_->addSubview(shadow_);

  pages_ = std::make_shared<UIScrollView>(
      CGRectMake(0, kTabBarHeight, size.width, size.height - kTabBarHeight));
  pages_->pagingEnabled = true;
  pages_->showsHorizontalScrollIndicator = false;
  pages_->scrollsToTop = false;
  pages_->contentSize = CGSizeMake(size.width * count, size.height - kTabBarHeight);
  pages_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(sharedAs<SlideSwitchView>()));
  addSubview(pages_);

  for (int64_t i = 0; i < count; ++i) {
    std::shared_ptr<UIViewController> screen = delegate->viewOfTab(*this, i);
    // A null screen is stored too, so positions here match the buttons; its tab gets an empty
    // title and no page.
    screens_.push_back(screen);
    auto button = std::make_shared<UIButton>(CGRectMake(i * tabWidth, 0, tabWidth, kTabBarHeight));
    button->setTitle(screen ? screen->title() : std::string(), UIControlStateNormal);
    button->setTitleColor(tabItemNormalColor, UIControlStateNormal);
    button->setTitleColor(tabItemSelectedColor, UIControlStateSelected);
    button->addTarget([this, i] { selectTab(i, true); }, UIControlEventTouchUpInside);
    bar_->addSubview(button);
    buttons_.push_back(button);
    if (screen) {
      screen->view()->setFrame(
          CGRectMake(i * size.width, 0, size.width, size.height - kTabBarHeight));
      pages_->addSubview(screen->view());
    }
  }
  show(0, false, false);
}

void SlideSwitchView::selectTab(int64_t index, bool animated) {
  if (index < 0 || index >= static_cast<int64_t>(buttons_.size())) return;
  // The comparison is made before `show` overwrites `selected_`; inside `show` the old index would
  // be lost.
  show(index, animated, index != selected_);
}

void SlideSwitchView::show(int64_t index, bool animated, bool report) {
  selected_ = index;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setSelected(static_cast<int64_t>(i) == index);
  }
  if (!buttons_.empty()) {
    CGRect tab = buttons_[index]->frame();
    shadow_->setFrame(tab);
  }
  const CGSize page = pages_->bounds().size;
  pages_->setContentOffset(CGPointMake(index * page.width, 0), animated);
  auto delegate = slideSwitchViewDelegate.lock();
  if (report && delegate) delegate->didselectTab(*this, index);
}

// Rounds to the nearest page: an offset of 1085 at width 375 is 2.89 pages, so tab 3. A zero width
// returns early to avoid the division.
void SlideSwitchView::pageSettled() {
  const double width = pages_->bounds().size.width;
  if (width <= 0) return;
  selectTab(static_cast<int64_t>(std::lround(pages_->contentOffset().x / width)), false);
}

void SlideSwitchView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  if (&scrollView == pages_.get()) pageSettled();
}

void SlideSwitchView::scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) {
  // When the scroll view goes on decelerating, the page is settled by the callback above instead.
  if (&scrollView == pages_.get() && !willDecelerate) pageSettled();
}
