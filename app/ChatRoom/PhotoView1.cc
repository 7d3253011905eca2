/*
 * Builds a paged picture viewer and keeps its page counter in step with the scrolling. The factory
 * constructs the view and then builds its subviews, which hook the view up as scroll delegate and
 * tap handler. When a swipe comes to rest, the delegate callback finds the counter label by its
 * tag and rewrites it from the scroll offset.
 */
#include "app/ChatRoom/PhotoView1.h"

#include "platform/foundation/StringFormat.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

PhotoView1::PhotoView1(std::vector<std::string> imageArray, int64_t firstIndex)
    : imageArray_(std::move(imageArray)), firstIndex_(firstIndex) {}

std::shared_ptr<PhotoView1> PhotoView1::make(std::vector<std::string> imageArray,
                                             int64_t firstIndex) {
  // build() needs sharedAs, which works only once a shared_ptr owns the object, so it cannot run
  // inside the constructor.
  auto view = std::make_shared<PhotoView1>(std::move(imageArray), firstIndex);
  view->build();
  return view;
}

void PhotoView1::build() {
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  const double W = screen.width;
  const double H = screen.height;
  scrollView_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, W, H));
  scrollView_->contentSize = CGSizeMake(W * double(imageArray_.size()), H);
  scrollView_->pagingEnabled = true;
  scrollView_->setDelegate(std::weak_ptr<UIScrollViewDelegate>(sharedAs<PhotoView1>()));
  scrollView_->backgroundColor = UIColor::blackColor();
  scrollView_->alpha = 1;
  addSubview(scrollView_);
  for (size_t i = 0; i < imageArray_.size(); ++i) {
    auto page = std::make_shared<UIImageView>(CGRectMake(double(i) * W, 0, W, H));
    page->image = UIImage::imageWithContentsOfFile(imageArray_[i]);
    page->contentMode = UIViewContentModeScaleAspectFit;
    page->alpha = 1;
    scrollView_->addSubview(page);
  }
  // Pages lie side by side, one screen width each: index 2 on a 375 wide screen gives x = 750, the
  // third page.
  scrollView_->setContentOffset(CGPointMake(double(firstIndex_) * W, 0), /*animated=*/true);
  number = int64_t(imageArray_.size());

  // Sizes scale from a 375 wide layout: at W = 750 the label is 80 high, starts 120 above the
  // bottom and uses a 30 point font.
  auto counter = std::make_shared<UILabel>(CGRectMake(0, H - 60 * W / 375, W, 40 * W / 375));
  counter->font = UIFont::systemFontOfSize(15 * W / 375);
  counter->textColor = UIColor::whiteColor();
  counter->textAlignment = NSTextAlignmentCenter;
  counter->tag = kCounterTag;
  counter->setText(
      platform::StringFormat::stringWithFormat("%ld/%ld", long(firstIndex_ + 1), long(number)));
  addSubview(counter);

  std::weak_ptr<PhotoView1> weak = sharedAs<PhotoView1>();
  auto tap = std::make_shared<UITapGestureRecognizer>([weak] {
    if (auto viewer = weak.lock()) viewer->singleTap();
  });
  tap->numberOfTapsRequired = 1;
  tap->numberOfTouchesRequired = 1;
  scrollView_->addGestureRecognizer(tap);
}

void PhotoView1::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  const double W = UIScreen::mainScreen()->bounds().size.width;
  auto counter = std::dynamic_pointer_cast<UILabel>(viewWithTag(kCounterTag));
  // The width test keeps the division below from dividing by zero.
  if (!counter || W <= 0) return;
  // Offset 750 at width 375 is page index 2, shown as 3, because the counter counts from 1.
  const int page = int(scrollView.contentOffset().x / W) + 1;
  counter->setText(platform::StringFormat::stringWithFormat("%d/%ld", page, long(number)));
}

void PhotoView1::singleTap() {
  std::weak_ptr<PhotoView1> weak = sharedAs<PhotoView1>();
  // Removal waits for the completion block, so the fade is seen before the view leaves its parent.
  // Both blocks hold the view weakly and do nothing if it has already gone.
  UIView::animateWithDuration(
      kFadeSeconds,
      [weak] {
        if (auto viewer = weak.lock()) viewer->alpha = 0;
      },
      [weak](bool) {
        if (auto viewer = weak.lock()) viewer->removeFromSuperview();
      });
}
